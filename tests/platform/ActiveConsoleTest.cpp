// The active-console test against a real bus: a private dbus-daemon stands in
// for the system bus and a small fake logind answers on it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QThread>
#include <atomic>
#include <memory>

#include "platform/ActiveConsole.h"
#include "platform/LoginSession.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestApplication.h"

using namespace varnel;

namespace {

// The fake manager returns this path for any PID it knows, and the fake user names it as its
// display, so both lookups reach the same FakeSession registered here.
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");
// GetUser returns this path for every uid, and FakeUser is registered at it.
const QString kUserPath = QStringLiteral("/org/freedesktop/login1/user/_1000");

}  // namespace

// logind's "Display" of a user: session id and object path, ("", "/") for none.
struct DisplaySession {
    QString id;
    QDBusObjectPath path;
};
// This lets QVariant carry the struct; qDBusRegisterMetaType in SetUpTestSuite also needs the two
// streaming operators below.
Q_DECLARE_METATYPE(DisplaySession)

QDBusArgument& operator<<(QDBusArgument& argument, const DisplaySession& display) {
    // Marshals as a D-Bus struct of a string and an object path, signature "(so)"; the fields must
    // go in the order that operator>> reads them back.
    argument.beginStructure();
    argument << display.id << display.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DisplaySession& display) {
    argument.beginStructure();
    argument >> display.id >> display.path;
    argument.endStructure();
    return argument;
}

namespace {

// Exports one read-only Active property; isActive is atomic because the test writes it on the main
// thread while the service thread reads it.
class FakeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active READ active)

public:
    std::atomic<bool> isActive{true};
    bool active() const { return isActive; }
};

class FakeUser : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.User")
    Q_PROPERTY(DisplaySession Display READ display)

public:
    std::atomic<bool> hasDisplay{true};
    // With hasDisplay false the property reports an empty id and the "/" path, the form for no
    // display; otherwise it names session "31" at kSessionPath.
    DisplaySession display() const {
        if (!hasDisplay)
            return {QString(), QDBusObjectPath(QStringLiteral("/"))};
        return {QStringLiteral("31"), QDBusObjectPath(kSessionPath)};
    }
};

// QDBusContext lets a slot answer with a D-Bus error through sendErrorReply instead of with its
// return value.
class FakeManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    std::atomic<bool> hasSession{true};
    // Records the last PID asked, so the test can check that the caller passes its own.
    std::atomic<quint32> askedPid{0};

public slots:
    QDBusObjectPath GetSessionByPID(uint pid) {
        askedPid = pid;
        if (!hasSession) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                           QStringLiteral("PID does not belong to any known session"));
            // QtDBus discards this empty path because the error reply has already been sent.
            return {};
        }
        return QDBusObjectPath(kSessionPath);
    }
    QDBusObjectPath GetUser(uint uid) {
        askedUid = uid;
        return QDBusObjectPath(kUserPath);
    }

public:
    // Stays at the last uid asked and is not cleared between cases.
    std::atomic<quint32> askedUid{0};
};

class ActiveConsoleTest : public ::testing::Test {
protected:
    // Runs once for the suite; if no dbus-daemon starts, it returns early with ready_ false and
    // every test skips in SetUp.
    static void SetUpTestSuite() {
        varnel::testing::EnsureCoreApplication("platform_active_console_tests");

        bus_ = new varnel::testing::PrivateBus;
        if (!bus_->isRunning())
            return;
        const QByteArray address = bus_->address().toUtf8();
        // The monitor's own entry point asks the system bus: point it at this one.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);

        // The fakes live on their own thread, so their slots and property reads are served by its
        // event loop while the main thread waits in a blocking call.
        serviceThread_ = new QThread;
        serviceThread_->start();
        // Registered before the objects are exported, so QtDBus can marshal the Display property.
        qDBusRegisterMetaType<DisplaySession>();
        manager_ = new FakeManager;
        session_ = new FakeSession;
        user_ = new FakeUser;
        manager_->moveToThread(serviceThread_);
        session_->moveToThread(serviceThread_);
        user_->moveToThread(serviceThread_);
        // A separately named connection gives the fake service its own unique name on the bus,
        // apart from the connections of the code under test.
        QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(address),
                                                                QStringLiteral("fake-logind"));
        service.registerObject(QStringLiteral("/org/freedesktop/login1"), manager_,
                               QDBusConnection::ExportAllSlots);
        service.registerObject(kSessionPath, session_, QDBusConnection::ExportAllProperties);
        service.registerObject(kUserPath, user_, QDBusConnection::ExportAllProperties);
        // True only once the well-known logind name is owned; SetUp skips every test otherwise.
        ready_ = service.registerService(QStringLiteral("org.freedesktop.login1"));
    }

    // Disconnects first so no more calls are dispatched, and stops the thread before deleting the
    // objects that live on it.
    static void TearDownTestSuite() {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
        if (serviceThread_) {
            serviceThread_->quit();
            serviceThread_->wait();
        }
        delete manager_;
        delete session_;
        delete user_;
        delete serviceThread_;
        delete bus_;
    }

    // Each test starts with a session for the PID, a display for the user and an active session.
    void SetUp() override {
        if (!ready_)
            GTEST_SKIP() << "dbus-daemon is not available here";
        manager_->hasSession = true;
        session_->isActive = true;
        user_->hasDisplay = true;
    }

    static inline varnel::testing::PrivateBus* bus_ = nullptr;
    static inline QThread* serviceThread_ = nullptr;
    static inline FakeManager* manager_ = nullptr;
    static inline FakeSession* session_ = nullptr;
    static inline FakeUser* user_ = nullptr;
    static inline bool ready_ = false;
};

// A program started from the desktop runs in its login session; one that the
// desktop starts as a user service (autostart on systemd desktops) runs in none
// and is judged by its user's graphical session.
TEST_F(ActiveConsoleTest, FollowsTheActivePropertyOfTheSessionThatHoldsTheCaller) {
    struct Case {
        const char* title;
        bool inSession;
        bool userHasDisplay;
        bool active;
        bool expected;
    };
    // A row with inSession false makes GetSessionByPID fail, so the display is looked up: "user
    // service, graphical session in the background" gives NoSessionForPID, then GetUser(euid),
    // then Display ("31", kSessionPath), then Active false, so false. With neither a session nor a
    // display, the result is true.
    const Case cases[] = {
        {"own session active", true, true, true, true},
        {"own session in the background", true, true, false, false},
        {"user service, graphical session active", false, true, true, true},
        {"user service, graphical session in the background", false, true, false, false},
        {"no session at all", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        manager_->hasSession = c.inSession;
        user_->hasDisplay = c.userHasDisplay;
        session_->isActive = c.active;
        EXPECT_EQ(IsOnActiveConsole(), c.expected);
        EXPECT_EQ(manager_->askedPid.load(), static_cast<quint32>(::getpid()));
        // The uid is checked only on rows where the caller has no session of its own, the rows
        // that look up the user.
        if (!c.inSession) {
            EXPECT_EQ(manager_->askedUid.load(), static_cast<quint32>(::geteuid()));
        }
    }
}

TEST_F(ActiveConsoleTest, PassesWithoutLogindOrWithoutABus) {
    QDBusConnection plain = QDBusConnection::connectToBus(
        QString::fromUtf8(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")), QStringLiteral("plain"));
    // With Active false, a true result can only come from the missing logind, not from the fake
    // session.
    session_->isActive = false;
    // A bus on which nobody owns the logind name.
    QDBusConnection fake = QDBusConnection(QStringLiteral("fake-logind"));
    ASSERT_TRUE(fake.unregisterService(QStringLiteral("org.freedesktop.login1")));
    EXPECT_TRUE(IsSessionActive(plain, static_cast<quint32>(::getpid()),
                                static_cast<quint32>(::geteuid())));
    // Restores the name so the tests after this one still find the fake logind.
    ASSERT_TRUE(fake.registerService(QStringLiteral("org.freedesktop.login1")));

    // No socket exists at this path, so the connection never opens; IsSessionActive then still
    // reports true for any PID and uid.
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/varnel-bus"), QStringLiteral("none"));
    EXPECT_FALSE(none.isConnected());
    EXPECT_TRUE(IsSessionActive(none, 1, 0));
}

}  // namespace

#include "ActiveConsoleTest.moc"
