/*
 * Checks the download texts (percent caption, file-bar size) and then drives a DownloadThread
 * against a loopback HTTP server, whose path prefixes such as stall/, trickle/, flaky/ and
 * chunked/ pick how it answers. A RecordingView keeps every progress refresh, message box and
 * status the worker sends. runToEnd starts a run and spins a Qt event loop until the view reports
 * the apply step done. The server lives for the whole suite, so files it holds and its request log
 * carry over between tests; each test gets fresh install and state folders.
 */
#include "updater/core/DownloadThread.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

#include "LoopbackServer.h"
#include "tests/support/RecordingStopper.h"
#include "tests/support/TestApplication.h"

using namespace varnel;

// Each case pairs a float with the decimal separator to use. Trailing ".0" is dropped and rounding
// can carry into a whole number: 99.96 becomes "100" and 0.04 becomes "0".
TEST(DownloadTexts, PercentHasOneRoundedDecimalAtMost) {
    const struct {
        float percent;
        const char* separator;
        const char* text;
    } cases[] = {
        {0.0f, ".", "0"},      {0.04f, ".", "0"},     {0.05f, ".", "0.1"},    {7.0f, ".", "7"},
        {45.25f, ".", "45.3"}, {45.25f, ",", "45,3"}, {62.574f, ".", "62.6"}, {99.94f, ".", "99.9"},
        {99.96f, ".", "100"},  {100.0f, ".", "100"},  {12.35f, ".", "12.4"},  {3.04f, ",", "3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatPercent(c.percent, QString::fromLatin1(c.separator)).toStdString(), c.text)
            << c.percent;
}

// The size is read as unsigned and divided by 1024, keeping whole units only: 10000 / 1024 gives
// 9, and -1 becomes 4294967295, which gives 4194303.
TEST(DownloadTexts, FileBarCountsWholeKibibytesOfTheUnsignedSize) {
    const struct {
        std::int32_t size;
        int maximum;
    } cases[] = {{0, 0}, {1023, 0}, {1024, 1}, {10000, 9}, {-1, 4194303}};
    for (const auto& c : cases)
        EXPECT_EQ(FileProgressSteps(c.size), c.maximum) << c.size;
}

namespace {

// Warnings and messages share one list, tagged with their kind, so a test can count boxes of
// either sort together. runToEnd polls finished to know the apply step has run.
class RecordingView : public DownloadView {
public:
    void showProgress(const DownloadProgress& progress) override { shown.push_back(progress); }
    void showWarning(const QString& text) override { boxes << QStringLiteral("warning:") + text; }
    void showMessage(const QString& text) override { boxes << QStringLiteral("message:") + text; }
    void setStatus(const QString& text) override { statuses << text; }
    void applyFinished() override { finished = true; }

    std::vector<DownloadProgress> shown;
    QStringList boxes;
    QStringList statuses;
    bool finished = false;
};

class DownloadThreadTest : public ::testing::Test {
protected:
    // A core application must exist before any QTimer or QEventLoop is used. The server is started
    // once here and shared by every test.
    static void SetUpTestSuite() {
        varnel::testing::EnsureCoreApplication("updater_worker_tests");
        server = std::make_unique<LoopbackServer>();
    }
    static void TearDownTestSuite() { server.reset(); }
    // Each test stops early with this message when the loopback server could not be started.
    void SetUp() override { ASSERT_TRUE(server->isRunning()) << "python3 loopback server"; }

    // The 20 ms poll and retry delays keep runs short. The no-op sleep stops the apply step from
    // waiting. The trust flags mark a present key with a valid signature. installFolder ends in
    // "/", so selfPath is built by plain concatenation.
    DownloadThread::Settings settings() {
        DownloadThread::Settings s;
        s.pollIntervalMs = 20;
        s.retryDelayMs = 20;
        s.apply.installFolder = install.path().toStdString() + "/";
        s.apply.selfPath = s.apply.installFolder + "Updater";
        s.apply.stopper = std::make_shared<varnel::testing::RecordingStopper>();
        s.apply.sleep = [](std::chrono::milliseconds) {};
        s.apply.stateFolder = state.path().toStdString();
        s.apply.trust = {.keyPresent = true, .signatureValid = true};
        return s;
    }

    // The record points at the install folder and at the server URL of the same name. Its Sha256
    // is set only when the server root holds a file of that name; otherwise it keeps the default
    // value.
    SingleFilePtr record(const QString& name, std::int32_t size, bool marked) {
        auto file = std::make_shared<SingleFile>();
        file->Name = name.toStdString();
        file->Path = install.filePath(name).toStdString();
        file->Link = server->url(name).toStdString();
        file->Version = "2.0.0.0";
        file->Size = size;
        file->NeedsUpdate = marked;
        // The digest of what the server holds under that name, as a signed
        // manifest carries it.
        QFile served(server->root() + QLatin1Char('/') + name);
        if (served.open(QIODevice::ReadOnly))
            file->Sha256 = Sha256Hex(served.readAll().toStdString());
        return file;
    }

    // Runs one download over `files` to the end of the apply step.
    void runToEnd(const std::shared_ptr<MultipleFiles>& files, std::int64_t totalSize,
                  std::int32_t updateCount) {
        runToEnd(files, totalSize, updateCount, settings());
    }
    // The worker is local, so it is destroyed when this returns. The guard allows 60 s; the loop
    // is checked every 10 ms and quits when the view is finished or the guard expires. Busy must
    // be clear afterwards.
    void runToEnd(const std::shared_ptr<MultipleFiles>& files, std::int64_t totalSize,
                  std::int32_t updateCount, const DownloadThread::Settings& s) {
        DownloadThread worker(&context, &view, s);
        DownloadRun run;
        run.files = files;
        run.totalSize = totalSize;
        run.updateCount = updateCount;
        run.titleBase = QStringLiteral("Varnel Update");
        worker.StartDownload(run);
        QDeadlineTimer guard(60000);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (view.finished || guard.hasExpired())
                loop.quit();
        });
        poll.start(10);
        loop.exec();
        EXPECT_TRUE(view.finished);
        EXPECT_FALSE(worker.Busy);
    }

    static inline std::unique_ptr<LoopbackServer> server;
    QTemporaryDir install;
    QTemporaryDir state;
    QObject context;
    RecordingView view;
};

}  // namespace

// With updateCount 0 no file is fetched: Received is reset to 0, DataFile stays empty, and only
// the two apply statuses appear. No request path may start with "/f".
TEST_F(DownloadThreadTest, NoMarkedRecordGoesStraightToTheApplyStep) {
    auto files = std::make_shared<MultipleFiles>(3);
    for (int i = 0; i < 3; ++i) {
        SingleFilePtr file = record(QStringLiteral("f%1").arg(i), 5000, false);
        file->Received = 77;  // whatever was there, the run sets it
        files->Add(file);
    }
    runToEnd(files, 15000, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(files->Get(i)->Received, 0);
        EXPECT_TRUE(files->Get(i)->DataFile.empty());
    }
    EXPECT_EQ(view.statuses, (QStringList{"Applying Update ...", "Update Successful."}));
    EXPECT_TRUE(view.boxes.isEmpty());
    for (const QString& line : server->requests())
        EXPECT_FALSE(line.startsWith(QLatin1String("/f"))) << line.toStdString();
}

// A run totalling 0 bytes must not set the caption or move either bar, and runSteps stays 0. The
// empty file is still written to the install folder.
TEST_F(DownloadThreadTest, ZeroTotalSizeLeavesCaptionAndBarPositionsAlone) {
    server->put(QStringLiteral("empty.bin"), QByteArray());
    auto files = std::make_shared<MultipleFiles>(1);
    files->Add(record(QStringLiteral("empty.bin"), 0, true));
    runToEnd(files, 0, 1);
    ASSERT_FALSE(view.shown.empty());
    for (const DownloadProgress& p : view.shown) {
        EXPECT_FALSE(p.captionSet);
        EXPECT_EQ(p.fileStep, 0);
        EXPECT_EQ(p.runStep, 0);
    }
    EXPECT_EQ(view.shown.back().runSteps, 0);
    EXPECT_EQ(view.shown.back().status, QStringLiteral("Downloading file 1 of 1 ..."));
    EXPECT_EQ(view.statuses.last(), QStringLiteral("Update Successful."));
    QFile written(install.filePath(QStringLiteral("empty.bin")));
    EXPECT_TRUE(written.exists());
    EXPECT_EQ(written.size(), 0);
}

// Worked numbers: fileSteps is 300000 / 1024 = 292 and runSteps is 1000000 / 1024 = 976. 300000
// bytes take 293 full reads of 1023, one partial read and one empty read, so runStep is 295. The
// caption is 300000 of 1000000, which is 30%. The unmarked file is never received.
TEST_F(DownloadThreadTest, LastRefreshCarriesTheExactFinalState) {
    server->put(QStringLiteral("big.bin"), PatternBytes(300000, 5));
    auto files = std::make_shared<MultipleFiles>(2);
    files->Add(record(QStringLiteral("big.bin"), 300000, true));
    files->Add(record(QStringLiteral("other.bin"), 700000, false));
    runToEnd(files, 1000000, 1);

    ASSERT_FALSE(view.shown.empty());
    const DownloadProgress& last = view.shown.back();
    EXPECT_EQ(last.downloaded, 300000);
    EXPECT_EQ(last.fileSteps, 292);
    EXPECT_EQ(last.fileStep, 292);  // more reads than units: it stops at the end
    EXPECT_EQ(last.runSteps, 976);
    EXPECT_EQ(last.runStep, 300000 / 1023 + 2);  // 294 reads with data, one empty
    EXPECT_LT(last.runStep, 976);
    EXPECT_TRUE(last.captionSet);
    EXPECT_EQ(last.caption, QStringLiteral("Varnel Update (30%)"));
    EXPECT_EQ(files->Get(0)->Received, 300000);
    EXPECT_EQ(files->Get(1)->Received, 0);

    QFile written(install.filePath(QStringLiteral("big.bin")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll() == PatternBytes(300000, 5));
}

// The stall/ path sends half of the file and then goes quiet. This test drives the worker itself,
// so it can look at the run while that run is still busy.
TEST_F(DownloadThreadTest, ReadsBeforeAQuietSpellAreShownDuringIt) {
    server->put(QStringLiteral("slow.bin"), PatternBytes(100000, 6));
    auto files = std::make_shared<MultipleFiles>(1);
    SingleFilePtr file = record(QStringLiteral("slow.bin"), 100000, true);
    file->Link = server->url(QStringLiteral("stall/slow.bin")).toStdString();
    files->Add(file);
    DownloadThread worker(&context, &view, settings());
    DownloadRun run;
    run.files = files;
    run.totalSize = 100000;
    run.updateCount = 1;
    run.titleBase = QStringLiteral("Varnel Update");
    worker.StartDownload(run);

    // The server sends half the file, then nothing for longer than this waits.
    // The whole reads of that half are shown; the bytes of the read it stalls in
    // are not counted yet.
    const auto halfShown = [this] {
        // Only whole 1023-byte reads count: 50000 / 1023 = 48, so 49104 bytes are shown.
        return !view.shown.empty() && view.shown.back().downloaded == 50000 / 1023 * 1023;
    };
    QDeadlineTimer guard(10000);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (halfShown() || guard.hasExpired())
            loop.quit();
    });
    poll.start(10);
    loop.exec();
    EXPECT_TRUE(halfShown());
    EXPECT_TRUE(worker.Busy);
    // 49104 of 100000 is 49.104%, which rounds to one decimal as 49.1.
    EXPECT_EQ(view.shown.back().caption, QStringLiteral("Varnel Update (49.1%)"));
    // Stopping mid-transfer must end the run without ever reaching the apply step.
    worker.stop();
    EXPECT_FALSE(view.finished) << "a stopped run is not applied";
}

// On a slow line with small packets the bars and the caption follow the bytes:
// every step of a bar is a whole read of 1023 bytes.
TEST_F(DownloadThreadTest, ProgressFollowsTheBytesOnASlowLineWithSmallPackets) {
    const struct {
        const char* packet;
        const char* delayMs;
    } lines[] = {{"536", "4"}, {"1448", "10"}};
    // The two lines differ in packet size and delay; the view is reset for each so its records do
    // not mix.
    for (const auto& [packet, delayMs] : lines) {
        SCOPED_TRACE(packet);
        view = RecordingView();
        const QString name = QStringLiteral("slow-%1.bin").arg(QLatin1String(packet));
        server->put(name, PatternBytes(30000, 7));
        auto files = std::make_shared<MultipleFiles>(2);
        SingleFilePtr file = record(name, 30000, true);
        file->Link = server
                         ->url(QStringLiteral("trickle/%1/%2/")
                                   .arg(QLatin1String(packet), QLatin1String(delayMs)) +
                               name)
                         .toStdString();
        files->Add(file);
        files->Add(record(QStringLiteral("other.bin"), 30000, false));
        runToEnd(files, 60000, 1);

        int during = 0;
        for (const DownloadProgress& p : view.shown) {
            // Only refreshes taken while the file is under way are checked; the first and last are
            // left out.
            if (p.downloaded == 0 || p.downloaded >= 30000)
                continue;
            ++during;
            EXPECT_EQ(p.downloaded % 1023, 0) << p.downloaded;
            // Each step is one read, so both bars equal the count of reads. The file bar has 30000
            // / 1024 = 29 units and the run bar has 58.
            EXPECT_EQ(p.fileStep, p.downloaded / 1023) << p.downloaded;
            EXPECT_EQ(p.runStep, p.downloaded / 1023) << p.downloaded;
            const auto percent =
                static_cast<float>(static_cast<double>(p.downloaded) / 60000.0 * 100.0);
            EXPECT_EQ(p.caption, QStringLiteral("Varnel Update (") +
                                     FormatPercent(percent, QStringLiteral(".")) +
                                     QStringLiteral("%)"));
        }
        EXPECT_GT(during, 2) << "the download was seen under way";
        const DownloadProgress& last = view.shown.back();
        EXPECT_EQ(last.downloaded, 30000);
        // 30000 bytes take 29 full reads, one partial and one empty read. That makes runStep 31,
        // while fileStep stops at its 29 units.
        EXPECT_EQ(last.fileStep, 29);  // 30 reads and the empty one, within 29 units
        EXPECT_EQ(last.runStep, 31);
        // The caption shows 30000 of the 60000-byte total, which is 50%.
        EXPECT_EQ(last.caption, QStringLiteral("Varnel Update (50%)"));
        EXPECT_EQ(files->Get(0)->Received, 30000);
    }
}

// A transfer that breaks off is tried again from where it stopped, with a Range
// request, not from byte 0; and one the server cuts short in one run goes on in
// the next.
TEST_F(DownloadThreadTest, ABrokenOffDownloadResumesWithARangeRequest) {
    const QByteArray content = PatternBytes(200000, 8);
    server->put(QStringLiteral("resume.bin"), content);
    QTemporaryDir partial;
    DownloadThread::Settings s = settings();
    // Partial downloads go to this folder, so they can be resumed within a run and from one run to
    // the next.
    s.partialFolder = partial.path().toStdString();

    // The server logs each request as fields split by "|"; the first is the path, and the fifth
    // holds the Range header, or nothing when none was sent.
    auto rangesAsked = [](const QString& path) {
        QStringList ranges;
        for (const QString& line : server->requests())
            if (line.startsWith(path + QLatin1Char('|')))
                ranges << line.section(QLatin1Char('|'), 4);
        return ranges;
    };

    // Within a run: the first answer breaks off after half the file.
    {
        auto files = std::make_shared<MultipleFiles>(1);
        SingleFilePtr file = record(QStringLiteral("resume.bin"), 200000, true);
        // The flaky/ path breaks off after half of its first answer. The expected log is one plain
        // request and one that asks from byte 100000.
        file->Link = server->url(QStringLiteral("flaky/resume.bin")).toStdString();
        files->Add(file);
        runToEnd(files, 200000, 1, s);
        EXPECT_EQ(view.statuses.last(), QStringLiteral("Update Successful."));
        QFile written(install.filePath(QStringLiteral("resume.bin")));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll() == content);
        EXPECT_EQ(rangesAsked(QStringLiteral("/flaky/resume.bin")),
                  (QStringList{QString(), QStringLiteral("range=bytes=100000-")}));
        // Nothing of the whole download is kept once applied.
        EXPECT_TRUE(QDir(partial.path()).isEmpty());
    }

    // Across runs: the server stalls after half and the run gives up (no
    // retries); the next run asks only for the rest.
    QFile::remove(install.filePath(QStringLiteral("resume.bin")));
    view = RecordingView();
    // With no retries and a 2000 B/s floor held for 1 s, the stalled transfer is dropped and the
    // run fails, keeping what arrived.
    s.retries = 0;
    s.http.lowSpeedLimit = 2000;
    s.http.lowSpeedTimeSeconds = 1;
    server->put(QStringLiteral("again.bin"), content);
    {
        auto files = std::make_shared<MultipleFiles>(1);
        SingleFilePtr file = record(QStringLiteral("again.bin"), 200000, true);
        file->Link = server->url(QStringLiteral("stall/again.bin")).toStdString();
        files->Add(file);
        runToEnd(files, 200000, 1, s);
        EXPECT_EQ(view.statuses.last(), QStringLiteral("Update Failed."));
        EXPECT_FALSE(QDir(partial.path()).isEmpty()) << "the part that arrived is kept";
    }
    view = RecordingView();
    {
        auto files = std::make_shared<MultipleFiles>(1);
        // This record uses the plain path, which does not stall. It must send exactly one Range
        // request, and that request must not start from byte 0.
        files->Add(record(QStringLiteral("again.bin"), 200000, true));
        runToEnd(files, 200000, 1, s);
        EXPECT_EQ(view.statuses.last(), QStringLiteral("Update Successful."));
        QFile written(install.filePath(QStringLiteral("again.bin")));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll() == content);
        const QStringList ranges = rangesAsked(QStringLiteral("/again.bin"));
        ASSERT_EQ(ranges.size(), 1);
        EXPECT_TRUE(ranges[0].startsWith(QLatin1String("range=bytes=")));
        EXPECT_NE(ranges[0], QStringLiteral("range=bytes=0-"));
        EXPECT_TRUE(QDir(partial.path()).isEmpty());
    }
}

// A server that will not continue (it sends the whole file again) is read from
// the start; a line that stays down is tried a few times, then given up.
// Downloads come in the installation's own staging folder: what broke off
// stays there for the next run, a part of another release's file left by an
// earlier run goes, a whole download becomes the installed file, and the folder
// goes once it is empty.
TEST_F(DownloadThreadTest, TheInstallationsStagingFolderKeepsOnlyWhatARunCanUse) {
    const QByteArray content = PatternBytes(120000, 11);
    server->put(QStringLiteral("staged.bin"), content);
    // The staging folder is derived from the install path; partial files in it are named by the
    // file's hex digest plus ".part".
    const std::string staging = InstallStagingFolder(install.path().toStdString());
    ASSERT_FALSE(staging.empty());
    // This part is named by a digest no current record has, so the run must remove it.
    const QString stale = QString::fromStdString(staging + "/" + std::string(64, 'b') + ".part");
    {
        QFile part(stale);
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write("a part of another release's file");
    }
    DownloadThread::Settings s = settings();
    s.partialFolder = staging;
    const auto stagingEntries = [&staging] {
        return QDir(QString::fromStdString(staging))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };

    s.retries = 0;
    s.http.lowSpeedLimit = 2000;
    s.http.lowSpeedTimeSeconds = 1;
    SingleFilePtr file = record(QStringLiteral("staged.bin"), 120000, true);
    {
        auto files = std::make_shared<MultipleFiles>(1);
        file->Link = server->url(QStringLiteral("stall/staged.bin")).toStdString();
        files->Add(file);
        runToEnd(files, 120000, 1, s);
        EXPECT_EQ(view.statuses.last(), QStringLiteral("Update Failed."));
        // After the failed run only the part for this file's digest is left.
        EXPECT_EQ(stagingEntries(), QStringList{QString::fromStdString(file->Sha256) + ".part"});
    }

    view = RecordingView();
    {
        auto files = std::make_shared<MultipleFiles>(1);
        files->Add(record(QStringLiteral("staged.bin"), 120000, true));
        runToEnd(files, 120000, 1, s);
        EXPECT_EQ(view.statuses.last(), QStringLiteral("Update Successful."));
        QFile written(install.filePath(QStringLiteral("staged.bin")));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll() == content);
    }
    // Once the download has been applied the emptied staging folder is removed as well, and the
    // install folder holds only the installed file.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(staging)))
        << stagingEntries().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(
        QDir(install.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("staged.bin")});
}

TEST_F(DownloadThreadTest, RetriesAreBoundedAndARestartedBodyIsNotAppended) {
    const QByteArray content = PatternBytes(50000, 9);
    server->put(QStringLiteral("whole.bin"), content);
    QTemporaryDir partial;
    DownloadThread::Settings s = settings();
    s.partialFolder = partial.path().toStdString();
    // Half of it left from an earlier run.
    auto files = std::make_shared<MultipleFiles>(2);
    SingleFilePtr whole = record(QStringLiteral("whole.bin"), 50000, true);
    // Per the comment above, the chunked/ path answers with the whole body instead of the asked
    // range.
    whole->Link = server->url(QStringLiteral("chunked/whole.bin")).toStdString();
    files->Add(whole);
    SingleFilePtr down = record(QStringLiteral("down.bin"), 1000, true);
    // No file is served under this name, so the record gets its own digest set by hand.
    down->Sha256 = std::string(64, 'a');
    // Port 1 on loopback refuses connections, so every attempt fails until the retries run out.
    down->Link = "http://127.0.0.1:1/down.bin";
    files->Add(down);
    {
        // A part holding the first 25000 bytes, under whole's digest, stands for what an earlier
        // run left behind.
        QFile part(partial.filePath(QString::fromStdString(whole->Sha256) + ".part"));
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write(content.left(25000));
    }
    runToEnd(files, 51000, 2, s);
    QFile written(install.filePath(QStringLiteral("whole.bin")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The written file must equal the content exactly; if the restarted body were appended to the
    // 25000 kept bytes it would be longer.
    EXPECT_TRUE(written.readAll() == content);
    // The unreachable file is given up after its retries, and the run ends.
    EXPECT_EQ(view.statuses.last(), QStringLiteral("Update Failed."));
    EXPECT_EQ(view.boxes.size(), 2);  // the warning and the file that cannot be applied
}
