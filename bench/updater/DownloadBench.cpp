// Downloads one large file from a loopback HTTP server through the updater's
// window and worker (progress display running, offscreen), and the same file with
// curl, in alternating rounds of one process tree. Prints, per round and as
// medians: throughput, processor time (user + system; curl's as its child's
// usage, the worker's as this process's while the download ran, its window
// included) and time to the first byte of a small file (curl's
// time_starttransfer against the updater's HTTP client). Exits 1 when the
// medians miss a target: throughput >= 0.95 of curl's, processor time <= 1.5
// times curl's, peak resident memory < 80 MB.
//
// Usage: updater_download_bench [size in MB, default 200] [rounds, default 5]
#include "updater/ui/UpdateForm.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/RecordingStopper.h"
#include "tests/support/SigningKey.h"
#include "tests/support/TestApplication.h"
#include "updater/core/HttpClient.h"

using namespace varnel;

namespace {

// A control of the window, reached by its designed object name.
template <typename T>
T* Control(const QWidget& form, const char* name) {
    T* found = form.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("the window has no control %s", name);
    return found;
}

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Processor time (user + system) of this process, or of its waited-for children.
double ProcessorSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Notes when the download phase ends: the apply step begins.
class TimedForm : public TUpdateForm {
public:
    using TUpdateForm::TUpdateForm;
    void setStatus(const QString& text) override {
        if (text == QLatin1String(kApplyingText) && downloadMs < 0) {
            downloadMs = started.elapsed();
            downloadCpu = ProcessorSeconds(RUSAGE_SELF) - cpuAtStart;
        }
        TUpdateForm::setStatus(text);
    }
    QElapsedTimer started;
    double cpuAtStart = 0;
    qint64 downloadMs = -1;
    double downloadCpu = -1;
};

bool WritePatternFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    for (qint64 left = size; left > 0; left -= block.size())
        file.write(block.constData(), std::min<qint64>(left, block.size()));
    return file.error() == QFile::NoError;
}

}  // namespace

int main(int argc, char* argv[]) {
    const varnel::testing::OffscreenApplication<QApplication> app(argc, argv);
    const QStringList args = QApplication::arguments();
    const qint64 sizeMb = args.size() > 1 ? args[1].toLongLong() : 200;
    const int rounds = args.size() > 2 ? args[2].toInt() : 5;
    const qint64 size = sizeMb * 1000 * 1000;
    if (size <= 0 || size > 2000LL * 1000 * 1000 || rounds < 1) {
        std::fprintf(stderr, "size must be 1..2000 MB (a file's size is 32-bit)\n");
        return 2;
    }

    QTemporaryDir root, install, work;
    qputenv("TMPDIR", work.path().toLocal8Bit());
    if (!WritePatternFile(root.filePath(QStringLiteral("big.bin")), size) ||
        !WritePatternFile(root.filePath(QStringLiteral("small.bin")), 1000))
        return 2;

    QProcess server;
    server.start(QStringLiteral("python3"),
                 {QStringLiteral(VARNEL_BENCH_HTTP_SERVER), QStringLiteral("--root"), root.path(),
                  QStringLiteral("--lifetime"), QStringLiteral("1800")});
    if (!server.waitForStarted(10000) || !server.waitForReadyRead(10000))
        return 2;
    const int port = server.readLine().trimmed().mid(5).toInt();
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    // Signed as a release is, with a digest of the file, a serial and an expiry.
    const varnel::testing::SigningKey releaseKey;
    QTemporaryDir state;
    {
        QFile big(root.filePath(QStringLiteral("big.bin")));
        big.open(QIODevice::ReadOnly);
        QCryptographicHash sha(QCryptographicHash::Sha256);
        sha.addData(&big);
        const QByteArray xml =
            QStringLiteral(
                "<u><serial>1</serial><expires>%3</expires>"
                "<versionsum>1.0.0.0</versionsum><filecount>1</filecount>"
                "<fileinfo><f0><name>big.bin</name><path>$big.bin</path>"
                "<link>%1big.bin</link><version>1.0.0.0</version>"
                "<size>%2</size><sha256>%4</sha256></f0></fileinfo></u>")
                .arg(base)
                .arg(size)
                .arg(QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate),
                     QString::fromLatin1(sha.result().toHex()))
                .toUtf8();
        QFile manifest(root.filePath(QStringLiteral("m.xml")));
        manifest.open(QIODevice::WriteOnly);
        manifest.write(xml);
        QFile signature(root.filePath(QStringLiteral("m.xml.sig")));
        signature.open(QIODevice::WriteOnly);
        signature.write(QByteArray::fromStdString(releaseKey.sign(xml.toStdString())));
    }

    std::vector<double> curlRates, workerRates, curlCpus, workerCpus, runCpus, curlFirst,
        workerFirst;
    for (int round = 0; round < rounds; ++round) {
        // Time to the first byte of a small file: curl's own measure, and the
        // updater's HTTP client from its call to the first read handed over.
        {
            QProcess curl;
            curl.start(QStringLiteral("curl"),
                       {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                        QStringLiteral("-w"), QStringLiteral("%{time_starttransfer}"),
                        base + "small.bin"});
            if (!curl.waitForFinished(30000) || curl.exitCode() != 0)
                return 2;
            curlFirst.push_back(curl.readAllStandardOutput().toDouble() * 1000.0);
            QElapsedTimer first;
            first.start();
            double firstMs = -1;
            DownloadUrl((base + "small.bin").toStdString(), 1000, [&](const char*, std::size_t n) {
                if (n > 0 && firstMs < 0)
                    firstMs = static_cast<double>(first.nsecsElapsed()) / 1e6;
                return true;
            });
            workerFirst.push_back(firstMs);
        }

        // curl, writing to a file in the same file system as the worker's
        // downloads.
        QElapsedTimer timer;
        const double curlCpuBefore = ProcessorSeconds(RUSAGE_CHILDREN);
        timer.start();
        const int curlExit = QProcess::execute(
            QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"),
                                     work.filePath(QStringLiteral("curl.bin")), base + "big.bin"});
        const double curlSeconds = timer.nsecsElapsed() / 1e9;
        const double curlCpu = ProcessorSeconds(RUSAGE_CHILDREN) - curlCpuBefore;
        QFile::remove(work.filePath(QStringLiteral("curl.bin")));
        if (curlExit != 0) {
            std::fprintf(stderr, "curl failed (%d)\n", curlExit);
            return 2;
        }

        UpdaterServices services;
        services.manifestUrl = base + "m.xml";
        services.updateKey = releaseKey.publicPem();
        services.stateFolder = state.path().toStdString();
        services.manifest.exeFolder = install.path().toStdString() + "/";
        services.manifest.fileVersion = [](const std::string&, VersionSums&) {
            return std::string();
        };
        services.download.apply.installFolder = services.manifest.exeFolder;
        services.download.apply.selfPath = services.manifest.exeFolder + "Updater";
        services.download.apply.stopper = std::make_shared<varnel::testing::RecordingStopper>();
        services.download.apply.sleep = [](std::chrono::milliseconds) {};
        services.download.pollIntervalMs = 10;
        QString failure;
        services.message = services.warning =
            services.error = [&failure](const QString& t) { failure = t; };
        services.confirm = [](const QString&) { return false; };
        services.startRunAfter = [](const RunAfterCommand&) {};

        auto form = std::make_unique<TimedForm>(services);
        form->show();
        form->cpuAtStart = ProcessorSeconds(RUSAGE_SELF);
        form->started.start();
        form->Button1Click();
        // Wait in an event loop, as the program does: spinning here would take a
        // core from the worker.
        QDeadlineTimer guard(600000);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (form->Finished || guard.hasExpired())
                loop.quit();
        });
        poll.start(50);
        loop.exec();
        // Ending the form waits for its worker while serving events; the poll
        // must not look at a form being destroyed.
        poll.stop();
        const qint64 downloadMs = form->downloadMs;
        const double downloadCpu = form->downloadCpu;
        const double runCpu = ProcessorSeconds(RUSAGE_SELF) - form->cpuAtStart;
        const bool ok =
            downloadMs > 0 &&
            Control<QLabel>(*form, "status")->text() == QLatin1String(kUpdateSuccessfulText) &&
            QFile(install.filePath(QStringLiteral("big.bin"))).size() == size;
        if (!ok) {
            std::fprintf(stderr, "worker download failed: %s %s\n",
                         qPrintable(Control<QLabel>(*form, "status")->text()), qPrintable(failure));
            return 2;
        }
        form.reset();
        QFile::remove(install.filePath(QStringLiteral("big.bin")));

        const double curlRate = size / curlSeconds / 1e6;
        const double workerRate = size / (downloadMs / 1000.0) / 1e6;
        std::printf(
            "round %d: curl %.1f MB/s %.2f s cpu, worker %.1f MB/s %.2f s cpu (%.2f s with the "
            "apply step); first byte curl %.2f ms, worker %.2f ms\n",
            round + 1, curlRate, curlCpu, workerRate, downloadCpu, runCpu, curlFirst.back(),
            workerFirst.back());
        curlRates.push_back(curlRate);
        workerRates.push_back(workerRate);
        curlCpus.push_back(curlCpu);
        workerCpus.push_back(downloadCpu);
        runCpus.push_back(runCpu);
    }
    server.closeWriteChannel();
    server.waitForFinished(5000);

    // Medians: on a shared machine single rounds of either side measure the
    // neighbours' load as much as the download.
    const double rate = Median(workerRates) / Median(curlRates);
    const double cpu = Median(workerCpus) / Median(curlCpus);
    std::printf("%lld MB file, medians of %d alternating rounds:\n", static_cast<long long>(sizeMb),
                rounds);
    std::printf("  throughput: curl %.1f MB/s, worker %.1f MB/s, ratio %.2f (target >= 0.95)\n",
                Median(curlRates), Median(workerRates), rate);
    std::printf(
        "  processor time: curl %.3f s, worker %.3f s, ratio %.2f (target <= 1.50); with the "
        "apply step (digest, rename) %.3f s\n",
        Median(curlCpus), Median(workerCpus), cpu, Median(runCpus));
    std::printf("  time to first byte: curl %.2f ms, worker %.2f ms, ratio %.2f\n",
                Median(curlFirst), Median(workerFirst), Median(workerFirst) / Median(curlFirst));
    const long peakKiB = PeakResidentKiB();
    const double peakMb = peakKiB * 1024.0 / 1e6;
    std::printf("  peak resident memory: %.1f MB (target < 80 MB)\n", peakMb);
    return rate >= 0.95 && cpu <= 1.5 && peakKiB >= 0 && peakMb < 80.0 ? 0 : 1;
}
