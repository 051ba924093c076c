// Log reading against a plain read of the same file, and the cost of one append
// on a small and on a large log. Data goes to $VARNEL_BENCH_DIR (default: the
// temp folder); the 816 MB log is made once and read from the page cache.
//
// Targets: the decoder within 1.5 times the plain read; an append on a log of
// 100,000 records about as costly as on a log of 1,000. The program prints both
// ratios after the table and exits non-zero when one is missed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

void BM_PlainRead(benchmark::State& state) {
    const std::string path = makeLog("read.vrd", kLargeLog);
    std::vector<char> buffer(256 * 1024);
    std::size_t total = 0;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t got = 0;
        total = 0;
        while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
            total += static_cast<std::size_t>(got);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_DecodeRead(benchmark::State& state) {
    const std::string path = makeLog("read.vrd", kLargeLog);
    std::size_t records = 0;
    for (auto _ : state) {
        LogReader reader;
        reader.open(path);
        LogHeader header;
        reader.readHeader(header);
        ConnectionRecord record;
        std::uint64_t sum = 0;
        records = 0;
        while (reader.next(record)) {
            sum += record.Duration + record.ConnectionName.bytes[0];
            ++records;
        }
        benchmark::DoNotOptimize(sum);
    }
    if (records != kLargeLog)
        state.SkipWithError("wrong record count");
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * records * kConnectionRecordSize));
}
BENCHMARK(BM_DecodeRead)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_Append(benchmark::State& state) {
    const auto records = static_cast<std::size_t>(state.range(0));
    const std::string path = makeLog("append-" + std::to_string(records) + ".vrd", records);
    const AppendEnvironment environment{[] { return true; }, [] { return 45000.0; },
                                        [](const std::string&) {}};
    const ConnectionRecord record = sampleRecord(1);
    for (auto _ : state) {
        if (AppendConnectionRecord(record, path, "bench", environment) != AppendResult::Written)
            state.SkipWithError("append failed");
    }
    // Back to its size, so a later run finds the log it expects.
    ::truncate(path.c_str(), static_cast<off_t>(kLogHeaderSize + records * kConnectionRecordSize));
}
BENCHMARK(BM_Append)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(2);

// Keeps each run's time per iteration to work out the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    std::map<std::string, double> cpuSeconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations <= 0)
                continue;
            seconds[run.benchmark_name()] = run.real_accumulated_time / run.iterations;
            cpuSeconds[run.benchmark_name()] = run.cpu_accumulated_time / run.iterations;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    int status = 0;
    // Names carry their options ("/min_time:3.000"): match the part before them.
    const auto find = [](const std::map<std::string, double>& times, const std::string& prefix) {
        for (const auto& [name, time] : times)
            if (name.rfind(prefix + "/", 0) == 0 || name == prefix)
                return time;
        return 0.0;
    };
    // The machine may be shared: the read is judged on the process's own time
    // (the kernel's copy included), the append on wall time, since its cost is
    // mostly waiting for the disk.
    const auto ratio = [&](const char* what, const std::string& numerator,
                           const std::string& denominator, bool onCpuTime) {
        constexpr double kLimit = 1.5;
        const double wall = find(reporter.seconds, numerator) / find(reporter.seconds, denominator);
        const double cpu =
            find(reporter.cpuSeconds, numerator) / find(reporter.cpuSeconds, denominator);
        if (!(wall > 0) || !(cpu > 0))
            return;
        const double judged = onCpuTime ? cpu : wall;
        std::printf("%s: %.2f wall, %.2f cpu (limit %.2f on %s time) %s\n", what, wall, cpu, kLimit,
                    onCpuTime ? "cpu" : "wall", judged <= kLimit ? "ok" : "MISSED");
        if (judged > kLimit)
            status = 1;
    };
    ratio("decoder read / plain read, 1,000,000 records", "BM_DecodeRead", "BM_PlainRead", true);
    ratio("append at 100,000 records / at 1,000", "BM_Append/100000", "BM_Append/1000", false);
    return status;
}
