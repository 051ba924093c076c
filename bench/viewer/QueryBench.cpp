// A query with every criterion on against the unfiltered load of the same
// 1,000,000-record log, both through the viewer's main window (offscreen). The
// query reads the whole file as well, so it may cost at most 1.1 times the load
// (medians of the repetitions).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/OfficeLog.h"
#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "tests/support/TestApplication.h"
#include "viewer/ui/MainForm.h"
#include "viewer/ui/QueryForm.h"

using namespace varnel;

namespace {

constexpr int kRecords = 1000000;
constexpr double kLimit = 1.1;
constexpr int kRepetitions = 5;

QString g_logPath;

bool writeLog(const QString& path) {
    // One user on one line: every record meets the query, so the query builds
    // the same table as the load and adds only its tests.
    return varnel::bench::WriteOfficeLog(QFile::encodeName(path).toStdString(), kRecords,
                                         varnel::EncodeDate(2006, 1, 1));
}

varnel::QueryCriteria everyCriterion() {
    varnel::QueryCriteria c;
    c.UseConnectionName = c.UsePhoneNumber = c.UsePhonePrefix = c.UseDeviceType = c.UseDeviceName =
        c.UsePeriod = c.UseUsername = true;
    c.ConnectionName = "OFFICE DIAL-UP";
    c.PhoneNumber = "9092111";
    c.PhonePrefix = "9092";
    c.DeviceType = "Modem";
    c.DeviceName = "usr courier v.everything";
    c.Username = "Ali";
    c.PeriodStart = varnel::EncodeDate(2000, 1, 1);
    c.PeriodEnd = varnel::EncodeDate(2020, 1, 1);
    return c;
}

void openLog() {
    if (Form1->logPath() != g_logPath)
        Form1->OpenLogByName(g_logPath);
}

void BM_LoadUnfiltered(benchmark::State& state) {
    openLog();
    for (auto _ : state)
        benchmark::DoNotOptimize(Form1->LoadLog(false));
    state.counters["rows"] = Form1->gridModel()->rowCount();
}

// All seven tests, phone number and prefix together (the form offers one of
// the two at a time), so every test runs for every record.
void BM_QueryEveryCriterion(benchmark::State& state) {
    openLog();
    // A search as the query form hands it over; its own load is not timed.
    Form1->ShowQuery(everyCriterion());
    for (auto _ : state)
        benchmark::DoNotOptimize(Form1->LoadLog(true));
    state.counters["rows"] = Form1->gridModel()->rowCount();
}

BENCHMARK(BM_LoadUnfiltered)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(kRepetitions);
BENCHMARK(BM_QueryEveryCriterion)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(kRepetitions);

// Keeps the time per iteration of every repetition, for the medians at the end.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                const double n = static_cast<double>(run.iterations);
                real[run.run_name.function_name].push_back(run.real_accumulated_time / n);
                cpu[run.run_name.function_name].push_back(run.cpu_accumulated_time / n);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> real;
    std::map<std::string, std::vector<double>> cpu;
};

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const varnel::testing::OffscreenApplication<QApplication> app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    g_logPath = dir.filePath(QStringLiteral("million.vrd"));
    if (!dir.isValid() || !writeLog(g_logPath)) {
        std::fprintf(stderr, "cannot write the benchmark log\n");
        return 2;
    }
    StartVarscan(QString());

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    delete Form1;

    // Process time is the figure checked: on a shared machine the wall clock
    // also counts other programs; both are shown.
    const auto query = reporter.cpu.find("BM_QueryEveryCriterion");
    const auto load = reporter.cpu.find("BM_LoadUnfiltered");
    if (query == reporter.cpu.end() || load == reporter.cpu.end() || median(load->second) <= 0)
        return 0;  // one of the two filtered out on the command line
    const double cpuRatio = median(query->second) / median(load->second);
    const double realRatio = median(reporter.real["BM_QueryEveryCriterion"]) /
                             median(reporter.real["BM_LoadUnfiltered"]);
    std::printf(
        "query / load, medians of %zu: %.3f in process time, %.3f in wall time (limit %.1f)\n",
        query->second.size(), cpuRatio, realRatio, kLimit);
    return cpuRatio > kLimit ? 1 : 0;
}
