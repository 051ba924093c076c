// Peak resident memory of Varscan on large logs, each figure from a fresh
// process of its own (this program, started again with --child), read by the
// parent from wait4's ru_maxrss: the window with the log open and painted; the
// same after Ctrl+U has shown the usage window; the same after Ctrl+A, Ctrl+C
// has put every row on the clipboard, set beside the size of the text copied
// (UTF-8); the same after Ctrl+E has exported every row as CSV, set beside
// the size of the file written. Logs of 1,000,000 and 5,000,000 records go to
// $VARNEL_BENCH_DIR (default: the temp folder), and so does the export.
//
// Targets: 1,000,000 records open with the usage window shown, at most 60 MB;
// after the copy of all of them, at most twice the text copied. The exit code
// is 1 when one is missed. `--records N` measures one log size only, `--only
// open|usage|copy|export` one scenario.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/OfficeLog.h"
#include "common/DateTime.h"
#include "tests/support/TestApplication.h"
#include "viewer/ui/MainForm.h"
#include "viewer/ui/RowExport.h"
#include "viewer/ui/UsageWindow.h"

using namespace varnel;

namespace {

constexpr double kUsageLimitMb = 60.0;
constexpr double kCopyLimitRatio = 2.0;

double PeakMbOf(const rusage& usage) {
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The UTF-8 size of the clipboard's text without making a copy of it: bytes
// stored as such are handed out as they are; a stored QString is counted.
qsizetype CopiedBytes() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasText())
        return 0;
    const QString utf8 = QStringLiteral("text/plain;charset=utf-8");
    if (mime->hasFormat(utf8))
        return mime->data(utf8).size();
    const QString text = mime->text();
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(unit))
            bytes += 4, ++i;
        else
            bytes += 3;
    }
    return bytes;
}

// One scenario in this process: prints the seconds taken and, for the copy,
// the peak before the clipboard was looked at and the text's size.
int RunChild(const QString& scenario, const QString& path) {
    StartVarscan(path);
    QCoreApplication::processEvents();
    Form1->repaint();
    auto* grid = Form1->findChild<QTableView*>(QStringLiteral("StringGrid1"));
    grid->setFocus();
    QElapsedTimer timer;
    timer.start();
    rusage atCopy{};
    qsizetype copied = 0;
    if (scenario == QLatin1String("usage")) {
        QTest::keyClick(grid, Qt::Key_U, Qt::ControlModifier);
        auto* usage = Form1->findChild<TUsageForm*>();
        if (!usage)
            return 3;
        usage->grab();
        QCoreApplication::processEvents();
    } else if (scenario == QLatin1String("copy")) {
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
        QTest::keySequence(grid, QKeySequence::Copy);
        // A large copy may finish on a worker; the window's events go on meanwhile.
        const auto copiedYet = [] {
            const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
            return mime && mime->hasText();
        };
        // Waiting as the program's loop waits, not spinning beside the worker.
        while (!copiedYet() && timer.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        getrusage(RUSAGE_SELF, &atCopy);
        copied = CopiedBytes();
    } else if (scenario == QLatin1String("export")) {
        // As Ctrl+E writes it once its file dialog is answered.
        const QString target = path + QStringLiteral(".csv");
        if (!ExportRowsAsCsv(Form1, Form1->gridModel()->table(), false, target))
            return 3;
        getrusage(RUSAGE_SELF, &atCopy);
        copied = QFileInfo(target).size();
        QFile::remove(target);
    }
    std::printf("%.3f %.1f %lld\n", static_cast<double>(timer.nsecsElapsed()) * 1e-9,
                PeakMbOf(atCopy), static_cast<long long>(copied));
    std::fflush(stdout);
    // The figure is taken; tearing a million-row window down adds nothing to it.
    std::_Exit(0);
}

struct Figures {
    bool ok = false;
    double peakMb = 0;
    double seconds = 0;
    double peakAtCopyMb = 0;
    double copiedMb = 0;
};

Figures RunScenario(const char* self, const char* scenario, const std::string& log) {
    Figures f;
    int out[2];
    if (pipe(out) != 0)
        return f;
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(self, self, "--child", scenario, log.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return f;
    long long copied = 0;
    if (std::sscanf(text.c_str(), "%lf %lf %lld", &f.seconds, &f.peakAtCopyMb, &copied) != 3)
        return f;
    f.copiedMb = static_cast<double>(copied) / 1048576.0;
    f.peakMb = PeakMbOf(usage);
    f.ok = true;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        const varnel::testing::OffscreenApplication<QApplication> app(argc, argv);
        return RunChild(QString::fromLatin1(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    std::vector<std::size_t> sizes = {1000000, 5000000};
    std::vector<std::string> scenarios = {"open", "usage", "copy", "export"};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--records") == 0)
            sizes = {static_cast<std::size_t>(std::strtoull(argv[i + 1], nullptr, 10))};
        else if (std::strcmp(argv[i], "--only") == 0)
            scenarios = {argv[i + 1]};
    }

    const std::string base =
        qEnvironmentVariable("VARNEL_BENCH_DIR", QDir::tempPath()).toStdString();
    std::string folder = base + "/varnel-memory-bench-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "cannot make a folder in %s\n", base.c_str());
        return 2;
    }
    bool met = true;
    for (const std::size_t records : sizes) {
        const std::string log = folder + "/log-" + std::to_string(records) + ".vrd";
        if (!varnel::bench::WriteOfficeLog(log, records, varnel::EncodeDate(2014, 1, 1))) {
            std::fprintf(stderr, "cannot write %s\n", log.c_str());
            return 2;
        }
        for (const std::string& name : scenarios) {
            const char* scenario = name.c_str();
            const Figures f = RunScenario(argv[0], scenario, log);
            if (!f.ok) {
                std::printf("%zu records, %s: the measuring process failed\n", records, scenario);
                met = false;
                continue;
            }
            std::printf("%zu records, %-5s: peak %.0f MB (%.1f s)", records, scenario, f.peakMb,
                        f.seconds);
            if (std::strcmp(scenario, "usage") == 0 && records == 1000000) {
                std::printf(" (limit %.0f MB)", kUsageLimitMb);
                met = met && f.peakMb <= kUsageLimitMb;
            }
            if (std::strcmp(scenario, "copy") == 0) {
                const double ratio = f.copiedMb > 0 ? f.peakMb / f.copiedMb : 0;
                std::printf(", %.0f MB when the copy was done, text copied %.0f MB: %.2f times it",
                            f.peakAtCopyMb, f.copiedMb, ratio);
                if (records == 1000000) {
                    std::printf(" (limit %.1f)", kCopyLimitRatio);
                    met = met && f.copiedMb > 0 && ratio <= kCopyLimitRatio;
                }
            }
            if (std::strcmp(scenario, "export") == 0)
                std::printf(", file written %.0f MB: %.2f times it", f.copiedMb,
                            f.copiedMb > 0 ? f.peakMb / f.copiedMb : 0);
            std::printf("\n");
            std::fflush(stdout);
        }
        std::remove(log.c_str());
    }
    rmdir(folder.c_str());
    return met ? 0 : 1;
}
