// Log reading against a plain read of the same file, and the cost of one append
// on a small and on a large log. Data goes to $VARNEL_BENCH_DIR (default: the
// temp folder); the 816 MB log is made once and read from the page cache.
//
// Targets: the decoder within 1.5 times the plain read; an append on a log of
// 100,000 records about as costly as on a log of 1,000. The two sides of each
// comparison run in turns inside one benchmark, so that other work on a shared
// machine weighs on both alike, and are compared by their medians. The program
// prints both ratios after the table and exits non-zero when one is missed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/support/PlainRead.h"
#include "common/ConnectionLog.h"

using namespace varnel;
namespace fs = std::filesystem;

namespace {

fs::path benchFolder() {
    const char* chosen = std::getenv("VARNEL_BENCH_DIR");
    fs::path folder = chosen && *chosen ? fs::path(chosen) : fs::temp_directory_path();
    folder /= "varnel-bench";
    fs::create_directories(folder);
    return folder;
}

ConnectionRecord sampleRecord(std::uint32_t n) {
    ConnectionRecord r;
    r.StartTime = 38675.5 + n / 10.0;
    r.PhoneNumber.set("90921234567");
    r.DeviceType.set("modem");
    r.DeviceName.set("USB Modem (ttyACM0)");
    r.ConnectionName.set("Provider dial-up");
    r.Username.set("dialer");
    r.Duration = n * 1000;
    r.BytesSent = n;
    r.BytesReceived = 2 * n;
    r.Speed = 56000;
    return r;
}

// Writes a log of `records` records with plain writes (the append's fsync per
// record would take far too long for a million).
std::string makeLog(const std::string& name, std::size_t records) {
    const std::string path = (benchFolder() / name).string();
    const std::uintmax_t size = kLogHeaderSize + records * kConnectionRecordSize;
    std::error_code error;
    if (fs::exists(path, error) && fs::file_size(path, error) == size)
        return path;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::vector<std::uint8_t> bytes(kLogHeaderSize);
    LogHeader header;
    header.WindowsUsername.set("bench");
    EncodeHeader(header, bytes.data());
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    bytes.resize(kConnectionRecordSize);
    for (std::size_t i = 0; i < records; ++i) {
        EncodeRecord(sampleRecord(static_cast<std::uint32_t>(i)), bytes.data());
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
    std::fflush(file);
    // The appends below must not pay for flushing the freshly made log.
    ::fsync(::fileno(file));
    std::fclose(file);
    return path;
}

constexpr std::size_t kLargeLog = 1000000;

struct Clocks {
    double wall;
    double cpu;  // this thread's, the kernel's work for it included
};

Clocks clocksNow() {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    const auto wall = std::chrono::steady_clock::now().time_since_epoch();
    return {std::chrono::duration<double>(wall).count(),
            static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9};
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Times one call of f, wall and processor time.
template <typename F>
void timed(F&& f, std::vector<double>& wall, std::vector<double>& cpu) {
    const Clocks before = clocksNow();
    f();
    const Clocks after = clocksNow();
    wall.push_back(after.wall - before.wall);
    cpu.push_back(after.cpu - before.cpu);
}

std::size_t decodeRead(const std::string& path, std::uint64_t& sum) {
    LogReader reader;
    reader.open(path);
    LogHeader header;
    reader.readHeader(header);
    ConnectionRecord record;
    std::size_t records = 0;
    while (reader.next(record)) {
        sum += record.Duration + static_cast<unsigned char>(record.ConnectionName.bytes[0]);
        ++records;
    }
    return records;
}

// One iteration: the whole log read plainly, then through the record decoder.
void BM_ReadLog(benchmark::State& state) {
    const std::string path = makeLog("read.vrd", kLargeLog);
    std::vector<char> buffer(256 * 1024);
    std::vector<double> plainWall, plainCpu, decodeWall, decodeCpu;
    std::uint64_t sum = 0;
    for (auto _ : state) {
        std::size_t bytes = 0, records = 0;
        timed([&] { bytes = varnel::bench::PlainSequentialRead(path.c_str(), buffer); }, plainWall,
              plainCpu);
        timed([&] { records = decodeRead(path, sum); }, decodeWall, decodeCpu);
        if (records != kLargeLog || bytes != kLogHeaderSize + kLargeLog * kConnectionRecordSize)
            state.SkipWithError("the log does not read as made");
    }
    benchmark::DoNotOptimize(sum);
    state.counters["plain_ms"] = median(plainWall) * 1e3;
    state.counters["decoder_ms"] = median(decodeWall) * 1e3;
    state.counters["ratio_wall"] = median(decodeWall) / median(plainWall);
    state.counters["ratio_cpu"] = median(decodeCpu) / median(plainCpu);
    state.counters["decoder_GBps"] = kLargeLog * kConnectionRecordSize / median(decodeWall) / 1e9;
}
BENCHMARK(BM_ReadLog)->Unit(benchmark::kMillisecond)->Iterations(15);

// One iteration: an append to a log of 1,000 records, then one to a log of
// 100,000. Both logs are cut back to their size afterwards.
void BM_Append(benchmark::State& state) {
    constexpr std::size_t kSmall = 1000, kLarge = 100000;
    const std::string small = makeLog("append-small.vrd", kSmall);
    const std::string large = makeLog("append-large.vrd", kLarge);
    const AppendEnvironment environment{[] { return true; }, [] { return 45000.0; },
                                        [](const std::string&) {}};
    const ConnectionRecord record = sampleRecord(1);
    std::vector<double> smallWall, smallCpu, largeWall, largeCpu;
    bool ok = true;
    for (auto _ : state) {
        timed(
            [&] {
                ok &= AppendConnectionRecord(record, small, "bench", environment) ==
                      AppendResult::Written;
            },
            smallWall, smallCpu);
        timed(
            [&] {
                ok &= AppendConnectionRecord(record, large, "bench", environment) ==
                      AppendResult::Written;
            },
            largeWall, largeCpu);
    }
    if (!ok)
        state.SkipWithError("append failed");
    for (const auto& [path, records] : {std::pair{small, kSmall}, std::pair{large, kLarge}}) {
        ::truncate(path.c_str(),
                   static_cast<off_t>(kLogHeaderSize + records * kConnectionRecordSize));
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::fsync(fd);
        ::close(fd);
    }
    state.counters["small_us"] = median(smallWall) * 1e6;
    state.counters["large_us"] = median(largeWall) * 1e6;
    state.counters["ratio_wall"] = median(largeWall) / median(smallWall);
    state.counters["ratio_cpu"] = median(largeCpu) / median(smallCpu);
}
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond)->Iterations(500);

// Keeps each run's counters for the verdict after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
    std::map<std::string, benchmark::UserCounters> counters;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred)
                counters[run.run_name.function_name] = run.counters;
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(::isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    int status = 0;
    // The read is judged on processor time (a busy machine stretches wall time
    // unevenly), the append on wall time, since its cost is mostly waiting for
    // the disk to confirm the flush.
    const auto verdict = [&](const char* what, const char* benchmarkName, const char* judgedOn) {
        const auto found = reporter.counters.find(benchmarkName);
        if (found == reporter.counters.end())
            return;
        constexpr double kLimit = 1.5;
        const double wall = found->second["ratio_wall"].value;
        const double cpu = found->second["ratio_cpu"].value;
        const double judged = std::string(judgedOn) == "cpu" ? cpu : wall;
        std::printf("%s: %.2f wall, %.2f cpu (limit %.2f on %s time) %s\n", what, wall, cpu, kLimit,
                    judgedOn, judged <= kLimit ? "ok" : "MISSED");
        if (!(judged <= kLimit))
            status = 1;
    };
    verdict("decoder read / plain read, 1,000,000 records", "BM_ReadLog", "cpu");
    verdict("append at 100,000 records / at 1,000", "BM_Append", "wall");
    return status;
}
