#include "monitor/core/ConnectionSampler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace varnel;

namespace {

// A service answering from fixed values, each question able to fail.
struct FakeService : RemoteAccessService {
    bool listOk = true;
    std::vector<RasConnection> list;
    bool statusOk = true;
    RasConnectionStatus status{true, "555-0100"};
    bool statisticsOk = true;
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

const RasConnection kIsp{"h1", "Home ISP", "modem", "ttyUSB0"};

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
             s.list = {kIsp, kIsp};
         }},
        {"dialling", [](FakeService& s) { s.status.connected = false; }},
        {"status fails", [](FakeService& s) { s.statusOk = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FakeService service;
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
        connection.deviceType = std::string(15, 'm') + e;  // 17 bytes for 16 places
        service.list = {connection};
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
    service.statisticsOk = false;
    service.userOk = false;
    ConnectionRecord record = FilledRecord();
    ASSERT_TRUE(SampleConnection(service, record));
    EXPECT_EQ(record.BytesSent, 7u);
    EXPECT_EQ(record.Duration, 9u);
    EXPECT_EQ(record.Username.text(), "bob");
    EXPECT_EQ(record.ConnectionName.text(), "Home ISP");
}

}  // namespace
