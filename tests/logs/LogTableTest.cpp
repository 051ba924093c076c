#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/DateTime.h"
#include "common/LocaleText.h"
#include "common/ValueFormat.h"
#include "logs/LogTable.h"
#include "logs/LogTableModel.h"
#include "logs/LogTexts.h"
#include "logs/QueryCriteria.h"
#include "platform/Files.h"
#include "tests/support/LogFiles.h"
#include "tests/support/TempFolder.h"

namespace varnel {
namespace {

using testing::MakeHeader;
using testing::MakeRecord;
using testing::WriteFileBytes;
using testing::WriteLog;

constexpr std::uint32_t kHour = 3600000;
const DateTime kNov19 = 38675.0;  // 2005-11-19, 1384/08/28 in the Solar Hijri calendar

class LogFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    static LogLoad load(const std::string& path) { return LoadLogFile(path, {}, {}); }
};

TEST(UsedTimeText, HoursKeepGrowingPast24AndWrapIn16Bits) {
    const struct {
        std::uint32_t seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},
        {59, "00:00:59"},
        {3600 * 9 + 60 * 9 + 9, "09:09:09"},
        {3600 * 24, "24:00:00"},
        {3600 * 125, "125:00:00"},
        {3600 * 123 + 4 * 60 + 5, "123:04:05"},
        {3600u * 65535 + 1, "65535:00:01"},
        {3600u * 65536 + 61, "00:01:01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsedTimeText(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(DurationSeconds, HoursWrapAt24LikeTheDurationColumn) {
    EXPECT_EQ(DurationSeconds(0), 0u);
    EXPECT_EQ(DurationSeconds(999), 0u);
    EXPECT_EQ(DurationSeconds(61500), 61u);
    EXPECT_EQ(DurationSeconds(25 * kHour), 3600u);
    EXPECT_EQ(DurationSeconds(24 * kHour - 1), 86399u);
    EXPECT_EQ(DurationSeconds(0xFFFFFFFFu), 17u * 3600 + 2 * 60 + 47);
}

TEST(CommandLineText, ArgumentsAreJoinedWithSingleBlanksAndQuotesKept) {
    EXPECT_EQ(CommandLineText({"Varscan"}), QString());
    EXPECT_EQ(CommandLineText({"Varscan", "/logs/my log.vrd"}), "/logs/my log.vrd");
    EXPECT_EQ(CommandLineText({"Varscan", "\"/logs/a.vrd\""}), "\"/logs/a.vrd\"");
    EXPECT_EQ(CommandLineText({"Varscan", "/logs/my", "log.vrd"}), "/logs/my log.vrd");
}

TEST(DateTexts, GregorianAndSolarHijriCellsAndLabel) {
    const QLocale c = QLocale::c();
    const DateTime evening = kNov19 + 0.75;
    // Gregorian: date alone at midnight, time alone below 1.0 (negative values too).
    EXPECT_EQ(StartTimeText(kNov19, false, c), DateText(kNov19, c));
    EXPECT_EQ(StartTimeText(evening, false, c), DateText(kNov19, c) + " " + TimeText(evening, c));
    EXPECT_EQ(StartTimeText(0.5, false, c), TimeText(0.5, c));
    EXPECT_EQ(StartTimeText(0.0, false, c), TimeText(0.0, c));
    EXPECT_EQ(StartTimeText(-1.25, false, c), TimeText(-1.25, c));
    // The label has no case below 1.0: 0.5 is noon of 1899-12-30.
    EXPECT_EQ(LastUpdateText(0.5, false, c), DateText(0.5, c) + " " + TimeText(0.5, c));
    EXPECT_EQ(LastUpdateText(kNov19, false, c), DateText(kNov19, c));
    // Solar Hijri: always with the time, one blank in the cell, two in the label.
    EXPECT_EQ(StartTimeText(kNov19, true, c), "1384/08/28 " + TimeText(kNov19, c));
    EXPECT_EQ(StartTimeText(evening, true, c), "1384/08/28 " + TimeText(evening, c));
    EXPECT_EQ(LastUpdateText(evening, true, c), "1384/08/28  " + TimeText(evening, c));
    // A locale with its own digits: the Solar Hijri date takes them too.
    const QLocale persian(QLocale::Persian, QLocale::Iran);
    ASSERT_EQ(persian.zeroDigit(), QString::fromUtf8("۰"));
    EXPECT_EQ(StartTimeText(evening, true, persian),
              QString::fromUtf8("۱۳۸۴/۰۸/۲۸ ") + TimeText(evening, persian));
    EXPECT_EQ(LastUpdateText(evening, true, persian),
              QString::fromUtf8("۱۳۸۴/۰۸/۲۸  ") + TimeText(evening, persian));
    EXPECT_FALSE(TimeText(evening, persian).contains(QRegularExpression(QStringLiteral("[0-9]"))));
    // Values a damaged file may hold show nothing rather than a made-up date.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e9}) {
        EXPECT_EQ(StartTimeText(bad, false, c), QString()) << bad;
        EXPECT_EQ(StartTimeText(bad, true, c), QString()) << bad;
        EXPECT_EQ(LastUpdateText(bad, true, c), QString()) << bad;
    }
}

TEST_F(LogFiles, HeaderOnlyGivesNoRowsAndZeroTotals) {
    WriteLog(path("a.vrd"), MakeHeader("alice", kNov19 + 0.5), {});
    const LogLoad l = load(path("a.vrd"));
    ASSERT_TRUE(l.opened);
    ASSERT_TRUE(l.hasHeader);
    EXPECT_EQ(l.header.WindowsUsername.text(), "alice");
    EXPECT_EQ(l.header.LastUpdate, kNov19 + 0.5);
    EXPECT_EQ(l.table.rowCount(), 0u);
    EXPECT_EQ(l.table.usedSeconds(), 0u);
    EXPECT_EQ(l.table.bytesSent(), 0u);
    EXPECT_EQ(l.table.bytesReceived(), 0u);
}

TEST_F(LogFiles, TornTailIsIgnoredAndRowsAreNumberedFromOne) {
    WriteLog(path("a.vrd"), MakeHeader(),
             {MakeRecord(kNov19 + 0.1, 1000, 10, 20), MakeRecord(kNov19 + 0.2, 2000, 30, 40),
              MakeRecord(kNov19 + 0.3, 3000, 50, 60)},
             100);
    LogTableModel model;
    model.setTable(load(path("a.vrd")).table, false);
    ASSERT_EQ(model.rowCount(), 3);
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(model.cell(0, row), QString::number(row));
    EXPECT_EQ(model.table().usedSeconds(), 6u);
    EXPECT_EQ(model.table().bytesSent(), 90u);
    EXPECT_EQ(model.table().bytesReceived(), 120u);
}

// What would hide or reorder a name shows as the report's escapes; the joiners
// Persian writing needs, and text that is only unusual, stay as they are.
TEST(ShownText, DirectionalInvisibleAndControlCharactersAreShownAsEscapes) {
    const struct {
        const char* bytes;
        const char16_t* shown;
    } cases[] = {
        {"Office", u"Office"},
        {"evil\u202Egnp.exe", u"evil\\u202egnp.exe"},
        {"12\u202E34", u"12\\u202e34"},
        {"\u2066a\u2069\u200Fb\u061C", u"\\u2066a\\u2069\\u200fb\\u061c"},
        {"a\tb\nc\rd\x1B[31m\x7F", u"a\\x09b\\x0ac\\x0dd\\x1b[31m\\x7f"},
        {"\xC2\x85", u"\\x85"},  // NEL, a C1 control
        {"zero\u200Bwidth\uFEFF\u00AD\u2060", u"zero\\u200bwidth\\ufeff\\u00ad\\u2060"},
        {"line\u2028para\u2029", u"line\\u2028para\\u2029"},
        {"tag\U000E0041", u"tag\\U000e0041"},
        {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",
         u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
        {"\U0001F469\u200D\U0001F4BB", u"\U0001F469\u200D\U0001F4BB"},
        {"caf\xC3\xA9 \\u202e", u"caf\u00E9 \\u202e"},
        {"bad\xFF", u"bad\uFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownText(c.bytes), QString::fromUtf16(c.shown)) << c.bytes;
}

// Records appended after a load become rows from where the load ended: the
// loaded records are not read again (a change to one of them stays out of the
// totals), a query's rows are only the matching new ones, and a torn record
// waits for its remaining bytes. Reading changes nothing until the rows are added.
TEST_F(LogFiles, AppendedRecordsBecomeRowsFromTheLoadedEnd) {
    const auto records = [](int first, int count) {
        std::vector<ConnectionRecord> list;
        for (int i = first; i < first + count; ++i)
            list.push_back(MakeRecord(kNov19 + i, static_cast<std::uint32_t>(i) * 1000,
                                      static_cast<std::uint32_t>(i), 100u * i, 0,
                                      i % 2 ? "Office" : "Home"));
        return list;
    };
    const auto append = [](const std::string& file, const std::vector<std::uint8_t>& bytes,
                           std::size_t from, std::size_t to) {
        std::FILE* f = std::fopen(file.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data() + from, 1, to - from, f), to - from);
        std::fclose(f);
    };
    const LogFileRows::RecordsTest home = [](const std::uint8_t* raw, std::size_t count,
                                             bool* passes) {
        for (std::size_t i = 0; i < count; ++i)
            passes[i] =
                RecordView(raw + i * kConnectionRecordSize).connectionName().text() == "Home";
    };
    const std::string file = path("a.vrd");
    WriteLog(file, MakeHeader(), records(0, 4));  // Home 0, 2
    LogLoad query = LoadLogFile(
        file, [](const RecordView& r) { return r.connectionName().text() == "Home"; }, {});
    LogLoad all = load(file);
    ASSERT_EQ(query.table.rowCount(), 2u);
    ASSERT_EQ(all.table.rowCount(), 4u);

    // Record 0 changed in place, then records 4 to 6 and half of 7 appended.
    const std::vector<std::uint8_t> later = testing::LogBytes(MakeHeader(), records(4, 4));
    {
        std::FILE* f = std::fopen(file.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, static_cast<long>(kLogHeaderSize + record_layout::kBytesSentOffset),
                   SEEK_SET);
        std::fputc(0x7F, f);
        std::fclose(f);
    }
    const std::size_t torn = kLogHeaderSize + 3 * kConnectionRecordSize + 100;
    append(file, later, kLogHeaderSize, torn);

    LogFileRows::Appended appended = query.table.readAppended(home);
    EXPECT_EQ(appended.records, 3u);
    EXPECT_EQ(appended.rows, 2u);  // Home 4, 6
    EXPECT_EQ(query.table.rowCount(), 2u);
    std::vector<std::uint32_t> shown;
    query.table.addAppended(appended,
                            [&shown](const RecordView& r) { shown.push_back(r.duration()); });
    EXPECT_EQ(shown, (std::vector<std::uint32_t>{4000, 6000}));
    ASSERT_EQ(query.table.rowCount(), 4u);
    EXPECT_EQ(query.table.cellText(2, 0, false), QStringLiteral("3"));
    EXPECT_EQ(query.table.cellText(3, 6, false), QStringLiteral("600B"));
    EXPECT_EQ(query.table.bytesSent(), 0u + 2 + 4 + 6);
    EXPECT_EQ(query.table.bytesReceived(), 0u + 200 + 400 + 600);
    EXPECT_EQ(query.table.usedSeconds(), 0u + 2 + 4 + 6);

    // Unfiltered, every appended record is a row; the query is not asked.
    appended = all.table.readAppended({});
    EXPECT_EQ(appended.rows, 3u);
    all.table.addAppended(appended);
    ASSERT_EQ(all.table.rowCount(), 7u);
    EXPECT_EQ(all.table.bytesSent(), 0u + 1 + 2 + 3 + 4 + 5 + 6);

    // The torn record's remaining bytes: only it is read now.
    EXPECT_EQ(query.table.readAppended(home).records, 0u);
    EXPECT_EQ(all.table.cellText(3, 7, false), QStringLiteral("3B"));  // rows 0 to 6 cached
    append(file, later, torn, later.size());
    appended = query.table.readAppended(home);
    EXPECT_EQ(appended.records, 1u);
    EXPECT_EQ(appended.rows, 0u);  // Office 7
    query.table.addAppended(appended);
    EXPECT_EQ(query.table.rowCount(), 4u);
    appended = all.table.readAppended({});
    all.table.addAppended(appended);
    ASSERT_EQ(all.table.rowCount(), 8u);
    EXPECT_EQ(all.table.cellText(7, 7, false), QStringLiteral("7B"));
}

TEST_F(LogFiles, CellTextsOfEveryColumn) {
    ConnectionRecord r = MakeRecord(kNov19 + 0.75, 25 * kHour + 61000, 1536, 512, 0);
    // A full-width field without a terminator, and bytes after a terminator.
    std::memset(r.PhoneNumber.bytes.data(), '7', r.PhoneNumber.bytes.size());
    std::memcpy(r.DeviceName.bytes.data(), "COM1\0junk", 9);
    WriteLog(path("a.vrd"), MakeHeader(), {r});
    LogTableModel model;
    model.setTable(load(path("a.vrd")).table, false);
    const QStringList expected = {
        "1",
        StartTimeText(kNov19 + 0.75, false),
        "Office",
        "ali",
        QString(129, u'7'),
        "01:01:01",
        QString::fromStdString(FormatByteSize(512)),
        QString::fromStdString(FormatByteSize(1536)),
        "0bps",
        "modem",
        "COM1",
    };
    for (int column = 0; column < kLogColumnCount; ++column)
        EXPECT_EQ(model.cell(column, 1), expected[column]) << column;
    EXPECT_EQ(model.data(model.index(0, 8)).toString(), "0bps");
    EXPECT_EQ(model.table().usedSeconds(), 3600u + 61u);  // the 25 hours count as 1
}

TEST_F(LogFiles, UsedTimeAndByteTotalsWrapIn32Bits) {
    std::vector<ConnectionRecord> records;
    for (int i = 0; i < 6; ++i)
        records.push_back(MakeRecord(kNov19 + i, 20 * kHour, 0, 7));
    records.push_back(MakeRecord(kNov19 + 6, 5 * kHour, 0, 7));
    records[0].BytesSent = 0xF0000000u;
    records[1].BytesSent = 0x20000000u;
    WriteLog(path("a.vrd"), MakeHeader(), records);
    const LogLoad l = load(path("a.vrd"));
    EXPECT_EQ(UsedTimeText(l.table.usedSeconds()), "125:00:00");
    EXPECT_EQ(l.table.bytesSent(), 0x10000000u);
    EXPECT_EQ(FormatByteSize(l.table.bytesSent()), "256.00MB");
    EXPECT_EQ(l.table.bytesReceived(), 49u);
}

TEST_F(LogFiles, CalendarOfTheModelAppliesToTheStartColumnOnly) {
    WriteLog(path("a.vrd"), MakeHeader(), {MakeRecord(kNov19, kHour), MakeRecord(0.25, kHour)});
    LogTableModel model;
    model.setTable(load(path("a.vrd")).table, true);
    EXPECT_EQ(model.cell(1, 1), "1384/08/28 " + TimeText(kNov19, QLocale::system()));
    EXPECT_EQ(model.cell(5, 1), "01:00:00");
    model.setTable(load(path("a.vrd")).table, false);
    EXPECT_EQ(model.cell(1, 1), DateText(kNov19, QLocale::system()));
    EXPECT_EQ(model.cell(1, 2), TimeText(0.25, QLocale::system()));
}

TEST_F(LogFiles, SwitchingTheModelsCalendarKeepsItsRows) {
    WriteLog(path("a.vrd"), MakeHeader(), {MakeRecord(kNov19, kHour), MakeRecord(0.25, kHour)});
    LogTableModel model;
    model.setTable(load(path("a.vrd")).table, false);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    model.setHijriDates(true);
    EXPECT_EQ(model.cell(1, 1), "1384/08/28 " + TimeText(kNov19, QLocale::system()));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(resets, 0);
}

// A load's stamp tells whether loading the file again would read the same:
// unchanged while nothing writes it, changed by an append, a rewrite of the
// same length, or another file put in its place; nothing once it is gone.
TEST_F(LogFiles, StampChangesWithEveryWrite) {
    const std::string log = path("a.vrd");
    WriteLog(log, MakeHeader(), {MakeRecord(kNov19, kHour)});
    const FileStamp loaded = load(log).stamp;
    ASSERT_EQ(StampLogFile(log), loaded);

    const auto changes = [&](const char* what, const std::function<void()>& change) {
        const std::optional<FileStamp> before = StampLogFile(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock's granularity
        change();
        EXPECT_NE(StampLogFile(log), before) << what;
    };
    changes("append", [&] {
        WriteLog(log, MakeHeader(), {MakeRecord(kNov19, kHour), MakeRecord(kNov19, 1)});
    });
    changes("same length", [&] {
        WriteLog(log, MakeHeader(), {MakeRecord(kNov19, 2), MakeRecord(kNov19, 1)});
    });
    changes("replaced", [&] {
        WriteLog(path("b.vrd"), MakeHeader(), {MakeRecord(kNov19, 2), MakeRecord(kNov19, 1)});
        std::filesystem::rename(path("b.vrd"), log);  // replaces on Windows too
    });
    ASSERT_EQ(::unlink(log.c_str()), 0);
    EXPECT_EQ(StampLogFile(log), std::nullopt);
}

TEST_F(LogFiles, QueryFilterAndListOffers) {
    std::vector<ConnectionRecord> records;
    for (int i = 1; i <= 6; ++i)
        records.push_back(
            MakeRecord(kNov19 + i, i * 1000, i, 100 * i, 0, i % 2 ? "Office" : "Home"));
    records[4].PhoneNumber.set("9092999");  // record 5: the only new value after record 2
    WriteLog(path("a.vrd"), MakeHeader(), records);

    std::vector<std::uint32_t> offered;
    const LogLoad l = LoadLogFile(
        path("a.vrd"),
        [](const RecordView& r) { return r.duration() == 2000 || r.duration() == 5000; },
        [&](const ConnectionRecord& r) { offered.push_back(r.Duration); });
    ASSERT_EQ(l.table.rowCount(), 2u);
    EXPECT_EQ(l.table.cellText(0, 0, false), "1");
    EXPECT_EQ(l.table.cellText(1, 0, false), "2");
    EXPECT_EQ(l.table.cellText(1, 4, false), "9092999");
    EXPECT_EQ(l.table.bytesSent(), 7u);
    EXPECT_EQ(l.table.bytesReceived(), 700u);
    EXPECT_EQ(l.table.usedSeconds(), 7u);
    EXPECT_EQ(offered, (std::vector<std::uint32_t>{2000, 5000}));

    // Unfiltered: each row that brings a value not offered before, in file order.
    offered.clear();
    LoadLogFile(path("a.vrd"), {},
                [&](const ConnectionRecord& r) { offered.push_back(r.Duration); });
    EXPECT_EQ(offered, (std::vector<std::uint32_t>{1000, 2000, 5000}));

    // Offered later from the rows of a load without offers: the same rows.
    offered.clear();
    OfferListValues(load(path("a.vrd")).table,
                    [&](const ConnectionRecord& r) { offered.push_back(r.Duration); });
    EXPECT_EQ(offered, (std::vector<std::uint32_t>{1000, 2000, 5000}));
}

// A query's rows are records spread over the file, in runs and alone; each row
// reads its own record whichever order a view asks in, and going through all
// rows at once gives the same records.
TEST_F(LogFiles, FilteredRowsReadTheirOwnRecords) {
    std::vector<ConnectionRecord> records;
    for (std::uint32_t i = 0; i < 700; ++i)
        records.push_back(MakeRecord(kNov19, i, 0, 0, 0, ("c" + std::to_string(i)).c_str()));
    WriteLog(path("a.vrd"), MakeHeader(), records);
    const auto shows = [](std::uint32_t i) { return i % 3 != 1 || (i > 300 && i < 420); };
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < 700; ++i) {
        if (shows(i))
            expected.push_back(i);
    }
    const LogLoad l =
        LoadLogFile(path("a.vrd"), [&](const RecordView& r) { return shows(r.duration()); }, {});
    ASSERT_EQ(l.table.rowCount(), expected.size());

    std::vector<std::size_t> order;
    for (std::size_t row = 0; row < expected.size(); ++row)
        order.push_back(row);
    for (std::size_t row = expected.size(); row-- > 0;)
        order.push_back(row);
    for (std::size_t k = 0; k < expected.size(); ++k)
        order.push_back(k * 211 % expected.size());
    for (const std::size_t row : order) {
        EXPECT_EQ(l.table.cellText(row, 0, false), QString::number(row + 1));
        EXPECT_EQ(l.table.cellText(row, 2, false).toStdString(),
                  "c" + std::to_string(expected[row]))
            << row;
    }

    std::vector<std::uint32_t> visited;
    l.table.forEachRecord([&](const RecordView& r) { visited.push_back(r.duration()); });
    EXPECT_EQ(visited, expected);
    const LogTable table = l.table.readTable();
    ASSERT_EQ(table.rowCount(), expected.size());
    for (std::size_t row = 0; row < expected.size(); row += 50)
        EXPECT_EQ(table.cellText(row, 2, false), l.table.cellText(row, 2, false)) << row;
}

// A query's matcher tests a block of records at a time: its rows and totals
// are those of MatchesCriteria asked record by record, with runs that cross
// the reader's blocks, a last record shown alone, and none or all shown.
TEST_F(LogFiles, QueryRowsAreTheRecordsTheCriteriaPass) {
    std::vector<ConnectionRecord> records;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        ConnectionRecord r = MakeRecord(kNov19 + i, i * 1000, i, 3 * i);
        const bool ali = i < 5 || i % 7 == 3 || (i >= 310 && i < 660) || i == 999;
        r.Username.set(ali ? "ali" : "sara");
        records.push_back(r);
    }
    WriteLog(path("a.vrd"), MakeHeader(), records);
    const auto query = [](const char* user, bool useUser, bool usePrefix) {
        QueryCriteria c;
        c.UseUsername = useUser;
        c.Username = user;
        c.UsePhonePrefix = usePrefix;  // an empty prefix: no record passes
        return c;
    };
    const QueryCriteria cases[] = {query("ALI", true, false), query("Sara", true, false),
                                   query("nobody", true, false), query("", false, false),
                                   query("ali", true, true)};
    for (const QueryCriteria& criteria : cases) {
        const LogLoad byBlock = LoadLogFile(path("a.vrd"), CriteriaMatcher(criteria), {});
        const LogLoad byRecord = LoadLogFile(
            path("a.vrd"), [&](const RecordView& r) { return MatchesCriteria(r, criteria); }, {});
        ASSERT_TRUE(byBlock.opened);
        EXPECT_EQ(byBlock.table.rowCount(), byRecord.table.rowCount()) << criteria.Username;
        EXPECT_EQ(byBlock.table.usedSeconds(), byRecord.table.usedSeconds());
        EXPECT_EQ(byBlock.table.bytesSent(), byRecord.table.bytesSent());
        EXPECT_EQ(byBlock.table.bytesReceived(), byRecord.table.bytesReceived());
        std::vector<std::uint32_t> shown;
        std::vector<std::uint32_t> expected;
        byBlock.table.forEachRecord([&](const RecordView& r) { shown.push_back(r.bytesSent()); });
        byRecord.table.forEachRecord(
            [&](const RecordView& r) { expected.push_back(r.bytesSent()); });
        EXPECT_EQ(shown, expected) << criteria.Username;
        for (std::size_t row = 0; row < byBlock.table.rowCount(); row += 97)
            EXPECT_EQ(byBlock.table.cellText(row, 3, false),
                      byRecord.table.cellText(row, 3, false));
    }
    EXPECT_EQ(LoadLogFile(path("a.vrd"), CriteriaMatcher(cases[0]), {}).table.rowCount(), 448u);
}

// The rows keep reading the file they loaded: records appended later wait for
// the next load, a file put in its place is not read, and records a truncation
// took away show empty cells under their row numbers. Totals stay as loaded.
TEST_F(LogFiles, RowsOfAFileChangedAfterTheLoad) {
    const std::string log = path("a.vrd");
    std::vector<ConnectionRecord> records;
    for (std::uint32_t i = 0; i < 150; ++i)
        records.push_back(MakeRecord(kNov19 + i, 1000, i, 1, 0, ("c" + std::to_string(i)).c_str()));
    const auto truncateTo = [&](std::size_t size) {
        std::error_code error;
        std::filesystem::resize_file(log, size, error);
        ASSERT_FALSE(error) << error.message();
    };
    const struct {
        const char* what;
        std::function<void()> change;
        std::size_t readable;
        bool filtered;
    } cases[] = {
        {"appended",
         [&] {
             std::vector<ConnectionRecord> more = records;
             more.push_back(MakeRecord(kNov19, 1000, 0, 0, 0, "new"));
             WriteLog(log, MakeHeader(), more);
         },
         150, false},
        {"replaced",
         [&] {
             WriteLog(path("b.vrd"), MakeHeader(), {MakeRecord(1, 1, 0, 0, 0, "other")});
             // Replaced as our own writers replace files: on Windows a file
             // held open is moved aside, which the rows' sharing must allow.
             ASSERT_TRUE(RenameOver(path("b.vrd"), log));
         },
         150, false},
        {"cut inside record 100",
         [&] { truncateTo(kLogHeaderSize + 100 * kConnectionRecordSize + 5); }, 100, false},
        {"cut inside record 100, query rows",
         [&] { truncateTo(kLogHeaderSize + 100 * kConnectionRecordSize + 5); }, 100, true},
        {"emptied", [&] { truncateTo(0); }, 0, false},
    };
    for (const auto& c : cases) {
        WriteLog(log, MakeHeader(), records);
        const LogLoad l = LoadLogFile(
            log, c.filtered ? RecordTest([](const RecordView&) { return true; }) : RecordTest(),
            {});
        c.change();
        ASSERT_EQ(l.table.rowCount(), 150u) << c.what;
        EXPECT_EQ(l.table.bytesSent(), 149u * 150u / 2) << c.what;
        for (std::size_t row = 150; row-- > 0;) {
            EXPECT_EQ(l.table.cellText(row, 0, false), QString::number(row + 1)) << c.what;
            const std::string name = row < c.readable ? "c" + std::to_string(row) : "";
            EXPECT_EQ(l.table.cellText(row, 2, false).toStdString(), name) << c.what << row;
            EXPECT_EQ(l.table.cellText(row, 1, true).isEmpty(), row >= c.readable) << c.what;
        }
        EXPECT_EQ(l.table.readTable().rowCount(), c.readable) << c.what;
    }
}

TEST(QueryListOffers, RowsWithATextNotOfferedBefore) {
    LogTable table;
    QueryListOffers offers;
    const ConnectionRecord a = MakeRecord(1, 1);
    ConnectionRecord upper = a;
    upper.Username.set("ALI");  // the lists decide about letter case, not this filter
    // The same bytes split differently between two fields are another record.
    ConnectionRecord shifted = a;
    shifted.Username.set("al");
    shifted.ConnectionName.set("iOffice");
    ConnectionRecord otherNumbers = MakeRecord(2, 2, 3, 4, 5);  // numbers are not listed
    ConnectionRecord mixed = shifted;                           // only values offered already
    mixed.Username.set("ALI");
    const struct {
        const ConnectionRecord& record;
        bool offered;
    } steps[] = {{a, true},      {a, false},      {upper, true},
                 {a, false},     {shifted, true}, {otherNumbers, false},
                 {upper, false}, {mixed, false}};
    for (std::size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(offers.isNew(table.append(steps[i].record)), steps[i].offered) << i;
}

TEST(LogTable, TextsThatShareBytesStayApart) {
    // Prefixes of each other, empty, full width without a terminator, the same
    // text with different bytes after its terminator, and texts around 8 bytes
    // long that share their first bytes; each met again after the others.
    std::string full(257, 'F');
    std::vector<std::string> names = {"Office",   "Office dial-up",
                                      "Office",   "",
                                      "O",        full,
                                      "Office",   "",
                                      "Office d", "Office di",
                                      "Office ",  "Office dial-up!",
                                      "Office d", "Office di",
                                      "Office ",  "Office dial-up"};
    const std::string junks[] = {"junk", std::string(4, '\0'), " dial-up", "di"};
    LogTable table;
    LogTable inPlace;  // the same records from their encoded bytes
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        ConnectionRecord r = MakeRecord(1, 1);
        r.ConnectionName.set(name);
        if (name.size() == full.size())
            std::memset(r.ConnectionName.bytes.data(), 'F', full.size());
        else
            std::memcpy(r.ConnectionName.bytes.data() + name.size() + 1, junks[i % 4].data(),
                        junks[i % 4].size());
        table.append(r);
        std::uint8_t bytes[kConnectionRecordSize];
        EncodeRecord(r, bytes);
        inPlace.append(RecordView(bytes));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(table.cellText(i, 2, false).toStdString(), names[i]) << i;
        EXPECT_EQ(inPlace.cellText(i, 2, false).toStdString(), names[i]) << i;
        // Equal ids, so both give the query lists the same rows.
        EXPECT_EQ(inPlace.row(i).ConnectionName, table.row(i).ConnectionName) << i;
    }
}

TEST(LogTable, RowsAndTotalsAcrossStorageChunks) {
    LogTable table;
    std::uint32_t seconds = 0;
    for (std::uint32_t i = 0; i < 40000; ++i) {
        table.append(MakeRecord(i, i * 1000, i, 1, 0, i % 5 ? "Office" : "Home"));
        seconds += i % 86400;
    }
    ASSERT_EQ(table.rowCount(), 40000u);
    for (const std::size_t i : {0, 16383, 16384, 32767, 32768, 39999}) {
        EXPECT_EQ(table.row(i).StartTime, static_cast<double>(i));
        EXPECT_EQ(table.cellText(i, 0, false), QString::number(i + 1));
        EXPECT_EQ(table.cellText(i, 2, false), i % 5 ? "Office" : "Home");
    }
    EXPECT_EQ(table.usedSeconds(), seconds);
    EXPECT_EQ(table.bytesSent(), 40000u * 39999u / 2);
    EXPECT_EQ(table.bytesReceived(), 40000u);
    EXPECT_EQ(table.cellText(40000, 0, false), QString());
}

TEST(TextPool, ManyDistinctTextsStayIntact) {
    // Past the index bound and across many storage blocks.
    TextPool pool;
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 100000; ++i)
        ids.push_back(pool.add("text number " + std::to_string(i) + std::string(i % 200, 'x')));
    for (int i = 0; i < 100000; i += 997)
        EXPECT_EQ(pool.at(ids[i]), "text number " + std::to_string(i) + std::string(i % 200, 'x'));
    EXPECT_EQ(pool.add("text number 5xxxxx"), ids[5]);
    EXPECT_EQ(pool.at(pool.add("")), "");
}

TEST_F(LogFiles, BadFilesNeverFailHarmfully) {
    // Cannot be opened: the load reports it and shows nothing.
    EXPECT_FALSE(load(path("missing.vrd")).opened);
    EXPECT_FALSE(load(dir.path().toStdString()).opened);
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(path("fifo.vrd").c_str(), 0600), 0);
    EXPECT_FALSE(load(path("fifo.vrd")).opened);  // returns at once: nothing writes to it
#endif

    // Empty or shorter than a header: opened, no header, no rows.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kLogHeaderSize - 1}) {
        WriteFileBytes(path("short.vrd"), std::vector<std::uint8_t>(size, 0x41));
        const LogLoad l = load(path("short.vrd"));
        EXPECT_TRUE(l.opened) << size;
        EXPECT_FALSE(l.hasHeader) << size;
        EXPECT_EQ(l.table.rowCount(), 0u) << size;
    }

    // Random bytes: read as header and records; every cell can be shown.
    std::mt19937 random(12345);
    std::vector<std::uint8_t> noise(kLogHeaderSize + kConnectionRecordSize * 40 + 123);
    for (auto& byte : noise)
        byte = static_cast<std::uint8_t>(random());
    WriteFileBytes(path("noise.vrd"), noise);
    const LogLoad l = load(path("noise.vrd"));
    ASSERT_TRUE(l.opened);
    ASSERT_EQ(l.table.rowCount(), 40u);
    for (std::size_t row = 0; row < 40; ++row)
        for (const bool hijri : {false, true})
            for (int column = 0; column < kLogColumnCount; ++column)
                (void)l.table.cellText(row, column, hijri);
    (void)LastUpdateText(l.header.LastUpdate, true);
    (void)LastUpdateText(l.header.LastUpdate, false);
}

// Wine maps access lists onto Unix modes and runs as the files' owner: only on Linux.
#ifndef _WIN32
TEST_F(LogFiles, UnreadableFileIsNotOpened) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    WriteLog(path("locked.vrd"), MakeHeader(), {MakeRecord(kNov19, kHour)});
    ASSERT_EQ(::chmod(path("locked.vrd").c_str(), 0), 0);
    EXPECT_FALSE(load(path("locked.vrd")).opened);
}
#endif

TEST(LogTableModel, DesignStateThenTitlesOverOneEmptyRow) {
    LogTableModel model;
    EXPECT_EQ(model.columnCount(), 11);
    EXPECT_EQ(model.rowCount(), 1);
    for (int column = 0; column < 11; ++column) {
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), QString());
        EXPECT_EQ(model.data(model.index(0, column)).toString(), QString());
    }
    model.showTitlesOnly();
    const QStringList titles = {"",        "Start Time", "Con. Name", "Username",
                                "Phone #", "Duration",   "Received",  "Sent",
                                "Speed",   "Device",     "Dev. Name"};
    for (int column = 0; column < 11; ++column) {
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), titles[column]);
        EXPECT_EQ(model.cell(column, 0), titles[column]);
        EXPECT_EQ(model.cell(column, 1), QString());
    }
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsSelectable);
}

}  // namespace
}  // namespace varnel
