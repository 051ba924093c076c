/*
 * Tests SampleConnection and SampleLiveConnection against FakeService, a RemoteAccessService whose
 * four queries each return a preset value and a preset success flag. Each test sets the fake's
 * fields for its case, samples into a ConnectionRecord and compares the result. Table-driven tests
 * build a new fake for every case, so no state crosses cases. The cases fix when sampling returns
 * false, which fields are copied, how overlong UTF-8 names are cut, and how 32-bit counters are
 * carried past a wrap.
 */
#include "monitor/core/ConnectionSampler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace varnel;

namespace {

// A service answering from fixed values, each question able to fail.
struct FakeService : RemoteAccessService {
    // Each flag is its query's return value; the out value is written even when the flag is false,
    // so a failing query still hands over data the sampler has to ignore.
    bool listOk = true;
    std::vector<RasConnection> list;
    bool statusOk = true;
    // Connected, with the number that the record's PhoneNumber is expected to take.
    RasConnectionStatus status{true, "555-0100"};
    bool statisticsOk = true;
    // In the order BytesSent, BytesReceived, Speed, Duration, as the copy test reads them back.
    RasStatistics statistics{1000, 2000, 56000, 61000};
    bool userOk = true;
    std::string user = "alice";

    bool enumConnections(std::vector<RasConnection>& out) override {
        out = list;
        return listOk;
    }
    bool connectStatus(const RasConnection&, RasConnectionStatus& out) override {
        out = status;
        return statusOk;
    }
    bool connectionStatistics(const RasConnection&, RasStatistics& out) override {
        out = statistics;
        return statisticsOk;
    }
    bool entryUserName(const RasConnection&, std::string& out) override {
        out = user;
        return userOk;
    }
};

// The entry name, device type and device name are expected in ConnectionName, DeviceType and
// DeviceName.
const RasConnection kIsp{"h1", "Home ISP", "modem", "ttyUSB0"};

// Every field gets a distinct non-default value, so any field a false sample touches shows up in
// the comparison; StartTime is the one that a true sample must also keep.
ConnectionRecord FilledRecord() {
    ConnectionRecord record;
    record.StartTime = 44000.25;
    record.ConnectionName.set("before");
    record.PhoneNumber.set("123");
    record.Username.set("bob");
    record.BytesSent = 7;
    record.BytesReceived = 8;
    record.Duration = 9;
    record.Speed = 10;
    return record;
}

TEST(SampleConnection, FalseLeavesTheRecordExactlyAsItWas) {
    struct Case {
        const char* title;
        void (*setUp)(FakeService&);
    };
    const Case cases[] = {
        {"no connection", [](FakeService& s) { s.list = {}; }},
        {"list fails", [](FakeService& s) { s.listOk = false; }},
        {"two connected",
         [](FakeService& s) {
             // Two connections give false rather than a choice of one of them.
             s.list = {kIsp, kIsp};
         }},
        {"dialling", [](FakeService& s) { s.status.connected = false; }},
        {"status fails", [](FakeService& s) { s.statusOk = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FakeService service;
        // Starting from one connected line means each case changes exactly one thing that turns
        // the result false.
        service.list = {kIsp};
        c.setUp(service);
        ConnectionRecord record = FilledRecord();
        EXPECT_FALSE(SampleConnection(service, record));
        EXPECT_EQ(record, FilledRecord());
    }
}

TEST(SampleConnection, OneConnectedCopiesTheNineFieldsAndKeepsStartTime) {
    FakeService service;
    service.list = {kIsp};
    ConnectionRecord record = FilledRecord();
    ASSERT_TRUE(SampleConnection(service, record));
    EXPECT_EQ(record.StartTime, 44000.25);
    EXPECT_EQ(record.ConnectionName.text(), "Home ISP");
    EXPECT_EQ(record.DeviceType.text(), "modem");
    EXPECT_EQ(record.DeviceName.text(), "ttyUSB0");
    EXPECT_EQ(record.PhoneNumber.text(), "555-0100");
    EXPECT_EQ(record.Username.text(), "alice");
    EXPECT_EQ(record.BytesSent, 1000u);
    EXPECT_EQ(record.BytesReceived, 2000u);
    EXPECT_EQ(record.Speed, 56000u);
    EXPECT_EQ(record.Duration, 61000u);

    // The next sample overwrites the counters; nothing is added up.
    service.statistics = {5, 6, 56000, 62000};
    // The second sample's lower counts replace the first ones (1000 becomes 5), so the fields hold
    // only the latest reading.
    ASSERT_TRUE(SampleConnection(service, record));
    EXPECT_EQ(record.BytesSent, 5u);
    EXPECT_EQ(record.BytesReceived, 6u);
}

TEST(SampleConnection, LongEntryNameFillsTheFieldWithItsZero) {
    FakeService service;
    RasConnection connection = kIsp;
    connection.entryName = std::string(256, 'e');
    service.list = {connection};
    ConnectionRecord record;
    // Filling the field with 'x' first makes the check at index 256 prove that the sampler writes
    // the terminator itself, rather than a zeroed field supplying it.
    std::memset(record.ConnectionName.bytes.data(), 'x', record.ConnectionName.bytes.size());
    ASSERT_TRUE(SampleConnection(service, record));
    EXPECT_EQ(record.ConnectionName.text(), std::string(256, 'e'));
    EXPECT_EQ(record.ConnectionName.bytes[256], '\0');
}

// Names on Linux are UTF-8 and may be longer than a field: a name cut to fit
// keeps whole characters, so the record never ends in half of one.
TEST(SampleConnection, NamesTooLongForTheirFieldsAreCutBetweenCharacters) {
    const std::string e = "\xC3\xA9";         // é, two bytes
    const std::string alef = "\xD8\xA7";      // ا, two bytes
    const std::string kana = "\xE3\x81\x82";  // あ, three bytes
    const auto times = [](const std::string& text, int count) {
        std::string result;
        for (int i = 0; i < count; ++i)
            result += text;
        return result;
    };
    struct Case {
        const char* title;
        std::string entryName;
        std::string expected;
    };
    // The limit is 256 bytes. 255 'a' plus a two-byte é would end at 257, so é is dropped. 200
    // two-byte characters are 400 bytes, of which 128 characters (256 bytes) stay. With no
    // character start anywhere, the cut backs off at most three bytes: 256 − 3 = 253.
    const Case cases[] = {
        {"fits exactly", std::string(256, 'a'), std::string(256, 'a')},
        {"ASCII cut", std::string(300, 'a'), std::string(256, 'a')},
        {"two-byte character across the end", std::string(255, 'a') + e + "b",
         std::string(255, 'a')},
        {"two-byte character at the end", std::string(254, 'a') + e + "b",
         std::string(254, 'a') + e},
        {"three-byte character across the end", std::string(254, 'a') + kana,
         std::string(254, 'a')},
        {"not UTF-8: steps back no further than a character could reach", std::string(300, '\xA9'),
         std::string(253, '\xA9')},
        {"only two-byte characters", times(alef, 200), times(alef, 128)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FakeService service;
        RasConnection connection = kIsp;
        connection.entryName = c.entryName;
        // 15 'm' plus é make 17 bytes, so é straddles the limit and only the 15 'm' remain.
        connection.deviceType = std::string(15, 'm') + e;  // 17 bytes for 16 places
        service.list = {connection};
        // The user name gets the same cut as the entry name, so both fields are checked against
        // one expectation.
        service.user = c.entryName;
        ConnectionRecord record;
        ASSERT_TRUE(SampleConnection(service, record));
        EXPECT_EQ(record.ConnectionName.text(), c.expected);
        EXPECT_EQ(record.Username.text(), c.expected);
        EXPECT_EQ(record.DeviceType.text(), std::string(15, 'm'));
    }
}

// A link that drops between the questions still answers true; the record keeps
// the last counters it had so the connection is not written with zeros.
TEST(SampleConnection, FailedStatisticsOrUserKeepTheLastValues) {
    FakeService service;
    service.list = {kIsp};
    // The list and status queries succeed while both later queries fail, and the sample must still
    // return true.
    service.statisticsOk = false;
    service.userOk = false;
    ConnectionRecord record = FilledRecord();
    ASSERT_TRUE(SampleConnection(service, record));
    EXPECT_EQ(record.BytesSent, 7u);
    EXPECT_EQ(record.Duration, 9u);
    EXPECT_EQ(record.Username.text(), "bob");
    EXPECT_EQ(record.ConnectionName.text(), "Home ISP");
}

// Windows' RAS_STATS counts in 32 bits: the sampler carries the counters on
// past each wrap from the whole ones it sampled last (or the checkpoint's,
// after a restart), and takes a connection whose connect time went back as
// one that started again.
TEST(SampleConnection, ThirtyTwoBitCountersAreCarriedOnPastTheirWrap) {
    // The size of one wrap of a 32-bit counter.
    constexpr std::uint64_t k4G = std::uint64_t{1} << 32;
    struct Case {
        const char* what;
        ConnectionCounters last;
        RasStatistics sampled;
        ConnectionCounters whole;
    };
    // Each case gives the last whole counters, the sampled 32-bit values and the expected whole
    // result. In "sent wrapped", 0x500 is below 0xFFFFF000, so one wrap is added, giving k4G +
    // 0x500. When the connect time falls, as 2000 below 3600000, the sampled values are taken as
    // they are. The last case leaves the fifth statistics field unset and expects no wrap to be
    // added.
    const Case cases[] = {
        {"the first sample", {}, {5000, 90000, 0, 15000, true}, {5000, 90000, 15000}},
        {"sent wrapped",
         {0xFFFFF000u, 10, 60000},
         {0x500, 20, 0, 65000, true},
         {k4G + 0x500, 20, 65000}},
        {"received wrapped for the third time",
         {5, 3 * k4G - 16, 60000},
         {9, 0x20, 0, 61000, true},
         {9, 3 * k4G + 0x20, 61000}},
        {"the checkpoint's counters after a restart",
         {k4G + 100, 7, 3600000},
         {5000, 9, 0, 3700000, true},
         {k4G + 5000, 9, 3700000}},
        {"connect time past 49.7 days",
         {1, 2, 0xFFFFFF00u},
         {3, 4, 0, 0x100, true},
         {3, 4, k4G + 0x100}},
        {"another connection under the same handle",
         {k4G + 100, 500, 3600000},
         {50, 60, 0, 2000, true},
         {50, 60, 2000}},
        {"a service that counts in 64 bits",
         {k4G + 100, 500, 3600000},
         {50, 60, 0, 3700000},
         {50, 60, 3700000}},
    };
    for (const Case& c : cases) {
        FakeService service;
        service.statistics = c.sampled;
        ConnectionRecord record;
        ConnectionCounters counters = c.last;
        // The counters go in as the last whole values and come out carried on; the record is not
        // checked here.
        SampleLiveConnection(service, {kIsp, {true, ""}}, record, counters);
        EXPECT_EQ(counters, c.whole) << c.what << ": " << counters.bytesSent << " "
                                     << counters.bytesReceived << " " << counters.durationMs;
    }
}

}  // namespace
