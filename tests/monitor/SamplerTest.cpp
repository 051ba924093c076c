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

ConnectionRecord filledRecord() {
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
        ConnectionRecord record = filledRecord();
        EXPECT_FALSE(SampleConnection(service, record));
        EXPECT_EQ(record, filledRecord());
    }
}

TEST(SampleConnection, OneConnectedCopiesTheNineFieldsAndKeepsStartTime) {
    FakeService service;
    service.list = {kIsp};
    ConnectionRecord record = filledRecord();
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

// A link that drops between the questions still answers true; the record keeps
// the last counters it had so the connection is not written with zeros.
TEST(SampleConnection, FailedStatisticsOrUserKeepTheLastValues) {
    FakeService service;
    service.list = {kIsp};
    service.statisticsOk = false;
    service.userOk = false;
    ConnectionRecord record = filledRecord();
    ASSERT_TRUE(SampleConnection(service, record));
    EXPECT_EQ(record.BytesSent, 7u);
    EXPECT_EQ(record.Duration, 9u);
    EXPECT_EQ(record.Username.text(), "bob");
    EXPECT_EQ(record.ConnectionName.text(), "Home ISP");
}

}  // namespace
