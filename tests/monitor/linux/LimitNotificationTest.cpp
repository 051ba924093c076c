// The usage limit's warnings reach a notification server: a stand-in for the
// desktop's notification service on a private dbus-daemon, answering the
// calls of the Desktop Notifications interface as a real server does.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <memory>

#include "common/ConnectionLog.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/core/UsageLimitWatch.h"
#include "monitor/linux/FreedesktopNotifier.h"
#include "tests/monitor/NotificationServer.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestApplication.h"

using namespace varnel;
using varnel::testing::NotificationServer;
using varnel::testing::PrivateBus;
using varnel::testing::TempFolder;

namespace {

// Runs a private dbus-daemon with two named connections. "server" hosts the NotificationServer
// object under its service name, and "client" carries the FreedesktopNotifier. Each test gets a
// fresh log path and settings file in its own TempFolder.
class PrivateSessionBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        varnel::testing::EnsureCoreApplication("monitor_limit_notification_tests");
    }

    void SetUp() override {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon could not be started";
        const QString& address = bus.address();
        serverBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("server")));
        clientBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("client")));
        ASSERT_TRUE(serverBus->isConnected() && clientBus->isConnected());
        ASSERT_TRUE(serverBus->registerVirtualObject(NotificationServer::kPath, &server));
        ASSERT_TRUE(serverBus->registerService(NotificationServer::kService));

        logPath = folder.file("tester.vrd");
        settings =
            std::make_unique<MonitorSettings>(QString::fromStdString(folder.file("Varnel.conf")));
        // The notifier is built on the client connection, so its calls reach the server only
        // through the private daemon.
        notifier = std::make_unique<FreedesktopNotifier>(*clientBus);
    }

    void TearDown() override {
        // The notifier is dropped before the connection it was built on. Both connections are
        // disconnected by name only after the fixture's copies of them are gone.
        notifier.reset();
        clientBus.reset();
        serverBus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    }

    // The notifications are not waited for; a call behind them on the same
    // connection is answered only after the server has taken them.
    void flush() {
        const QDBusMessage call = QDBusMessage::createMethodCall(
            NotificationServer::kService, NotificationServer::kPath, NotificationServer::kService,
            QStringLiteral("GetServerInformation"));
        QDBusPendingCallWatcher watcher(clientBus->asyncCall(call));
        const QDeadlineTimer deadline(30'000);
        // WaitForMoreEvents sleeps until the reply arrives on this thread, so the loop does not
        // spin. The 30 s deadline turns a lost reply into a failure instead of a hang.
        while (!watcher.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ASSERT_TRUE(watcher.isFinished());
        ASSERT_FALSE(watcher.isError()) << watcher.error().message().toStdString();
    }

    // Each call builds a new watch from the same settings file and log. Replacing the previous
    // watch therefore acts as a monitor restart.
    std::unique_ptr<UsageLimitWatch> start() {
        auto watch = std::make_unique<UsageLimitWatch>(*settings, *notifier, logPath);
        watch->setDecimalSeparator(".");
        watch->load();
        return watch;
    }

    QStringList summaries() const {
        QStringList list;
        for (const NotificationServer::Notice& notice : server.notices)
            list << notice.summary;
        return list;
    }

    TempFolder folder;
    PrivateBus bus;
    NotificationServer server;
    std::unique_ptr<QDBusConnection> serverBus;
    std::unique_ptr<QDBusConnection> clientBus;
    std::string logPath;
    std::unique_ptr<MonitorSettings> settings;
    std::unique_ptr<FreedesktopNotifier> notifier;
};

// The duration is fixed at 60 000, and only the start and the two byte counts vary between tests.
ConnectionRecord Connection(DateTime start, std::uint32_t received, std::uint32_t sent) {
    ConnectionRecord record;
    record.StartTime = start;
    record.Duration = 60'000;
    record.BytesReceived = received;
    record.BytesSent = sent;
    return record;
}

// The environment fails the test if AppendConnectionRecord shows any message.
TEST_F(PrivateSessionBus, EightyAndHundredPercentAreShownOncePerMonth) {
    // 1000 bytes a month from the 1st; the log holds 500 of March already.
    const AppendEnvironment environment{[] { return true; }, [] { return 0.0; },
                                        [](const std::string& text) { FAIL() << text; }};
    ASSERT_EQ(AppendConnectionRecord(Connection(EncodeDate(2026, 3, 2), 400, 100), logPath,
                                     "tester", environment),
              AppendResult::Written);
    ASSERT_TRUE(settings->writeUsageLimit({1000, false, 0, 1, Calendar::Gregorian}));

    const DateTime march10 = EncodeDate(2026, 3, 10);
    // The log already holds 400 + 100 = 500 bytes. Each tick adds the live counts: 500 + 50 + 50 =
    // 600 (60 %), 500 + 300 = 800 (80 %, the first notice), 500 + 350 = 850 (85 %, no second 80 %
    // notice).
    auto watch = start();
    ConnectionRecord live = Connection(march10 + 0.4, 0, 0);
    const auto tick = [&](std::uint32_t received, std::uint32_t sent) {
        live.BytesReceived = received;
        live.BytesSent = sent;
        watch->update(march10 + 0.5, &live);
    };
    tick(50, 50);    // 60 %
    tick(200, 100);  // 80 %
    tick(250, 100);  // 85 %
    flush();
    EXPECT_EQ(summaries(), QStringList{QStringLiteral("80% of the usage limit used")});

    // A restart within the month remembers what was shown.
    watch = start();
    // After the restart, 850 again gives no repeat. 500 + 500 = 1000 reaches 100 % and sends the
    // second notice, and 1400 adds none. The body reports the 1000 bytes from the moment of
    // crossing.
    tick(250, 100);
    tick(400, 100);  // 100 %
    tick(800, 100);  // 140 %
    flush();
    EXPECT_EQ(summaries(), (QStringList{QStringLiteral("80% of the usage limit used"),
                                        QStringLiteral("Usage limit reached")}));
    EXPECT_EQ(server.notices.back().body, QStringLiteral("This month: 1000B of 1000B (100%)."));
    for (const NotificationServer::Notice& notice : server.notices) {
        EXPECT_EQ(notice.appName, QStringLiteral("Varnel"));
        EXPECT_EQ(notice.replacesId, 0U);
        EXPECT_EQ(notice.expireTimeout, -1);
    }

    // April starts afresh: the connection of March is March's, a new one of
    // 900 bytes warns at 80 % again.
    watch = start();
    // The first update carries March's record into April and adds nothing. The new record of 800 +
    // 100 = 900 bytes is 90 % of April's limit, which crosses 80 % and makes the third notice.
    watch->update(EncodeDate(2026, 4, 1) + 0.1, &live);
    live = Connection(EncodeDate(2026, 4, 1) + 0.2, 800, 100);
    watch->update(EncodeDate(2026, 4, 1) + 0.3, &live);
    flush();
    EXPECT_EQ(summaries().size(), 3);
    EXPECT_EQ(summaries().back(), QStringLiteral("80% of the usage limit used"));
}

TEST_F(PrivateSessionBus, NoLimitNoNotification) {
    auto watch = start();
    // 4 000 000 000 fits in the uint32 field and is far past any limit. With no limit stored, it
    // must still raise nothing.
    const ConnectionRecord live = Connection(EncodeDate(2026, 3, 10), 4'000'000'000, 1);
    watch->update(EncodeDate(2026, 3, 10) + 0.5, &live);
    // A limit cleared by the user stops the warnings as well.
    ASSERT_TRUE(watch->setLimit({1000, false, 0, 1, Calendar::Gregorian}));
    // Setting a limit and then clearing it with an empty value must leave no limit behind. Neither
    // the next update nor a restarted watch may notify.
    ASSERT_TRUE(watch->setLimit({}));
    watch->update(EncodeDate(2026, 3, 10) + 0.5, &live);
    watch = start();
    watch->update(EncodeDate(2026, 3, 10) + 0.5, &live);
    flush();
    EXPECT_TRUE(server.notices.empty());
}

}  // namespace
