// The active-console test against a real bus: a private dbus-daemon stands in
// for the system bus and a small fake logind answers on it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>

#include "common/ActiveConsole.h"
#include "common/LoginSession.h"

using namespace varnel;

namespace {

// The object path that GetSessionByPID hands out and at which the fake session is registered, so a
// caller that follows the returned path reaches the session whose Active property the tests
// change.
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

// Exports one read-only property, Active, under the logind session interface.
class FakeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active READ active)

public:
    // Atomic because the tests change it on the test thread while the object answers bus calls on
    // the service thread.
    std::atomic<bool> isActive{true};
    bool active() const { return isActive; }
};

// Takes QDBusContext so that a slot can answer with a D-Bus error in place of its return value.
class FakeManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    std::atomic<bool> hasSession{true};
    // The pid of the most recent GetSessionByPID call, so a test can check which process the
    // monitor asked about.
    std::atomic<quint32> askedPid{0};

public slots:
    QDBusObjectPath GetSessionByPID(uint pid) {
        askedPid = pid;
        // With no session the caller gets the NoSessionForPID error; the empty path returned after
        // sendErrorReply is not sent.
        if (!hasSession) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                           QStringLiteral("PID does not belong to any known session"));
            return {};
        }
        return QDBusObjectPath(kSessionPath);
    }
};

class ActiveConsoleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static because QCoreApplication keeps references to argc and argv, which must stay valid
        // for its whole life.
        static int argc = 1;
        static char name[] = "common_active_console_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QCoreApplication(argc, argv);

        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // Each early return leaves ready_ false, so SetUp skips every test rather than failing
        // where no bus can be started.
        if (daemon.isEmpty())
            return;
        folder_ = new QTemporaryDir;
        const QString config = folder_->filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        // The bus listens on a socket in the temporary folder, and its policy allows any send,
        // receive and name ownership, so the fake can take the logind name without a system
        // policy.
        file.write(QStringLiteral("<busconfig><type>session</type>"
                                  "<listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\"/>"
                                  "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                                  "</busconfig>")
                       .arg(folder_->path())
                       .toUtf8());
        file.close();
        daemon_ = new QProcess;
        daemon_->start(daemon, {QStringLiteral("--config-file=") + config,
                                QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // With --print-address the daemon writes its address as the first line of its output,
        // which is why the test waits for readable output before reading it.
        if (!daemon_->waitForStarted(5000) || !daemon_->waitForReadyRead(5000))
            return;
        const QByteArray address = daemon_->readLine().trimmed();
        // The monitor's own entry point asks the system bus: point it at this one.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);

        // The fakes live on a thread with its own event loop, so they can answer while the test
        // thread waits inside a blocking call to the monitor.
        serviceThread_ = new QThread;
        serviceThread_->start();
        manager_ = new FakeManager;
        session_ = new FakeSession;
        manager_->moveToThread(serviceThread_);
        session_->moveToThread(serviceThread_);
        QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(address),
                                                                QStringLiteral("fake-logind"));
        service.registerObject(QStringLiteral("/org/freedesktop/login1"), manager_,
                               QDBusConnection::ExportAllSlots);
        service.registerObject(kSessionPath, session_, QDBusConnection::ExportAllProperties);
        // Only a successfully owned logind name marks the bus ready.
        ready_ = service.registerService(QStringLiteral("org.freedesktop.login1"));
    }

    static void TearDownTestSuite() {
        // The service connection is dropped first, then the thread is stopped, and only then are
        // the objects it served deleted.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
        if (serviceThread_) {
            serviceThread_->quit();
            serviceThread_->wait();
        }
        delete manager_;
        delete session_;
        delete serviceThread_;
        if (daemon_) {
            daemon_->kill();
            daemon_->waitForFinished(5000);
        }
        delete daemon_;
        delete folder_;
    }

    // Every test starts from a session that exists and is active, whatever the previous test left
    // behind.
    void SetUp() override {
        if (!ready_)
            GTEST_SKIP() << "dbus-daemon is not available here";
        manager_->hasSession = true;
        session_->isActive = true;
    }

    static inline QCoreApplication* app_ = nullptr;
    static inline QTemporaryDir* folder_ = nullptr;
    static inline QProcess* daemon_ = nullptr;
    static inline QThread* serviceThread_ = nullptr;
    static inline FakeManager* manager_ = nullptr;
    static inline FakeSession* session_ = nullptr;
    static inline bool ready_ = false;
};

TEST_F(ActiveConsoleTest, FollowsTheActivePropertyOfTheCallersSession) {
    EXPECT_TRUE(IsOnActiveConsole());
    // The monitor asks logind about the calling process itself.
    EXPECT_EQ(manager_->askedPid.load(), static_cast<quint32>(::getpid()));
    session_->isActive = false;
    EXPECT_FALSE(IsOnActiveConsole());
}

// A process that logind places in no session is taken as being on the active console, even though
// the session object reports inactive.
TEST_F(ActiveConsoleTest, AProcessOutsideAnySessionPasses) {
    manager_->hasSession = false;
    session_->isActive = false;
    EXPECT_TRUE(IsOnActiveConsole());
}

TEST_F(ActiveConsoleTest, PassesWithoutLogindOrWithoutABus) {
    // A second connection to the same bus, through which IsSessionActive is called directly.
    QDBusConnection plain = QDBusConnection::connectToBus(
        QString::fromUtf8(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")), QStringLiteral("plain"));
    session_->isActive = false;
    // A bus on which nobody owns the logind name.
    QDBusConnection fake = QDBusConnection(QStringLiteral("fake-logind"));
    // Releasing the name leaves nobody owning it on the bus; the session is inactive, so a pass
    // here comes from the missing service alone.
    ASSERT_TRUE(fake.unregisterService(QStringLiteral("org.freedesktop.login1")));
    EXPECT_TRUE(IsSessionActive(plain, static_cast<quint32>(::getpid())));
    // The name is taken back so that tests run after this one still find the fake logind.
    ASSERT_TRUE(fake.registerService(QStringLiteral("org.freedesktop.login1")));

    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/varnel-bus"), QStringLiteral("none"));
    // A bus address that cannot be reached yields an unconnected object, which IsSessionActive
    // also treats as passing.
    EXPECT_FALSE(none.isConnected());
    EXPECT_TRUE(IsSessionActive(none, 1));
}

}  // namespace

#include "ActiveConsoleTest.moc"
