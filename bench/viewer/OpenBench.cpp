// Opening a log in the viewer's main window (offscreen) until the table is
// painted, against a plain sequential read of the same file in the same run.
// Logs go to $VARNEL_BENCH_DIR (default: the temp folder) and are read from the
// page cache.
//
// Targets: opening 1,000,000 records (816 MB) after another log within 1.4
// times the plain read (medians of the repetitions' wall times, the machine being shared); peak
// resident memory of a viewer that opened it at most 90 MB (measured in a
// fresh process); 100,000 records open in under a second of wall time; a
// calendar switch on the 1,000,000 rows under 0.3 s of wall time. The figures
// are printed after the table; the exit code is 1 when one is missed.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/support/PlainRead.h"
#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "tests/support/LogFiles.h"
#include "tests/support/TestApplication.h"
#include "viewer/ui/MainForm.h"

using namespace varnel;

namespace {

constexpr int kMillion = 1000000;
constexpr int kHundredThousand = 100000;
constexpr double kRatioLimit = 1.4;
constexpr double kMemoryLimitMb = 90.0;
constexpr double kHundredThousandLimitMs = 1000.0;
constexpr double kCalendarSwitchLimitMs = 300.0;
constexpr int kRepetitions = 5;

std::map<int, QString> g_logs;

// A few lines and accounts in turn, the way one household's log looks.
bool writeLog(const QString& path, int records) {
    static const char* const kConnections[] = {"Office dial-up", "Home ISP", "Backup line"};
    static const char* const kPhones[] = {"9092111", "02188776655", "9092333"};
    static const char* const kUsers[] = {"ali", "sara", "guest"};
    varnel::ConnectionRecord shared;
    shared.DeviceType.set("modem");
    shared.DeviceName.set("USR Courier V.Everything");
    const double first = varnel::EncodeDate(2000, 1, 1);
    return varnel::testing::WriteLargeLog(
        QFile::encodeName(path).toStdString(),
        varnel::testing::MakeHeader("bench", varnel::EncodeDate(2006, 1, 1) + 0.5), shared,
        static_cast<std::size_t>(records), [first](std::size_t i, varnel::ConnectionRecord& r) {
            r.StartTime = first + static_cast<double>(i) / 200.0;
            r.ConnectionName.set(kConnections[i % 3]);
            r.PhoneNumber.set(kPhones[i % 3]);
            r.Username.set(kUsers[(i / 7) % 3]);
            r.Duration = 60000u + static_cast<std::uint32_t>(i % 3600) * 1000u;
            r.BytesSent = 1000u + static_cast<std::uint32_t>(i);
            r.BytesReceived = 5000u + static_cast<std::uint32_t>(i) * 3u;
            r.Speed = i % 2 ? 115200 : 56000;
        });
}

// What any program does to read a file front to back: one buffer, read() to the end.
std::size_t plainRead(const QString& path) {
    static std::vector<char> buffer(256 * 1024);
    return varnel::bench::PlainSequentialRead(QFile::encodeName(path).constData(), buffer);
}

// Open as the user does, then let the events run as the program's loop does
// after an open: they lay the table out and paint it once. (A repaint() after
// them painted the table a second time, which no open of a user's does.) The
// query lists are filled when the query form is first shown, so they are not
// part of the open.
void openAndPaint(const QString& path) {
    Form1->OpenLogByName(path);
    QCoreApplication::processEvents();
}

void BM_PlainRead(benchmark::State& state) {
    const QString path = g_logs[static_cast<int>(state.range(0))];
    for (auto _ : state)
        benchmark::DoNotOptimize(plainRead(path));
}

void BM_OpenLog(benchmark::State& state) {
    const QString path = g_logs[static_cast<int>(state.range(0))];
    for (auto _ : state)
        openAndPaint(path);
    state.counters["rows"] = Form1->gridModel()->rowCount();
}

// The same open with another log, of another length, shown before it: the
// table's rows and Qt's per-row header sections are built anew, as on the
// first open of a session. The open that the target is held to.
void BM_OpenLogAfterAnother(benchmark::State& state) {
    const QString path = g_logs[static_cast<int>(state.range(0))];
    const QString other = g_logs[kHundredThousand];
    for (auto _ : state) {
        state.PauseTiming();
        openAndPaint(other);
        state.ResumeTiming();
        openAndPaint(path);
    }
    state.counters["rows"] = Form1->gridModel()->rowCount();
}

// The calendar switch and back, on a table showing the whole log; one switch
// is half an iteration.
void BM_CalendarSwitch(benchmark::State& state) {
    const QString path = g_logs[static_cast<int>(state.range(0))];
    if (Form1->logPath() != path)
        openAndPaint(path);
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            Form1->Button3Click();
            QCoreApplication::processEvents();
            Form1->repaint();
        }
    }
    state.counters["rows"] = Form1->gridModel()->rowCount();
}

BENCHMARK(BM_PlainRead)
    ->Arg(kMillion)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions);
BENCHMARK(BM_OpenLog)
    ->Arg(kMillion)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions);
BENCHMARK(BM_OpenLogAfterAnother)
    ->Arg(kMillion)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions);
BENCHMARK(BM_OpenLog)
    ->Arg(kHundredThousand)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions);
BENCHMARK(BM_CalendarSwitch)
    ->Arg(kMillion)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions);

// Keeps the time per iteration of every repetition, for the medians at the end.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                const double n = static_cast<double>(run.iterations);
                // run_name.str(): "BM_OpenLog/1000000/real_time"
                const std::string name = run.run_name.function_name + "/" + run.run_name.args;
                realMs[name].push_back(run.real_accumulated_time / n * 1e3);
                cpuMs[name].push_back(run.cpu_accumulated_time / n * 1e3);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> realMs;
    std::map<std::string, std::vector<double>> cpuMs;
};

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double peakResidentMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The memory figure comes from a process that did nothing but open the log.
int peakRssOnly(const QString& path) {
    StartVarscan(path);
    QCoreApplication::processEvents();
    Form1->repaint();
    std::printf("%.1f %d\n", peakResidentMb(), Form1->gridModel()->rowCount());
    delete Form1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const varnel::testing::OffscreenApplication<QApplication> app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--peak-rss-of") == 0)
        return peakRssOnly(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);

    const QString base = qEnvironmentVariable("VARNEL_BENCH_DIR", QDir::tempPath());
    QTemporaryDir dir(base + QStringLiteral("/varnel-open-bench-XXXXXX"));
    for (const int records : {kMillion, kHundredThousand}) {
        const QString path = dir.filePath(QStringLiteral("log-%1.vrd").arg(records));
        if (!dir.isValid() || !writeLog(path, records)) {
            std::fprintf(stderr, "cannot write the benchmark log in %s\n", qPrintable(base));
            return 2;
        }
        plainRead(path);  // into the page cache
        g_logs[records] = path;
    }
    StartVarscan(QString());

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    delete Form1;

    bool met = true;
    const std::string million = std::to_string(kMillion);
    const auto plain = reporter.realMs.find("BM_PlainRead/" + million);
    // Held to the limit: the open after another log. The same log opened
    // again is shown for comparison.
    for (const char* name : {"BM_OpenLogAfterAnother", "BM_OpenLog"}) {
        const std::string key = std::string(name) + "/" + million;
        const auto open = reporter.realMs.find(key);
        if (plain == reporter.realMs.end() || open == reporter.realMs.end())
            continue;
        const bool held = std::strcmp(name, "BM_OpenLogAfterAnother") == 0;
        const double plainMs = median(plain->second);
        const double openMs = median(open->second);
        const double ratio = openMs / plainMs;
        std::printf(
            "%s / plain read, 1,000,000 records, medians of %zu: %.0f ms / %.0f ms = "
            "%.2f wall, %.2f process time",
            held ? "open after another log" : "same log opened again", open->second.size(), openMs,
            plainMs, ratio,
            median(reporter.cpuMs[key]) / median(reporter.cpuMs["BM_PlainRead/" + million]));
        if (held)
            std::printf(" (limit %.1f)", kRatioLimit);
        std::printf("\n");
        if (held)
            met = met && ratio <= kRatioLimit;
    }
    const auto small = reporter.realMs.find("BM_OpenLog/" + std::to_string(kHundredThousand));
    if (small != reporter.realMs.end()) {
        const double smallMs = median(small->second);
        std::printf("open, 100,000 records: %.0f ms wall, median (limit %.0f)\n", smallMs,
                    kHundredThousandLimitMs);
        met = met && smallMs < kHundredThousandLimitMs;
    }
    const auto calendar = reporter.realMs.find("BM_CalendarSwitch/" + million);
    if (calendar != reporter.realMs.end()) {
        const double switchMs = median(calendar->second) / 2;
        std::printf("calendar switch, 1,000,000 rows: %.1f ms wall, median (limit %.0f)\n",
                    switchMs, kCalendarSwitchLimitMs);
        met = met && switchMs < kCalendarSwitchLimitMs;
    }

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--peak-rss-of"), g_logs[kMillion]});
    if (child.waitForFinished(600000) && child.exitCode() == 0) {
        double peakMb = 0;
        int rows = 0;
        if (std::sscanf(child.readAllStandardOutput().constData(), "%lf %d", &peakMb, &rows) == 2) {
            const double fileMb = static_cast<double>(QFile(g_logs[kMillion]).size()) / 1048576.0;
            std::printf(
                "peak resident memory, 1,000,000 records (%d rows): %.0f MB, file %.0f MB"
                " (limit %.0f MB)\n",
                rows, peakMb, fileMb, kMemoryLimitMb);
            met = met && peakMb <= kMemoryLimitMb;
        }
    } else {
        std::printf("peak resident memory: the measuring process failed\n");
        met = false;
    }
    return met ? 0 : 1;
}
