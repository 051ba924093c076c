#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ConnectionLog.h"
#include "common/Periods.h"
#include "logs/LogTable.h"
#include "logs/UsageSummary.h"

namespace varnel {

// Texts of a log are bytes. Each format gets them as UTF-8 where they are
// valid UTF-8 (other bytes become U+FFFD, as the viewer shows them), escaped
// as the format requires, and never with a control character that a terminal
// would act on.

// For a terminal: control characters (C0, DEL, C1) and the bidirectional
// overrides, which reorder what a terminal shows, are written as \xHH or
// \uHHHH.
void AppendTerminalText(std::string& out, std::string_view bytes);
// Columns a terminal gives the text (combining marks take none, East Asian
// wide characters two).
std::size_t TerminalWidth(std::string_view utf8);
// The bytes of the longest start of the text that fits in columns terminal
// columns, whole characters only (with the marks that sit on the last one).
std::size_t TerminalPrefix(std::string_view utf8, std::size_t columns);

// One RFC 4180 field: quoted when it holds a comma, quote, CR or LF, quotes
// doubled. Tabs and line ends stay; other control characters become U+FFFD.
void AppendCsvField(std::string& out, std::string_view bytes);
// A JSON string, quotes included: control characters, DEL, C1 and the line
// separators U+2028 and U+2029 as \u escapes.
void AppendJsonString(std::string& out, std::string_view bytes);
// An OpenMetrics label value without its quotes: backslash, quote and line
// feed escaped; other control characters become U+FFFD.
void AppendLabelValue(std::string& out, std::string_view bytes);

// The fields of one connection as the exports give them, from a record read
// in place or from a row the viewer keeps.
struct ConnectionFields {
    DateTime startTime = 0;
    std::string_view connectionName;
    std::string_view username;
    std::string_view phoneNumber;
    std::string_view deviceType;
    std::string_view deviceName;
    std::uint32_t duration = 0;
    std::uint32_t bytesReceived = 0;
    std::uint32_t bytesSent = 0;
    std::uint32_t speed = 0;
};
ConnectionFields FieldsOf(const RecordView& record);

// The CSV of a connection list: a header line, then one line per connection,
// each ended by CRLF. The log user comes first when withLogUser is set.
void AppendCsvListHeader(std::string& out, bool withLogUser);
void AppendCsvListRow(std::string& out, const ConnectionFields& fields, Calendar calendar,
                      const std::string_view* logUser = nullptr);
// The whole CSV of the rows a viewer's table holds, as varnel-report's list
// gives it for the same records.
void AppendCsvTable(std::string& out, const LogTable& table, Calendar calendar);

// The CSV of a summary: "period,connections,duration_ms,received_bytes,sent_bytes".
void AppendCsvPeriodHeader(std::string& out, bool withLogUser);
void AppendCsvPeriodRow(std::string& out, const PeriodUsage& usage, PeriodKind kind,
                        const std::string_view* logUser = nullptr);

// One connection as a JSON object with the CSV's field names; a start that is
// no date is null.
void AppendJsonConnection(std::string& out, const ConnectionFields& fields, Calendar calendar,
                          const std::string_view* logUser = nullptr);
// The totals' members without braces: "connections":..,"duration_ms":..
void AppendJsonTotals(std::string& out, const UsageTotals& totals);

}  // namespace varnel
