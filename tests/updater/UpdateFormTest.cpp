// The updater's window end to end against a loopback HTTP server: the check,
// the worker's downloads and progress, the apply step, closing. Message boxes,
// process stopping and the start of "runafter" are recorded instead of shown.
#include "updater/ui/UpdateForm.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "LoopbackServer.h"
#include "tests/support/DesignedForm.h"
#include "tests/support/RecordingStopper.h"
#include "tests/support/SigningKey.h"

using namespace varnel;
using varnel::testing::DifferencesFromDesign;

namespace {

// A control of the window, reached by its designed object name.
template <typename T>
T* Control(const QWidget& form, const char* name) {
    // findChild searches all descendants by object name. A missing control ends the whole run with
    // qFatal, so no caller is ever handed a null pointer.
    T* found = form.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("the window has no control %s", name);
    return found;
}

// One recorded message box. The defaulted equality lets whole lists of boxes be compared with
// QCOMPARE, in the order they were raised.
struct Box {
    QString kind;  // message, warning, error, confirm
    QString text;
    bool operator==(const Box& other) const = default;
};

using varnel::testing::RecordingStopper;

// The names the stopper was asked to end, as a list a failed QCOMPARE prints.
QStringList StoppedNames(const RecordingStopper& stopper) {
    // Copies the stopper's std::string names into Qt strings in the order the stopper recorded
    // them, so the order of stopping is part of every comparison.
    QStringList names;
    for (const std::string& name : stopper.names)
        names << QString::fromStdString(name);
    return names;
}

// The window with every status text it was given recorded, in order.
class RecordingForm : public TUpdateForm {
public:
    using TUpdateForm::TUpdateForm;
    // Called for each progress report of the worker. It records first and then forwards, so the
    // base window still updates its bars, status and caption.
    void showProgress(const DownloadProgress& progress) override {
        // The buttons as the download found them.
        if (buttonsAtDownload.isEmpty())
            buttonsAtDownload = QStringLiteral("%1 %2").arg(
                Control<QPushButton>(*this, "Button1")->isEnabled() ? "on" : "off",
                Control<QPushButton>(*this, "Button2")->text());
        // A report carries its status on every read, so a status is added only when it differs
        // from the last one kept. An empty status adds nothing.
        if (!progress.status.isEmpty() &&
            (statuses.isEmpty() || statuses.last() != progress.status))
            statuses << progress.status;
        // Forwarding keeps the real window's own handling under test.
        TUpdateForm::showProgress(progress);
    }
    // Every direct status change is kept, repeats included, so a status set twice in a row shows
    // twice.
    void setStatus(const QString& text) override {
        statuses << text;
        TUpdateForm::setStatus(text);
    }
    // The statuses in the order they appeared. The update tests compare the list whole.
    QStringList statuses;
    // Empty until the first progress report. It then holds "on" or "off" for Button1 followed by
    // Button2's caption, e.g. "off &Cancel".
    QString buttonsAtDownload;
};

// A stand-in for version resources: an installed file that starts with
// "version:a.b.c.d" has that version.
std::string FakeVersion(const std::string& path, VersionSums& sums) {
    // The installed file itself is the version source in these tests. A file that cannot be opened
    // yields an empty version and leaves the sums untouched.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the first 64 bytes are read, which is enough for the "version:" line.
    const QByteArray head = file.read(64);
    if (!head.startsWith("version:"))
        return {};
    const QList<QByteArray> parts = head.mid(8).split('\n').first().split('.');
    // Anything other than four parts counts as no version. The sums change only after this check
    // passes.
    if (parts.size() != 4)
        return {};
    // Each part is added to its running sum. A part that is not a number adds 0 through toInt.
    sums.MajorSum += parts[0].toInt();
    sums.MinorSum += parts[1].toInt();
    sums.ReleaseSum += parts[2].toInt();
    sums.BuildSum += parts[3].toInt();
    return head.mid(8).split('\n').first().toStdString();
}

// Lowercase hex of the SHA-256 digest. This is the form ManifestXml writes into a file's sha256
// element.
QByteArray Digest(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray InstalledContent(const char* version) {
    return QByteArray("version:") + version + "\n";
}

// One file entry of a generated manifest. The size is what the manifest announces; the failure
// rows serve bytes that differ from it.
struct ManifestFile {
    QString name;
    QString version;
    int size;
    QString link;
    QByteArray sha256 = {};  // hex; no element when empty
};

// A fresh manifest's serial and expiry: a day ahead of the clock.
QString FreshnessElements(int serial = 100, qint64 expiresIn = 86400) {
    // A negative number of seconds puts the expiry in the past, as the "expired an hour ago" row
    // uses. The time is written in ISO 8601 form in UTC.
    return QStringLiteral("<serial>%1</serial><expires>%2</expires>\n")
        .arg(serial)
        .arg(QDateTime::currentDateTimeUtc().addSecs(expiresIn).toString(Qt::ISODate));
}

// Builds a manifest in memory. Callers sign these exact bytes, so any edit to the result has to be
// made before publish signs it.
QByteArray ManifestXml(const QString& versionSum, const QList<ManifestFile>& files,
                       const QString& fileCount = {}, const QString& extra = FreshnessElements()) {
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<update>\n<product>Varnel</product>\n");
    xml += extra;
    xml += QStringLiteral("<versionsum>%1</versionsum>\n").arg(versionSum);
    // An explicit fileCount replaces the real number of entries. This is how a count of 0 or 1 is
    // announced with no entries at all.
    xml += QStringLiteral("<filecount>%1</filecount>\n")
               .arg(fileCount.isEmpty() ? QString::number(files.size()) : fileCount);
    // The full-product link is what the product offer opens when the user answers Yes.
    xml += QStringLiteral("<plink>https://example.invalid/full</plink>\n");
    // The update test expects "runafter" to name the program Varnel in the install folder, and
    // "$log" to become the install folder's "log", passed as its only argument.
    xml += QStringLiteral("<runafter>Varnel</runafter><runafterpath>$log</runafterpath>\n");
    xml += QStringLiteral("<fileinfo>\n");
    // Entries are numbered from f0, and each path is the file's name behind a "$".
    for (int i = 0; i < files.size(); ++i) {
        const ManifestFile& f = files[i];
        // Only the link is HTML-escaped, since a URL may hold characters such as & that would
        // break the markup. Names are written raw.
        xml += QStringLiteral(
                   "<f%1><name>%2</name><path>$%2</path><link>%3</link><version>%4</version>"
                   "<size>%5</size>%6</f%1>\n")
                   .arg(QString::number(i), f.name, f.link.toHtmlEscaped(), f.version,
                        QString::number(f.size),
                        f.sha256.isEmpty() ? QString()
                                           : QStringLiteral("<sha256>%1</sha256>").arg(f.sha256));
    }
    // With no entries the block is exactly "<fileinfo>\n</fileinfo>", which is the text
    // manifestReadErrors replaces.
    xml += QStringLiteral("</fileinfo>\n</update>\n");
    return xml.toUtf8();
}

}  // namespace

// Each test builds its own window from services(). The fields hold what the injected callbacks
// record, and init() resets them before every test function.
class UpdateFormTest : public QObject {
    Q_OBJECT

private:
    // One loopback server serves the whole run and is started in initTestCase. Files put on it
    // stay across tests unless a test removes or replaces them.
    std::unique_ptr<LoopbackServer> m_server;
    // A fresh install folder per test, made in init().
    std::unique_ptr<QTemporaryDir> m_install;
    QTemporaryDir m_tmp;  // TMPDIR of the run: the worker's staging folders land here
    // Every box raised through the injected message, warning, error and confirm callbacks, in
    // order.
    QList<Box> m_boxes;
    // The buttons as each box found them: "on" or "off" for Button1, then Button2's caption.
    QStringList m_buttonsAtBox;
    const TUpdateForm* m_form = nullptr;  // the window whose buttons each box finds
    QList<bool> m_answers;                // answers to the next confirmations; No when none left
    // The commands handed to startRunAfter; none of them is started.
    QList<RunAfterCommand> m_runAfter;
    std::unique_ptr<QTemporaryDir> m_state;  // the user's state folder
    // The URLs that openUrl was asked to open.
    QStringList m_opened;
    // Shared with the apply step of each services() result. The test reads the names this stopper
    // recorded.
    std::shared_ptr<RecordingStopper> m_stopper;
    // HTTP limits shared by the manifest fetch and the downloads. They are set once in
    // initTestCase, and init() resets the low-speed time.
    HttpOptions m_http;
    // The release key of these tests, built into every window made here.
    const varnel::testing::SigningKey m_releaseKey;

    // Serves a manifest with its signature under the release key.
    void publish(const QString& name, const QByteArray& xml) {
        // The signature is made over the very bytes served, under the manifest's name plus ".sig".
        m_server->put(name, xml);
        m_server->put(name + QStringLiteral(".sig"),
                      QByteArray::fromStdString(m_releaseKey.sign(xml.toStdString())));
    }

    // Builds the window's injected services against the loopback server, the temporary folders and
    // this test's recorders.
    UpdaterServices services(const QString& manifestPath) {
        UpdaterServices s;
        s.manifestUrl = m_server->url(manifestPath);
        s.manifestHttp = m_http;
        s.updateKey = m_releaseKey.publicPem();
        s.stateFolder = m_state->path().toStdString();
        // The install folder with a trailing slash. The package test expects exactly this string
        // to be asked about.
        s.manifest.exeFolder = m_install->path().toStdString() + "/";
        // Versions come from file contents; see FakeVersion.
        s.manifest.fileVersion = &FakeVersion;
        s.manifest.openUrl = [this](const std::string& url) {
            m_opened << QString::fromStdString(url);
        };
        s.download.http = m_http;
        // Short polling and retry delays keep each download test within its timeouts.
        s.download.pollIntervalMs = 50;
        s.download.retryDelayMs = 20;
        s.download.apply.installFolder = s.manifest.exeFolder;
        s.download.apply.selfPath = s.manifest.exeFolder + "Updater";
        s.download.apply.stopper = m_stopper;
        // The apply step's waits return at once.
        s.download.apply.sleep = [](std::chrono::milliseconds) {};
        s.message = [this](const QString& t) { recordBox(QStringLiteral("message"), t); };
        s.warning = [this](const QString& t) { recordBox(QStringLiteral("warning"), t); };
        s.error = [this](const QString& t) { recordBox(QStringLiteral("error"), t); };
        // Each confirmation takes the next queued answer. With none queued, the answer is false,
        // which means No.
        s.confirm = [this](const QString& t) {
            recordBox(QStringLiteral("confirm"), t);
            return !m_answers.isEmpty() && m_answers.takeFirst();
        };
        // Recorded, never started.
        s.startRunAfter = [this](const RunAfterCommand& c) { m_runAfter << c; };
        return s;
    }

    // Records the box and, when m_form is set, the state of that window's buttons at that moment.
    // Tests that compare m_buttonsAtBox set m_form first.
    void recordBox(const QString& kind, const QString& text) {
        m_boxes << Box{kind, text};
        m_buttonsAtBox << (m_form
                               ? QStringLiteral("%1 %2").arg(
                                     Control<QPushButton>(*m_form, "Button1")->isEnabled() ? "on"
                                                                                           : "off",
                                     Control<QPushButton>(*m_form, "Button2")->text())
                               : QStringLiteral("no window"));
    }

    QString installed(const QString& name) const { return m_install->filePath(name); }
    // A missing file reads as "<missing>", which no expected content equals. A deleted file
    // therefore fails the comparison instead of matching empty bytes.
    QByteArray readInstalled(const QString& name) const {
        QFile f(installed(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Five installed files; a, c and e are older than the manifest's.
    QList<ManifestFile> fiveFiles() {
        const char* versions[] = {"1.0.0.0", "2.0.0.0", "1.0.0.0", "2.0.0.0", "1.0.0.0"};
        const int sizes[] = {3000, 4000, 2048, 5000, 10000};
        QList<ManifestFile> files;
        for (int i = 0; i < 5; ++i) {
            const QString name = QString(QChar(u'a' + i)) + QStringLiteral(".bin");
            // Each call rewrites the installed files, so a second call in the same test makes a, c
            // and e old again.
            QFile f(installed(name));
            if (f.open(QIODevice::WriteOnly))
                f.write(InstalledContent(versions[i]));
            // The served content is the pattern seeded by the file's index, and the manifest
            // carries its size and digest. A replaced file can therefore be checked against
            // PatternBytes(size, index).
            m_server->put(QStringLiteral("files/") + name, PatternBytes(sizes[i], i));
            files << ManifestFile{name, QStringLiteral("2.0.0.0"), sizes[i],
                                  m_server->url(QStringLiteral("files/") + name),
                                  Digest(PatternBytes(sizes[i], i))};
        }
        return files;
    }

    // Staging folders the worker left in the run's TMPDIR. The close test expects none to remain.
    QStringList stagingLeft() const {
        return QDir(m_tmp.path()).entryList({QStringLiteral("varnel-update-*")}, QDir::Dirs);
    }

    // Starts the check as the program entry does in either mode.
    void start(TUpdateForm& form, bool silent) {
        // Silent is set before the click so the check runs in the requested mode. Only an
        // interactive start shows the window.
        form.Silent = silent;
        if (!silent)
            form.show();
        // Calling the handler directly starts the check on a hidden window as well. QTRY then
        // spins the event loop for up to 60 s until checking() turns false.
        form.Button1Click();
        QTRY_VERIFY_WITH_TIMEOUT(!form.checking(), 60000);
    }

private slots:
    void initTestCase() {
        // Set before the server and any window exist, so temporary folders made through
        // QDir::tempPath from here on land inside m_tmp, where stagingLeft looks.
        qputenv("TMPDIR", m_tmp.path().toLocal8Bit());
        m_server = std::make_unique<LoopbackServer>();
        // Every test needs the server, so the run stops here if it did not start.
        QVERIFY2(m_server->isRunning(), "python3 loopback server");
        // The stall and trickle rows rely on these limits. When a test changes the low-speed time,
        // init() resets it.
        m_http.connectTimeoutMs = 3000;
        m_http.lowSpeedLimit = 2000;
        m_http.lowSpeedTimeSeconds = 1;
    }

    void init() {
        // New folders for each test. Assigning the new objects destroys the previous QTemporaryDir
        // objects, which removes their folders.
        m_install = std::make_unique<QTemporaryDir>();
        m_state = std::make_unique<QTemporaryDir>();
        m_boxes.clear();
        m_buttonsAtBox.clear();
        // Cleared so that recordBox notes "no window" until a test sets a window.
        m_form = nullptr;
        m_answers.clear();
        m_runAfter.clear();
        m_opened.clear();
        // A new stopper per test, so recorded names never carry over.
        m_stopper = std::make_shared<RecordingStopper>();
        // closeAsksOnlyWhileBusy raises this to 5 s, so it is put back here.
        m_http.lowSpeedTimeSeconds = 1;
        // The update test expects the display name to follow the window's caption, so each test
        // starts again from the plain title.
        QGuiApplication::setApplicationDisplayName(QString::fromLatin1(kAppTitle));
    }

    void windowAsDesigned() {
        // The manifest path is never fetched here, because nothing is clicked.
        TUpdateForm form(services(QStringLiteral("unused.xml")));
        QCOMPARE(form.windowTitle(), QStringLiteral("Varnel Update"));
        QCOMPARE(form.TitleBase, QStringLiteral("Varnel Update"));
        QCOMPARE(form.size(), QSize(273, 157));
        QCOMPARE(form.findChild<QLabel*>(QStringLiteral("status"))->text(),
                 QStringLiteral("Click Check for Update"));
        QCOMPARE(form.findChild<QLabel*>(QStringLiteral("Label1"))->text(),
                 QStringLiteral("Overal Progress:"));
        for (const char* bar : {"Bar1", "Bar2"})
            QCOMPARE(form.findChild<QProgressBar*>(QLatin1String(bar))->maximum(), 287);
        QCOMPARE(form.findChild<QPushButton*>(QStringLiteral("Button1"))->text(),
                 QStringLiteral("Check for &Update"));
        QCOMPARE(form.findChild<QPushButton*>(QStringLiteral("Button2"))->text(),
                 QStringLiteral("&Close"));
        const QStringList differences =
            DifferencesFromDesign(form, QStringLiteral("updater/ui/UpdateForm.ui"));
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
        // Sized to its text, but never narrower than drawn.
        QVERIFY(Control<QLabel>(form, "Label1")->width() >= 81);
        QCOMPARE(form.font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(form.font().pixelSize(), 11);
        // No maximise button, and equal minimum and maximum sizes: the window cannot be resized.
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        // The global is the program's: main() sets it to the window it made.
        QCOMPARE(UpdateForm, nullptr);
    }

    void silentStartAndManifestAddress() {
        // Silent mode needs exactly one argument after the program, equal to "silent" in any
        // letter case. Extra arguments, padding or a longer word all start interactively.
        const struct {
            QStringList arguments;
            bool silent;
        } cases[] = {
            {{"Updater", "silent"}, true},
            {{"Updater", "SILENT"}, true},
            {{"Updater", "Silent"}, true},
            {{"Updater", "silent", "x"}, false},
            {{"Updater"}, false},
            {{"Updater", " silent"}, false},
            {{"Updater", "silently"}, false},
            {{"Updater", ""}, false},
        };
        for (const auto& c : cases)
            QVERIFY2(TUpdateForm::IsSilentStart(c.arguments) == c.silent,
                     qPrintable(c.arguments.join(QLatin1Char(' '))));

        // Without the variable, the address built into the program is used.
        qunsetenv("VARNEL_UPDATE_URL");
        const QUrl builtIn(TUpdateForm::ManifestAddress());
        QCOMPARE(builtIn.scheme(), QStringLiteral("https"));
        QCOMPARE(builtIn.path(), QStringLiteral("/updates/varnel.xml"));
        QVERIFY(!builtIn.host().isEmpty());
        // The variable replaces the address verbatim.
        qputenv("VARNEL_UPDATE_URL", "http://127.0.0.1:9/mirror.xml");
        QCOMPARE(TUpdateForm::ManifestAddress(), QStringLiteral("http://127.0.0.1:9/mirror.xml"));
        // Unset again so that no later test fetches from the mirror address.
        qunsetenv("VARNEL_UPDATE_URL");
    }

    // Checks that end without a download: the window closes and only an
    // interactive start says why.
    void checksThatEndTheProgram_data() {
        // Each row runs in both modes. The manifest column names a path on the loopback server or,
        // after "!", an address taken verbatim.
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("interactiveMessage");
        QTest::addColumn<bool>("silent");
        const QByteArray upToDate = ManifestXml(QStringLiteral("0.0.0.0"),
                                                {{"a.bin", "1.0.0.0", 10, "http://127.0.0.1:1/a"}});
        const QString noConnection = QString::fromLatin1(kNoConnectionText);
        const QString current = QString::fromLatin1(kUpToDateText);
        for (bool silent : {false, true}) {
            const char* mode = silent ? "silent" : "interactive";
            QTest::addRow("up to date, %s", mode) << "m.xml" << upToDate << current << silent;
            QTest::addRow("server down, %s", mode) << "!http://127.0.0.1:1/updates/varnel.xml"
                                                   << QByteArray() << noConnection << silent;
            // missing.xml is never put on the server.
            QTest::addRow("no manifest there, %s", mode)
                << "missing.xml" << QByteArray() << noConnection << silent;
            QTest::addRow("not XML, %s", mode)
                << "m.xml" << QByteArray("this is <not xml") << noConnection << silent;
            // A document type declaring an entity is expected to be refused the same way as markup
            // that does not parse.
            QTest::addRow("document type, %s", mode)
                << "m.xml" << QByteArray("<!DOCTYPE u [<!ENTITY x \"y\">]><u>&x;</u>")
                << noConnection << silent;
            // One cap's worth of spaces plus "<u>" and "</u>" makes the body 7 bytes larger than
            // kMaxManifestBytes.
            QTest::addRow("bigger than the cap, %s", mode)
                << "m.xml"
                << QByteArray("<u>") + QByteArray(int(kMaxManifestBytes), ' ') + QByteArray("</u>")
                << noConnection << silent;
        }
    }

    void checksThatEndTheProgram() {
        QFETCH(QString, manifest);
        QFETCH(QByteArray, content);
        QFETCH(QString, interactiveMessage);
        QFETCH(bool, silent);
        // Removes any m.xml left by an earlier row, so each row starts without one.
        QFile::remove(m_server->root() + QStringLiteral("/m.xml"));
        if (!content.isEmpty())
            publish(QStringLiteral("m.xml"), content);
        UpdaterServices s = services(manifest);
        // "!" rows bypass the loopback server and use the rest of the text as the address.
        if (manifest.startsWith(QLatin1Char('!')))
            s.manifestUrl = manifest.mid(1);
        TUpdateForm form(s);
        // Lets recordBox note the buttons at each box.
        m_form = &form;
        start(form, silent);
        QVERIFY(!form.isVisible());
        // No worker thread was made.
        QCOMPARE(form.Thread, nullptr);
        const QList<Box> expected =
            silent ? QList<Box>{} : QList<Box>{{QStringLiteral("message"), interactiveMessage}};
        QCOMPARE(m_boxes, expected);
        // A manifest that cannot be fetched or parsed is reported before the check
        // disables Button1 and turns Button2 into "&Cancel"; one that was read, after.
        const bool wasRead = interactiveMessage == QString::fromLatin1(kUpToDateText);
        QCOMPARE(m_buttonsAtBox, silent ? QStringList{}
                                        : QStringList{wasRead ? QStringLiteral("off &Cancel")
                                                              : QStringLiteral("on &Close")});
    }

    void updateOfThreeMarkedFilesAmongFive_data() {
        QTest::addColumn<bool>("silent");
        QTest::newRow("interactive") << false;
        QTest::newRow("silent") << true;
    }

    void updateOfThreeMarkedFilesAmongFive() {
        QFETCH(bool, silent);
        const QList<ManifestFile> files = fiveFiles();
        // Installed: 1+2+1+2+1 = 7.0.0.0, lower than the release's sum.
        publish(QStringLiteral("m.xml"), ManifestXml(QStringLiteral("8.0.0.0"), files));
        RecordingForm form(services(QStringLiteral("m.xml")));
        // In both modes the check goes on to the download.
        start(form, silent);
        // Even a silent start is expected to show the window once there is something to download.
        QVERIFY(form.isVisible());
        QVERIFY(form.Thread);
        // The three marked files are a, c and e.
        QCOMPARE(form.State.UpdateCount, 3);
        // The check has gone on to the download: Button1 off, Button2 "&Cancel".
        QTRY_VERIFY(!form.buttonsAtDownload.isEmpty());
        QCOMPARE(form.buttonsAtDownload, QStringLiteral("off &Cancel"));
        // The worker's outcome may take up to 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(form.Finished, 30000);

        // RecordingForm's filter leaves one entry per file, although each file reports its status
        // on every read.
        QCOMPARE(form.statuses,
                 (QStringList{"Downloading file 1 of 3 ...", "Downloading file 2 of 3 ...",
                              "Downloading file 3 of 3 ...", "Applying Update ...",
                              "Update Successful."}));
        QCOMPARE(Control<QLabel>(form, "status")->text(), QStringLiteral("Update Successful."));
        QCOMPARE(Control<QPushButton>(form, "Button2")->text(), QStringLiteral("&Close"));
        QCOMPARE(m_boxes, QList<Box>{});
        // The names of the replaced files, in manifest order. The stopper is never asked about b
        // and d.
        QCOMPARE(StoppedNames(*m_stopper), (QStringList{"a.bin", "c.bin", "e.bin"}));
        // Each replaced file now holds exactly what the server sent for it.
        for (int i : {0, 2, 4})
            QVERIFY(readInstalled(files[i].name) == PatternBytes(files[i].size, i));
        // b and d were not marked, so they keep their installed content.
        for (int i : {1, 3})
            QVERIFY(readInstalled(files[i].name) == InstalledContent("2.0.0.0"));
        // Received counts only marked files. The unmarked ones are never fetched, so they stay at
        // 0.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(form.State.Files->Get(i)->Received, i % 2 == 0 ? files[i].size : 0);

        // The last file had 10,000 bytes: Bar1 counts whole KiB and stops at its end.
        QCOMPARE(Control<QProgressBar>(form, "Bar1")->maximum(), 9);
        QCOMPARE(Control<QProgressBar>(form, "Bar1")->value(), 9);
        const qint64 total = 3000 + 4000 + 2048 + 5000 + 10000;
        // 24048 bytes divided by 1024 gives 23 in integer division: this bar spans every file of
        // the manifest, marked or not.
        QCOMPARE(Control<QProgressBar>(form, "Bar2")->maximum(), int(total / 1024));
        // One step per read of 1023 bytes, the last shorter one and the final
        // empty one included: 4 + 4 + 11 reads.
        QCOMPARE(Control<QProgressBar>(form, "Bar2")->value(), 19);
        // Downloaded sums only the marked files, 15048 bytes, while the caption's percentage is
        // taken over the 24048 bytes of all five.
        QCOMPARE(form.Downloaded, qint64(3000 + 2048 + 10000));
        // 15048 of 24048 bytes: 62.57...%
        QCOMPARE(form.windowTitle(), QStringLiteral("Varnel Update (62.6%)"));
        // The application's display name mirrors the caption.
        QCOMPARE(QGuiApplication::applicationDisplayName(), form.windowTitle());

        // Closing after the outcome asks nothing and starts "runafter" once.
        QFile::copy(QCoreApplication::applicationFilePath(), installed(QStringLiteral("Varnel")));
        // The second close must neither ask anything nor start runafter again.
        form.close();
        form.close();
        QVERIFY(!form.isVisible());
        QCOMPARE(m_boxes, QList<Box>{});
        QCOMPARE(m_runAfter.size(), 1);
        QCOMPARE(m_runAfter[0].kind, RunAfterCommand::Kind::Program);
        QCOMPARE(m_runAfter[0].program, installed(QStringLiteral("Varnel")).toStdString());
        // "$log" became the install folder's log file.
        QCOMPARE(m_runAfter[0].arguments, std::vector<std::string>{installed("log").toStdString()});
    }

    // A marked file that fails: the run goes on with the next file, nothing of
    // the failed one is written, and the outcome is "Update Failed.".
    void failedDownloads_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<bool>("warns");
        QTest::addColumn<bool>("silent");
        // good has a.bin's announced 3000 bytes. longer and the 2999-byte row differ from that
        // size.
        const QByteArray good = PatternBytes(3000);
        const QByteArray longer = PatternBytes(3500);
        // A file URL under the temporary folder. toPercentEncoding also encodes its slashes, so it
        // fits into the redirect path as one segment.
        const QString toFile = QString::fromLatin1(
            QUrl::toPercentEncoding(QStringLiteral("file://") + QDir::tempPath() + "/x"));
        for (bool silent : {false, true}) {
            const char* mode = silent ? "silent" : "interactive";
            // Rows that fail before any body arrives expect a warning in interactive mode. Rows
            // that fail inside the body expect none.
            QTest::addRow("server down, %s", mode)
                << "!http://127.0.0.1:1/a.bin" << good << true << silent;
            QTest::addRow("not found, %s", mode) << "status/404" << good << true << silent;
            QTest::addRow("redirect to file, %s", mode)
                << QStringLiteral("redirect/1/") + toFile << good << true << silent;
            QTest::addRow("truncated body, %s", mode)
                << "truncated/files/a.bin" << good << false << silent;
            QTest::addRow("stalls mid-body, %s", mode)
                << "stall/files/a.bin" << good << false << silent;
            // The server sends 3500 bytes against the announced 3000.
            QTest::addRow("longer than size, %s", mode)
                << "files/a.bin" << longer << false << silent;
            // The same 3500 bytes, with no length given up front.
            QTest::addRow("longer than size, unannounced, %s", mode)
                << "chunked/files/a.bin" << longer << false << silent;
            // One byte short of the announced size.
            QTest::addRow("shorter than size, %s", mode)
                << "files/a.bin" << PatternBytes(2999) << false << silent;
        }
    }

    void failedDownloads() {
        QFETCH(QString, link);
        QFETCH(QByteArray, served);
        QFETCH(bool, warns);
        QFETCH(bool, silent);
        QList<ManifestFile> files = fiveFiles();
        // Replaces the a.bin that fiveFiles just served, so this line must come after fiveFiles.
        m_server->put(QStringLiteral("files/a.bin"), served);
        // The manifest is built only after this line, so the changed link goes into it. The
        // announced size stays 3000.
        files[0].link = link.startsWith(QLatin1Char('!')) ? link.mid(1) : m_server->url(link);
        publish(QStringLiteral("m.xml"), ManifestXml(QStringLiteral("8.0.0.0"), files));
        RecordingForm form(services(QStringLiteral("m.xml")));
        start(form, silent);
        // Downloading goes on after a's failure, which the status of file 3 below confirms.
        QTRY_VERIFY_WITH_TIMEOUT(form.Finished, 30000);

        QCOMPARE(Control<QLabel>(form, "status")->text(), QStringLiteral("Update Failed."));
        QVERIFY(form.statuses.contains(QStringLiteral("Downloading file 3 of 3 ...")));
        // a keeps its old content, because nothing of a failed file is written.
        QVERIFY(readInstalled(QStringLiteral("a.bin")) == InstalledContent("1.0.0.0"));
        QVERIFY(readInstalled(QStringLiteral("c.bin")) == PatternBytes(2048, 2));
        QVERIFY(readInstalled(QStringLiteral("e.bin")) == PatternBytes(10000, 4));
        QList<Box> expected;
        if (warns && !silent)
            expected << Box{QStringLiteral("warning"), QString::fromLatin1(kNoConnectionText)};
        // The box with kCannotApplyText followed by a.bin's path is expected in both modes. The
        // connection warning before it is expected only when interactive.
        expected << Box{QStringLiteral("message"),
                        QString::fromLatin1(kCannotApplyText) + installed(QStringLiteral("a.bin"))};
        QCOMPARE(m_boxes, expected);
        // Only the failed file's program is left running.
        QCOMPARE(StoppedNames(*m_stopper), (QStringList{"c.bin", "e.bin"}));
    }

    void fileCountBelowOneOffersTheProduct_data() {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("accept");
        for (bool silent : {false, true})
            for (bool accept : {false, true})
                QTest::addRow("%s, %s", silent ? "silent" : "interactive", accept ? "yes" : "no")
                    << silent << accept;
    }

    void fileCountBelowOneOffersTheProduct() {
        QFETCH(bool, silent);
        QFETCH(bool, accept);
        // A count of 0 with no entries, and a sum above anything installed here.
        publish(QStringLiteral("m.xml"),
                ManifestXml(QStringLiteral("9.0.0.0"), {}, QStringLiteral("0")));
        // The answer to the product offer.
        m_answers << accept;
        TUpdateForm form(services(QStringLiteral("m.xml")));
        m_form = &form;
        start(form, silent);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.Thread, nullptr);
        QCOMPARE(m_boxes, (QList<Box>{{"confirm", QString::fromLatin1(kProductOfferText)}}));
        // The offer is asked after the check has disabled Button1 and turned Button2 into
        // "&Cancel".
        QCOMPARE(m_buttonsAtBox, QStringList{"off &Cancel"});
        // The manifest's plink is opened only on Yes.
        QCOMPARE(m_opened, accept ? QStringList{"https://example.invalid/full"} : QStringList{});
    }

    // Errors of reading a manifest that did load: its numbers, and markup taken
    // out of it that does not parse again as a document.
    void manifestReadErrors_data() {
        QTest::addColumn<QByteArray>("fileinfo");
        QTest::addColumn<QString>("error");  // empty: the parser's own description
        // For a size that is not a number, the exact text of the error box is compared.
        QTest::newRow("size not a number")
            << QByteArray(
                   "<fileinfo><f0><name>a</name><path>$a</path><version>2.0.0.0</version>"
                   "<size>abc</size></f0></fileinfo>")
            << QStringLiteral("'abc' is not a valid integer value");
        // Text where elements are expected. The error box holds the parser's own wording, which is
        // not compared.
        QTest::newRow("fileinfo holds only text")
            << QByteArray("<fileinfo>plain</fileinfo>") << QString();
        QTest::newRow("file element holds only text")
            << QByteArray("<fileinfo><f0>plain</f0></fileinfo>") << QString();
    }

    void manifestReadErrors() {
        QFETCH(QByteArray, fileinfo);
        QFETCH(QString, error);
        // A count of 1 keeps the check away from the product offer made for a count below one. The
        // empty block is then swapped for the row's markup.
        QByteArray xml = ManifestXml(QStringLiteral("8.0.0.0"), {}, QStringLiteral("1"));
        xml.replace("<fileinfo>\n</fileinfo>", fileinfo);
        // Signed after the edit, so the signature matches the bytes served.
        publish(QStringLiteral("m.xml"), xml);

        // After a click: shown in an error box, the window stays as the check left it.
        TUpdateForm form(services(QStringLiteral("m.xml")));
        form.show();
        // This time a real click on the shown window.
        QTest::mouseClick(Control<QPushButton>(form, "Button1"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!form.checking(), 60000);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].kind, QStringLiteral("error"));
        if (!error.isEmpty())
            QCOMPARE(m_boxes[0].text, error);
        QVERIFY(form.isVisible());
        // The error came after the check changed the buttons, and the window is expected to keep
        // them that way.
        QVERIFY(!Control<QPushButton>(form, "Button1")->isEnabled());
        QCOMPARE(Control<QPushButton>(form, "Button2")->text(), QStringLiteral("&Cancel"));
        QCOMPARE(form.Thread, nullptr);

        // Silent: it reaches the program entry.
        m_boxes.clear();
        // A second window on the same manifest, this time started silently.
        TUpdateForm silentForm(services(QStringLiteral("m.xml")));
        start(silentForm, true);
        // The silent check raises no box. The error is kept, and rethrowCheckError throws it as
        // ManifestError.
        QVERIFY_THROWS_EXCEPTION(ManifestError, silentForm.rethrowCheckError());
        QVERIFY(!silentForm.isVisible());
        QCOMPARE(m_boxes, QList<Box>{});
    }

    // "<manifest>.sig" is fetched and checked under the key built into the
    // program over the manifest's bytes before anything in them is used: a
    // manifest it does not vouch for downloads, offers and shows nothing, and an
    // interactive check says so once. A key file beside the updater, which an
    // update or anyone who can write there could plant, changes nothing.
    void signedManifests_data() {
        QTest::addColumn<QString>("signer");     // release, planted, none
        QTest::addColumn<QString>("signature");  // good, bad, none
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("fileCount");  // empty: the number of files
        QTest::addColumn<bool>("verified");
        // The one verified row runs silently and goes on to a full update.
        QTest::newRow("release key, good signature") << "release"
                                                     << "good" << true << QString() << true;
        for (bool silent : {true, false}) {
            const char* mode = silent ? "silent" : "interactive";
            // "bad" means the signature covers the manifest plus one trailing space, not the bytes
            // served.
            QTest::addRow("other bytes signed, %s", mode) << "release"
                                                          << "bad" << silent << QString() << false;
            QTest::addRow("no signature, %s", mode) << "release"
                                                    << "none" << silent << QString() << false;
            // No product offer may come from an unverified manifest either.
            QTest::addRow("other bytes signed, product offer, %s", mode)
                << "release"
                << "bad" << silent << QStringLiteral("0") << false;
            // Properly signed, but by the planted key rather than the release key.
            QTest::addRow("signed by a key planted beside the updater, %s", mode)
                << "planted"
                << "good" << silent << QString() << false;
        }
    }

    void signedManifests() {
        QFETCH(QString, signer);
        QFETCH(QString, signature);
        QFETCH(bool, silent);
        QFETCH(QString, fileCount);
        QFETCH(bool, verified);
        QList<ManifestFile> files = fiveFiles();
        // One manifest per row, named from the data tag: "no signature, silent" becomes
        // "signed-no-signature-silent.xml". No row sees another row's manifest or signature.
        const QString manifestName = QStringLiteral("signed-%1.xml")
                                         .arg(QString::fromLatin1(QTest::currentDataTag())
                                                  .replace(QLatin1Char(' '), '-')
                                                  .remove(QLatin1Char(',')));
        const QByteArray xml = ManifestXml(QStringLiteral("8.0.0.0"), files, fileCount);
        // Put without publish, because the signature is made below according to the row.
        m_server->put(manifestName, xml);
        const varnel::testing::SigningKey planted;
        // Every row plants its own public key in the install folder. Only the planted row also
        // signs with that key.
        QFile pub(installed(QStringLiteral("update-key.pub")));
        QVERIFY(pub.open(QIODevice::WriteOnly));
        pub.write(QByteArray::fromStdString(planted.publicPem()));
        pub.close();
        const varnel::testing::SigningKey& signingKey =
            signer == QLatin1String("planted") ? planted : m_releaseKey;
        // Removes any signature of the same name, so the "none" row really has none.
        QFile::remove(m_server->root() + "/" + manifestName + ".sig");
        if (signature != QLatin1String("none"))
            m_server->put(
                manifestName + ".sig",
                QByteArray::fromStdString(signingKey.sign(
                    (signature == QLatin1String("good") ? xml : xml + " ").toStdString())));
        // Only requests made by this row's window count.
        const int requestsBefore = int(m_server->requests().size());

        RecordingForm form(services(manifestName));
        start(form, silent);
        if (verified) {
            QTRY_VERIFY_WITH_TIMEOUT(form.Finished, 30000);
            QCOMPARE(Control<QLabel>(form, "status")->text(), QStringLiteral("Update Successful."));
            for (int i : {0, 2, 4})
                QVERIFY(readInstalled(files[i].name) == PatternBytes(files[i].size, i));
        } else {
            QVERIFY(!form.isVisible());
            QCOMPARE(form.Thread, nullptr);
            const QList<Box> expected = silent
                                            ? QList<Box>{}
                                            : QList<Box>{{QStringLiteral("warning"),
                                                          QString::fromLatin1(kNotVerifiedText)}};
            QCOMPARE(m_boxes, expected);
            QCOMPARE(m_opened, QStringList{});
            for (const ManifestFile& f : files)
                QVERIFY(readInstalled(f.name).startsWith("version:"));
        }
        QStringList asked = m_server->requests().mid(requestsBefore);
        // Each logged request keeps only the text before its first '|', which is the path.
        for (QString& line : asked)
            line = line.section(QLatin1Char('|'), 0, 0);
        // The key hand-overs are asked for only when a signature came that the
        // built-in key does not vouch for.
        QStringList expectedRequests{"/" + manifestName, "/" + manifestName + ".sig"};
        if (!verified && signature != QLatin1String("none"))
            expectedRequests << "/" + manifestName + ".keys";
        // A verified row first asks for the manifest and its signature and then downloads.
        QCOMPARE(asked.mid(0, expectedRequests.size()), expectedRequests);
        // An unverified row asks for nothing beyond these.
        if (!verified)
            QCOMPARE(asked, expectedRequests);
    }

    // A build without a key applies nothing and fetches nothing; only a check the
    // user started says why.
    void aBuildWithoutAKeyRefusesUpdates_data() {
        QTest::addColumn<bool>("silent");
        QTest::newRow("interactive") << false;
        QTest::newRow("silent") << true;
    }

    void aBuildWithoutAKeyRefusesUpdates() {
        QFETCH(bool, silent);
        publish(QStringLiteral("m.xml"), ManifestXml(QStringLiteral("8.0.0.0"), fiveFiles()));
        const int requestsBefore = int(m_server->requests().size());
        UpdaterServices s = services(QStringLiteral("m.xml"));
        // An empty key stands for a build without a key.
        s.updateKey.clear();
        RecordingForm form(s);
        start(form, silent);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.Thread, nullptr);
        const QList<Box> expected =
            silent ? QList<Box>{}
                   : QList<Box>{{QStringLiteral("warning"), QString::fromLatin1(kNoUpdateKeyText)}};
        QCOMPARE(m_boxes, expected);
        // Not even the manifest was requested.
        QCOMPARE(m_server->requests().size(), requestsBefore);
        for (const char* name : {"a.bin", "c.bin", "e.bin"})
            QVERIFY(readInstalled(QString::fromLatin1(name)).startsWith("version:"));
    }

    // A signed manifest replayed from an older release, or one past its expiry,
    // is refused before anything is fetched: quietly at every silent start, with a
    // warning when the user asked. The highest serial accepted is the user's.
    void replayedAndExpiredManifests_data() {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("refusal");  // empty: accepted
        const QString replayed = QString::fromLatin1(kReplayedManifestText);
        const QString expired = QString::fromLatin1(kExpiredManifestText);
        // Serials are measured against 200, the serial accepted below. A serial equal to or above
        // it is accepted; one below it is a replay.
        QTest::newRow("newer serial") << FreshnessElements(201) << QString();
        QTest::newRow("the accepted one again") << FreshnessElements(200) << QString();
        QTest::newRow("older serial") << FreshnessElements(199) << replayed;
        // A manifest without a serial counts as a replay.
        QTest::newRow("no serial")
            << QStringLiteral("<expires>%1</expires>")
                   .arg(QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate))
            << replayed;
        // The serial is fresh but the manifest has expired. A manifest with no expiry is refused
        // the same way.
        QTest::newRow("expired an hour ago") << FreshnessElements(201, -3600) << expired;
        QTest::newRow("no expiry") << QStringLiteral("<serial>201</serial>") << expired;
    }

    void replayedAndExpiredManifests() {
        QFETCH(QString, extra);
        QFETCH(QString, refusal);
        const QList<ManifestFile> files = fiveFiles();
        publish(QStringLiteral("current.xml"),
                ManifestXml(QStringLiteral("0.0.0.0"), files, {}, FreshnessElements(200)));
        publish(QStringLiteral("m.xml"), ManifestXml(QStringLiteral("8.0.0.0"), files, {}, extra));
        {
            TUpdateForm current(services(QStringLiteral("current.xml")));
            start(current, true);
        }
        // The state folder keeps the highest accepted serial as text followed by a newline.
        QFile kept(m_state->filePath(QStringLiteral("update-serial")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("200\n"));
        kept.close();

        // Two silent starts and then an interactive one. A refusal is repeated at every start,
        // with a warning only on the last.
        for (bool silent : {true, true, false}) {
            m_boxes.clear();
            const int requestsBefore = int(m_server->requests().size());
            RecordingForm form(services(QStringLiteral("m.xml")));
            start(form, silent);
            if (refusal.isEmpty()) {
                QVERIFY(form.Thread);
                QTRY_VERIFY_WITH_TIMEOUT(form.Finished, 30000);
                QCOMPARE(Control<QLabel>(form, "status")->text(),
                         QStringLiteral("Update Successful."));
                // An accepted manifest is applied on the first pass. After that the installed
                // files are new, so the other passes are not run.
                return;
            }
            QVERIFY(!form.isVisible());
            QCOMPARE(form.Thread, nullptr);
            const QList<Box> expected =
                silent ? QList<Box>{} : QList<Box>{{QStringLiteral("warning"), refusal}};
            QCOMPARE(m_boxes, expected);
            // Nothing but the manifest and its signature was fetched.
            QCOMPARE(m_server->requests().size(), requestsBefore + 2);
            for (const ManifestFile& f : files)
                QVERIFY(readInstalled(f.name).startsWith("version:"));
        }
        // Refused manifests leave the kept serial at 200.
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("200\n"));
    }

    // A manifest server whose certificate cannot be verified is reported as
    // such, not as a missing connection, and nothing else is asked of it.
    void certificateFailureIsSaidAsSuch() {
        // A certificate, its key and the authority that issued it, for a TLS loopback server.
        const TestCertificates certificates;
        QVERIFY(certificates.isValid());
        // A second server, serving over TLS with that certificate.
        LoopbackServer secure(certificates.certificate(), certificates.key());
        QVERIFY(secure.isRunning());
        const QByteArray xml = ManifestXml(QStringLiteral("8.0.0.0"), fiveFiles());
        secure.put(QStringLiteral("m.xml"), xml);
        secure.put(QStringLiteral("m.xml.sig"),
                   QByteArray::fromStdString(m_releaseKey.sign(xml.toStdString())));
        // Neither mode knows the authority yet, so both fail on the certificate.
        for (bool silent : {false, true}) {
            m_boxes.clear();
            UpdaterServices s = services(QStringLiteral("m.xml"));
            s.manifestUrl = secure.url(QStringLiteral("m.xml"));
            TUpdateForm form(s);
            start(form, silent);
            QVERIFY(!form.isVisible());
            QCOMPARE(form.Thread, nullptr);
            const QList<Box> expected =
                silent ? QList<Box>{}
                       : QList<Box>{{QStringLiteral("warning"),
                                     QString::fromLatin1(kCertificateFailedText)}};
            QCOMPARE(m_boxes, expected);
        }
        // The secure server logged no request in either mode.
        QCOMPARE(secure.requests().size(), 0);

        // With the authority known, the same server serves the update.
        UpdaterServices s = services(QStringLiteral("m.xml"));
        s.manifestUrl = secure.url(QStringLiteral("m.xml"));
        // The authority file makes the same certificate verifiable.
        s.manifestHttp.caFile = certificates.authority().toStdString();
        RecordingForm form(s);
        start(form, true);
        QTRY_VERIFY_WITH_TIMEOUT(form.Finished, 30000);
        QCOMPARE(Control<QLabel>(form, "status")->text(), QStringLiteral("Update Successful."));
    }

    // A silent check taken over by the user's start tells its outcome as a check
    // the user started does; one not taken over says nothing.
    void aTakenOverSilentCheckSpeaks() {
        publish(QStringLiteral("m.xml"),
                ManifestXml(QStringLiteral("0.0.0.0"), {{"a.bin", "1.0.0.0", 10, "unused"}}));
        for (bool takenOver : {false, true}) {
            m_boxes.clear();
            UpdaterServices s = services(QStringLiteral("m.xml"));
            // The check asks this; each pass gives a fixed answer.
            s.takeOverRequested = [takenOver] { return takenOver; };
            TUpdateForm form(s);
            start(form, true);
            // Only a taken-over check shows the up-to-date message that a user-started check
            // shows.
            const QList<Box> expected =
                takenOver
                    ? QList<Box>{{QStringLiteral("message"), QString::fromLatin1(kUpToDateText)}}
                    : QList<Box>{};
            QCOMPARE(m_boxes, expected);
        }
    }

    // On a line of 100 bytes a second the manifest takes minutes; it is fetched
    // off the window's thread, so the window keeps answering, and closing it
    // stops the transfer at once instead of when the manifest is in.
    void cancelWhileTheManifestCrawlsIn() {
        QByteArray xml = ManifestXml(QStringLiteral("0.0.0.0"), fiveFiles());
        // An 11000-byte comment inside the root element, added before signing. At 100 bytes a
        // second, that comment alone takes 110 s.
        xml.replace("<update>", "<update><!--" + QByteArray(11000, 'x') + "-->");
        publish(QStringLiteral("crawl.xml"), xml);
        // The trickle path on the loopback server feeds the manifest slowly.
        UpdaterServices s = services(QStringLiteral("trickle/10/100/crawl.xml"));
        // Both limits are changed for the manifest fetch only. The test relies on the fetch still
        // running after the 1.5 s wait.
        s.manifestHttp.lowSpeedLimit = 10;
        s.manifestHttp.totalTimeoutMs = 0;
        TUpdateForm form(s);
        m_form = &form;
        form.show();
        int ticks = 0;
        QTimer ticker;
        // Counts turns of the window's event loop every 50 ms while the manifest comes in.
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(50);
        form.Button1Click();
        // qWait keeps the event loop running, so the ticker fires while the check is busy.
        QTest::qWait(1500);
        QVERIFY(form.checking());
        // The window's thread ran all along: about 30 ticks went by.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QElapsedTimer closing;
        closing.start();
        // Closing during a check raises no box and returns true.
        QVERIFY(form.close());
        // Measured to show the transfer stopped at once rather than running on.
        const qint64 closedMs = closing.elapsed();
        qInfo("closed %lld ms after Cancel, the manifest still crawling in", closedMs);
        QVERIFY(!form.isVisible());
        QVERIFY(!form.checking());
        // Far from the 110 s the whole manifest would take.
        QVERIFY2(closedMs < 20000, qPrintable(QString::number(closedMs)));
        QCOMPARE(m_boxes, QList<Box>{});
        // No worker was made, because the check never finished.
        QCOMPARE(form.Thread, nullptr);
    }

    // An installation the user cannot write (made for everyone by an
    // administrator) or one a package installed is not updated from the
    // manifest: nothing is fetched, and the message says who updates it.
    void packageManagedInstallation_data() {
        QTest::addColumn<bool>("silent");
        QTest::newRow("interactive") << false;
        QTest::newRow("silent") << true;
    }

    void packageManagedInstallation() {
        QFETCH(bool, silent);
        publish(QStringLiteral("m.xml"), ManifestXml(QStringLiteral("8.0.0.0"), fiveFiles()));
        const int requestsBefore = int(m_server->requests().size());
        UpdaterServices s = services(QStringLiteral("m.xml"));
        QStringList asked;
        // Records each folder asked about and reports every one as not writable.
        s.folderWritable = [&asked](const std::string& folder) {
            asked << QString::fromStdString(folder);
            return false;
        };
        TUpdateForm form(s);
        start(form, silent);
        // Asked once, about the install folder with its trailing slash.
        QCOMPARE(asked, QStringList{m_install->path() + "/"});
        QVERIFY(!form.isVisible());
        QCOMPARE(form.Thread, nullptr);
        const auto expected = [silent](const char* text) {
            return silent ? QList<Box>{}
                          : QList<Box>{{QStringLiteral("message"), QString::fromLatin1(text)}};
        };
        QCOMPARE(m_boxes, expected(kAdministratorNeededText));
        // No request at all, not even for the manifest.
        QCOMPARE(m_server->requests().size(), requestsBefore);

        // A folder a package installed is refused however writable it is (as
        // root, it is): dpkg's lists say whose it is.
        m_boxes.clear();
        QTemporaryDir lists;
        QFile list(lists.filePath(QStringLiteral("varnel.list")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        // A dpkg-style list naming the root, /usr, the install folder and a file inside it.
        list.write("/.\n/usr\n" + m_install->path().toUtf8() + "\n" + m_install->path().toUtf8() +
                   "/a.bin\n");
        list.close();
        UpdaterServices packaged = services(QStringLiteral("m.xml"));
        // OwnedByPackage looks in the temporary lists folder instead of the system's.
        packaged.packageOwned = [&lists](const std::string& folder) {
            return OwnedByPackage(folder, lists.path().toStdString());
        };
        TUpdateForm packagedForm(packaged);
        start(packagedForm, silent);
        QVERIFY(!packagedForm.isVisible());
        QCOMPARE(packagedForm.Thread, nullptr);
        QCOMPARE(m_boxes, expected(kPackageManagedText));
        QCOMPARE(m_server->requests().size(), requestsBefore);
    }

    // On a slow line with small packets the window's bars and caption follow the
    // bytes: each step is a whole read of 1023 bytes.
    void progressFollowsTheBytesOnASlowLine() {
        QList<ManifestFile> files = fiveFiles();
        // A 40000-byte file with seed 9 replaces e.
        m_server->put(QStringLiteral("files/slow.bin"), PatternBytes(40000, 9));
        // Both e and a trickle in. Their announced sizes and digests match what is served.
        files[4] = ManifestFile{QStringLiteral("e.bin"), QStringLiteral("2.0.0.0"), 40000,
                                m_server->url(QStringLiteral("trickle/536/2/files/slow.bin")),
                                Digest(PatternBytes(40000, 9))};
        files[0].link = m_server->url(QStringLiteral("trickle/536/2/files/a.bin"));
        publish(QStringLiteral("m.xml"), ManifestXml(QStringLiteral("8.0.0.0"), files));
        RecordingForm form(services(QStringLiteral("m.xml")));
        const qint64 total = 3000 + 4000 + 2048 + 5000 + 40000;
        int samples = 0;
        // Every 5 ms while the last file is coming in, the bars and caption are checked against
        // the bytes downloaded so far.
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            // Within the last file, after the first two (3000 + 2048 bytes, 8 reads
            // with their empty ones).
            const qint64 inFile = form.Downloaded - 5048;
            // Samples taken outside the last file, or after the outcome, are skipped.
            if (inFile <= 0 || inFile >= 40000 || form.Finished)
                return;
            ++samples;
            // Progress shows only after whole reads, so the bytes of the last file are always a
            // multiple of 1023. For example, at 5115 bytes in, Bar1 shows 5.
            QCOMPARE(inFile % 1023, 0);
            QCOMPARE(Control<QProgressBar>(form, "Bar1")->value(), int(inFile / 1023));
            // The first 8 steps come from the first two files: 4 reads for a and 4 for c.
            QCOMPARE(Control<QProgressBar>(form, "Bar2")->value(), 8 + int(inFile / 1023));
            // The same float percentage the caption is expected to show, formatted with a dot.
            const float percent = float(double(form.Downloaded) / double(total) * 100.0);
            QCOMPARE(form.windowTitle(), QStringLiteral("Varnel Update (") +
                                             FormatPercent(percent, QStringLiteral(".")) +
                                             QStringLiteral("%)"));
        });
        sampler.start(5);
        start(form, false);
        QTRY_VERIFY_WITH_TIMEOUT(form.Finished, 30000);
        sampler.stop();
        // More than five samples, so the checks above actually ran.
        QVERIFY2(samples > 5, qPrintable(QString::number(samples)));
        // 40000 / 1024 gives 39 whole KiB.
        QCOMPARE(Control<QProgressBar>(form, "Bar1")->maximum(), 39);
        QCOMPARE(Control<QProgressBar>(form, "Bar1")->value(), 39);
        // 40000 bytes are 39 reads of 1023 (39897 bytes), one read of 103 and the empty one. That
        // makes 41 steps after the first 8.
        QCOMPARE(Control<QProgressBar>(form, "Bar2")->value(), 8 + 40 + 1);
        QCOMPARE(Control<QLabel>(form, "status")->text(), QStringLiteral("Update Successful."));
    }

    void closeAsksOnlyWhileBusy() {
        // Before any check: nothing to confirm.
        {
            TUpdateForm form(services(QStringLiteral("m.xml")));
            form.show();
            // Before any check there is nothing to confirm, so close returns true.
            QVERIFY(form.close());
            QCOMPARE(m_boxes, QList<Box>{});
            QCOMPARE(m_runAfter.size(), 0);
        }

        // During the download: No keeps the window and the download, which then
        // runs to its outcome; closing after that asks nothing. The stalled file
        // keeps the worker busy for some seconds, long enough to be seen busy.
        m_http.lowSpeedTimeSeconds = 5;
        // a stalls, which keeps the worker busy on file 1.
        QList<ManifestFile> files = fiveFiles();
        files[0].link = m_server->url(QStringLiteral("stall/files/a.bin"));
        publish(QStringLiteral("m.xml"), ManifestXml(QStringLiteral("8.0.0.0"), files));
        {
            RecordingForm form(services(QStringLiteral("m.xml")));
            start(form, false);
            QTRY_VERIFY(form.statuses.contains(QStringLiteral("Downloading file 1 of 3 ...")));
            // The worker is busy while file 1 is stalled.
            QVERIFY(form.Thread->Busy);
            // The user answers No to stopping.
            m_answers << false;
            // No keeps the window open, so close returns false.
            QVERIFY(!form.close());
            QVERIFY(form.isVisible());
            QCOMPARE(m_boxes, (QList<Box>{{"confirm", QString::fromLatin1(kStopUpdateQuestion)}}));
            QTRY_VERIFY_WITH_TIMEOUT(form.Finished, 30000);
            // After No, the worker went on past the stalled file.
            QVERIFY(form.statuses.contains(QStringLiteral("Downloading file 3 of 3 ...")));
            m_boxes.clear();
            QVERIFY(form.close());
            QCOMPARE(m_boxes, QList<Box>{});
            // runafter is started once, on the close after the outcome.
            QCOMPARE(m_runAfter.size(), 1);
        }

        // Yes: the download stops, nothing is applied, the staging files go.
        m_stopper->names.clear();
        m_runAfter.clear();
        m_boxes.clear();
        // fiveFiles writes the old versions back, so a, c and e are marked again.
        files = fiveFiles();
        files[0].link = m_server->url(QStringLiteral("stall/files/a.bin"));
        publish(QStringLiteral("m.xml"), ManifestXml(QStringLiteral("8.0.0.0"), files));
        {
            RecordingForm form(services(QStringLiteral("m.xml")));
            // A silent start; the confirmation is still asked on close.
            start(form, true);
            QTRY_VERIFY(form.statuses.contains(QStringLiteral("Downloading file 1 of 3 ...")));
            m_answers << true;
            QVERIFY(form.close());
            QVERIFY(!form.isVisible());
            // By the time close returns, the worker has finished.
            QVERIFY(form.Thread->isFinished());
            QCOMPARE(m_boxes, (QList<Box>{{"confirm", QString::fromLatin1(kStopUpdateQuestion)}}));
        }
        QCOMPARE(m_runAfter.size(), 0);
        // Nothing was applied, so no program was asked to stop.
        QCOMPARE(StoppedNames(*m_stopper), QStringList{});
        for (const ManifestFile& f : files)
            QVERIFY(readInstalled(f.name).startsWith("version:"));
        // The worker's staging folders are gone from TMPDIR.
        QCOMPARE(stagingLeft(), QStringList{});
    }
};

// With the widgets module in use, QTEST_MAIN creates the QApplication the windows need.
QTEST_MAIN(UpdateFormTest)
#include "UpdateFormTest.moc"
