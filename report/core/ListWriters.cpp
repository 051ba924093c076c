#include "report/core/ListWriters.h"

#include <QLocale>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/DateTime.h"
#include "common/Periods.h"
#include "common/ValueFormat.h"
#include "logs/ExportText.h"
#include "logs/LogTable.h"
#include "logs/LogTexts.h"
#include "logs/UsageSummary.h"
#include "report/core/StreamedColumns.h"
#include "report/core/TextColumns.h"

namespace varnel {

namespace {

// "115200bps", as the viewer's SpeedText, without a round trip through QString.
std::string SpeedCell(std::uint32_t bitsPerSecond) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, bitsPerSecond).ptr;
    std::string text(digits, end);
    text += "bps";
    return text;
}

// One row per connection as the viewer's table shows it, written while the
// log is read: nothing of a row is kept once its line is written.
class ListTextWriter : public RecordWriter<ListTextWriter> {
public:
    explicit ListTextWriter(const WriterContext& context)
        : m_context(context),
          m_withUser(context.options.allUsers),
          m_hijri(context.options.calendar == Calendar::SolarHijri),
          m_columns(context.out, titles(), columns()),
          m_cells(m_withUser ? kLogColumnCount : kLogColumnCount - 1) {}

    void addRecord(const RecordView& record, std::size_t source) {
        m_totals.add(record.duration(), record.bytesReceived(), record.bytesSent());
        std::string* cell = m_cells.data();
        if (m_withUser)
            *cell++ = TerminalText(m_context.sources[source].logUser);
        // Start Time, Con. Name, Username, Phone #, Duration, Received, Sent,
        // Speed, Device, Dev. Name: the viewer's columns after its row number.
        *cell++ = StartTimeText(record.startTime(), m_hijri, m_locale).toStdString();
        *cell++ = TerminalText(record.connectionName().text());
        *cell++ = TerminalText(record.username().text());
        *cell++ = TerminalText(record.phoneNumber().text());
        *cell++ = FormatDurationHours(record.duration());
        *cell++ = FormatBytes(record.bytesReceived(), m_context.options.units, m_separator);
        *cell++ = FormatBytes(record.bytesSent(), m_context.options.units, m_separator);
        *cell++ = SpeedCell(record.speed());
        *cell++ = TerminalText(record.deviceType().text());
        *cell = TerminalText(record.deviceName().text());
        m_columns.addRow(m_cells);
    }

    void finish() override {
        const std::size_t offset = m_withUser ? 1 : 0;
        std::vector<std::string> totals(m_cells.size());
        totals[0] = ReplaceCount(
            m_context.text("ReportCommand",
                           m_totals.connections == 1
                               ? QT_TRANSLATE_NOOP("ReportCommand", "Total: %1 connection")
                               : QT_TRANSLATE_NOOP("ReportCommand", "Total: %1 connections")),
            m_totals.connections);
        totals[offset + 4] = FormatDurationHours(m_totals.durationMs);
        totals[offset + 5] =
            FormatBytes(m_totals.receivedBytes, m_context.options.units, m_separator);
        totals[offset + 6] = FormatBytes(m_totals.sentBytes, m_context.options.units, m_separator);
        m_columns.finish(totals);
    }

private:
    WriterContext m_context;
    bool m_withUser;
    bool m_hijri;
    // Asked once: the system's locale is looked up anew on every call otherwise.
    QLocale m_locale = QLocale::system();
    std::string m_separator = SystemDecimalSeparator();
    StreamedColumns m_columns;
    std::vector<std::string> m_cells;
    UsageTotals m_totals;

    std::vector<std::string> titles() const {
        std::vector<std::string> result;
        if (m_withUser)
            result.push_back(m_context.text("ReportCommand", kLogUserTitle));
        for (int column = 1; column < kLogColumnCount; ++column)
            result.push_back(
                m_context.text("LogTable", LogTable::columnTitle(column).toUtf8().constData()));
        return result;
    }

    std::vector<StreamedColumns::Column> columns() const {
        std::vector<StreamedColumns::Column> result;
        if (m_withUser)
            result.push_back({});
        for (int column = 1; column < kLogColumnCount; ++column) {
            // The start, the phone number and the numbers are never cut; the
            // numbers stand to the right.
            const bool number = column >= 5 && column <= 8;
            result.push_back({number, number || column == 1 || column == 4});
        }
        return result;
    }
};

// Printable ASCII other than the comma and the quote stands in a field
// as it is.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c)
        plain[static_cast<std::size_t>(c)] = c != ',' && c != '"';
    return plain;
}();
bool Plain(char c) {
    return kPlain[static_cast<unsigned char>(c)];
}

void AppendField(std::string& out, std::string_view bytes) {
    for (const char c : bytes) {
        if (!Plain(c)) {
            AppendCsvField(out, bytes);
            return;
        }
    }
    out += bytes;
}

#if defined(__SSE2__)
// Copies a field's text (up to its first zero) to at when it needs no
// escaping; false, with at where it was, when it does. Sixteen bytes are
// looked at and stored a step (the line has room past its widest), as the
// scan of each text was a fifth of the list's time a byte or a word at a time.
template <std::size_t N>
bool CopyPlain(TextFieldView<N> field, char*& at) {
    const __m128i below = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    std::size_t i = 0;
    for (; i + 16 <= N; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field.bytes + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i), bytes);
        // Signed, so the bytes from 0x80 count as below the space too.
        const __m128i stop =
            _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(bytes, below), _mm_cmpeq_epi8(bytes, del)),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, quote)));
        const int mask = _mm_movemask_epi8(stop);
        if (mask != 0) {
            const std::size_t first =
                i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
            if (field.bytes[first] != 0)
                return false;
            at += first;
            return true;
        }
    }
    for (; i < N; ++i) {
        const char c = field.bytes[i];
        if (c == 0)
            break;
        if (!Plain(c))
            return false;
        at[i] = c;
    }
    at += i;
    return true;
}
#else
// Whether any of the eight bytes is not plain or is the zero that ends a
// text: a byte below 0x20 (the zero too), above 0x7E, a comma or a quote.
// Word arithmetic, eight bytes a step; a byte it flags is looked at again
// one at a time.
bool AnyStop(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const auto anyZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const std::uint64_t below = (x - kOnes * 0x20) & ~x & kHighs;
    const std::uint64_t above = ((x + kOnes * (0x7F - 0x7E)) | x) & kHighs;
    return (below | above | anyZero(x ^ (kOnes * ',')) | anyZero(x ^ (kOnes * '"'))) != 0;
}

// Copies a field's text (up to its first zero) to at when it needs no
// escaping; false, with at where it was, when it does.
template <std::size_t N>
bool CopyPlain(TextFieldView<N> field, char*& at) {
    char* to = at;
    std::size_t i = 0;
    for (; i + 8 <= N; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, field.bytes + i, sizeof word);
        if (AnyStop(word))
            break;
        std::memcpy(to, &word, sizeof word);
        to += 8;
    }
    for (; i < N; ++i) {
        const char c = field.bytes[i];
        if (c == 0)
            break;
        if (!Plain(c))
            return false;
        *to++ = c;
    }
    at = to;
    return true;
}
#endif

// The decimal digits of a number, two at a time from the right, straight
// into the line: what std::to_chars writes, without its call (a tenth of the
// list's time).
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();
char* WriteNumber(char* at, std::uint32_t value) {
    std::size_t length = 1;
    for (std::uint64_t bound = 10; value >= bound; bound *= 10)
        ++length;
    char* first = at + length;
    while (value >= 100) {
        first -= 2;
        std::memcpy(first, &kDigitPairs[2 * (value % 100)], 2);
        value /= 100;
    }
    if (value >= 10) {
        first -= 2;
        std::memcpy(first, &kDigitPairs[2 * value], 2);
    } else {
        *--first = static_cast<char>('0' + value);
    }
    return at + length;
}

// The CSV list, as AppendCsvListRow writes it, byte for byte: the common
// cases (a field of plain ASCII without a comma or quote, a start on the day
// of the one before) without the general escaping and date conversion.
class ListCsvWriter : public RecordWriter<ListCsvWriter> {
public:
    explicit ListCsvWriter(const WriterContext& context)
        : m_context(context), m_calendar(context.options.calendar) {
        AppendCsvListHeader(m_context.out.buffer(), m_context.options.allUsers);
    }
    void addRecord(const RecordView& record, std::size_t source) {
        std::string& out = m_context.out.buffer();
        if (m_context.options.allUsers) {
            AppendField(out, m_context.sources[source].logUser);
            out += ',';
        }
        // The line is made here and appended at once; a field that needs
        // escaping goes out through the library's writer.
        char line[kLineBytes];
        char* at = line;
        writeStart(at, record.startTime());
        const auto field = [&](auto view) {
            *at++ = ',';
            if (!CopyPlain(view, at)) {
                out.append(line, at);
                AppendCsvField(out, view.text());
                at = line;
            }
        };
        field(record.connectionName());
        field(record.username());
        field(record.phoneNumber());
        field(record.deviceType());
        field(record.deviceName());
        for (const std::uint32_t number :
             {record.duration(), record.bytesReceived(), record.bytesSent(), record.speed()}) {
            *at++ = ',';
            at = WriteNumber(at, number);
        }
        *at++ = '\r';
        *at++ = '\n';
        out.append(line, at);
        m_context.out.maybeFlush();
    }
    void finish() override {}

private:
    WriterContext m_context;
    Calendar m_calendar;
    // The date part ("2024-03-20T") of the last start's day, which a log's
    // next records mostly share; the day is the start's whole part.
    double m_day = std::numeric_limits<double>::quiet_NaN();
    std::string m_date;

    // The five texts at their widest, their commas, four numbers and CRLF.
    static constexpr std::size_t kLineBytes = 1024;

    // The start as IsoDateTimeText gives it: empty for a value that is no date.
    void writeStart(char*& at, DateTime start) {
        if (!std::isfinite(start))
            return;
        const double day = std::trunc(start);
        if (day != m_day) {
            const std::string text = IsoDateTimeText(start, m_calendar);
            m_date = text.empty() ? text : text.substr(0, text.size() - 8);
            m_day = day;
        }
        if (m_date.empty())
            return;
        at = std::copy(m_date.begin(), m_date.end(), at);
        const TimeOfDay time = DecodeTime(start);
        for (const int part : {time.hour, time.minute, time.second}) {
            *at++ = static_cast<char>('0' + part / 10);
            *at++ = static_cast<char>('0' + part % 10);
            *at++ = ':';
        }
        --at;  // no colon after the seconds
    }
};

class ListJsonWriter : public RecordWriter<ListJsonWriter> {
public:
    explicit ListJsonWriter(const WriterContext& context) : m_context(context) {
        m_context.out.buffer() += "{\"connections\":[";
    }
    void addRecord(const RecordView& record, std::size_t source) {
        std::string& buffer = m_context.out.buffer();
        buffer += m_first ? "\n" : ",\n";
        m_first = false;
        const std::string_view user = m_context.sources[source].logUser;
        AppendJsonConnection(buffer, FieldsOf(record), m_context.options.calendar,
                             m_context.options.allUsers ? &user : nullptr);
        m_context.out.maybeFlush();
    }
    void finish() override { m_context.out.buffer() += "\n]}\n"; }

private:
    WriterContext m_context;
    bool m_first = true;
};

// Counters per log user and connection name in the OpenMetrics text, which

}  // namespace

std::unique_ptr<ReportWriter> MakeListTextWriter(const WriterContext& context) {
    return std::make_unique<ListTextWriter>(context);
}

std::unique_ptr<ReportWriter> MakeListCsvWriter(const WriterContext& context) {
    return std::make_unique<ListCsvWriter>(context);
}

std::unique_ptr<ReportWriter> MakeListJsonWriter(const WriterContext& context) {
    return std::make_unique<ListJsonWriter>(context);
}

}  // namespace varnel
