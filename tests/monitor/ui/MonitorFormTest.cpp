// The status window, tray icon and menu, and the about box, driven through
// their controls by object name on the offscreen platform.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest>
#include <memory>

#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "gui/RightToLeft.h"
#include "monitor/core/DesktopNotifier.h"
#include "monitor/core/MonitorEngine.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/core/ProgramLauncher.h"
#include "monitor/core/RemoteAccessService.h"
#include "monitor/ui/AboutForm.h"
#include "monitor/ui/MainForm.h"
#include "monitor/ui/UsageLimitForm.h"
#include "platform/ActiveConsole.h"
#include "tests/support/DesignedForm.h"
#include "tests/support/RecordingLauncher.h"
#include "tests/support/RecordingNotifier.h"

using varnel::kDeveloperName;
using varnel::kMakerWebAddress;
using varnel::TAboutForm;
using varnel::TForm1;
using varnel::TUsageLimitForm;

namespace {

// A remote-access service with a connection set up by the test, and a second
// one that may be up beside it (a VPN over the first).
class ScriptedService : public varnel::RemoteAccessService {
public:
    // Marks the first connection, handle "h1", as up and replaces its entry and figures wholesale.
    // Calling it again while up is how a test moves the duration and byte counts on without
    // hanging up. The speed is fixed at 56000, which the form shows as "56.00 Kbps". Sent and
    // received default to zero.
    void dial(const std::string& name, std::uint32_t durationMs, std::uint32_t sent = 0,
              std::uint32_t received = 0) {
        m_up = true;
        m_connection = {"h1", name, "modem", "USR Courier"};
        m_statistics = {sent, received, 56000, durationMs};
    }
    // Only the flag is cleared; the stored entry and figures stay. enumConnections stops listing
    // "h1", and the status calls report failure for it.
    void hangUp() { m_up = false; }
    // Brings up a second connection under handle "h2" with nothing sent and zero speed. It is
    // listed after the first, which is how labelsShowTheConnectionThatCameUpLast makes it the
    // later one.
    void dialSecond(const std::string& name, std::uint32_t durationMs, std::uint32_t received) {
        m_secondUp = true;
        m_second = {"h2", name, "vpn", "tun0"};
        m_secondStatistics = {0, received, 0, durationMs};
    }
    // Clears only the second flag, so the first connection, if up, is still listed on the next
    // poll.
    void hangUpSecond() { m_secondUp = false; }

    // Lists whatever is up in a fixed order, first then second. It returns true even when both are
    // down, so an empty list means no connection rather than a failed query.
    bool enumConnections(std::vector<varnel::RasConnection>& connections) override {
        connections.clear();
        if (m_up)
            connections.push_back(m_connection);
        if (m_secondUp)
            connections.push_back(m_second);
        return true;
    }
    // Only "h1" has a phone number; any other handle gets an empty one. The result is whether that
    // connection is up.
    bool connectStatus(const varnel::RasConnection& connection,
                       varnel::RasConnectionStatus& status) override {
        const bool up = isUp(connection);
        // The phone number here is what labelsFollowTheConnection expects in the PhoneNumber
        // label.
        status = {up, connection.handle == "h1" ? "0215550123" : ""};
        return up;
    }
    bool connectionStatistics(const varnel::RasConnection& connection,
                              varnel::RasStatistics& statistics) override {
        // The figures are written even for a connection that is down, so callers have to check the
        // result. Any handle other than "h1" gets the second connection's figures.
        statistics = connection.handle == "h1" ? m_statistics : m_secondStatistics;
        return isUp(connection);
    }
    // Both connections report the same user name, which the tests expect in the username label.
    bool entryUserName(const varnel::RasConnection& connection, std::string& userName) override {
        userName = "dialer";
        return isUp(connection);
    }

private:
    // Decides by handle alone: "h1" is the first connection, and any other handle counts as the
    // second.
    bool isUp(const varnel::RasConnection& connection) const {
        return connection.handle == "h1" ? m_up : m_secondUp;
    }

    // Both start down, so a fresh Monitor shows "Not Connected." until a test dials.
    bool m_up = false;
    varnel::RasConnection m_connection;
    varnel::RasStatistics m_statistics;
    bool m_secondUp = false;
    varnel::RasConnection m_second;
    varnel::RasStatistics m_secondStatistics;
};

// One monitor with everything around it replaced by test doubles.
struct Monitor {
    // settingsFile: an ini file instead of the user's (redirected) store.
    // realMessageBoxes: the form's own boxes instead of a recording hook.
    // logSubfolder: the log goes into this folder below logFolder.
    explicit Monitor(const QString& settingsFile = {}, bool realMessageBoxes = false,
                     const QString& logSubfolder = {})
        : settings(settingsFile.isEmpty()
                       ? std::make_unique<varnel::MonitorSettings>()
                       : std::make_unique<varnel::MonitorSettings>(settingsFile)) {
        // With no subfolder the log sits directly in the temporary folder. A subfolder that does
        // not exist yet makes every append fail, which aFailedAppendDoesNotHoldTheTimer relies on.
        const QString folder =
            logSubfolder.isEmpty() ? logFolder.path() : logFolder.filePath(logSubfolder);
        varnel::MonitorServices services;
        services.remoteAccess = &service;
        services.launcher = &launcher;
        services.settings = settings.get();
        // The log path ends in tester.vrd, the file name the tests look for when checking what was
        // logged.
        services.paths = {"tester", (folder + "/tester.vrd").toStdString()};
        // Each start the launcher records carries this folder, as the expected starts show:
        // "/opt/varnel" followed by the program name.
        services.programFolder = "/opt/varnel";
        // Returns the member clock on each call, so a test that changes m.clock moves the engine's
        // time. The lambda holds this, so the Monitor has to outlive the engine and stay at one
        // address.
        services.now = [this] { return clock; };
        // The real platform check is used, so the assertions about the log file are guarded by the
        // same call.
        services.isOnActiveConsole = varnel::IsOnActiveConsole;
        // The notifier double records notices, so the usage-limit test can count the 80% and
        // limit-reached notices.
        services.notifier = &notifier;
        engine = std::make_unique<varnel::MonitorEngine>(std::move(services));
        varnel::MonitorWindowServices window;
        // Unless real boxes are asked for, every message the form would show is recorded in
        // messages instead. Tests can then count them and check their text without a modal box
        // blocking the run.
        if (!realMessageBoxes)
            window.showMessage = [this](QMessageBox::Icon, const QString& text) {
                messages << text;
            };
        form = std::make_unique<TForm1>(*engine, std::move(window));
        // The engine is started last, once the form has been built around it.
        engine->start();
    }
    // A missing label yields "<no name>" instead of a null dereference. A comparison then fails
    // showing which object name was not found.
    QString text(const char* name) const {
        auto* label = form->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
    }
    // Returns null when no action has that object name; the tests trigger the result directly.
    QAction* action(const char* name) const {
        return form->findChild<QAction*>(QLatin1String(name));
    }
    // Finds any widget by object name. Returns null if there is none, as Image1 is checked before
    // dragging.
    QWidget* widget(const char* name) const {
        return form->findChild<QWidget*>(QLatin1String(name));
    }

    ScriptedService service;
    varnel::testing::RecordingLauncher launcher;
    varnel::testing::RecordingNotifier notifier;
    // Either the default user store, redirected by initTestCase, or the ini file passed in. It is
    // built in the initializer list, before the body hands it to the engine.
    std::unique_ptr<varnel::MonitorSettings> settings;
    // A fixed start time. Under en_US it gives the clock text "3/5/24 2:07:09 PM" in clockText.
    varnel::DateTime clock = varnel::EncodeDate(2024, 3, 5) + varnel::EncodeTime(14, 7, 9, 0);
    // Texts passed to the showMessage hook, in order. It stays empty when real boxes are used.
    QStringList messages;
    // A fresh temporary folder for each Monitor, so every start begins with no log file.
    QTemporaryDir logFolder;
    // The engine and form are declared after the doubles, settings and clock they point at. They
    // are therefore destroyed first, while those members still exist.
    std::unique_ptr<varnel::MonitorEngine> engine;
    std::unique_ptr<TForm1> form;
};

// Opens the user-scope store under the program's organization and application names. initTestCase
// redirects it into the temporary folder, and the tests read the stored auto-update value through
// it.
QSettings StoredSettings() {
    return QSettings(QLatin1String(varnel::kSettingsOrganization),
                     QLatin1String(varnel::kSettingsApplication));
}

}  // namespace

// A slot object for QDesktopServices::setUrlHandler, which calls the named slot with each URL
// opened. The URLs are collected here instead of going to a browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Must stay a slot with this exact name and signature, because the handler is registered by
    // the string "openUrl".
    void openUrl(const QUrl& url) { urls << url; }
};

class MonitorFormTest : public QObject {
    Q_OBJECT

private:
    // Lives for the whole run. It holds the redirected settings store and the file that blocks a
    // settings path.
    QTemporaryDir m_folder;

private slots:
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        // Points native-format user settings into the temporary folder before any Monitor is
        // built, so the user's real settings are neither read nor changed.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           m_folder.filePath(QStringLiteral("config")));
    }
    // Runs before each test. Every Monitor then starts as a first start, with the auto-update
    // value created as on.
    void init() { StoredSettings().clear(); }

    void trayHint_data() {
        QTest::addColumn<bool>("dialled");
        QTest::addColumn<bool>("hungUp");
        QTest::addColumn<QString>("hint");
        // 90'000 ms is 1 min 30 s, hence "00:01:30".
        QTest::newRow("connected for 90 s through E")
            << true << false << QStringLiteral("Connection:   E\nDuration:   00:01:30");
        QTest::newRow("never connected") << false << false << QStringLiteral("Not Connected.");
        QTest::newRow("after the connection ended")
            << true << true << QStringLiteral("Not Connected.");
    }
    void trayHint() {
        QFETCH(bool, dialled);
        QFETCH(bool, hungUp);
        QFETCH(QString, hint);
        Monitor m;
        // Before any poll the hint already reads "Not Connected.".
        QCOMPARE(m.form->trayIcon()->toolTip(), QStringLiteral("Not Connected."));
        if (dialled) {
            m.service.dial("E", 90'000);
            // Calls the timer's slot directly to run exactly one poll, without waiting for the
            // timer interval.
            m.form->Timer1Timer();
        }
        if (hungUp) {
            m.service.hangUp();
            m.form->Timer1Timer();
        }
        QCOMPARE(m.form->trayIcon()->toolTip(), hint);
        // The tray icon index is 1 only while a connection is up, and 0 both before dialing and
        // after hanging up.
        QCOMPARE(m.form->iconIndex(), dialled && !hungUp ? 1 : 0);
    }

    // Two connections at once: the window and the tray show the one that
    // came up last, and the one still up once it ends.
    void labelsShowTheConnectionThatCameUpLast() {
        Monitor m;
        // Showing the window first switches the form to full updates, so every poll refreshes all
        // labels.
        m.form->RestoreStatus1Click();
        // 2048 bytes received is 2 × 1024, shown later as "2.00 KB".
        m.service.dial("Dial-up", 61'000, 0, 2048);
        m.form->Timer1Timer();
        // 2'097'152 bytes is 2 × 1024 × 1024, hence "2.00 MB" on the received label.
        m.service.dialSecond("Office VPN", 1'000, 2'097'152);
        m.form->Timer1Timer();
        QCOMPARE(m.text("ConnectionName"), QStringLiteral("Office VPN"));
        QCOMPARE(m.text("DeviceName"), QStringLiteral("tun0"));
        QCOMPARE(m.text("RecRate"), QStringLiteral("2.00 MB"));
        // Called before reading the tool tip, as a hover over the tray icon would.
        m.form->TrayIcon1MouseMove();
        QVERIFY(
            m.form->trayIcon()->toolTip().startsWith(QStringLiteral("Connection:   Office VPN")));

        // Only the later connection ends. The labels fall back to the one still listed, with its
        // own figures.
        m.service.hangUpSecond();
        m.form->Timer1Timer();
        QCOMPARE(m.text("ConnectionName"), QStringLiteral("Dial-up"));
        QCOMPARE(m.text("RecRate"), QStringLiteral("2.00 KB"));
        QCOMPARE(m.form->iconIndex(), 1);
        m.form->TrayIcon1MouseMove();
        QVERIFY(m.form->trayIcon()->toolTip().startsWith(QStringLiteral("Connection:   Dial-up")));

        // With both connections down the icon returns to 0 and the name label empties.
        m.service.hangUp();
        m.form->Timer1Timer();
        QCOMPARE(m.form->iconIndex(), 0);
        QVERIFY(m.text("ConnectionName").isEmpty());
    }

    void labelsFollowTheConnection() {
        Monitor m;
        m.form->RestoreStatus1Click();
        // 61'000 ms gives "00:01:01", 1536 bytes is 1.5 × 1024 and gives "1.50 KB", and 2'097'152
        // bytes gives "2.00 MB".
        m.service.dial("Office", 61'000, 1536, 2'097'152);
        m.form->Timer1Timer();
        QCOMPARE(m.text("ConnectionName"), QStringLiteral("Office"));
        QCOMPARE(m.text("username"), QStringLiteral("dialer"));
        QCOMPARE(m.text("PhoneNumber"), QStringLiteral("0215550123"));
        QCOMPARE(m.text("DeviceType"), QStringLiteral("modem"));
        QCOMPARE(m.text("DeviceName"), QStringLiteral("USR Courier"));
        QCOMPARE(m.text("Speed"), QStringLiteral("56.00 Kbps"));
        QCOMPARE(m.text("Duration"), QStringLiteral("00:01:01"));
        QCOMPARE(m.text("SendRate"), QStringLiteral("1.50 KB"));
        QCOMPARE(m.text("RecRate"), QStringLiteral("2.00 MB"));

        // After hanging up, text labels go empty while numeric labels show their zero forms: "0
        // bps", "00:00:00" and "0 B".
        m.service.hangUp();
        m.form->Timer1Timer();
        QCOMPARE(m.text("Speed"), QStringLiteral("0 bps"));
        for (const char* name :
             {"ConnectionName", "username", "PhoneNumber", "DeviceType", "DeviceName"})
            QVERIFY2(m.text(name).isEmpty(), name);
        QCOMPARE(m.text("Duration"), QStringLiteral("00:00:00"));
        QCOMPARE(m.text("SendRate"), QStringLiteral("0 B"));
        QCOMPARE(m.text("RecRate"), QStringLiteral("0 B"));
        // The hang-up raised no message box; the finished connection is only logged.
        QVERIFY(m.messages.isEmpty());
        // The finished connection went to the monitor's log file.
        if (varnel::IsOnActiveConsole())
            QCOMPARE(QFileInfo(m.logFolder.filePath(QStringLiteral("tester.vrd"))).size(),
                     qint64(varnel::kLogHeaderSize + varnel::kConnectionRecordSize));
    }

    // Entry names come from outside (NetworkManager, pppd's options, the
    // simulation file): one that reads like markup is shown as it stands.
    void namesThatLookLikeMarkupAreShownAsTheyStand() {
        Monitor m;
        const QString name = QStringLiteral("<b>Home</b> <i>ISP</i>");
        // The name is dialed before the window is shown, so the first show fills the labels.
        m.service.dial(name.toStdString(), 1'000);
        m.form->RestoreStatus1Click();
        auto* label = m.form->findChild<QLabel*>(QStringLiteral("ConnectionName"));
        // The label has to exist before its text and width are read.
        QVERIFY(label);
        QCOMPARE(label->text(), name);
        // Rendered as markup the tags would vanish and the label would be narrower.
        QVERIFY2(label->width() >= QFontMetrics(label->font()).horizontalAdvance(name),
                 qPrintable(QString::number(label->width())));
    }

    void hiddenTicksUpdateOnlyTheEdgeLabels() {
        Monitor m;
        // Read while hidden and before any poll, so this is the clock text the window was built
        // with.
        const QString designClock = m.text("Label1");
        m.service.dial("Office", 5'000, 100, 200);
        // The first hidden poll after connecting still fills the name and speed labels.
        m.form->Timer1Timer();
        QVERIFY(!m.form->isVisible());
        QCOMPARE(m.text("ConnectionName"), QStringLiteral("Office"));
        QCOMPARE(m.text("Speed"), QStringLiteral("56.00 Kbps"));
        // Later hidden polls change no live label: duration and sent stay empty, and the clock
        // keeps its built text.
        m.service.dial("Office", 10'000, 300, 400);
        m.form->Timer1Timer();
        QVERIFY(m.text("Duration").isEmpty());
        QVERIFY(m.text("SendRate").isEmpty());
        QCOMPARE(m.text("Label1"), designClock);

        // Restore Status shows fresh values at once, without waiting for a tick.
        m.service.dial("Office", 15'000, 2048, 400);
        // Restoring refreshes every label at once and switches the timer to 1000 ms.
        m.form->RestoreStatus1Click();
        QVERIFY(m.form->isVisible());
        QCOMPARE(m.form->timer()->interval(), 1000);
        QCOMPARE(m.text("Duration"), QStringLiteral("00:00:15"));
        // 2048 bytes gives "2.00 KB", while 400 bytes, under 1024, stays in bytes as "400 B".
        QCOMPARE(m.text("SendRate"), QStringLiteral("2.00 KB"));
        QCOMPARE(m.text("RecRate"), QStringLiteral("400 B"));
        QVERIFY(m.text("Label1") != designClock);
    }

    void clockText_data() {
        QTest::addColumn<varnel::DateTime>("time");
        QTest::addColumn<QString>("expected");
        // en_US (set in main): short date M/d/yy, long time h:mm:ss AP plus a zone.
        QTest::newRow("afternoon")
            << varnel::EncodeDate(2024, 3, 5) + varnel::EncodeTime(14, 7, 9, 0)
            << QStringLiteral("3/5/24 2:07:09 PM");
        // A time of exactly midnight is shown as the date alone, with no time part.
        QTest::newRow("exactly midnight")
            << varnel::EncodeDate(2024, 3, 5) << QStringLiteral("3/5/24");
    }
    void clockText() {
        QFETCH(varnel::DateTime, time);
        QFETCH(QString, expected);
        Monitor m;
        m.clock = time;
        // Showing the window writes the clock label from m.clock at once.
        m.form->RestoreStatus1Click();
        // Some locale data puts a narrow no-break space before AM/PM.
        QCOMPARE(m.text("Label1").replace(QChar(0x202F), QLatin1Char(' ')), expected);
    }

    void dragMovesWithAnyButtonAndFreezesLiveLabels_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("left") << Qt::LeftButton;
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }
    void dragMovesWithAnyButtonAndFreezesLiveLabels() {
        QFETCH(Qt::MouseButton, button);
        Monitor m;
        m.form->RestoreStatus1Click();
        QWidget* picture = m.widget("Image1");
        QVERIFY(picture);
        const QPoint start = m.form->pos();
        const QString clock = m.text("Label1");

        // Pressing at (100, 20) and moving to (130, 45) drags the window by (30, 25), whichever
        // button is held.
        QTest::mousePress(picture, button, {}, QPoint(100, 20));
        QTest::mouseMove(picture, QPoint(130, 45));
        QCOMPARE(m.form->pos(), start + QPoint(30, 25));

        // While the drag is held, a poll leaves both the clock and the duration as they were.
        // Duration still reads "00:00:00" from the restore, before dialing.
        m.clock += varnel::EncodeTime(0, 0, 5, 0);
        m.service.dial("Office", 9'000);
        m.form->Timer1Timer();
        QCOMPARE(m.text("Label1"), clock);
        QCOMPARE(m.text("Duration"), QStringLiteral("00:00:00"));

        QTest::mouseRelease(picture, button, {}, QPoint(130, 45));
        // After release, mouse moves no longer move the window.
        QTest::mouseMove(picture, QPoint(10, 10));
        QCOMPARE(m.form->pos(), start + QPoint(30, 25));
        // The first poll after release refreshes everything: the new clock, and 9'000 ms as
        // "00:00:09".
        m.form->Timer1Timer();
        QVERIFY(m.text("Label1") != clock);
        QCOMPARE(m.text("Duration"), QStringLiteral("00:00:09"));
    }

    // Captions of the status window's labels as the user sees them; the value
    // labels start empty. Their places and fonts are the design's
    // (statusWindowIsAsDesigned).
    void labelsShowTheirCaptions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        // Object name and expected caption. The empty captions are the value labels, which start
        // blank.
        const struct {
            const char* name;
            const char* text;
        } labels[] = {
            {"Label1", "2007/01/01 12:00:00 PM"},
            {"Label3", "Connection Name:"},
            {"ConnectionName", ""},
            {"Label12", "Username:"},
            {"username", ""},
            {"Label7", "Duration:"},
            {"Duration", ""},
            {"Label2", "Speed:"},
            {"Speed", ""},
            {"Label4", "Sent:"},
            {"SendRate", ""},
            {"Label8", "Received:"},
            {"RecRate", ""},
            {"Label5", "Phone Number:"},
            {"PhoneNumber", ""},
            {"Label9", "Device Type:"},
            {"DeviceType", ""},
            {"Label6", "Device Name:"},
            {"DeviceName", ""},
        };
        for (const auto& l : labels)
            QTest::newRow(l.name) << QString::fromLatin1(l.name) << QString::fromLatin1(l.text);
    }
    // Each label is checked on a fresh Monitor for its caption, navy text (0, 0, 128), no filled
    // background and visibility within the form.
    void labelsShowTheirCaptions() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        Monitor m;
        QCOMPARE(m.form->windowTitle(), QStringLiteral("Varnel v2.2"));
        auto* label = m.form->findChild<QLabel*>(name);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 128));
        QVERIFY(!label->autoFillBackground());
        QVERIFY(label->isVisibleTo(m.form.get()));
    }

    // As drawn, mirrored for a right-to-left language, and still so once the
    // labels have grown with their values: each keeps its place (its leading
    // edge) and is as wide as its text.
    void statusWindowIsAsDesigned_data() {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }
    void statusWindowIsAsDesigned() {
        QFETCH(Qt::LayoutDirection, direction);
        const QString design = QStringLiteral("monitor/ui/MainForm.ui");
        // Applies the direction, mirrors the designed positions and compares the form with the .ui
        // design. It returns the differences joined by newlines, or an empty string when the form
        // matches.
        const auto differences = [&](TForm1& form) {
            form.setLayoutDirection(direction);
            varnel::MirrorDesignedPositions(&form);
            return varnel::testing::DifferencesFromDesign(form, design, direction).join(u'\n');
        };
        Monitor m;
        const QString asBuilt = differences(*m.form);
        QVERIFY2(asBuilt.isEmpty(), qPrintable(asBuilt));

        // Stores a limit of 1'073'741'824 bytes, 1 GiB, so the next Monitor shows the limit
        // labels. Settings made through one Monitor's store are seen by the next within the same
        // test.
        QVERIFY(
            m.settings->writeUsageLimit({1'073'741'824, false, 0, 1, varnel::Calendar::Gregorian}));
        Monitor limited;
        QVERIFY(differences(*limited.form).isEmpty());
        // A long name and large counts make the labels grow. 3'725'000 ms is 1 h 2 min 5 s, hence
        // "01:02:05".
        limited.service.dial("A rather long connection name", 3'725'000, 123'456, 7'654'321);
        limited.form->RestoreStatus1Click();
        QVERIFY(limited.widget("LimitUsed")->isVisible());
        QCOMPARE(limited.text("Duration"), QStringLiteral("01:02:05"));
        const QString withValues = differences(*limited.form);
        QVERIFY2(withValues.isEmpty(), qPrintable(withValues));
    }

    void windowHasThePictureShape() {
        Monitor m;
        // The window has no frame; its shape comes only from the mask.
        QVERIFY(m.form->windowFlags() & Qt::FramelessWindowHint);
        // The mask follows the picture, so points in the picture's black corners and below it fall
        // outside.
        const QRegion shape = m.form->mask();
        QVERIFY(!shape.contains(QPoint(0, 0)));      // black corner of the picture
        QVERIFY(!shape.contains(QPoint(399, 249)));  // black corner of the picture
        QVERIFY(!shape.contains(QPoint(200, 280)));  // below the picture
        QVERIFY(shape.contains(QPoint(200, 125)));
        QVERIFY(shape.contains(QPoint(363, 34)));  // under the close button
    }

    void closingHidesAndSlowsTheTimer() {
        Monitor m;
        // Hidden, the form polls every 5000 ms; shown, every 1000 ms.
        QCOMPARE(m.form->timer()->interval(), 5000);
        QVERIFY(m.form->timer()->isActive());
        m.form->RestoreStatus1Click();
        QCOMPARE(m.form->timer()->interval(), 1000);

        // SpeedButton3 is the button that hides the window.
        auto* hide = m.form->findChild<QToolButton*>(QStringLiteral("SpeedButton3"));
        QVERIFY(hide);
        QTest::mouseClick(hide, Qt::LeftButton);
        QVERIFY(!m.form->isVisible());
        QCOMPARE(m.form->timer()->interval(), 5000);
        QVERIFY(m.form->timer()->isActive());
        // Hiding is not a shutdown, so ShutdownRequested stays false.
        QVERIFY(!m.form->ShutdownRequested);

        // Any other close of the window (the window manager's, Alt+F4) hides it too.
        m.form->RestoreStatus1Click();
        // close returns false because the form ignores the close event and hides instead.
        QVERIFY(!m.form->close());
        QVERIFY(!m.form->isVisible());
        QCOMPARE(m.form->timer()->interval(), 5000);
    }

    void closeCommandEndsTheProgram_data() {
        QTest::addColumn<bool>("windowShown");
        QTest::newRow("window hidden") << false;
        QTest::newRow("window shown") << true;
    }
    void closeCommandEndsTheProgram() {
        QFETCH(bool, windowShown);
        Monitor m;
        if (windowShown)
            m.form->RestoreStatus1Click();
        m.service.dial("Office", 5'000);
        m.form->Timer1Timer();
        QAction* close = m.action("ShutdownVarnel1");
        QVERIFY(close);
        // The trigger is queued so it runs inside the event loop that exec starts below.
        QTimer::singleShot(0, close, &QAction::trigger);
        // A watchdog: if Close never quits the loop, exec returns 99 after 10 s and the comparison
        // fails instead of hanging.
        QTimer::singleShot(10'000, [] { QCoreApplication::exit(99); });
        // exec returns 0 only when the Close command quits the loop.
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(m.form->ShutdownRequested);
        // A connection still up at the end is not logged.
        QVERIFY(!QFile::exists(m.logFolder.filePath(QStringLiteral("tester.vrd"))));
    }

    void menuItemsInOrder() {
        Monitor m;
        QMenu* menu = m.form->popupMenu();
        QVERIFY(menu);
        // The tray icon's context menu is the same menu object as the form's popup menu.
        QCOMPARE(m.form->trayIcon()->contextMenu(), menu);
        QStringList names, captions;
        for (QAction* action : menu->actions()) {
            names << action->objectName();
            captions << action->text();
        }
        // Checked by object name and by caption, in menu order.
        QCOMPARE(names, (QStringList{"About1", "AutoUpdate1", "UsageLimit1", "Update1",
                                     "RestoreStatus1", "RunVarscanner1", "ShutdownVarnel1"}));
        QCOMPARE(captions, (QStringList{"&About", "A&uto Update", QStringLiteral("Usage &Limit…"),
                                        "&Check for Update", "&Restore Status", "Run &Varscanner",
                                        "&Close"}));
    }

    void autoUpdateToggleIsStored() {
        {
            // First start: the value is created as on.
            Monitor m;
            QAction* item = m.action("AutoUpdate1");
            QVERIFY(item->isCheckable());
            QVERIFY(item->isChecked());
            QCOMPARE(StoredSettings().value(QLatin1String(varnel::kAutoUpdateKey)).toInt(), 1);

            // Triggering toggles the checkable item and stores 0 at once.
            item->trigger();
            QVERIFY(!item->isChecked());
            QCOMPARE(StoredSettings().value(QLatin1String(varnel::kAutoUpdateKey)).toInt(), 0);
            // With auto update off, a new connection starts no program.
            m.service.dial("Office", 1'000);
            m.form->Timer1Timer();
            QVERIFY(m.launcher.starts.empty());
        }
        {
            // The next start reads it back; switching it on again starts the updater.
            Monitor m;
            QAction* item = m.action("AutoUpdate1");
            QVERIFY(!item->isChecked());
            item->trigger();
            QVERIFY(item->isChecked());
            QCOMPARE(StoredSettings().value(QLatin1String(varnel::kAutoUpdateKey)).toInt(), 1);
            m.service.dial("Office", 1'000);
            m.form->Timer1Timer();
            using Start = varnel::testing::RecordingLauncher::Start;
            // With auto update on, a new connection starts Updater from the program folder with
            // the single argument "silent".
            QVERIFY(m.launcher.starts ==
                    (std::vector<Start>{{"/opt/varnel", "Updater", {"silent"}}}));
            QVERIFY(m.messages.isEmpty());
        }
    }

    void unstorableSettingIsReportedAndKeptInForce() {
        // A settings file below a regular file can be neither read nor written.
        QFile blocker(m_folder.filePath(QStringLiteral("not-a-folder")));
        // Creates an empty regular file; a path beneath it can be neither read nor written.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Monitor m(blocker.fileName() + QStringLiteral("/Varnel.conf"));
        QAction* item = m.action("AutoUpdate1");
        QVERIFY(item->isChecked());
        // Exactly one message was raised while starting up, and the form was still built.
        QCOMPARE(m.messages.size(), 1);  // start-up goes on after the error box
        item->trigger();
        QVERIFY(!item->isChecked());
        // value(1) yields an empty string if there is no second message, so the comparison fails
        // cleanly instead of indexing past the end.
        QCOMPARE(m.messages.value(1), QStringLiteral("Could Not Configure Settings"));
        m.service.dial("Office", 1'000);
        m.form->Timer1Timer();
        QVERIFY(m.launcher.starts.empty());  // the unstored setting is in force
    }

    // The failure box of an append is not waited for: Timer1 goes on ticking,
    // the next connection is seen and logged while the box is still open, and
    // further failures do not stack boxes.
    void aFailedAppendDoesNotHoldTheTimer() {
        // Appends only happen on the active console, so elsewhere there is nothing to test.
        if (!varnel::IsOnActiveConsole())
            QSKIP("not on the active console: appends are skipped");
        // The log's folder does not exist yet, so the appends fail.
        Monitor m({}, true, QStringLiteral("later"));
        const QString folder = m.logFolder.filePath(QStringLiteral("later"));
        // A 10 ms interval lets the QTRY_ waits below see many polls quickly.
        m.form->timer()->setInterval(10);
        // Collects the message boxes that are currently visible among the top-level widgets.
        auto failureBoxes = [] {
            QList<QMessageBox*> boxes;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                    boxes << box;
            return boxes;
        };
        // Dials, waits until the form tracks this connection, then hangs up and waits until it is
        // no longer connected. The end of the connection is what triggers the log append.
        auto connection = [&](const char* name) {
            m.service.dial(name, 1'000);
            QTRY_VERIFY(m.form->tracker().IsConnected &&
                        m.form->tracker().CurrentRecord.ConnectionName.text() == name);
            m.service.hangUp();
            QTRY_VERIFY(!m.form->tracker().IsConnected);
        };

        connection("First");
        // The box appears while polling goes on; QTRY_ keeps the event loop running while it
        // waits.
        QTRY_COMPARE(failureBoxes().size(), 1);
        QCOMPARE(failureBoxes().front()->text(),
                 QStringLiteral("The program could not write to file!\n") + folder +
                     QStringLiteral("/tester.vrd: No such file or directory"));
        connection("Second");
        // A second failed append, with the first box still open, adds no further box.
        QCOMPARE(failureBoxes().size(), 1);
        // Once the folder exists, the next append succeeds.
        QVERIFY(QDir().mkpath(folder));
        connection("Third");
        varnel::LogReader reader;
        QVERIFY(reader.open((folder + QStringLiteral("/tester.vrd")).toStdString()));
        varnel::ConnectionRecord record;
        QVERIFY(reader.next(record));
        QCOMPARE(record.ConnectionName.text(), std::string_view("Third"));
        // The log holds only Third: the two earlier appends failed and were not retried.
        QVERIFY(!reader.next(record));
        QCOMPARE(m.launcher.starts.size(), std::size_t{3});  // the updater at every connection
        QVERIFY(m.form->timer()->isActive());

        // Closing the box with OK leaves no failure box behind.
        failureBoxes().front()->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(failureBoxes().isEmpty());
    }

    void menuStartsTheOtherPrograms_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("program");
        QTest::newRow("Check for Update") << "Update1"
                                          << "Updater";
        QTest::newRow("Run Varscanner") << "RunVarscanner1"
                                        << "Varscan";
    }
    void menuStartsTheOtherPrograms() {
        QFETCH(QString, item);
        QFETCH(QString, program);
        Monitor m;
        // Makes every start fail. Neither program start reports it.
        m.launcher.result = false;  // a missing program goes unnoticed
        m.action(item.toLatin1().constData())->trigger();
        using Start = varnel::testing::RecordingLauncher::Start;
        QVERIFY(m.launcher.starts ==
                (std::vector<Start>{{"/opt/varnel", program.toStdString(), {}}}));
        QVERIFY(m.messages.isEmpty());
        // Starting a program from the menu does not show the status window.
        QVERIFY(!m.form->isVisible());
    }

    void usageLimitDialogReachesTheSettings() {
        // Ctrl+A selects the field's whole text, so the typed text replaces it.
        const auto replaceText = [](QWidget* field, const QString& text) {
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, text);
        };
        {
            Monitor m;
            // No limit: the window and the hint are as designed.
            QVERIFY(!m.widget("LimitCaption")->isVisibleTo(m.form.get()));
            QVERIFY(!m.widget("LimitUsed")->isVisibleTo(m.form.get()));
            QCOMPARE(m.form->trayIcon()->toolTip(), QStringLiteral("Not Connected."));

            // The trigger returns with the dialog shown, so it does not block the test.
            m.action("UsageLimit1")->trigger();
            TUsageLimitForm* dialog = m.form->usageLimitForm();
            QVERIFY(dialog && dialog->isVisible());
            const QStringList differences = varnel::testing::DifferencesFromDesign(
                *dialog, QStringLiteral("monitor/ui/UsageLimitForm.ui"));
            QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
            auto* volume = dialog->findChild<QCheckBox*>(QStringLiteral("VolumeLimit"));
            auto* gigabytes = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("VolumeGigabytes"));
            // The gigabytes field stays disabled until the volume limit is checked.
            QVERIFY(!volume->isChecked() && !gigabytes->isEnabled());
            QTest::mouseClick(volume, Qt::LeftButton);
            QVERIFY(gigabytes->isEnabled());
            replaceText(gigabytes, QStringLiteral("2.5"));
            // Moves VolumeCounts one item down. The stored limit shows this as its second field
            // turning true.
            QTest::keyClick(dialog->findChild<QComboBox*>(QStringLiteral("VolumeCounts")),
                            Qt::Key_Down);
            QTest::mouseClick(dialog->findChild<QCheckBox*>(QStringLiteral("TimeLimit")),
                              Qt::LeftButton);
            replaceText(dialog->findChild<QSpinBox*>(QStringLiteral("TimeHours")),
                        QStringLiteral("40"));
            replaceText(dialog->findChild<QSpinBox*>(QStringLiteral("BillingDay")),
                        QStringLiteral("31"));
            // Moving MonthCalendar one item down from Gregorian selects SolarHijri in the stored
            // limit.
            QTest::keyClick(dialog->findChild<QComboBox*>(QStringLiteral("MonthCalendar")),
                            Qt::Key_Down);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("OkButton")),
                              Qt::LeftButton);
            QVERIFY(!dialog->isVisible());

            // 2.5 GB is 2.5 × 1'073'741'824 = 2'684'354'560 bytes.
            const varnel::UsageLimit chosen{2'684'354'560, true, 40, 31,
                                            varnel::Calendar::SolarHijri};
            QVERIFY(m.settings->readUsageLimit() == chosen);
            QVERIFY(m.widget("LimitUsed")->isVisibleTo(m.form.get()));
            QCOMPARE(m.text("LimitUsed"), QStringLiteral("0%"));
            QCOMPARE(m.form->trayIcon()->toolTip(),
                     QStringLiteral("Not Connected.\nThis Month:   0B of 2.50GB, 00:00:00 of "
                                    "40:00:00 (0%)"));

            // 2 GB received is 80 %, shown once; the whole 2.5 GB is 100 %.
            m.service.dial("E", 90'000, 1'000'000'000, 2'147'483'648);
            m.form->Timer1Timer();
            m.form->Timer1Timer();
            QCOMPARE(m.text("LimitUsed"), QStringLiteral("80%"));
            QVERIFY(m.form->trayIcon()->toolTip().startsWith(
                QStringLiteral("Connection:   E\nDuration:   00:01:30\nThis Month:   2.00GB of")));
            // 2'684'354'560 received is the whole limit, 100%. The two notices counted below are
            // the 80% one and the limit-reached one, one each.
            m.service.dial("E", 95'000, 1'000'000'000, 2'684'354'560);
            m.form->Timer1Timer();
            m.form->Timer1Timer();
            QCOMPARE(m.notifier.notices.size(), size_t{2});
            QCOMPARE(m.notifier.notices[0].title, QStringLiteral("80% of the usage limit used"));
            QCOMPARE(m.notifier.notices[1].title, QStringLiteral("Usage limit reached"));
            m.service.hangUp();
            m.form->Timer1Timer();
        }
        {
            // The next start (with an empty log of its own) shows the stored
            // limit; Cancel keeps it, No Limit clears it.
            Monitor m;
            // A fresh Monitor has a new, empty log, so the stored limit shows 0% used.
            QCOMPARE(m.text("LimitUsed"), QStringLiteral("0%"));
            m.action("UsageLimit1")->trigger();
            // Reopening shows the same dialog object, filled from the stored limit.
            TUsageLimitForm* dialog = m.form->usageLimitForm();
            QVERIFY(dialog->findChild<QCheckBox*>(QStringLiteral("VolumeLimit"))->isChecked());
            QCOMPARE(dialog->findChild<QSpinBox*>(QStringLiteral("BillingDay"))->value(), 31);
            replaceText(dialog->findChild<QSpinBox*>(QStringLiteral("BillingDay")),
                        QStringLiteral("7"));
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("CancelButton")),
                              Qt::LeftButton);
            // Cancel leaves the stored billing day at 31, though 7 was typed.
            QCOMPARE(m.settings->readUsageLimit().billingDay, 31);

            m.action("UsageLimit1")->trigger();
            // The dialog pointer from the previous opening is reused for this one.
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("NoLimitButton")),
                              Qt::LeftButton);
            QVERIFY(!m.settings->readUsageLimit().isSet());
            QVERIFY(!m.widget("LimitUsed")->isVisibleTo(m.form.get()));
            QCOMPARE(m.form->trayIcon()->toolTip(), QStringLiteral("Not Connected."));
            QVERIFY(m.notifier.notices.empty());
            QVERIFY(m.messages.isEmpty());
        }
    }

    // A hand-edited file: what is spelled as people write it is taken, what is
    // still not understood is said in the dialog, until the user chooses.
    void usageLimitDialogShowsRefusedSettings() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Varnel.conf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The byte count is written with commas and a unit, the calendar by name, and the hours in
        // exponent notation.
        file.write(
            "[General]\nautoupdate=1\nlimitbytes=1,000,000B\nlimitcalendar=Hijri\n"
            "limithours=1e3\n");
        file.close();
        Monitor m(path);
        m.action("UsageLimit1")->trigger();
        TUsageLimitForm* dialog = m.form->usageLimitForm();
        auto* refused = dialog->findChild<QLabel*>(QStringLiteral("RefusedValues"));
        QVERIFY(refused && refused->isVisible());
        QCOMPARE(refused->text(),
                 QStringLiteral("Not understood in the settings file, taken as missing: "
                                "limithours=1e3"));
        // Commas and the "B" suffix are accepted, giving 1'000'000 bytes. Only limithours is
        // reported as not understood.
        QCOMPARE(m.settings->readUsageLimit().bytes, std::uint64_t{1'000'000});
        QVERIFY(dialog->findChild<QCheckBox*>(QStringLiteral("VolumeLimit"))->isChecked());
        // "Hijri" selects calendar index 1.
        QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("MonthCalendar"))->currentIndex(), 1);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("OkButton")),
                          Qt::LeftButton);
        // After OK stores the values, reopening shows no refused values.
        m.action("UsageLimit1")->trigger();
        QVERIFY(!refused->isVisible());
        QVERIFY(m.messages.isEmpty());
    }

    void aboutBox() {
        Monitor m;
        // The about box exists before its menu item is used.
        TAboutForm* about = m.form->aboutForm();
        QVERIFY(about);
        QCOMPARE(about->windowTitle(), QStringLiteral("About ..."));
        const QStringList differences = varnel::testing::DifferencesFromDesign(
            *about, QStringLiteral("monitor/ui/AboutForm.ui"));
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
        QVERIFY(about->windowFlags() & Qt::WindowStaysOnTopHint);
        QStringList lines;
        // Label4 is read before Label3, so the lines come out in the expected order.
        for (const char* name : {"Label1", "Label2", "Label4", "Label3"})
            lines << about->findChild<QLabel*>(QLatin1String(name))->text();
        QCOMPARE(lines, (QStringList{"Varnel Version 2.2", "Develeoped By : ", kDeveloperName,
                                     kMakerWebAddress}));

        UrlRecorder browser;
        // Routes https URLs to the recorder's slot instead of a browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "openUrl");
        QTest::mouseClick(about->findChild<QLabel*>(QStringLiteral("Label3")), Qt::LeftButton);
        // The handler is removed before comparing, so a failed comparison does not leave it
        // registered.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(browser.urls, QList<QUrl>{QUrl(QLatin1String(kMakerWebAddress))});

        // The menu item shows it modally; OK closes it.
        bool wasModal = false;
        // A zero-delay timer runs inside the modal loop that the menu item starts. It checks that
        // the about box is modal and clicks OK.
        QTimer::singleShot(0, [&] {
            wasModal = QApplication::activeModalWidget() == about;
            auto* ok = about->findChild<QPushButton*>(QStringLiteral("Button1"));
            QCOMPARE(ok->text(), QStringLiteral("&OK"));
            ok->click();
        });
        // A watchdog: if OK is never clicked, the box is rejected after 10 s and the result
        // comparison fails instead of hanging.
        QTimer::singleShot(10'000, about, &QDialog::reject);
        m.action("About1")->trigger();
        QVERIFY(wasModal);
        // Accepted means the OK button, not the watchdog, closed the box.
        QCOMPARE(about->result(), int(QDialog::Accepted));
        QVERIFY(!about->isVisible());
    }
};

int main(int argc, char* argv[]) {
    // The clock label is checked in a known regional setting.
    qputenv("LC_ALL", "en_US.UTF-8");
    // A fixed time zone, alongside the locale, keeps the clock text the same on every machine.
    qputenv("TZ", "America/New_York");
    QApplication app(argc, argv);
    // Hiding the status window or closing the about box must not end the event loop. Otherwise
    // closeCommandEndsTheProgram could see exec return without the Close command.
    QApplication::setQuitOnLastWindowClosed(false);
    MonitorFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MonitorFormTest.moc"
