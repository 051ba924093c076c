/*
 * Turns log texts, which are raw bytes, into UTF-8 for four outputs (a terminal, CSV fields, JSON
 * strings and OpenMetrics label values), and measures and cuts text by terminal columns. Each
 * format function hands its bytes to AppendEscaped, which decodes them into code points and calls
 * a per-format lambda; the lambda either escapes the code point through AppendHex or re-encodes it
 * through AppendUtf8. The row writers take a ConnectionFields, filled from a RecordView or from a
 * LogTable row, and send text fields through those format functions and numbers through
 * AppendNumber. A header function's withLogUser must agree with whether its rows get a logUser, or
 * the columns shift.
 */
#include "logs/ExportText.h"

#include <QChar>
#include <QString>

#include <charconv>

#include "logs/LogTexts.h"

namespace varnel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// C0 (below the space), DEL and C1. Tab, CR and LF fall in C0 too, so a caller that keeps them
// must test for them before calling this.
bool IsControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Marks that make a terminal show the text around them in another order.
bool IsBidiControl(char32_t cp) {
    // The Arabic letter mark, LRM and RLM, the embeddings and overrides with their pop (U+202A to
    // U+202E), and the isolates (U+2066 to U+2069).
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

// Picks 1 to 4 bytes by the code point's range. For example, U+00E9 gives 0xC0|(0xE9>>6) = 0xC3,
// then 0x80|(0xE9&0x3F) = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Writes the prefix, then exactly `digits` lowercase hex digits, highest first; only the low
// 4*digits bits appear. For example, cp 0x1B with 2 digits gives "\x1b".
void AppendHex(std::string& out, const char* prefix, char32_t cp, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += kHex[(cp >> shift) & 0xF];
}

// Calls visit with each code point of the bytes, decoded as the viewer decodes
// them (an invalid sequence gives U+FFFD); visit appends the code point's form
// to out. Plain ASCII, by far the most common, is read byte by byte.
template <typename Visit>
void AppendEscaped(std::string& out, std::string_view bytes, Visit visit) {
    // One scan for a byte with its high bit set. When there is none, each byte already is its code
    // point, and the QString round trip is skipped.
    bool ascii = true;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        for (const char c : bytes)
            visit(out, static_cast<char32_t>(static_cast<unsigned char>(c)));
        return;
    }
    // Non-ASCII text goes through the viewer's own decoding, so an export shows the same U+FFFD
    // wherever the viewer does.
    const QString text = TextFromBytes(bytes);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text.at(i).unicode();
        // A high surrogate followed by a low surrogate is rejoined into one code point: D83D DE00
        // becomes 0x1F600, and i skips the low half. A lone surrogate reaches visit as its own
        // value.
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(static_cast<char16_t>(cp), text.at(i + 1).unicode());
            ++i;
        }
        visit(out, cp);
    }
}

bool IsWide(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
           (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
           (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
           (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Marks that sit on the character before them and format characters take no
// column; East Asian wide characters take two.
std::size_t ColumnsOf(char32_t cp) {
    // Category is looked up on the full code point, so a mark above U+FFFF is found as well.
    const QChar::Category category = QChar::category(cp);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
        category == QChar::Other_Format)
        return 0;
    return IsWide(cp) ? 2 : 1;
}

template <typename Number>
void AppendNumber(std::string& out, Number value) {
    // 24 chars hold the 20 decimal digits of the largest std::uint64_t, so to_chars cannot fail
    // for the unsigned types passed here.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

}  // namespace

void AppendTerminalText(std::string& out, std::string_view bytes) {
    AppendEscaped(out, bytes, [](std::string& to, char32_t cp) {
        if (cp < 0x100 && IsControl(cp))
            AppendHex(to, "\\x", cp, 2);
        else if (IsBidiControl(cp))
            AppendHex(to, "\\u", cp, 4);
        else
            AppendUtf8(to, cp);
    });
}

// In pure ASCII every byte counts as one column. Otherwise the text is decoded and each code point
// is summed by ColumnsOf: "e" plus U+0301 gives 1, and two CJK ideographs give 4.
std::size_t TerminalWidth(std::string_view utf8) {
    bool ascii = true;
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return utf8.size();
    std::size_t width = 0;
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text.at(i).unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(static_cast<char16_t>(cp), text.at(i + 1).unicode());
            ++i;
        }
        width += ColumnsOf(cp);
    }
    return width;
}

// Decodes each character from its lead byte without checking the continuation bytes. The loop
// stops before the first character that would pass `columns`, but a zero-column mark after the
// last fitting character still adds 0 and is kept. For example, two CJK ideographs (6 bytes) with
// columns 3: the first takes 2 columns and at becomes 3; the second would make 4 > 3, so the
// result is 3.
std::size_t TerminalPrefix(std::string_view utf8, std::size_t columns) {
    std::size_t width = 0;
    std::size_t at = 0;
    while (at < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        // The text is UTF-8 already (the terminal's escapes made it so); a
        // stray byte still counts as one character of one column.
        std::size_t length = 1;
        char32_t cp = lead;
        if (lead >= 0xF0) {
            length = 4;
            cp = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xC0) {
            length = 2;
            cp = lead & 0x1F;
        }
        // A multibyte lead too near the end is taken as a single byte, so the loop never reads
        // past the view.
        if (at + length > utf8.size())
            length = 1;
        for (std::size_t i = 1; i < length; ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
        // Any byte below 0x80, controls included, counts one column, matching TerminalWidth's
        // ASCII path.
        const std::size_t more = lead < 0x80 ? 1 : ColumnsOf(cp);
        if (width + more > columns)
            break;
        width += more;
        at += length;
    }
    return at;
}

void AppendCsvField(std::string& out, std::string_view bytes) {
    // Quoting is decided on the raw bytes before any replacement; none of the four triggers can
    // come from a non-ASCII sequence.
    bool quote = false;
    for (const char c : bytes) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (quote)
        out += '"';
    // Inside the field a quote is doubled, so `a"b` is written as `"a""b"`. Tab, CR and LF pass
    // through, which the surrounding quotes allow.
    AppendEscaped(out, bytes, [](std::string& to, char32_t cp) {
        if (cp == '"')
            to += "\"\"";
        else if (IsControl(cp) && cp != '\t' && cp != '\r' && cp != '\n')
            AppendUtf8(to, kReplacement);
        else
            AppendUtf8(to, cp);
    });
    if (quote)
        out += '"';
}

void AppendJsonString(std::string& out, std::string_view bytes) {
    out += '"';
    AppendEscaped(out, bytes, [](std::string& to, char32_t cp) {
        switch (cp) {
            case '"':
                to += "\\\"";
                return;
            case '\\':
                to += "\\\\";
                return;
            case '\n':
                to += "\\n";
                return;
            case '\r':
                to += "\\r";
                return;
            case '\t':
                to += "\\t";
                return;
            default:
                break;
        }
        // U+2028 and U+2029 are escaped because some JavaScript parsers read them as line ends
        // inside a string.
        if (IsControl(cp) || cp == 0x2028 || cp == 0x2029)
            AppendHex(to, "\\u", cp, 4);
        else
            AppendUtf8(to, cp);
    });
    out += '"';
}

void AppendLabelValue(std::string& out, std::string_view bytes) {
    // Backslash, quote and LF are tested before IsControl; otherwise LF would become U+FFFD
    // instead of "\n".
    AppendEscaped(out, bytes, [](std::string& to, char32_t cp) {
        if (cp == '\\')
            to += "\\\\";
        else if (cp == '"')
            to += "\\\"";
        else if (cp == '\n')
            to += "\\n";
        else if (IsControl(cp))
            AppendUtf8(to, kReplacement);
        else
            AppendUtf8(to, cp);
    });
}

// This fills the same struct that AppendCsvTable fills from a table row, so records read in place
// and rows kept by the viewer go through the same writers.
ConnectionFields FieldsOf(const RecordView& record) {
    ConnectionFields fields;
    fields.startTime = record.startTime();
    fields.connectionName = record.connectionName().text();
    fields.username = record.username().text();
    fields.phoneNumber = record.phoneNumber().text();
    fields.deviceType = record.deviceType().text();
    fields.deviceName = record.deviceName().text();
    fields.duration = record.duration();
    fields.bytesReceived = record.bytesReceived();
    fields.bytesSent = record.bytesSent();
    fields.speed = record.speed();
    return fields;
}

void AppendCsvListHeader(std::string& out, bool withLogUser) {
    if (withLogUser)
        out += "log_user,";
    // The column order here must follow AppendCsvListRow: the start, five texts, then four
    // numbers.
    out +=
        "start,connection,user,phone,device_type,device_name,duration_ms,received_bytes,"
        "sent_bytes,speed_bps\r\n";
}

void AppendCsvListRow(std::string& out, const ConnectionFields& fields, Calendar calendar,
                      const std::string_view* logUser) {
    if (logUser) {
        AppendCsvField(out, *logUser);
        out += ',';
    }
    // The start comes from IsoDateTimeText and is neither quoted nor escaped, so it is trusted to
    // hold no comma. The log user, when given, goes before it.
    out += IsoDateTimeText(fields.startTime, calendar);
    for (const std::string_view text : {fields.connectionName, fields.username, fields.phoneNumber,
                                        fields.deviceType, fields.deviceName}) {
        out += ',';
        AppendCsvField(out, text);
    }
    for (const std::uint32_t number :
         {fields.duration, fields.bytesReceived, fields.bytesSent, fields.speed}) {
        out += ',';
        AppendNumber(out, number);
    }
    out += "\r\n";
}

void AppendCsvTable(std::string& out, const LogTable& table, Calendar calendar) {
    AppendCsvListHeader(out, false);
    // Each text is a view into the table's own text store through table.text(). Every row is
    // written without a log user, to match the header's false.
    for (std::size_t i = 0; i < table.rowCount(); ++i) {
        const LogRow& row = table.row(i);
        ConnectionFields fields;
        fields.startTime = row.StartTime;
        fields.connectionName = table.text(row.ConnectionName);
        fields.username = table.text(row.Username);
        fields.phoneNumber = table.text(row.PhoneNumber);
        fields.deviceType = table.text(row.DeviceType);
        fields.deviceName = table.text(row.DeviceName);
        fields.duration = row.Duration;
        fields.bytesReceived = row.BytesReceived;
        fields.bytesSent = row.BytesSent;
        fields.speed = row.Speed;
        AppendCsvListRow(out, fields, calendar);
    }
}

void AppendCsvPeriodHeader(std::string& out, bool withLogUser) {
    if (withLogUser)
        out += "log_user,";
    out += "period,connections,duration_ms,received_bytes,sent_bytes\r\n";
}

void AppendCsvPeriodRow(std::string& out, const PeriodUsage& usage, PeriodKind kind,
                        const std::string_view* logUser) {
    if (logUser) {
        AppendCsvField(out, *logUser);
        out += ',';
    }
    // The period name is written as it comes, unescaped, followed by four 64-bit totals.
    out += PeriodName(usage.period, kind);
    for (const std::uint64_t number : {usage.totals.connections, usage.totals.durationMs,
                                       usage.totals.receivedBytes, usage.totals.sentBytes}) {
        out += ',';
        AppendNumber(out, number);
    }
    out += "\r\n";
}

void AppendJsonConnection(std::string& out, const ConnectionFields& fields, Calendar calendar,
                          const std::string_view* logUser) {
    out += '{';
    if (logUser) {
        out += "\"log_user\":";
        AppendJsonString(out, *logUser);
        out += ',';
    }
    out += "\"start\":";
    const std::string start = IsoDateTimeText(fields.startTime, calendar);
    // An empty IsoDateTimeText result means the start is no date, so JSON gets null. A non-empty
    // result is quoted as is, without escaping.
    if (start.empty())
        out += "null";
    else
        out += '"' + start + '"';
    const std::pair<const char*, std::string_view> texts[] = {{"connection", fields.connectionName},
                                                              {"user", fields.username},
                                                              {"phone", fields.phoneNumber},
                                                              {"device_type", fields.deviceType},
                                                              {"device_name", fields.deviceName}};
    for (const auto& [name, text] : texts) {
        out += ",\"";
        out += name;
        out += "\":";
        AppendJsonString(out, text);
    }
    const std::pair<const char*, std::uint32_t> numbers[] = {
        {"duration_ms", fields.duration},
        {"received_bytes", fields.bytesReceived},
        {"sent_bytes", fields.bytesSent},
        {"speed_bps", fields.speed}};
    for (const auto& [name, number] : numbers) {
        out += ",\"";
        out += name;
        out += "\":";
        AppendNumber(out, number);
    }
    out += '}';
}

void AppendJsonTotals(std::string& out, const UsageTotals& totals) {
    const std::pair<const char*, std::uint64_t> numbers[] = {
        {"connections", totals.connections},
        {"duration_ms", totals.durationMs},
        {"received_bytes", totals.receivedBytes},
        {"sent_bytes", totals.sentBytes}};
    // A comma goes only between members and none after the last, so the caller can add braces or
    // further members around them. For example: "connections":3,"duration_ms":120000,...
    bool first = true;
    for (const auto& [name, number] : numbers) {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += name;
        out += "\":";
        AppendNumber(out, number);
    }
}

}  // namespace varnel
