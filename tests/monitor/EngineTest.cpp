// The monitor's engine on its own, on a QCoreApplication as a monitor without
// a display runs it: the simulated service's file, an ini settings file, a
// log in a temporary folder.
#include "monitor/core/MonitorEngine.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/ConnectionLog.h"
#include "common/Periods.h"
#include "monitor/core/SimulatedRemoteAccessService.h"
#include "monitor/core/UsageLimitWatch.h"
#include "platform/SystemError.h"
#include "tests/support/RecordingLauncher.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestApplication.h"

using namespace varnel;
namespace fs = std::filesystem;

namespace {

// What the system says of a path that goes on through a file, in its own words.
#ifdef _WIN32
constexpr int kThroughAFile = 3;  // ERROR_PATH_NOT_FOUND
#else
// The POSIX error for a path whose parent is a regular file; the Windows branch uses the
// path-not-found code.
constexpr int kThroughAFile = ENOTDIR;
#endif

// Builds engines over a simulated service that reads the file at simulation, a recording launcher
// and a log in a fresh temporary folder, and collects what they emit.
class Engine : public ::testing::Test {
protected:
    // One core application serves the whole suite, since the engine's timer and signals need one.
    static void SetUpTestSuite() { varnel::testing::EnsureCoreApplication("monitor_core_tests"); }

    // An engine whose settings live at `settingsPath`, its log in the folder.
    std::unique_ptr<MonitorEngine> make(const fs::path& settingsPath) {
        // The engine gets raw pointers to the settings and the service, so the fixture holds both
        // and they outlive it.
        settings = std::make_unique<MonitorSettings>(QString::fromStdString(settingsPath.string()));
        service = std::make_unique<SimulatedRemoteAccessService>(simulation.string());
        MonitorServices services;
        services.remoteAccess = service.get();
        services.launcher = &launcher;
        services.settings = settings.get();
        services.paths = {"tester", logPath.string()};
        services.programFolder = "/opt/varnel";
        // The engine reads the time through this lambda, so a test moves time by assigning to
        // clock.
        services.now = [this] { return clock; };
        auto engine = std::make_unique<MonitorEngine>(std::move(services));
        // Emitted failures, startup errors and icon indexes are gathered into the fixture's lists
        // for the tests to compare.
        QObject::connect(engine.get(), &MonitorEngine::appendFailed,
                         [this](const QString& text) { failures << text; });
        QObject::connect(engine.get(), &MonitorEngine::startupError,
                         [this](const QString& text) { startupErrors << text; });
        QObject::connect(engine.get(), &MonitorEngine::iconIndexChanged,
                         [this](int index) { icons.push_back(index); });
        return engine;
    }
    // Writes one connection section; 700 sent plus 9,000 received gives the 9,700 bytes the limit
    // test counts.
    void dial(const char* name) {
        varnel::testing::WriteFileBytes(simulation, std::string("[connection]\nname = ") + name +
                                                        "\nsent = 700\nreceived = 9000\n");
    }
    // An empty file lists no connection, which the engine takes as a hang-up.
    void hangUp() { varnel::testing::WriteFileBytes(simulation, ""); }
    std::vector<std::string> loggedNames() const {
        std::vector<std::string> names;
        LogReader reader;
        // The log does not exist before the first record is written, and then the list stays
        // empty.
        if (!reader.open(logPath.string()))
            return names;
        ConnectionRecord record;
        while (reader.next(record))
            names.emplace_back(record.ConnectionName.text());
        return names;
    }

    // A fixed start time; the billing-month test sets it at each step and puts it back afterwards.
    DateTime clock = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
    varnel::testing::TempFolder temp;
    fs::path simulation = temp.path() / "dial.txt";
    fs::path logPath = temp.path() / "tester.vrd";
    varnel::testing::RecordingLauncher launcher;
    std::unique_ptr<MonitorSettings> settings;
    std::unique_ptr<SimulatedRemoteAccessService> service;
    QStringList failures;
    QStringList startupErrors;
    std::vector<int> icons;
};

// The auto-update choice is a setting the engine reads, not a window's check
// mark: a silent update check at each connection only while it is on.
TEST_F(Engine, LogsEachConnectionOnceAndStartsTheUpdaterAsTheSettingSays) {
    // Runs once with auto-update off and once with it on, each round with its own settings file,
    // an empty log, no launches and no icons.
    for (const char* stored : {"0", "1"}) {
        SCOPED_TRACE(stored);
        const fs::path ini = temp.path() / (std::string("Varnel-") + stored + ".conf");
        varnel::testing::WriteFileBytes(ini, std::string("[General]\nautoupdate=") + stored + "\n");
        fs::remove(logPath);
        launcher.starts.clear();
        icons.clear();

        const auto engine = make(ini);
        engine->start();
        EXPECT_EQ(engine->autoUpdate(), stored[0] == '1');
        dial("Headless ISP");
        // Two ticks while the connection is up, then one after the hang-up: the record is written
        // once, at the hang-up.
        engine->tick();
        engine->tick();
        hangUp();
        engine->tick();

        EXPECT_EQ(loggedNames(), std::vector<std::string>{"Headless ISP"});
        // An icon index comes at every tick: 1 while connected, 0 after.
        EXPECT_EQ(icons, (std::vector<int>{1, 1, 0}));
        // The silent updater is started from the program folder only when the setting read at
        // start is 1.
        const std::vector<varnel::testing::RecordingLauncher::Start> silent{
            {"/opt/varnel", "Updater", {"silent"}}};
        EXPECT_EQ(launcher.starts, stored[0] == '1'
                                       ? silent
                                       : std::vector<varnel::testing::RecordingLauncher::Start>{});
        EXPECT_TRUE(failures.isEmpty());
        EXPECT_TRUE(startupErrors.isEmpty());
    }
}

// The timer is named Timer1 and stays idle until start(), then ticks every 5,000 ms;
// kShownTickInterval brings it to 1,000 ms.
TEST_F(Engine, Timer1TicksEveryFiveSecondsUntilAWindowShows) {
    const auto engine = make(temp.path() / "Varnel.conf");
    QTimer* timer = engine->timer();
    EXPECT_EQ(timer->objectName(), QStringLiteral("Timer1"));
    EXPECT_FALSE(timer->isActive());
    engine->start();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);
    engine->setTickInterval(kShownTickInterval);
    EXPECT_EQ(timer->interval(), 1000);
}

// Messages are emitted for whoever shows them (a window, or the standard
// error without one); the engine never waits for a reader.
TEST_F(Engine, UnstorableSettingsAndUnwritableLogAreReportedAndTheEngineGoesOn) {
    // A regular file used as a folder makes both the settings path and the log path fail with
    // kThroughAFile.
    const fs::path blocker = temp.path() / "not-a-folder";
    varnel::testing::WriteFileBytes(blocker, "x");
    logPath = blocker / "tester.vrd";
    const auto blocked = make(blocker / "Varnel.conf");
    blocked->start();
    // Storing the auto-update setting at start fails, so the engine reports it and keeps the value
    // on.
    EXPECT_EQ(startupErrors, QStringList{QStringLiteral("Failed to set data for 'autoupdate'")});
    EXPECT_TRUE(blocked->autoUpdate());

    dial("Unlogged ISP");
    blocked->tick();
    hangUp();
    blocked->tick();
    // The failure text is the message, then the log path and the system's own text for
    // kThroughAFile.
    EXPECT_EQ(failures,
              QStringList{QStringLiteral("The program could not write to file!\n") +
                          QString::fromStdString(logPath.string()) + QStringLiteral(": ") +
                          QString::fromStdString(SystemErrorText(kThroughAFile))});
    // After the failed write the connection is dropped from the tracker, and the next dial is
    // tracked anew.
    EXPECT_FALSE(blocked->tracker().IsConnected);
    dial("Next ISP");
    blocked->tick();
    EXPECT_TRUE(blocked->tracker().IsConnected);
}

// Without a window nor a notifier, the limit's warning still comes out, for
// main() to put on the standard error.
TEST_F(Engine, ALimitWarningWithoutANotifierIsEmitted) {
    const fs::path ini = temp.path() / "Varnel.conf";
    // A 5,000-byte limit with no window and no notifier, so the notice signal is the only way out.
    varnel::testing::WriteFileBytes(ini, "[General]\nautoupdate=0\nlimitbytes=5000\n");
    const auto engine = make(ini);
    QStringList titles;
    QObject::connect(engine.get(), &MonitorEngine::notice,
                     [&titles](const QString& title, const QString&) { titles << title; });
    engine->start();
    dial("Metered ISP");  // 9,700 bytes against 5,000
    engine->tick();
    // 9,700 bytes at the first tick is already past the limit, so the only notice is the limit
    // reached.
    EXPECT_EQ(titles, QStringList{QStringLiteral("Usage limit reached")});
}

// A 5.2 GB connection under a 5 GB limit, as a simulated service reports the
// kernel's 64-bit counters: the warnings come while it is up, and its records
// add up to exactly what it carried.
TEST_F(Engine, AConnectionPastFourGibibytesWarnsAndIsLoggedExactly) {
    const fs::path ini = temp.path() / "Varnel.conf";
    varnel::testing::WriteFileBytes(ini, "[General]\nautoupdate=0\nlimitbytes=5000000000\n");
    const auto engine = make(ini);
    QStringList notices;
    QObject::connect(engine.get(), &MonitorEngine::notice,
                     [&](const QString& title, const QString&) { notices << title; });
    engine->start();
    // Thirteen steps of 400 MB reach 5.2 GB. At the tenth step, 4 GB is 80 % of the limit and
    // brings the first notice; the thirteenth passes 5 GB and brings the second.
    constexpr std::uint64_t kStep = 400'000'000;
    std::uint64_t received = 0;
    for (int i = 0; i < 13; ++i) {
        received += kStep;
        varnel::testing::WriteFileBytes(simulation,
                                        "[connection]\nname = Big\nsent = 1000\n"
                                        "duration = 1000\nreceived = " +
                                            std::to_string(received) + "\n");
        engine->tick();
        if (received == 4'000'000'000u) {
            EXPECT_EQ(notices.size(), 1) << "80 % of the limit is used";
        }
    }
    EXPECT_EQ(notices.size(), 2);
    hangUp();
    engine->tick();

    std::uint64_t loggedReceived = 0;
    std::uint64_t loggedSent = 0;
    LogReader reader;
    ASSERT_TRUE(reader.open(logPath.string()));
    ConnectionRecord record;
    int records = 0;
    while (reader.next(record)) {
        ++records;
        loggedReceived += record.BytesReceived;
        loggedSent += record.BytesSent;
    }
    // 5.2 GB exceeds the 4,294,967,295 a 32-bit received count holds, so the connection takes two
    // records whose sum is exact, with the 1,000 sent counted once.
    EXPECT_EQ(records, 2);
    EXPECT_EQ(loggedReceived, 5'200'000'000u);
    EXPECT_EQ(loggedSent, 1000u);
    // The month's use holds the whole 5.2 GB.
    EXPECT_EQ(engine->usageLimit()->monthUse().receivedBytes, 5'200'000'000u);
}

// A run ended from outside (a kill, a logout) leaves its connection in the
// checkpoint; the next run goes on with it while it is up, or logs it as the
// checkpoint kept it: one record each time, the whole connection in it.
TEST_F(Engine, TheNextRunGoesOnWithTheCheckpointedConnectionOrLogsIt) {
    struct Case {
        const char* title;
        bool killed;       // -9: only what the checkpoint had at the last write
        bool userClose;    // the tray's Close: the connection is not logged at all
        const char* next;  // what is up at the next start
        std::vector<std::uint32_t> received;  // the records' received counts
        std::vector<std::uint32_t> durations;
    };
    const std::string carried = "[connection]\nname = Long\nsent = 10\n";
    // The first run sees 1,000 bytes in 30 s, then 5,000 in 60 s. Killed, the checkpoint still
    // holds the first sample, so only 1,000 is logged; saved at the end, it holds 5,000. A link
    // still up is logged once by the second run with its newer 9,000, and a same-named connection
    // with other counts gets its own record after the checkpointed one.
    const Case cases[] = {
        {"ended, link still up",
         false,
         false,
         "received = 9000\nduration = 90000\n",
         {9000},
         {90000}},
        {"killed, link still up",
         true,
         false,
         "received = 9000\nduration = 90000\n",
         {9000},
         {90000}},
        {"ended, link gone meanwhile", false, false, nullptr, {5000}, {60000}},
        {"killed, link gone meanwhile", true, false, nullptr, {1000}, {30000}},
        {"ended, another connection up by the same name",
         false,
         false,
         "received = 700\nduration = 2000\nsent = 1\n",
         {5000, 700},
         {60000, 2000}},
        {"the user's Close, link gone", false, true, nullptr, {}, {}},
        {"the user's Close, link still up",
         false,
         true,
         "received = 9000\nduration = 90000\n",
         {9000},
         {90000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove(logPath);
        fs::remove(ConnectionCheckpoint::PathFor(logPath.string()));
        const fs::path ini = temp.path() / "Varnel.conf";
        varnel::testing::WriteFileBytes(ini, "[General]\nautoupdate=0\n");
        {
            const auto first = make(ini);
            first->start();
            varnel::testing::WriteFileBytes(simulation,
                                            carried + "received = 1000\nduration = 30000\n");
            first->tick();
            varnel::testing::WriteFileBytes(simulation,
                                            carried + "received = 5000\nduration = 60000\n");
            first->tick();
            // discardCheckpoint drops the connection: with the link gone nothing is logged, and a
            // link still up is logged by the second run as it then stands.
            if (c.userClose)
                first->discardCheckpoint();
            else if (!c.killed)
                first->saveCheckpoint();
        }
        // Whatever the ending, the first run writes nothing to the log.
        EXPECT_EQ(loggedNames(), std::vector<std::string>{}) << "nothing logged at the end";

        if (c.next)
            varnel::testing::WriteFileBytes(simulation, carried + c.next);
        else
            hangUp();
        const auto second = make(ini);
        second->start();
        // Two ticks while up, then a hang-up, so the second run writes at its last tick.
        second->tick();
        second->tick();
        hangUp();
        second->tick();

        std::vector<std::uint32_t> received;
        std::vector<std::uint32_t> durations;
        LogReader reader;
        ConnectionRecord record;
        if (reader.open(logPath.string())) {
            while (reader.next(record)) {
                received.push_back(record.BytesReceived);
                durations.push_back(record.Duration);
                // Only the second record, the other connection's, has sent 1; every other record
                // carries the 10 of the carried text.
                EXPECT_EQ(record.BytesSent, received.size() == 2 ? 1u : 10u);
            }
        }
        EXPECT_EQ(received, c.received);
        EXPECT_EQ(durations, c.durations);
        // In every case the checkpoint file is gone once nothing is up.
        EXPECT_FALSE(fs::exists(ConnectionCheckpoint::PathFor(logPath.string())));
    }
}

// Two connections at once, as a VPN over a dial-up link: the VPN carries
// traffic from its first sample on, goes down first, and the monitor may be
// ended between. Each is logged once, with its own counters only.
TEST_F(Engine, ConnectionsUpAtOnceAreEachLoggedOnceWithTheirOwnBytes) {
    struct Sample {
        std::uint64_t sent, received, durationMs;
    };
    // Writes a section for each link given; nullopt leaves that link out, which reads as it having
    // gone down.
    const auto links = [this](std::optional<Sample> ppp, std::optional<Sample> vpn) {
        std::string text;
        const auto add = [&text](const char* name, const char* type, const Sample& s) {
            text += std::string("[connection]\nname = ") + name + "\ndevice-type = " + type +
                    "\nsent = " + std::to_string(s.sent) +
                    "\nreceived = " + std::to_string(s.received) +
                    "\nduration = " + std::to_string(s.durationMs) + "\n";
        };
        if (ppp)
            add("Dial-up", "modem", *ppp);
        if (vpn)
            add("Office VPN", "vpn", *vpn);
        varnel::testing::WriteFileBytes(simulation, text);
    };
    // None keeps one engine, Killed drops it without saving, and Terminated saves the checkpoint
    // first; in each case the next engine must go on with both connections.
    enum class Ending { None, Killed, Terminated };
    for (const Ending ending : {Ending::None, Ending::Killed, Ending::Terminated}) {
        SCOPED_TRACE(static_cast<int>(ending));
        fs::remove(logPath);
        fs::remove(ConnectionCheckpoint::PathFor(logPath.string()));
        const fs::path ini = temp.path() / "Varnel.conf";
        varnel::testing::WriteFileBytes(ini, "[General]\nautoupdate=0\n");

        auto engine = make(ini);
        engine->start();
        links(Sample{100, 1000, 10000}, std::nullopt);
        engine->tick();
        links(Sample{300, 5000, 20000}, Sample{50, 2000, 1000});
        engine->tick();
        EXPECT_EQ(engine->connections().size(), 2u);
        // Of the two connections up, the tracker shows the VPN, which came up last, with its own
        // 2,000 bytes.
        EXPECT_EQ(engine->tracker().CurrentRecord.ConnectionName.text(), "Office VPN")
            << "the window shows the one that came up last";
        EXPECT_EQ(engine->tracker().CurrentRecord.BytesReceived, 2000u);
        if (ending != Ending::None) {
            if (ending == Ending::Terminated)
                engine->saveCheckpoint();
            engine.reset();
            EXPECT_EQ(loggedNames(), std::vector<std::string>{});
            engine = make(ini);
            engine->start();
        }
        links(Sample{400, 6000, 30000}, Sample{80, 3000, 11000});
        engine->tick();
        EXPECT_EQ(engine->tracker().CurrentRecord.ConnectionName.text(), "Office VPN");
        // The VPN goes down first and is logged with its last sample of 80, 3,000 and 11,000, with
        // none of the dial-up's bytes.
        links(Sample{500, 7000, 40000}, std::nullopt);
        engine->tick();
        EXPECT_EQ(engine->tracker().CurrentRecord.ConnectionName.text(), "Dial-up");
        // The icon stays at 1 while either link is up and drops to 0 only when both are gone.
        EXPECT_EQ(icons.back(), 1);
        links(std::nullopt, std::nullopt);
        engine->tick();
        EXPECT_EQ(icons.back(), 0);
        EXPECT_FALSE(engine->tracker().IsConnected);

        std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t, std::uint32_t>> logged;
        LogReader reader;
        ConnectionRecord record;
        ASSERT_TRUE(reader.open(logPath.string()));
        while (reader.next(record))
            logged.emplace_back(record.ConnectionName.text(), record.BytesSent,
                                record.BytesReceived, record.Duration);
        // The records come in the order the links went down.
        const decltype(logged) expected{{"Office VPN", 80, 3000, 11000},
                                        {"Dial-up", 500, 7000, 40000}};
        EXPECT_EQ(logged, expected);
        EXPECT_FALSE(fs::exists(ConnectionCheckpoint::PathFor(logPath.string())));
    }
}

// A user updates with a connection up: the checkpoint the one-connection
// monitor wrote is read, and its connection goes on under its names even when
// another connection is now listed ahead of it.
TEST_F(Engine, TheOneConnectionCheckpointOfTheEarlierMonitorGoesOn) {
    // Builds a checkpoint in the one-connection format: the magic VRNLLIV1, an encoded record,
    // then six 64-bit values, here 300, 5,000 and 20,000 followed by three zeros.
    ConnectionRecord kept;
    kept.StartTime = EncodeDate(2024, 3, 5) + EncodeTime(13, 0, 0, 0);
    kept.ConnectionName.set("Dial-up");
    kept.DeviceType.set("modem");
    kept.BytesReceived = 5000;
    kept.BytesSent = 300;
    kept.Duration = 20000;
    std::string bytes = "VRNLLIV1";
    bytes.resize(8 + kConnectionRecordSize);
    EncodeRecord(kept, reinterpret_cast<std::uint8_t*>(bytes.data()) + 8);
    // Each value is written as eight bytes, least significant first.
    for (const std::uint64_t value : {300, 5000, 20000, 0, 0, 0})
        for (int i = 0; i < 8; ++i)
            bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    varnel::testing::WriteFileBytes(ConnectionCheckpoint::PathFor(logPath.string()), bytes);
    // The VPN is listed ahead of the Dial-up entry, whose name and device type match the
    // checkpoint.
    varnel::testing::WriteFileBytes(simulation,
                                    "[connection]\nname = Office VPN\nreceived = 10\n"
                                    "[connection]\nname = Dial-up\ndevice-type = modem\n"
                                    "sent = 400\nreceived = 6000\nduration = 30000\n");
    const auto engine = make(temp.path() / "Varnel.conf");
    engine->start();
    engine->tick();
    EXPECT_EQ(loggedNames(), std::vector<std::string>{}) << "still up: not logged yet";
    hangUp();
    engine->tick();

    LogReader reader;
    ConnectionRecord record;
    ASSERT_TRUE(reader.open(logPath.string()));
    ASSERT_TRUE(reader.next(record));
    EXPECT_EQ(record.ConnectionName.text(), "Dial-up");
    // Dial-up keeps its checkpointed start and takes the service's latest counts, 6,000 bytes in
    // 30 s.
    EXPECT_EQ(record.StartTime, kept.StartTime) << "the same connection, from its start";
    EXPECT_EQ(record.BytesReceived, 6000u);
    EXPECT_EQ(record.Duration, 30000u);
    ASSERT_TRUE(reader.next(record));
    // The VPN, new in this run, is logged after it.
    EXPECT_EQ(record.ConnectionName.text(), "Office VPN");
    EXPECT_FALSE(reader.next(record));
}

// Up at 23:59:45 on the last day of the month under a 1 MB limit, then 6 MB
// in the new month: the warning comes in the new month, an always-on link
// warns again in the next, the month's figure never drops at hang-up, and a
// restart anywhere between changes none of it.
TEST_F(Engine, BytesCountInTheBillingMonthTheyFlowedIn) {
    struct Step {
        DateTime at;
        std::uint64_t received;  // the connection's whole count; 0: hung up
        std::uint64_t durationMs;
    };
    const DateTime december31 = EncodeDate(2024, 12, 31);
    const DateTime january1 = EncodeDate(2025, 1, 1);
    const DateTime february1 = EncodeDate(2025, 2, 1);
    // By 23:59:50 on December 31, 200,000 bytes have flowed; at 00:10 on January 1 the count is
    // 6,200,000, so January has 6,000,000 and warns then. February reaches 8,000,000, so it has
    // 1,800,000 and warns again at 01:00, with the bytes between the last January sample and the
    // first February one counted in February.
    const Step steps[] = {
        {december31 + EncodeTime(23, 59, 45, 0), 100, 0},
        {december31 + EncodeTime(23, 59, 50, 0), 200'000, 5'000},
        {january1 + EncodeTime(0, 0, 5, 0), 400'000, 20'000},
        {january1 + EncodeTime(0, 10, 0, 0), 6'200'000, 615'000},
        {february1 + EncodeTime(0, 0, 3, 0), 6'300'000, 2'678'418'000},
        {february1 + EncodeTime(1, 0, 0, 0), 8'000'000, 2'682'015'000},
        {february1 + EncodeTime(1, 0, 5, 0), 0, 0},
    };
    // -1 runs without a restart; any other value saves the checkpoint and restarts the engine
    // after that step's tick.
    for (int restartAfter : {-1, 0, 2, 4, 6}) {
        SCOPED_TRACE(restartAfter);
        fs::remove(logPath);
        fs::remove(ConnectionCheckpoint::PathFor(logPath.string()));
        const fs::path ini = temp.path() / "Varnel.conf";
        varnel::testing::WriteFileBytes(ini, "[General]\nautoupdate=0\nlimitbytes=1000000\n");
        std::vector<std::pair<DateTime, QString>> notices;
        std::unique_ptr<MonitorEngine> engine;
        const auto begin = [&] {
            engine = make(ini);
            QObject::connect(
                engine.get(), &MonitorEngine::notice,
                [&](const QString& title, const QString&) { notices.emplace_back(clock, title); });
            engine->start();
        };
        begin();
        int index = 0;
        for (const Step& step : steps) {
            clock = step.at;
            if (step.received == 0)
                hangUp();
            else
                varnel::testing::WriteFileBytes(
                    simulation,
                    "[connection]\nname = Always on\nreceived = " + std::to_string(step.received) +
                        "\nduration = " + std::to_string(step.durationMs) + "\n");
            engine->tick();
            // At index 3, 00:10 on January 1, the month holds 6,000,000: December's 200,000 are
            // not in it.
            if (index == 3) {
                EXPECT_EQ(engine->usageLimit()->monthUse().receivedBytes, 6'000'000u);
            }
            if (index++ == restartAfter) {
                engine->saveCheckpoint();
                engine.reset();
                begin();
            }
        }
        const std::vector<std::pair<DateTime, QString>> expected{
            {steps[3].at, QStringLiteral("Usage limit reached")},
            {steps[5].at, QStringLiteral("Usage limit reached")}};
        EXPECT_EQ(notices, expected);
        // The hang-up tick leaves February's 1,800,000 in place.
        EXPECT_EQ(engine->usageLimit()->monthUse().receivedBytes, 8'000'000u - 6'200'000u)
            << "February's figure stays after the hang-up";

        std::vector<std::pair<DateTime, std::uint32_t>> logged;
        std::uint64_t duration = 0;
        LogReader reader;
        ConnectionRecord record;
        ASSERT_TRUE(reader.open(logPath.string()));
        while (reader.next(record)) {
            logged.emplace_back(record.StartTime, record.BytesReceived);
            duration += record.Duration;
        }
        // One record per month: 200,000 from the December start, 6,000,000 in January and
        // 1,800,000 in February, with durations adding up to the last sample's 2,682,015,000 ms.
        ASSERT_EQ(logged.size(), 3u);
        EXPECT_EQ(logged[0], std::make_pair(steps[0].at, std::uint32_t{200'000}));
        EXPECT_EQ(logged[1].second, 6'000'000u);
        EXPECT_EQ(logged[2].second, 1'800'000u);
        // With default settings, the second record's start lies in the period containing January
        // 1, and the third's in the one containing February 1.
        EXPECT_TRUE(PeriodOf(logged[1].first, {})->contains(january1));
        EXPECT_TRUE(PeriodOf(logged[2].first, {})->contains(february1));
        EXPECT_EQ(duration, 2'682'015'000u);

        // The next start reads the months back from the log alone.
        engine.reset();
        begin();
        // The restarted engine's month use matches the figure it had before it stopped.
        EXPECT_EQ(engine->usageLimit()->monthUse().receivedBytes, 1'800'000u);
        // Puts the clock back so the next round starts at the same time as the first.
        clock = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
    }
}

}  // namespace
