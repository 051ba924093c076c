// The active-session answer the log append asks for, against a logind stand-in
// on a private D-Bus daemon that can hang like a logind that is stuck.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <mutex>
#include <vector>

#include "common/ConnectionLog.h"
#include "monitor/linux/ActiveSessionWatch.h"
#include "tests/support/LogFiles.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestApplication.h"

using namespace varnel;

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kSession = QStringLiteral("/org/freedesktop/login1/session/_32");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kUser = QStringLiteral("/org/freedesktop/login1/user/_1000");

// logind as documented for what the monitor asks: Manager.GetSessionByPID and
// the session's Active property, with PropertiesChanged when it changes.
// While hung it keeps every call unanswered.
class LogindStandIn : public QDBusVirtualObject {
public:
    std::mutex lock;
    bool hung = false;
    bool active = true;
    bool inSession = true;       // the caller's process is in a login session
    bool userHasDisplay = true;  // the user has a graphical session
    std::vector<QDBusMessage> held;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        std::lock_guard guard(lock);
        if (hung) {
            held.push_back(message);
            return true;
        }
        answer(message, connection);
        return true;
    }
    void goOn(const QDBusConnection& connection) {
        std::lock_guard guard(lock);
        hung = false;
        for (const QDBusMessage& message : held)
            answer(message, connection);
        held.clear();
    }
    std::size_t waiting() {
        std::lock_guard guard(lock);
        return held.size();
    }

private:
    void answer(const QDBusMessage& message, const QDBusConnection& connection) {
        const QList<QVariant> arguments = message.arguments();
        QDBusMessage reply;
        if (message.member() == QLatin1String("GetSessionByPID") && inSession) {
            reply = message.createReply(QVariant::fromValue(QDBusObjectPath(kSession)));
        } else if (message.member() == QLatin1String("GetSessionByPID")) {
            reply = message.createErrorReply(
                QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                QStringLiteral("PID does not belong to any known session"));
        } else if (message.member() == QLatin1String("GetUser")) {
            reply = message.createReply(QVariant::fromValue(QDBusObjectPath(kUser)));
        } else if (message.member() == QLatin1String("Get") && message.path() == kUser) {
            // Display is (so): the session's id and path, ("", "/") for none.
            QDBusArgument display;
            display.beginStructure();
            display << (userHasDisplay ? QStringLiteral("32") : QString())
                    << QDBusObjectPath(userHasDisplay ? kSession : QStringLiteral("/"));
            display.endStructure();
            reply = message.createReply(
                QVariant::fromValue(QDBusVariant(QVariant::fromValue(display))));
        } else if (message.member() == QLatin1String("Get") && message.path() == kSession &&
                   arguments.size() == 2 && arguments[1].toString() == QLatin1String("Active")) {
            reply = message.createReply(QVariant::fromValue(QDBusVariant(active)));
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, message.member());
        }
        connection.send(reply);
    }
};

class ActiveSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() { varnel::testing::EnsureCoreApplication("monitor_session"); }

    void SetUp() override {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon could not be started";
        logindBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("logind"));
        standIn.moveToThread(&thread);
        thread.start();
        bool registered = false;
        QMetaObject::invokeMethod(
            &standIn,
            [&] {
                registered = logindBus.registerVirtualObject(
                    QStringLiteral("/org/freedesktop/login1"), &standIn, QDBusConnection::SubPath);
            },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(registered);
        ASSERT_TRUE(logindBus.registerService(kLogind));
    }
    void TearDown() override {
        if (logindBus.isConnected()) {
            standIn.goOn(logindBus);
            QMetaObject::invokeMethod(
                &standIn,
                [&] {
                    logindBus.unregisterObject(QStringLiteral("/org/freedesktop/login1"),
                                               QDBusConnection::UnregisterTree);
                },
                Qt::BlockingQueuedConnection);
            QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("monitor"));
        thread.quit();
        thread.wait();
    }

    template <typename Condition>
    static bool waitFor(Condition condition) {
        QDeadlineTimer deadline(10000);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return condition();
    }

    void tellActive(bool active) {
        {
            std::lock_guard guard(standIn.lock);
            standIn.active = active;
        }
        QDBusMessage signal =
            QDBusMessage::createSignal(kSession, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("PropertiesChanged"));
        signal << kSessionInterface << QVariantMap{{QStringLiteral("Active"), active}}
               << QStringList();
        logindBus.send(signal);
    }

    QDBusConnection monitorBus() {
        return QDBusConnection::connectToBus(bus.address(), QStringLiteral("monitor"));
    }

    varnel::testing::PrivateBus bus;
    QDBusConnection logindBus{QStringLiteral("none")};
    LogindStandIn standIn;
    QThread thread;
    varnel::testing::TempFolder folder;
};

// A logind that hangs (each blocking question used to freeze every append for
// about 4 s): the append goes ahead at once with the last answer, here the
// start's "yes", while logind's answer is still outstanding.
TEST_F(ActiveSession, HungLogindNeverHoldsAnAppend) {
    {
        std::lock_guard guard(standIn.lock);
        standIn.hung = true;
    }
    ActiveSessionWatch watch(monitorBus(), static_cast<quint32>(::getpid()),
                             static_cast<quint32>(::geteuid()));
    ASSERT_TRUE(waitFor([&] { return standIn.waiting() > 0; }));

    const std::string log = folder.file("alice.vrd");
    AppendEnvironment environment{.isOnActiveConsole = [&] { return watch.active(); },
                                  .now = [] { return 46000.0; },
                                  .showMessage = {}};
    for (std::uint32_t i = 1; i <= 3; ++i) {
        const ConnectionRecord record = varnel::testing::MakeRecord(46000.0, 1000 * i, i, i);
        EXPECT_EQ(AppendConnectionRecord(record, log, "alice", environment), AppendResult::Written);
    }
    EXPECT_EQ(varnel::testing::ReadFileOctets(log).size(),
              kLogHeaderSize + 3 * kConnectionRecordSize);
    EXPECT_GT(standIn.waiting(), 0u);  // still unanswered: nothing waited for it
    EXPECT_FALSE(watch.settled());

    // Its late answers count once they come, and its changes are followed.
    {
        std::lock_guard guard(standIn.lock);
        standIn.active = false;
    }
    standIn.goOn(logindBus);
    ASSERT_TRUE(waitFor([&] { return !watch.active(); }));
    EXPECT_EQ(
        AppendConnectionRecord(varnel::testing::MakeRecord(46000.0, 5), log, "alice", environment),
        AppendResult::NotOnActiveConsole);
    tellActive(true);
    ASSERT_TRUE(waitFor([&] { return watch.active(); }));
    {
        std::lock_guard guard(standIn.lock);
        standIn.hung = true;
    }
    tellActive(false);  // a change is told, not asked for: a hung logind still tells it
    ASSERT_TRUE(waitFor([&] { return !watch.active(); }));
}

// A program started from the desktop runs in its login session; one that the
// desktop starts as a user service runs in none and is judged by its user's
// graphical session; with no session at all there is nothing to judge by.
TEST_F(ActiveSession, FollowsTheSessionThatHoldsTheCallerOrTheUsersGraphicalOne) {
    struct Case {
        const char* title;
        bool inSession;
        bool userHasDisplay;
        bool active;
        bool expected;
    };
    const Case cases[] = {
        {"own session active", true, true, true, true},
        {"own session in the background", true, true, false, false},
        {"user service, graphical session active", false, true, true, true},
        {"user service, graphical session in the background", false, true, false, false},
        {"no session at all", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        {
            std::lock_guard guard(standIn.lock);
            standIn.inSession = c.inSession;
            standIn.userHasDisplay = c.userHasDisplay;
            standIn.active = c.active;
        }
        ActiveSessionWatch watch(monitorBus(), static_cast<quint32>(::getpid()),
                                 static_cast<quint32>(::geteuid()));
        ASSERT_TRUE(waitFor([&] { return watch.settled(); }));
        EXPECT_EQ(watch.active(), c.expected);
        QDBusConnection::disconnectFromBus(QStringLiteral("monitor"));
    }
}

// Without a bus there is nobody to ask, which counts as the one desktop there is.
TEST_F(ActiveSession, WithoutABusTheAnswerIsYes) {
    ActiveSessionWatch watch(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/varnel-bus"),
                                      QStringLiteral("nowhere")),
        1, 0);
    EXPECT_TRUE(watch.active());
    EXPECT_TRUE(watch.settled());
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

}  // namespace
