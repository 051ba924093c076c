/*
 * Checks how ConnectionTracker turns samples, one per tick, into appended connection records and
 * display updates. A Harness feeds scripted samples through TrackerHooks and records each
 * callback: appended records, icon indices, field shows, label refreshes and updater starts. Its
 * clock advances one day per tick, so a record's start time names the tick that first saw the
 * connection. Other tests run the tracker on SimulatedRemoteAccessService through
 * SampleConnection, tick again from inside an append, and follow connections whose counts or
 * duration exceed what one record holds.
 */
#include "monitor/core/ConnectionTracker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/ConnectionLog.h"
#include "monitor/core/ConnectionSampler.h"
#include "monitor/core/ProgramLauncher.h"
#include "monitor/core/SimulatedRemoteAccessService.h"
#include "tests/support/RecordingLauncher.h"
#include "tests/support/TempFolder.h"

using namespace varnel;
using varnel::testing::RecordingLauncher;

namespace {

// What the remote-access service answers at one tick.
struct Sample {
    bool up = false;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    const char* name = "";
    std::uint64_t durationMs = 0;
};
// All defaults, so this sample reports no connection.
constexpr Sample kDown{};
Sample Up(std::uint64_t sent, std::uint64_t received, const char* name = "ISP",
          std::uint64_t durationMs = 0) {
    return {true, sent, received, name, durationMs};
}

const std::string kFolder = "/opt/varnel";

// Drives a tracker tick by tick from a script of samples, with a clock that
// advances one day per tick so start times tell the ticks apart.
struct Harness {
    std::vector<Sample> script;
    // Index of the next sample to hand out; each call of the sample hook consumes one.
    std::size_t next = 0;
    bool autoUpdate = true;
    // Returned by the tracker's now hook. run adds 1 before each tick, so start times are whole
    // day numbers 1, 2, 3...
    double clock = 0;
    RecordingLauncher launcher;
    std::vector<ConnectionRecord> appended;
    std::vector<int> icons;
    int fieldShows = 0;
    int labelRefreshes = 0;
    // Called after a record is stored in appended. Tests use it to append for real, or to tick
    // again from inside the append.
    std::function<void(const ConnectionRecord&)> onAppend;
    // The hooks capture this, so a Harness must stay where it was built.
    ConnectionTracker tracker{hooks()};

    TrackerHooks hooks() {
        TrackerHooks h;
        h.sample = [this](ConnectionRecord& record, ConnectionCounters& counters) {
            // at throws if the tracker samples more often than the script allows, so the test
            // fails instead of reading past the end. A down sample returns false and leaves the
            // counters and record untouched.
            const Sample s = script.at(next++);
            if (!s.up)
                return false;
            counters.bytesSent = s.sent;
            counters.bytesReceived = s.received;
            counters.durationMs = s.durationMs;
            record.ConnectionName.set(s.name);
            return true;
        };
        h.now = [this] { return clock; };
        h.isAutoUpdateChecked = [this] { return autoUpdate; };
        h.startSilentUpdater = [this] { StartSilentUpdater(launcher, kFolder); };
        h.appendRecord = [this](const ConnectionRecord& record) {
            appended.push_back(record);
            if (onAppend)
                onAppend(record);
        };
        h.showConnectionFields = [this] { ++fieldShows; };
        h.setIconIndex = [this](int index) { icons.push_back(index); };
        h.refreshLiveLabels = [this] { ++labelRefreshes; };
        return h;
    }

    // The loop ends only because each tick consumes one sample. Every tick first moves the clock,
    // so tick n sees time n.
    void run() {
        while (next < script.size()) {
            clock += 1;
            tracker.tick();
        }
    }
};

// startTime is the expected day number from the harness clock. sent and received are 32-bit, as
// the record's fields are.
struct Expected {
    double startTime;
    std::uint32_t sent;
    std::uint32_t received;
    const char* name;
};

struct TrackerCase {
    const char* title;
    std::vector<Sample> samples;
    std::vector<Expected> records;
    std::vector<int> icons;
    int fieldShows;
};

class TrackerSequences : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(TrackerSequences, WritesOneRecordPerSeenConnection) {
    const TrackerCase& c = GetParam();
    Harness h;
    h.script = c.samples;
    h.run();

    ASSERT_EQ(h.appended.size(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(h.appended[i].StartTime, c.records[i].startTime);
        EXPECT_EQ(h.appended[i].BytesSent, c.records[i].sent);
        EXPECT_EQ(h.appended[i].BytesReceived, c.records[i].received);
        EXPECT_EQ(h.appended[i].ConnectionName.text(), c.records[i].name);
    }
    EXPECT_EQ(h.icons, c.icons);
    EXPECT_EQ(h.fieldShows, c.fieldShows);
    // Labels are expected to refresh once per tick, whether or not a connection is up.
    EXPECT_EQ(h.labelRefreshes, static_cast<int>(c.samples.size()));
}

// Case 0: ticks 1 and 2 are up with counters 10/20 then 30/40, and tick 3 is down. One record
// results, starting at day 1 with 30/40. The icons read 1, 1, 0, and fields are shown twice: once
// when the connection appears and once when it ends. Case 3: the name changes between up ticks
// without a second record or show.
INSTANTIATE_TEST_SUITE_P(
    Tracker, TrackerSequences,
    ::testing::Values(
        TrackerCase{"up up down: the last sample's counters, the first tick's start",
                    {Up(10, 20), Up(30, 40), kDown},
                    {{1, 30, 40, "ISP"}},
                    {1, 1, 0},
                    2},
        TrackerCase{"up for exactly one tick",
                    {kDown, Up(7, 8), kDown, kDown},
                    {{2, 7, 8, "ISP"}},
                    {0, 1, 0, 0},
                    2},
        TrackerCase{"a connection between two ticks is never seen", {kDown, kDown}, {}, {0, 0}, 0},
        TrackerCase{"a drop and redial between ticks is one connection",
                    {Up(900, 900, "First"), Up(5, 6, "Second"), kDown},
                    {{1, 5, 6, "Second"}},
                    {1, 1, 0},
                    2},
        TrackerCase{"a second connection ends the first, the one left is new",
                    {Up(1, 1, "A"), Up(2, 2, "A"), kDown /* two up */, Up(3, 3, "B"), kDown},
                    {{1, 2, 2, "A"}, {4, 3, 3, "B"}},
                    {1, 1, 0, 1, 0},
                    4}),
    [](const ::testing::TestParamInfo<TrackerCase>& info) {
        // Titles contain spaces, which gtest parameter names may not, so cases are named by index.
        return "Case" + std::to_string(info.index);
    });

TEST(Tracker, StartsTheSilentUpdaterAtEveryConnectionWhileAutoUpdateIsOn) {
    for (const bool autoUpdate : {true, false}) {
        SCOPED_TRACE(autoUpdate);
        Harness h;
        h.autoUpdate = autoUpdate;
        // Three separate connections: ticks 1–2, tick 4 and tick 7. With auto-update on, the
        // launcher must see three silent starts, one per connection rather than one per up tick;
        // with it off, none.
        h.script = {Up(1, 1), Up(1, 1), kDown, Up(1, 1), kDown, kDown, Up(1, 1)};
        h.run();
        const RecordingLauncher::Start silent{kFolder, "Updater", {"silent"}};
        EXPECT_EQ(h.launcher.starts, autoUpdate ? std::vector<RecordingLauncher::Start>(3, silent)
                                                : std::vector<RecordingLauncher::Start>{});
    }
}

TEST(Tracker, RecordIsAllZeroAfterEveryAppendWrittenFailedOrSkipped) {
    const varnel::testing::TempFolder temp;
    const std::filesystem::path& folder = temp.path();
    struct Case {
        const char* title;
        std::string path;
        bool activeConsole;
        AppendResult result;
        int messages;
    };
    // The failed case writes below a folder that does not exist and expects exactly one
    // kCouldNotWriteMessage. The skipped case is not on the active console and expects no message.
    const Case cases[] = {
        {"written", (folder / "user.vrd").string(), true, AppendResult::Written, 0},
        {"failed", (folder / "missing" / "user.vrd").string(), true, AppendResult::Failed, 1},
        {"skipped", (folder / "other.vrd").string(), false, AppendResult::NotOnActiveConsole, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Harness h;
        int messages = 0;
        // The three callbacks answer whether this is the active console, give a time value, and
        // receive the message text.
        AppendEnvironment environment{[&] { return c.activeConsole; }, [] { return 45000.5; },
                                      [&](const std::string& text) {
                                          EXPECT_EQ(text, kCouldNotWriteMessage);
                                          ++messages;
                                      }};
        std::optional<AppendResult> result;
        h.onAppend = [&](const ConnectionRecord& record) {
            // The append runs inside the appendRecord hook, so its outcome is known when the tick
            // returns.
            result = AppendConnectionRecord(record, c.path, "user", environment);
        };
        h.script = {Up(1, 2), kDown};
        h.run();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(messages, c.messages);
        // Whatever the append did, the tracker must be left with a default record and no
        // connection.
        EXPECT_EQ(h.tracker.CurrentRecord, ConnectionRecord{});
        EXPECT_FALSE(h.tracker.IsConnected);
    }
}

// The append's message box runs an event loop in which the timer fires again.
TEST(Tracker, TickNestedInTheAppendLeavesTheLatestStateShown) {
    struct Case {
        const char* title;
        Sample nested;
        bool connected;
        const char* shown;  // the record's name at the last ShowConnectionFields
        int icon;
    };
    const Case cases[] = {
        {"a new connection comes up meanwhile", Up(5, 6, "New"), true, "New", 1},
        {"still nothing", kDown, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Harness h;
        h.script = {Up(10, 10, "Old"), kDown, c.nested};
        std::string shown = "never";
        // The tracker is replaced with one whose field shows capture the current record's name.
        // Its other hooks still go to the harness.
        h.tracker = ConnectionTracker([&] {
            TrackerHooks hooks = h.hooks();
            hooks.showConnectionFields = [&] {
                shown = h.tracker.CurrentRecord.ConnectionName.text();
            };
            return hooks;
        }());
        h.onAppend = [&](const ConnectionRecord&) {
            // Only the first append ticks again, as the timer would inside a message box. Without
            // this guard, an append from the nested tick would recurse.
            if (h.appended.size() == 1) {
                h.clock = 100;
                h.tracker.tick();
            }
        };
        h.clock = 1;
        h.tracker.tick();
        h.clock = 2;
        h.tracker.tick();  // falls; the nested tick takes the third sample

        // The nested tick either starts a new connection or sees none. Neither ends a connection,
        // so only "Old" is written.
        ASSERT_EQ(h.appended.size(), 1u);
        EXPECT_EQ(h.appended[0].ConnectionName.text(), "Old");
        EXPECT_EQ(h.appended[0].BytesSent, 10u);
        EXPECT_EQ(h.tracker.IsConnected, c.connected);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(h.icons.back(), c.icon);
        if (!c.connected) {
            EXPECT_EQ(h.tracker.CurrentRecord, ConnectionRecord{});
            continue;
        }
        // 100 is the clock set for the nested tick. Two updater starts, one for "Old" and one for
        // "New", since auto-update is on by default.
        EXPECT_EQ(h.tracker.CurrentRecord.StartTime, 100);
        EXPECT_EQ(h.tracker.CurrentRecord.BytesReceived, 6u);
        EXPECT_EQ(h.launcher.starts.size(), 2u);

        // The connection goes on being tracked and is written when it ends.
        h.script.push_back(Up(50, 60, "New"));
        h.script.push_back(kDown);
        // Cleared so the next append does not tick again. run resumes at the fourth sample.
        h.onAppend = nullptr;
        h.run();
        ASSERT_EQ(h.appended.size(), 2u);
        EXPECT_EQ(h.appended[1].StartTime, 100);
        EXPECT_EQ(h.appended[1].BytesSent, 50u);
    }
}

// The whole chain on the simulated service: rewriting its file dials, counts,
// adds a second connection and hangs up.
TEST(Tracker, FollowsASimulatedConnectionThroughTheSampler) {
    const varnel::testing::TempFolder temp;
    const std::filesystem::path file = temp.path() / "simulation.txt";
    auto write = [&](const std::string& text) { std::ofstream(file) << text; };
    const std::string isp =
        "[connection]\nname = Home ISP\ndevice-type = modem\ndevice-name = ttyS0\n"
        "phone = 5551234\nuser = alice\nspeed = 56000\nduration = 9000\n";
    const std::string work = "[connection]\nname = Work VPN\nstate = connected\n";

    // The service reads the file at each sample, so rewriting the file before a tick changes what
    // that tick sees.
    SimulatedRemoteAccessService service(file.string());
    Harness h;
    TrackerHooks hooks = h.hooks();
    hooks.sample = [&](ConnectionRecord& record, ConnectionCounters& counters) {
        return SampleConnection(service, record, counters);
    };
    ConnectionTracker tracker(hooks);
    auto tick = [&](const std::string& text) {
        write(text);
        h.clock += 1;
        tracker.tick();
    };

    // Dialling is not connected, so tracking starts at tick 2 and the first record starts at day
    // 2.
    tick(isp + "state = dialling\n");
    tick(isp + "state = connected\nsent = 100\nreceived = 200\n");
    // With no state line the section counts as connected. The received count now exceeds 32 bits.
    tick(isp + "sent = 300\nreceived = 4294967696\n");
    tick(isp + "sent = 400\n" + work);  // two connections: the first ends
    tick(work);
    tick("");

    // The received count passes 4 GiB at the third tick: the part so far is a
    // record of its own; of the 4 GiB that came within the tick a record takes
    // all it holds, the next one the rest.
    ASSERT_EQ(h.appended.size(), 4u);
    // The tick-4 figures, sent 400, are never logged: the sent counts sum to 100 + 200 + 0 = 300,
    // the last values seen while Home ISP was alone.
    const ConnectionRecord& first = h.appended[0];
    EXPECT_EQ(first.StartTime, 2);
    EXPECT_EQ(first.ConnectionName.text(), "Home ISP");
    EXPECT_EQ(first.DeviceType.text(), "modem");
    EXPECT_EQ(first.DeviceName.text(), "ttyS0");
    EXPECT_EQ(first.PhoneNumber.text(), "5551234");
    EXPECT_EQ(first.Username.text(), "alice");
    EXPECT_EQ(first.Speed, 56000u);
    EXPECT_EQ(first.Duration, 9000u);
    EXPECT_EQ(first.BytesSent, 100u);
    EXPECT_EQ(first.BytesReceived, 200u);
    for (const std::size_t i : {1u, 2u}) {
        EXPECT_EQ(h.appended[i].ConnectionName.text(), "Home ISP");
        // The later parts start where the first part's 9000 ms ended: 9000 / 86 400 000 of a day
        // after day 2. Their duration is 0 because the sampled duration stayed at 9000.
        EXPECT_DOUBLE_EQ(h.appended[i].StartTime, 2 + 9000 / 86'400'000.0);
        EXPECT_EQ(h.appended[i].Duration, 0u);
    }
    EXPECT_EQ(h.appended[1].BytesSent, 200u);
    EXPECT_EQ(h.appended[1].BytesReceived, 4294967295u);
    EXPECT_EQ(h.appended[2].BytesSent, 0u);
    // 4294967696 − 200 = 4294967496 arrived after the first part. That is 201 more than the
    // 4294967295 one part holds, so the third part takes 201.
    EXPECT_EQ(h.appended[2].BytesReceived, 4294967696u - 200u - 4294967295u);
    // Work VPN is seen alone only at tick 5, so its record starts at day 5, not 4.
    EXPECT_EQ(h.appended[3].StartTime, 5);
    EXPECT_EQ(h.appended[3].ConnectionName.text(), "Work VPN");
}

// Connections past what a record holds: the records of one connection add up
// to its counters exactly, each fits its fields, and each starts where the one
// before it ended.
TEST(Tracker, ConnectionsPastARecordAreLoggedInPartsThatAddUpExactly) {
    // Decimal gigabytes, and milliseconds per day, as the durations are in milliseconds.
    constexpr std::uint64_t kGB = 1'000'000'000;
    constexpr std::uint64_t kDay = 86'400'000;
    struct Case {
        const char* title;
        std::vector<Sample> samples;
        std::size_t records;
    };
    // Expected part counts: 20 × 260 MB = 5.2 GB is 2 parts of at most 4294967295 bytes. 10 GB is
    // 3 parts. 120 days = 10 368 000 000 ms is 3 parts. In the last case 9 GB sent needs 3 while
    // 51 days needs 2, so 3.
    const Case cases[] = {
        {"5.2 GB down in steps of a few hundred MB",
         [&] {
             std::vector<Sample> s;
             for (std::uint64_t i = 1; i <= 20; ++i)
                 s.push_back(Up(i * 13'000'000, i * 260'000'000, "ISP", i * 5000));
             return s;
         }(),
         2},
        {"10 GB within one tick, right after the link came up",
         {Up(0, 0, "ISP", 0), Up(10 * kGB, 3, "ISP", 5000)},
         3},
        {"an always-on link up for 120 days",
         {Up(1, 1, "ISP", kDay), Up(2, 2, "ISP", 40 * kDay), Up(3, 3, "ISP", 80 * kDay),
          Up(4, 4, "ISP", 120 * kDay)},
         3},
        {"both ways and the time together",
         {Up(4 * kGB, 4 * kGB, "ISP", 49 * kDay), Up(9 * kGB, 5 * kGB, "ISP", 51 * kDay)},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Harness h;
        h.script = c.samples;
        h.script.push_back(kDown);
        h.run();
        const Sample& last = c.samples.back();
        std::uint64_t sent = 0;
        std::uint64_t received = 0;
        std::uint64_t duration = 0;
        for (const ConnectionRecord& record : h.appended) {
            EXPECT_EQ(record.ConnectionName.text(), "ISP");
            // Each part starts at day 1 plus the durations of the parts before it, in days.
            EXPECT_DOUBLE_EQ(record.StartTime, 1 + static_cast<double>(duration) / kDay);
            sent += record.BytesSent;
            received += record.BytesReceived;
            duration += record.Duration;
        }
        EXPECT_EQ(h.appended.size(), c.records);
        EXPECT_EQ(sent, last.sent);
        EXPECT_EQ(received, last.received);
        EXPECT_EQ(duration, last.durationMs);
    }
}

}  // namespace
