// What a usage limit adds to the monitor's start-up: the month's use summed
// from a log of 100,000 records (the limit's settings read, the whole log
// read by the report library's summaries), against a plain read of the same
// file and against a start-up without a limit. Medians of alternated rounds
// with the log in the page cache, as it is at a login after the last
// connection. Exits 1 when the sum takes more than 100 ms of wall time (what
// a user would notice), or more than 1.5 times the read in processor time (a
// reader that decodes every record instead of reading it in place).

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/Clocks.h"
#include "bench/support/PlainRead.h"
#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "monitor/core/DesktopNotifier.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/core/UsageLimitWatch.h"
#include "tests/support/LogFiles.h"
#include "tests/support/RecordingNotifier.h"

namespace {

using varnel::bench::Clocks;
using varnel::bench::Median;
using varnel::bench::Timed;

constexpr int kRecords = 100'000;
constexpr int kRounds = 21;
constexpr double kRatioLimit = 1.5;
// Well under what a user notices between a login and the tray icon.
constexpr double kWallLimitSeconds = 0.1;

// 40 connections a day, the last one today: about seven years of a busy log.
bool writeLog(const std::string& path) {
    varnel::ConnectionRecord shared;
    shared.ConnectionName.set("Mobile broadband");
    shared.DeviceType.set("modem");
    shared.DeviceName.set("Huawei E3372");
    shared.Username.set("bench");
    shared.Duration = 600'000;
    const double first = varnel::Today() - kRecords / 40.0;
    return varnel::testing::WriteLargeLog(
        path, varnel::testing::MakeHeader("bench", varnel::Now()), shared, kRecords,
        [first](std::size_t i, varnel::ConnectionRecord& r) {
            r.StartTime = first + static_cast<double>(i) / 40.0;
            r.BytesSent = 2'000'000u + static_cast<std::uint32_t>(i);
            r.BytesReceived = 20'000'000u + static_cast<std::uint32_t>(i);
        });
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const char* dir = std::getenv("VARNEL_BENCH_DIR");
    const std::string folder = (dir && *dir ? std::string(dir) : std::string("/tmp")) +
                               "/varnel-limit-bench-" + std::to_string(::getpid());
    const std::string log = folder + ".vrd";
    const QString limited = QString::fromStdString(folder + "-limit.conf");
    const QString unlimited = QString::fromStdString(folder + "-none.conf");
    if (!writeLog(log)) {
        std::fprintf(stderr, "cannot write the log %s\n", log.c_str());
        return 2;
    }
    varnel::MonitorSettings withLimit(limited);
    withLimit.writeUsageLimit({std::uint64_t{30} << 30, false, 0, 1, varnel::Calendar::SolarHijri});
    varnel::MonitorSettings withoutLimit(unlimited);
    varnel::testing::RecordingNotifier notifier;

    std::vector<char> buffer(256 * 1024);
    std::vector<double> plainWall, plainCpu, limitWall, limitCpu, noneWall;
    varnel::bench::PlainSequentialRead(log.c_str(), buffer);  // into the page cache
    varnel::UsageTotals month;
    for (int round = 0; round < kRounds; ++round) {
        const Clocks plain =
            Timed([&] { varnel::bench::PlainSequentialRead(log.c_str(), buffer); });
        const Clocks sum = Timed([&] {
            varnel::UsageLimitWatch watch(withLimit, notifier, log);
            watch.load();
            watch.update(varnel::Now(), nullptr);
            month = watch.monthUse();
        });
        const Clocks none = Timed([&] {
            varnel::UsageLimitWatch watch(withoutLimit, notifier, log);
            watch.load();
            watch.update(varnel::Now(), nullptr);
        });
        plainWall.push_back(plain.wall);
        plainCpu.push_back(plain.cpu);
        limitWall.push_back(sum.wall);
        limitCpu.push_back(sum.cpu);
        noneWall.push_back(none.wall);
    }
    std::remove(log.c_str());
    std::remove(limited.toLocal8Bit().constData());
    std::remove(unlimited.toLocal8Bit().constData());

    const double cpuRatio = Median(limitCpu) / Median(plainCpu);
    std::printf("usage limit at start-up, log of %d records (median of %d rounds)\n", kRecords,
                kRounds);
    std::printf("  plain read        %7.2f ms wall %7.2f ms cpu\n", Median(plainWall) * 1e3,
                Median(plainCpu) * 1e3);
    std::printf("  month's use       %7.2f ms wall %7.2f ms cpu   (%llu connections this month)\n",
                Median(limitWall) * 1e3, Median(limitCpu) * 1e3,
                static_cast<unsigned long long>(month.connections));
    std::printf("  without a limit   %7.3f ms wall\n", Median(noneWall) * 1e3);
    std::printf("  ratio             %7.2fx cpu (limit %.1fx), wall limit %.0f ms\n", cpuRatio,
                kRatioLimit, kWallLimitSeconds * 1e3);
    const bool fast = cpuRatio <= kRatioLimit && Median(limitWall) <= kWallLimitSeconds;
    if (!fast)
        std::printf("MISSED: the month's use costs more than its targets\n");
    return fast && month.connections > 0 ? 0 : 1;
}
