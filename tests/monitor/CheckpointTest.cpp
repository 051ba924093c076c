// The checkpoint of the connections in progress: what it keeps, the files it
// refuses, and the records a kill left written past it.
#include "monitor/core/ConnectionCheckpoint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

using namespace varnel;
namespace fs = std::filesystem;

namespace {

// Builds one record with a modem device type; its sent count keeps the record's default, which the
// logged counts below show as 0.
ConnectionRecord Part(const char* name, DateTime start, std::uint32_t received,
                      std::uint32_t durationMs) {
    ConnectionRecord record;
    record.StartTime = start;
    record.ConnectionName.set(name);
    record.DeviceType.set("modem");
    record.BytesReceived = received;
    record.Duration = durationMs;
    return record;
}

// Two tracked connections, each given as key, record, counters and logged counters: a dial-up link
// with nothing logged yet, and a VPN whose counters pass 32 bits and which already has a logged
// part.
CheckpointState TwoConnections() {
    return {{{"link:ppp0#7", Part("Dial-up", 45000.5, 3000, 60000), {10, 3000, 60000}, {}},
             {"nm:/org/freedesktop/NetworkManager/ActiveConnection/4",
              Part("Office VPN", 45000.6, 500, 1000),
              {5'000'000'000, 6'000'000'000, 9000},
              {4'294'967'295, 10, 8000}}},
            8200};
}

TEST(Checkpoint, KeepsEveryConnectionAndRefusesWhatItDidNotWriteWhole) {
    varnel::testing::TempFolder folder;
    const ConnectionCheckpoint checkpoint((folder.path() / "alice.vrd.live").string());
    // Both a full state and an empty one with no second value must come back from read() equal to
    // what was written.
    for (const CheckpointState& state : {TwoConnections(), CheckpointState{{}, std::nullopt}}) {
        ASSERT_TRUE(checkpoint.write(state));
        EXPECT_EQ(checkpoint.read(), state);
    }

    ASSERT_TRUE(checkpoint.write(TwoConnections()));
    const std::string whole = varnel::testing::ReadFileBytes(checkpoint.path());
    struct Damage {
        const char* title;
        std::string bytes;
    };
    std::string tooMany = whole;
    // 0xFF in the count's byte claims more connections than the bytes that follow can hold.
    tooMany[16] = '\xFF';  // the count of connections
    // Each damaged file is refused as a whole: read() gives nullopt rather than a partial state,
    // even when there is just one extra byte at the end.
    const Damage damages[] = {
        {"cut short", whole.substr(0, whole.size() - 1)},
        {"a byte more", whole + '\0'},
        {"more connections than it holds", tooMany},
        {"another magic", "VRNLLIV9" + whole.substr(8)},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.title);
        varnel::testing::WriteFileBytes(checkpoint.path(), damage.bytes);
        EXPECT_EQ(checkpoint.read(), std::nullopt);
    }
}

// Each record written after the checkpoint counts as logged for the
// connection it is a part of, and only for that one.
TEST(Checkpoint, RecordsWrittenPastItAreTakenAsLogged) {
    struct Case {
        const char* title;
        std::vector<ConnectionRecord> written;
        ConnectionCounters dialUpLogged;
        DateTime dialUpNextStart;
        ConnectionCounters vpnLogged;
    };
    const DateTime dialUpStart = 45000.5;
    // A record of the dial-up's name and start adds its received and duration to logged, and the
    // next start moves on by the duration in days; for example, 60,000 ms is 60000 / 86,400,000 of
    // a day.
    const Case cases[] = {
        {"its last record",
         {Part("Dial-up", dialUpStart, 3000, 60000)},
         {0, 3000, 60000},
         dialUpStart + 60000 / 86'400'000.0,
         {4'294'967'295, 10, 8000}},
        {"a part of it",
         {Part("Dial-up", dialUpStart, 1000, 20000)},
         {0, 1000, 20000},
         dialUpStart + 20000 / 86'400'000.0,
         {4'294'967'295, 10, 8000}},
        {"another connection's record",
         {Part("Dial-up", dialUpStart + 1, 3000, 60000)},
         {},
         dialUpStart,
         {4'294'967'295, 10, 8000}},
        {"two parts in a row, and the VPN's",
         {Part("Dial-up", dialUpStart, 1000, 20000), Part("Office VPN", 45000.6, 500, 1000),
          Part("Dial-up", dialUpStart + 20000 / 86'400'000.0, 2000, 40000)},
         {0, 3000, 60000},
         dialUpStart + 20000 / 86'400'000.0 + 40000 / 86'400'000.0,
         {4'294'967'295, 510, 9000}},
    };
    // A record starting a day later belongs to another connection: it changes neither logged nor
    // the start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CheckpointState state = TwoConnections();
        SettleWithLog(state, c.written);
        const TrackedConnection& dialUp = state.connections[0];
        EXPECT_EQ(dialUp.logged, c.dialUpLogged);
        EXPECT_EQ(dialUp.record.StartTime, c.dialUpNextStart);
        // In the last case the VPN's record adds 500 bytes and 1,000 ms to its logged 10 and
        // 8,000, and its sent count of 0 leaves 4,294,967,295 as it was.
        EXPECT_EQ(state.connections[1].logged, c.vpnLogged);
    }
    // Its whole count written: gone at the next start, it is logged no more.
    CheckpointState state = TwoConnections();
    // With counters equal to what the record logs, the whole dial-up connection is in the log,
    // while the VPN, whose logged part stays below its counters, is not.
    state.connections[0].counters = {0, 3000, 60000};
    SettleWithLog(state, {Part("Dial-up", dialUpStart, 3000, 60000)});
    EXPECT_TRUE(state.connections[0].wholeInLog);
    EXPECT_FALSE(state.connections[1].wholeInLog);
}

}  // namespace
