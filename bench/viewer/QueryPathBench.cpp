// The query as the user waits for it, against the unfiltered table the same
// way: from the click that asks for the rows (Search on the query form, with
// every list criterion on; Show All on the main window) until the main window
// has painted them, on the window's thread, offscreen, on a 1,000,000-record
// log whose every record matches. The path costs at most 1.1 times the
// unfiltered one (medians of the repetitions' process times; wall times are
// shown too, the machine being shared).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/OfficeLog.h"
#include "common/DateTime.h"
#include "tests/support/TestApplication.h"
#include "viewer/ui/MainForm.h"
#include "viewer/ui/QueryForm.h"

using namespace varnel;

namespace {

constexpr int kRecords = 1000000;
constexpr double kLimit = 1.1;
constexpr int kRepetitions = 5;

QString g_log;

template <typename T>
T* Find(QWidget* form, const char* name) {
    return form->findChild<T*>(QLatin1String(name));
}

// The query form up, its list criteria ticked and filled as a user leaves them.
void ShowFilledQueryForm() {
    QueryForm->show();
    const struct {
        const char* check;
        const char* combo;
        const char* text;
    } criteria[] = {
        {"CheckBox1", "ComboBox1", "OFFICE DIAL-UP"},
        {"CheckBox2", "ComboBox3", "9092111"},
        {"CheckBox4", "ComboBox4", "Modem"},
        {"CheckBox5", "ComboBox2", "usr courier v.everything"},
        {"CheckBox7", "ComboBox7", "Ali"},
    };
    for (const auto& c : criteria) {
        Find<QCheckBox>(QueryForm, c.check)->setChecked(true);
        Find<QComboBox>(QueryForm, c.combo)->setCurrentText(QString::fromLatin1(c.text));
    }
    QCoreApplication::processEvents();
}

void ShowAllIfQueried() {
    if (Form1->queryActive()) {
        Find<QPushButton>(Form1, "Button4")->click();
        QCoreApplication::processEvents();
    }
}

void BM_ShowAllToPaintedTable(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ShowFilledQueryForm();
        Find<QPushButton>(QueryForm, "Button1")->click();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        Find<QPushButton>(Form1, "Button4")->click();
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = Form1->gridModel()->rowCount();
}

void BM_SearchToPaintedTable(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ShowAllIfQueried();
        ShowFilledQueryForm();
        state.ResumeTiming();
        Find<QPushButton>(QueryForm, "Button1")->click();
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = Form1->gridModel()->rowCount();
}

// The first query after a log opened, two seconds after it showed: "Make a
// Query" fills the query form's lists with the log's values before the form
// shows, then the search.
void BM_FirstSearchOfALog(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Form1->OpenLogByName(g_log);
        // The user looks at the rows for a moment before asking for a query.
        QElapsedTimer looking;
        looking.start();
        while (looking.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        state.ResumeTiming();
        Find<QPushButton>(Form1, "Button4")->click();
        ShowFilledQueryForm();
        Find<QPushButton>(QueryForm, "Button1")->click();
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = Form1->gridModel()->rowCount();
}

BENCHMARK(BM_ShowAllToPaintedTable)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(kRepetitions);
BENCHMARK(BM_SearchToPaintedTable)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(kRepetitions);
BENCHMARK(BM_FirstSearchOfALog)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(kRepetitions);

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

double Median(std::vector<double> values) {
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
    const QString log = dir.filePath(QStringLiteral("million.vrd"));
    g_log = log;
    if (!dir.isValid() || !varnel::bench::WriteOfficeLog(QFile::encodeName(log).toStdString(),
                                                         kRecords, EncodeDate(2006, 1, 1))) {
        std::fprintf(stderr, "cannot write the benchmark log\n");
        return 2;
    }
    // The query form is shown by the benchmarks themselves, never run modally.
    ViewerServices services;
    services.runDialog = [](QDialog*) { return static_cast<int>(QDialog::Rejected); };
    StartVarscan(log, services);
    QCoreApplication::processEvents();
    // The lists are filled as the query form is first offered, before any search.
    Find<QPushButton>(Form1, "Button4")->click();
    QCoreApplication::processEvents();

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto query = reporter.cpu.find("BM_SearchToPaintedTable");
    const auto all = reporter.cpu.find("BM_ShowAllToPaintedTable");
    int result = 0;
    if (query != reporter.cpu.end() && all != reporter.cpu.end() && Median(all->second) > 0) {
        const double cpuRatio = Median(query->second) / Median(all->second);
        const double realRatio = Median(reporter.real["BM_SearchToPaintedTable"]) /
                                 Median(reporter.real["BM_ShowAllToPaintedTable"]);
        std::printf(
            "search / show all, click to painted table, medians of %zu: %.3f in process time, "
            "%.3f in wall time (limit %.1f)\n",
            query->second.size(), cpuRatio, realRatio, kLimit);
        result = cpuRatio > kLimit ? 1 : 0;
        const auto first = reporter.cpu.find("BM_FirstSearchOfALog");
        if (first != reporter.cpu.end())
            std::printf(
                "first search of a log / show all: %.3f in process time, %.3f in wall time\n",
                Median(first->second) / Median(all->second),
                Median(reporter.real["BM_FirstSearchOfALog"]) /
                    Median(reporter.real["BM_ShowAllToPaintedTable"]));
    }
    delete Form1;
    return result;
}
