/*
 * Tests the text helpers used for export. Four appenders each turn raw log bytes into one output
 * form: terminal, CSV field, JSON string or label value. Terminal text is measured and cut by
 * columns, and whole CSV rows are built for one connection and for one period's usage. Each check
 * appends to an empty string and compares the full result, so any byte an appender adds or drops
 * shows up.
 */
#include <gtest/gtest.h>

#include <string>

#include "logs/ExportText.h"

namespace varnel {
namespace {

// Runs one appender on a fresh string, so the result is exactly what that single call wrote; the
// appenders are passed as plain functions, which the template takes without naming their type.
template <typename Append>
std::string With(Append append, std::string_view bytes) {
    std::string out;
    append(out, bytes);
    return out;
}

// Hostile texts a log may hold: terminal escapes in 7-bit and in C1 form,
// bytes that are no UTF-8, bidirectional overrides, and each format's own
// special characters.
TEST(ExportTextTest, HostileTextsInEachFormat) {
    // One input with the bytes each of the four forms must give for it, so one row shows how the
    // forms differ on the same text.
    struct Case {
        const char* what;
        std::string bytes;
        std::string terminal;
        std::string csv;
        std::string json;
        std::string label;
    };
    const Case cases[] = {
        {"plain", "Home ISP", "Home ISP", "Home ISP", "\"Home ISP\"", "Home ISP"},
        {"escape sequence", "a\x1b[31mred", "a\\x1b[31mred", "a\xEF\xBF\xBD[31mred",
         "\"a\\u001b[31mred\"", "a\xEF\xBF\xBD[31mred"},
        {"C1 control in UTF-8",
         "x\xC2\x9B"
         "2J",
         "x\\x9b2J",
         "x\xEF\xBF\xBD"
         "2J",
         "\"x\\u009b2J\"",
         "x\xEF\xBF\xBD"
         "2J"},
        {"no UTF-8", "caf\xE9!", "caf\xEF\xBF\xBD!", "caf\xEF\xBF\xBD!", "\"caf\xEF\xBF\xBD!\"",
         "caf\xEF\xBF\xBD!"},
        {"right-to-left override",
         "a\xE2\x80\xAE"
         "b",
         "a\\u202eb",
         "a\xE2\x80\xAE"
         "b",
         "\"a\xE2\x80\xAE"
         "b\"",
         "a\xE2\x80\xAE"
         "b"},
        {"Persian", "\xD8\xA7\xDB\x8C\xD8\xB1\xD8\xA7\xD9\x86",
         "\xD8\xA7\xDB\x8C\xD8\xB1\xD8\xA7\xD9\x86", "\xD8\xA7\xDB\x8C\xD8\xB1\xD8\xA7\xD9\x86",
         "\"\xD8\xA7\xDB\x8C\xD8\xB1\xD8\xA7\xD9\x86\"",
         "\xD8\xA7\xDB\x8C\xD8\xB1\xD8\xA7\xD9\x86"},
        {"quotes and commas", "say \"hi\", ok", "say \"hi\", ok", "\"say \"\"hi\"\", ok\"",
         "\"say \\\"hi\\\", ok\"", "say \\\"hi\\\", ok"},
        {"line ends and tab", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c", "\"a\r\nb\tc\"",
         "\"a\\r\\nb\\tc\"",
         "a\xEF\xBF\xBD\\nb\xEF\xBF\xBD"
         "c"},
        {"backslash", "C:\\dial", "C:\\dial", "C:\\dial", "\"C:\\\\dial\"", "C:\\\\dial"},
        {"line separator",
         "a\xE2\x80\xA8"
         "b",
         "a\xE2\x80\xA8"
         "b",
         "a\xE2\x80\xA8"
         "b",
         "\"a\\u2028b\"",
         "a\xE2\x80\xA8"
         "b"},
        {"markup stays text", "<b>&amp;</b>", "<b>&amp;</b>", "<b>&amp;</b>", "\"<b>&amp;</b>\"",
         "<b>&amp;</b>"},
    };
    // SCOPED_TRACE puts the case's name on every failing expectation; the failing line then tells
    // which of the four forms was wrong.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(With(AppendTerminalText, c.bytes), c.terminal);
        EXPECT_EQ(With(AppendCsvField, c.bytes), c.csv);
        EXPECT_EQ(With(AppendJsonString, c.bytes), c.json);
        EXPECT_EQ(With(AppendLabelValue, c.bytes), c.label);
    }
}

// Width counts columns, not bytes: "abc" is 3, while each other input has more bytes than the
// columns it is expected to take.
TEST(ExportTextTest, TerminalWidthCountsColumnsNotBytes) {
    EXPECT_EQ(TerminalWidth("abc"), 3u);
    EXPECT_EQ(TerminalWidth("\xD8\xA7\xDB\x8C\xD8\xB1"), 3u);  // Persian letters
    EXPECT_EQ(TerminalWidth("e\xCC\x81"), 1u);                 // e and a combining acute
    EXPECT_EQ(TerminalWidth("\xE6\x97\xA5\xE6\x9C\xAC"), 4u);  // two wide CJK characters
}

// The start of a text that fits in so many columns ends between whole
// characters, and keeps the marks that sit on its last one.
TEST(ExportTextTest, TerminalPrefixCutsBetweenWholeCharacters) {
    // A text, a column budget, and the byte length of the prefix TerminalPrefix must return for
    // them.
    struct Case {
        const char* text;
        std::size_t columns;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"abc", 2, 2},
        {"abc", 5, 3},
        {"abc", 0, 0},
        {"\xD8\xA7\xDB\x8C\xD8\xB1", 2, 4},  // two of three Persian letters
        {"\xE6\x97\xA5\xE6\x9C\xAC", 3, 3},  // the second wide character needs two
        {"e\xCC\x81x", 1, 3},                // e with its combining acute
        {"a\xE2\x80\x8B"
         "b",
         1, 4},  // a zero-width space takes no column
        {"\xE6\x97\xA5", 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalPrefix(c.text, c.columns), c.bytes) << c.text << " in " << c.columns;
        // Whatever the cut, the prefix must fit: "abc" in 5 columns gives 3 bytes of width 3, and
        // in 0 columns it gives 0 bytes.
        EXPECT_LE(TerminalWidth(std::string_view(c.text, c.bytes)), c.columns);
    }
}

TEST(ExportTextTest, CsvRowsOfAConnectionAndOfAPeriod) {
    // The connection name holds a comma, so its CSV field must come out quoted, as the expected
    // row shows.
    ConnectionFields fields;
    fields.startTime = EncodeDate(2024, 3, 20) + EncodeTime(8, 30, 0, 0);
    fields.connectionName = "Home, ISP";
    fields.username = "ali";
    fields.phoneNumber = "9092123";
    fields.deviceType = "modem";
    fields.deviceName = "ttyS0";
    fields.duration = 12000;
    fields.bytesReceived = 2017;
    fields.bytesSent = 512;
    fields.speed = 115200;
    std::string out;
    // With true the header starts with log_user, and the row fills that column from the user
    // passed to AppendCsvListRow.
    AppendCsvListHeader(out, true);
    const std::string_view user = "alice";
    // The start is written in the Solar Hijri calendar: the expected row gives 2024-03-20 as
    // 1403-01-01, and each line ends in CR LF.
    AppendCsvListRow(out, fields, Calendar::SolarHijri, &user);
    EXPECT_EQ(out,
              "log_user,start,connection,user,phone,device_type,device_name,duration_ms,"
              "received_bytes,sent_bytes,speed_bps\r\n"
              "alice,1403-01-01T08:30:00,\"Home, ISP\",ali,9092123,modem,ttyS0,12000,2017,512,"
              "115200\r\n");

    out.clear();
    PeriodUsage usage;
    usage.period = *PeriodOf(EncodeDate(2024, 3, 20), {PeriodKind::Month, Calendar::Gregorian});
    // The second total, 8589934590, is twice 4294967295, so it needs more than 32 bits; the
    // expected row keeps it whole.
    usage.totals = {2, 8589934590ull, 3, 4};
    AppendCsvPeriodRow(out, usage, PeriodKind::Month);
    EXPECT_EQ(out, "2024-03,2,8589934590,3,4\r\n");
}

}  // namespace
}  // namespace varnel
