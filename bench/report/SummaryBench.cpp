// varnel-report's monthly summary of a 1,000,000-record log against a plain
// read of the same file, alternated in one run; and its peak memory for logs
// of 100,000 and 1,000,000 records, each summarised in a child process of its
// own. Exits 1 when the summary costs more than 1.2 times the read or its
// memory grows with the number of records.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/Clocks.h"
#include "bench/support/OfficeLog.h"
#include "bench/support/PlainRead.h"
#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "report/core/ReportCommand.h"

namespace {

using varnel::bench::Clocks;
using varnel::bench::Median;
using varnel::bench::Timed;

constexpr double kRatioLimit = 1.2;
constexpr double kGrowthLimitMb = 2.0;  // allocator noise, not a per-record cost
constexpr int kRounds = 11;

// What `varnel-report monthly FILE` does, its text going nowhere.
int monthlySummary(const std::string& path) {
    std::ostringstream out;
    std::ostringstream err;
    return varnel::ReportMain({"varnel-report", "monthly", path}, out, err);
}

// Peak resident memory of a child that summarises the log, in MB.
double childPeakMb(const std::string& path) {
    const pid_t child = fork();
    if (child == 0)
        _exit(monthlySummary(path));
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main() {
    const char* dir = std::getenv("VARNEL_BENCH_DIR");
    const std::string folder = dir && *dir ? dir : "/tmp";
    const std::string large = folder + "/varnel-report-bench-1m.vrd";
    const std::string small = folder + "/varnel-report-bench-100k.vrd";
    if (!varnel::bench::WriteOfficeLog(large, 1000000, varnel::EncodeDate(2014, 1, 1)) ||
        !varnel::bench::WriteOfficeLog(small, 100000, varnel::EncodeDate(2014, 1, 1))) {
        std::fprintf(stderr, "cannot write the logs in %s\n", folder.c_str());
        return 2;
    }

    std::vector<char> buffer(256 * 1024);
    std::vector<double> plainWall, plainCpu, summaryWall, summaryCpu;
    varnel::bench::PlainSequentialRead(large.c_str(), buffer);  // into the page cache
    for (int round = 0; round < kRounds; ++round) {
        const Clocks plain =
            Timed([&] { varnel::bench::PlainSequentialRead(large.c_str(), buffer); });
        const Clocks summary = Timed([&] { monthlySummary(large); });
        plainWall.push_back(plain.wall);
        plainCpu.push_back(plain.cpu);
        summaryWall.push_back(summary.wall);
        summaryCpu.push_back(summary.cpu);
    }
    const double wallRatio = Median(summaryWall) / Median(plainWall);
    const double cpuRatio = Median(summaryCpu) / Median(plainCpu);

    const double smallMb = childPeakMb(small);
    const double largeMb = childPeakMb(large);
    std::remove(large.c_str());
    std::remove(small.c_str());

    std::printf(
        "monthly summary of 1,000,000 records (median of %d, alternated with a plain read)\n",
        kRounds);
    std::printf("  plain read   %8.1f ms wall %8.1f ms cpu\n", Median(plainWall) * 1e3,
                Median(plainCpu) * 1e3);
    std::printf("  summary      %8.1f ms wall %8.1f ms cpu\n", Median(summaryWall) * 1e3,
                Median(summaryCpu) * 1e3);
    std::printf("  ratio        %8.2fx wall %8.2fx cpu   (limit %.1fx on cpu time)\n", wallRatio,
                cpuRatio, kRatioLimit);
    std::printf(
        "peak memory: %.1f MB for 100,000 records, %.1f MB for 1,000,000 (limit +%.0f MB)\n",
        smallMb, largeMb, kGrowthLimitMb);

    // Judged on processor time, as the log core's benchmark is: reading from
    // the page cache is all processor work, and wall time on a shared machine
    // also counts the other programs that run meanwhile.
    const bool fast = cpuRatio <= kRatioLimit;
    const bool flat = smallMb > 0 && largeMb > 0 && largeMb - smallMb <= kGrowthLimitMb;
    if (!fast)
        std::printf("MISSED: the summary costs more than %.1f times the read\n", kRatioLimit);
    if (!flat)
        std::printf("MISSED: memory grows with the number of records\n");
    return fast && flat ? 0 : 1;
}
