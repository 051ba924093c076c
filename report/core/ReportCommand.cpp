#include "report/core/ReportCommand.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "common/ConnectionLog.h"
#include "common/ValueFormat.h"
#include "logs/ExportText.h"
#include "logs/LogTable.h"
#include "logs/LogTexts.h"
#include "logs/UsageSummary.h"
#include "platform/FileDescriptor.h"

namespace varnel {

namespace {

constexpr const char* kProgram = "varnel-report";
constexpr const char* kLogUserTitle = QT_TRANSLATE_NOOP("ReportCommand", "Log User");

std::string localText(const ReportEnvironment& environment, const char* context,
                      const char* source) {
    if (environment.translate) {
        std::string text = environment.translate(context, source);
        if (!text.empty())
            return text;
    }
    return source;
}

// Puts the arguments in place of "%1", "%2" … of a translated text, in one
// pass so that an argument holding "%2" stays as it is.
std::string fillArguments(const std::string& text, const std::vector<std::string>& arguments) {
    std::string filled;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const auto index = static_cast<std::size_t>(text[i + 1] - '1');
            if (index < arguments.size()) {
                filled += arguments[index];
                ++i;
                continue;
            }
        }
        filled += text[i];
    }
    return filled;
}

std::string localMessage(const ReportEnvironment& environment, const char* source,
                         const std::vector<std::string>& arguments) {
    return fillArguments(localText(environment, "ReportCommand", source), arguments);
}

// Puts a count in place of "%1" of a translated text.
std::string replaceCount(std::string text, std::uint64_t count) {
    if (const std::size_t at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, std::to_string(count));
    return text;
}

// ---- Command line ---------------------------------------------------------

bool parseView(std::string_view text, ReportView& view) {
    static constexpr std::pair<std::string_view, ReportView> kViews[] = {
        {"list", ReportView::List},
        {"daily", ReportView::Daily},
        {"monthly", ReportView::Monthly},
        {"yearly", ReportView::Yearly}};
    for (const auto& [name, value] : kViews) {
        if (text == name) {
            view = value;
            return true;
        }
    }
    return false;
}

bool parseFormat(std::string_view text, ReportFormat& format) {
    static constexpr std::pair<std::string_view, ReportFormat> kFormats[] = {
        {"text", ReportFormat::Text},
        {"csv", ReportFormat::Csv},
        {"json", ReportFormat::Json},
        {"openmetrics", ReportFormat::OpenMetrics}};
    for (const auto& [name, value] : kFormats) {
        if (text == name) {
            format = value;
            return true;
        }
    }
    return false;
}

bool parseBillingDay(std::string_view text, int& day) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > 31)
        return false;
    day = value;
    return true;
}

ParsedArguments refuse(const char* format, std::vector<std::string> arguments) {
    return {std::nullopt, fillArguments(format, arguments), format, std::move(arguments)};
}

// The day before which --to ends: the last date-time of a whole day.
DateTime lastInstantBefore(DateTime nextDay) {
    return std::nextafter(nextDay, -std::numeric_limits<double>::infinity());
}

// The command line as read so far: the options, and what the checks after
// the last argument need to know of it.
struct CommandLine {
    ReportOptions options;
    std::optional<std::string> from;
    std::optional<std::string> to;
    bool billingDayGiven = false;
    bool sizeGiven = false;
};

// The options that narrow the connections by one of their texts, as the
// viewer's query does.
struct TextCriterion {
    std::string_view option;
    bool QueryCriteria::*use;
    std::string QueryCriteria::*text;
};
constexpr TextCriterion kTextCriteria[] = {
    {"--user", &QueryCriteria::UseUsername, &QueryCriteria::Username},
    {"--connection", &QueryCriteria::UseConnectionName, &QueryCriteria::ConnectionName},
    {"--phone", &QueryCriteria::UsePhoneNumber, &QueryCriteria::PhoneNumber},
    {"--phone-prefix", &QueryCriteria::UsePhonePrefix, &QueryCriteria::PhonePrefix},
    {"--device-type", &QueryCriteria::UseDeviceType, &QueryCriteria::DeviceType},
    {"--device-name", &QueryCriteria::UseDeviceName, &QueryCriteria::DeviceName}};

// Takes one option that has a value; a refusal when the value is wrong.
std::optional<ParsedArguments> applyValuedOption(const std::string& name, const std::string& value,
                                                 CommandLine& line) {
    ReportOptions& options = line.options;
    for (const TextCriterion& criterion : kTextCriteria) {
        if (name == criterion.option) {
            options.criteria.*criterion.use = true;
            options.criteria.*criterion.text = value;
            return std::nullopt;
        }
    }
    if (name == "--format") {
        if (!parseFormat(value, options.format))
            return refuse(QT_TRANSLATE_NOOP("ReportCommand",
                                            "unknown format '%1' (text, csv, json or openmetrics)"),
                          {value});
    } else if (name == "--billing-day") {
        if (!parseBillingDay(value, options.billingDay))
            return refuse(
                QT_TRANSLATE_NOOP("ReportCommand",
                                  "the billing day must be a whole number from 1 to 31, not '%1'"),
                {value});
        line.billingDayGiven = true;
    } else if (name == "--png") {
        if (value.empty())
            return refuse(QT_TRANSLATE_NOOP("ReportCommand", "--png needs a file name"), {});
        options.pngPath = value;
    } else if (name == "--width" || name == "--height") {
        int& size = name == "--width" ? options.pngWidth : options.pngHeight;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), size);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
            size < 100 || size > 10000)
            return refuse(QT_TRANSLATE_NOOP(
                              "ReportCommand",
                              "%1 must be a whole number of pixels from 100 to 10000, not '%2'"),
                          {name, value});
        line.sizeGiven = true;
    } else if (name == "--from") {
        line.from = value;
    } else {
        line.to = value;
    }
    return std::nullopt;
}

// Reads --from and --to into the query's period. Called after the last
// argument, so the days are read in the calendar chosen wherever --hijri
// stands.
std::optional<ParsedArguments> applyPeriod(CommandLine& line) {
    const bool hijri = line.options.calendar == Calendar::SolarHijri;
    QueryCriteria& c = line.options.criteria;
    if (line.from || line.to) {
        c.UsePeriod = true;
        c.PeriodStart = -std::numeric_limits<double>::max();
        c.PeriodEnd = std::numeric_limits<double>::max();
    }
    if (line.from) {
        const std::optional<DateTime> day = ParseCalendarDay(*line.from, line.options.calendar);
        if (!day)
            return refuse(hijri ? QT_TRANSLATE_NOOP("ReportCommand",
                                                    "--from '%1' is no Solar Hijri day YYYY-MM-DD")
                                : QT_TRANSLATE_NOOP("ReportCommand",
                                                    "--from '%1' is no Gregorian day YYYY-MM-DD"),
                          {*line.from});
        c.PeriodStart = *day;
    }
    if (line.to) {
        const std::optional<DateTime> day = ParseCalendarDay(*line.to, line.options.calendar);
        if (!day)
            return refuse(hijri ? QT_TRANSLATE_NOOP("ReportCommand",
                                                    "--to '%1' is no Solar Hijri day YYYY-MM-DD")
                                : QT_TRANSLATE_NOOP("ReportCommand",
                                                    "--to '%1' is no Gregorian day YYYY-MM-DD"),
                          {*line.to});
        c.PeriodEnd = lastInstantBefore(*day + 1);
    }
    if (line.from && line.to && c.PeriodStart > c.PeriodEnd)
        return refuse(QT_TRANSLATE_NOOP("ReportCommand", "--from '%1' is after --to '%2'"),
                      {*line.from, *line.to});
    return std::nullopt;
}

// Options each of which is right alone but that do not go together.
std::optional<ParsedArguments> refuseConflicts(const CommandLine& line) {
    const ReportOptions& options = line.options;
    if (line.billingDayGiven && options.view != ReportView::Monthly)
        return refuse(
            QT_TRANSLATE_NOOP("ReportCommand", "--billing-day belongs to the monthly view"), {});
    if (options.format == ReportFormat::OpenMetrics && options.view != ReportView::List)
        return refuse(QT_TRANSLATE_NOOP(
                          "ReportCommand",
                          "--format openmetrics counts per user and connection, without periods"),
                      {});
    if (!options.pngPath.empty() && options.view != ReportView::Daily &&
        options.view != ReportView::Monthly)
        return refuse(
            QT_TRANSLATE_NOOP("ReportCommand", "--png draws the daily or the monthly view"), {});
    if (line.sizeGiven && options.pngPath.empty())
        return refuse(QT_TRANSLATE_NOOP("ReportCommand", "--width and --height belong to --png"),
                      {});
    if (options.allUsers && !options.files.empty())
        return refuse(QT_TRANSLATE_NOOP("ReportCommand",
                                        "--all-users reads the log folder and takes no files"),
                      {});
    return std::nullopt;
}

}  // namespace

ParsedArguments ParseReportArguments(const std::vector<std::string>& arguments) {
    CommandLine line;
    ReportOptions& options = line.options;
    bool onlyFiles = false;
    bool viewPossible = true;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (onlyFiles || argument == "-" || argument.empty() || argument[0] != '-') {
            if (viewPossible && !onlyFiles && parseView(argument, options.view)) {
                viewPossible = false;
                continue;
            }
            viewPossible = false;
            options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyFiles = true;
            continue;
        }
        // Help and version answer at once, whatever follows, as Unix tools do.
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            return {options, {}, nullptr, {}};
        }
        if (argument == "--version") {
            options.version = true;
            return {options, {}, nullptr, {}};
        }
        if (argument.rfind("--", 0) != 0)
            return refuse(QT_TRANSLATE_NOOP("ReportCommand", "unknown option '%1'"), {argument});

        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        std::optional<std::string> value;
        if (equals != std::string::npos)
            value = argument.substr(equals + 1);

        if (name == "--all-users" || name == "--hijri" || name == "--help" || name == "--version") {
            if (value)
                return refuse(QT_TRANSLATE_NOOP("ReportCommand", "option '%1' takes no value"),
                              {name});
            if (name == "--all-users")
                options.allUsers = true;
            else
                options.calendar = Calendar::SolarHijri;
            continue;
        }

        static constexpr std::string_view kValued[] = {
            "--format",       "--billing-day", "--user",        "--connection", "--phone",
            "--phone-prefix", "--device-type", "--device-name", "--from",       "--to",
            "--png",          "--width",       "--height"};
        if (std::find(std::begin(kValued), std::end(kValued), name) == std::end(kValued))
            return refuse(QT_TRANSLATE_NOOP("ReportCommand", "unknown option '%1'"), {name});
        if (!value) {
            if (i + 1 == arguments.size())
                return refuse(QT_TRANSLATE_NOOP("ReportCommand", "option '%1' needs a value"),
                              {name});
            value = arguments[++i];
        }
        if (auto refusal = applyValuedOption(name, *value, line))
            return std::move(*refusal);
    }

    if (auto refusal = applyPeriod(line))
        return std::move(*refusal);
    if (auto refusal = refuseConflicts(line))
        return std::move(*refusal);
    return {options, {}, nullptr, {}};
}

std::string ReportUsageText() {
    return QT_TRANSLATE_NOOP("ReportCommand", R"(Usage: varnel-report [VIEW] [OPTIONS] [FILE...]
Reports the connections of Varnel logs: one row per connection, or the usage
per day, month or year.

Views:
  list                 one row per connection (the default)
  daily, monthly, yearly
                       connections, time and bytes per period, oldest first

Logs:
  FILE...              the logs to read; without any, the current user's log
      --all-users      every readable *.vrd in the log folder, with a user column

Periods:
      --hijri          days, months and years of the Solar Hijri calendar, for
                       the periods, --from, --to and the start column
      --billing-day N  monthly view: months start on day N (1-31), or on the
                       last day of a shorter month; named by the month they
                       start in

Filters (as Varscan's query; names ignore the case of the letters A-Z):
      --user TEXT          account user name
      --connection TEXT    connection name
      --phone TEXT         whole phone number
      --phone-prefix TEXT  beginning of the phone number (letter case counts)
      --device-type TEXT   device type
      --device-name TEXT   device name
      --from DATE          connections started on DATE or later (YYYY-MM-DD)
      --to DATE            connections started on DATE or earlier

Output:
      --format FORMAT  text (the default), csv, json or openmetrics
      --png FILE       daily and monthly views: also draw the usage chart as a
                       PNG picture, without a display
      --width N, --height N
                       the picture's size in pixels (800 by 400)
  -h, --help           show this help and exit
      --version        show the version and exit

Exit status: 0 on success, 1 when a log could not be read (the others are
still reported), 2 for a bad option or value.
)");
}

// ---- Reading the logs -----------------------------------------------------

namespace {

struct Source {
    std::string path;
    std::string logUser;
};

std::string logUserOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 4) {
        std::string extension = name.substr(name.size() - 4);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".vrd")
            name.resize(name.size() - 4);
    }
    return name;
}

bool hasLogExtension(const std::string& name) {
    return name.size() > 4 && logUserOf(name).size() == name.size() - 4;
}

// Why a file the log reader refused cannot be read.
std::string openFailureReason(const std::string& path, const ReportEnvironment& environment) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid())
        return std::strerror(errno);
    struct stat info {};
    const bool folder = ::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode);
    return folder ? std::strerror(EISDIR)
                  : localMessage(environment,
                                 QT_TRANSLATE_NOOP("ReportCommand", "not a regular file"), {});
}

// File names in the shared log folder are anyone's choice: never let one
// reach the terminal as an escape sequence.
void reportError(std::ostream& err, const std::string& path, const std::string& reason) {
    std::string line = kProgram;
    line += ": ";
    AppendTerminalText(line, path);
    line += ": " + reason + '\n';
    err << line;
}

// The logs of every user in the folder that the caller may read, by name.
bool listAllUsers(const std::string& folder, std::vector<Source>& sources, std::ostream& err) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        reportError(err, folder, std::strerror(errno));
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (hasLogExtension(name))
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        if (::access(path.c_str(), R_OK) == 0)
            sources.push_back({path, logUserOf(name)});
    }
    return true;
}

// ---- Writers --------------------------------------------------------------

// Output gathered in a buffer and handed on in large pieces.
class Output {
public:
    explicit Output(std::ostream& stream) : m_stream(stream) { m_buffer.reserve(kChunk + 4096); }
    std::string& buffer() { return m_buffer; }
    void maybeFlush() {
        if (m_buffer.size() >= kChunk)
            flush();
    }
    void flush() {
        m_stream.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        m_buffer.clear();
    }

private:
    static constexpr std::size_t kChunk = 64 * 1024;
    std::ostream& m_stream;
    std::string m_buffer;
};

class ReportWriter {
public:
    virtual ~ReportWriter() = default;
    // count whole records read in place, of which those that pass the
    // matcher (all without one) are reported.
    virtual void add(const std::uint8_t* records, std::size_t count, std::size_t source,
                     const CriteriaMatcher* matcher) = 0;
    virtual void finish() = 0;
};

// A writer that takes one record at a time; the loop over a block of records
// is made here, so that each writer's own add can be inlined into it.
template <typename Writer>
class RecordWriter : public ReportWriter {
public:
    void add(const std::uint8_t* records, std::size_t count, std::size_t source,
             const CriteriaMatcher* matcher) override {
        auto& writer = static_cast<Writer&>(*this);
        for (std::size_t i = 0; i < count; ++i) {
            const RecordView record(records + i * kConnectionRecordSize);
            if (!matcher || (*matcher)(record))
                writer.addRecord(record, source);
        }
    }
};

struct WriterContext {
    const ReportOptions& options;
    const std::vector<Source>& sources;
    Output& out;
    const ReportEnvironment& environment;

    std::string text(const char* context, const char* source) const {
        return localText(environment, context, source);
    }
};

// Aligned columns: titles, a rule, the rows, a rule and the totals row; cells
// of the columns marked right are aligned to the right. cell(row, column)
// gives each cell's text already safe for a terminal; it is asked twice, once
// for the widths and once to write.
template <typename Cell>
void writeColumns(Output& out, const std::vector<std::string>& titles,
                  const std::vector<bool>& right, std::size_t rows, Cell cell,
                  const std::vector<std::string>& totals) {
    const std::size_t columns = titles.size();
    std::vector<std::size_t> widths(columns, 0);
    const auto measure = [&](std::size_t column, const std::string& text) {
        widths[column] = std::max(widths[column], TerminalWidth(text));
    };
    for (std::size_t c = 0; c < columns; ++c) {
        measure(c, titles[c]);
        measure(c, totals[c]);
    }
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c)
            measure(c, cell(r, c));
    }
    const auto line = [&](auto text) {
        std::string& buffer = out.buffer();
        const std::size_t start = buffer.size();
        for (std::size_t c = 0; c < columns; ++c) {
            const std::string value = text(c);
            const std::size_t pad = widths[c] - TerminalWidth(value);
            if (c > 0)
                buffer += "  ";
            if (right[c])
                buffer.append(pad, ' ');
            buffer += value;
            if (!right[c] && c + 1 < columns)
                buffer.append(pad, ' ');
        }
        while (buffer.size() > start && buffer.back() == ' ')
            buffer.pop_back();
        buffer += '\n';
        out.maybeFlush();
    };
    const auto rule = [&] { line([&](std::size_t c) { return std::string(widths[c], '-'); }); };
    line([&](std::size_t c) { return titles[c]; });
    rule();
    for (std::size_t r = 0; r < rows; ++r)
        line([&](std::size_t c) { return cell(r, c); });
    if (rows > 0)
        rule();
    line([&](std::size_t c) { return totals[c]; });
}

std::string terminalText(std::string_view bytes) {
    std::string text;
    AppendTerminalText(text, bytes);
    return text;
}

// One row per connection as the viewer's table shows it. The rows are kept as
// the viewer keeps them (a few dozen bytes each, texts stored once) until the
// column widths are known.
class ListTextWriter : public RecordWriter<ListTextWriter> {
public:
    explicit ListTextWriter(const WriterContext& context) : m_context(context) {}

    void addRecord(const RecordView& record, std::size_t source) {
        m_table.append(record);
        if (m_context.options.allUsers)
            m_sourceOfRow.push_back(static_cast<std::uint32_t>(source));
        m_totals.add(record.duration(), record.bytesReceived(), record.bytesSent());
    }

    void finish() override {
        const bool withUser = m_context.options.allUsers;
        const bool hijri = m_context.options.calendar == Calendar::SolarHijri;
        std::vector<std::string> titles;
        std::vector<bool> right;
        if (withUser) {
            titles.push_back(m_context.text("ReportCommand", kLogUserTitle));
            right.push_back(false);
        }
        for (int column = 1; column < kLogColumnCount; ++column) {
            titles.push_back(
                m_context.text("LogTable", LogTable::columnTitle(column).toUtf8().constData()));
            right.push_back(column >= 5 && column <= 8);  // the numbers
        }
        const std::size_t offset = withUser ? 1 : 0;
        const auto cell = [&](std::size_t r, std::size_t c) -> std::string {
            if (withUser && c == 0)
                return terminalText(m_context.sources[m_sourceOfRow[r]].logUser);
            const LogRow& row = m_table.row(r);
            switch (static_cast<int>(c - offset) + 1) {
                case 1:
                    return StartTimeText(row.StartTime, hijri).toStdString();
                case 2:
                    return terminalText(m_table.text(row.ConnectionName));
                case 3:
                    return terminalText(m_table.text(row.Username));
                case 4:
                    return terminalText(m_table.text(row.PhoneNumber));
                case 5:
                    return FormatDurationHours(row.Duration);
                case 6:
                    return FormatByteSize(row.BytesReceived);
                case 7:
                    return FormatByteSize(row.BytesSent);
                case 8:
                    return SpeedText(row.Speed).toStdString();
                case 9:
                    return terminalText(m_table.text(row.DeviceType));
                default:
                    return terminalText(m_table.text(row.DeviceName));
            }
        };
        std::vector<std::string> totals(titles.size());
        totals[0] = replaceCount(
            m_context.text("ReportCommand",
                           m_totals.connections == 1
                               ? QT_TRANSLATE_NOOP("ReportCommand", "Total: %1 connection")
                               : QT_TRANSLATE_NOOP("ReportCommand", "Total: %1 connections")),
            m_totals.connections);
        totals[offset + 4] = FormatDurationHours(m_totals.durationMs);
        totals[offset + 5] = FormatByteTotal(m_totals.receivedBytes);
        totals[offset + 6] = FormatByteTotal(m_totals.sentBytes);
        writeColumns(m_context.out, titles, right, m_table.rowCount(), cell, totals);
    }

private:
    WriterContext m_context;
    LogTable m_table;
    std::vector<std::uint32_t> m_sourceOfRow;
    UsageTotals m_totals;
};

class ListCsvWriter : public RecordWriter<ListCsvWriter> {
public:
    explicit ListCsvWriter(const WriterContext& context) : m_context(context) {
        AppendCsvListHeader(m_context.out.buffer(), m_context.options.allUsers);
    }
    void addRecord(const RecordView& record, std::size_t source) {
        const std::string_view user = m_context.sources[source].logUser;
        AppendCsvListRow(m_context.out.buffer(), FieldsOf(record), m_context.options.calendar,
                         m_context.options.allUsers ? &user : nullptr);
        m_context.out.maybeFlush();
    }
    void finish() override {}

private:
    WriterContext m_context;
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
// a node exporter's textfile collector also reads.
class OpenMetricsWriter : public RecordWriter<OpenMetricsWriter> {
public:
    explicit OpenMetricsWriter(const WriterContext& context) : m_context(context) {}

    void addRecord(const RecordView& record, std::size_t source) {
        const std::string_view name = record.connectionName().text();
        if (!m_last || source != m_lastSource || name != m_lastName) {
            // Labels are keyed as written, so names that escape alike share one series.
            std::pair<std::string, std::string> key;
            AppendLabelValue(key.first, m_context.sources[source].logUser);
            AppendLabelValue(key.second, name);
            m_last = &m_series[key];
            m_lastSource = source;
            m_lastName.assign(name);
        }
        m_last->add(record.duration(), record.bytesReceived(), record.bytesSent());
    }

    void finish() override {
        struct Family {
            const char* name;
            const char* unit;
            const char* help;
            void (*value)(std::string&, const UsageTotals&);
        };
        static const Family kFamilies[] = {
            {"varnel_connections", nullptr, "Finished connections in the log.",
             [](std::string& out, const UsageTotals& t) { out += std::to_string(t.connections); }},
            {"varnel_connected_seconds", "seconds", "Time the connections were up.",
             [](std::string& out, const UsageTotals& t) {
                 out += std::to_string(t.durationMs / 1000);
                 const auto ms = static_cast<unsigned>(t.durationMs % 1000);
                 if (ms != 0) {
                     char digits[8];
                     std::snprintf(digits, sizeof digits, ".%03u", ms);
                     out += digits;
                 }
             }},
            {"varnel_received_bytes", "bytes", "Bytes received over the connections.",
             [](std::string& out, const UsageTotals& t) {
                 out += std::to_string(t.receivedBytes);
             }},
            {"varnel_sent_bytes", "bytes", "Bytes sent over the connections.",
             [](std::string& out, const UsageTotals& t) { out += std::to_string(t.sentBytes); }},
        };
        std::string& out = m_context.out.buffer();
        for (const Family& family : kFamilies) {
            out += std::string("# TYPE ") + family.name + " counter\n";
            if (family.unit)
                out += std::string("# UNIT ") + family.name + ' ' + family.unit + '\n';
            out += std::string("# HELP ") + family.name + ' ' + family.help + '\n';
            for (const auto& [key, totals] : m_series) {
                out += family.name;
                out += "_total{log_user=\"" + key.first + "\",connection=\"" + key.second + "\"} ";
                family.value(out, totals);
                out += '\n';
                m_context.out.maybeFlush();
            }
        }
        out += "# EOF\n";
    }

private:
    WriterContext m_context;
    std::map<std::pair<std::string, std::string>, UsageTotals> m_series;
    UsageTotals* m_last = nullptr;
    std::size_t m_lastSource = 0;
    std::string m_lastName;
};

PeriodKind periodKindOf(ReportView view) {
    switch (view) {
        case ReportView::Daily:
            return PeriodKind::Day;
        case ReportView::Yearly:
            return PeriodKind::Year;
        default:
            return PeriodKind::Month;
    }
}

class SummaryWriter : public ReportWriter {
public:
    explicit SummaryWriter(const WriterContext& context)
        : m_context(context),
          m_kind(periodKindOf(context.options.view)),
          m_summary(PeriodRule{m_kind, context.options.calendar, context.options.billingDay}) {}

    void add(const std::uint8_t* records, std::size_t count, std::size_t source,
             const CriteriaMatcher* matcher) override {
        const std::size_t group = m_context.options.allUsers ? source : 0;
        if (matcher)
            m_summary.addRecords(records, count, group, *matcher);
        else
            m_summary.addRecords(records, count, group, [](const RecordView&) { return true; });
    }

    const UsageSummary& summary() const { return m_summary; }
    PeriodKind kind() const { return m_kind; }

    void finish() override {
        const std::vector<PeriodUsage> periods = m_summary.periods();
        switch (m_context.options.format) {
            case ReportFormat::Csv:
                writeCsv(periods);
                break;
            case ReportFormat::Json:
                writeJson(periods);
                break;
            default:
                writeText(periods);
                break;
        }
    }

private:
    WriterContext m_context;
    PeriodKind m_kind;
    UsageSummary m_summary;

    const std::string_view* logUser(const PeriodUsage& usage, std::string_view& holder) const {
        if (!m_context.options.allUsers)
            return nullptr;
        holder = m_context.sources[usage.group].logUser;
        return &holder;
    }

    void writeCsv(const std::vector<PeriodUsage>& periods) {
        std::string& out = m_context.out.buffer();
        AppendCsvPeriodHeader(out, m_context.options.allUsers);
        for (const PeriodUsage& usage : periods) {
            std::string_view holder;
            AppendCsvPeriodRow(out, usage, m_kind, logUser(usage, holder));
        }
    }

    void writeJson(const std::vector<PeriodUsage>& periods) {
        std::string& out = m_context.out.buffer();
        out += "{\"periods\":[";
        bool first = true;
        for (const PeriodUsage& usage : periods) {
            out += first ? "\n{" : ",\n{";
            first = false;
            std::string_view holder;
            if (const std::string_view* user = logUser(usage, holder)) {
                out += "\"log_user\":";
                AppendJsonString(out, *user);
                out += ',';
            }
            out += "\"period\":\"" + PeriodName(usage.period, m_kind) + "\",";
            AppendJsonTotals(out, usage.totals);
            out += '}';
        }
        out += "\n],\n\"total\":{";
        AppendJsonTotals(out, m_summary.total());
        out += "}}\n";
    }

    void writeText(const std::vector<PeriodUsage>& periods) {
        const bool withUser = m_context.options.allUsers;
        std::vector<std::string> titles;
        for (const char* title : {QT_TRANSLATE_NOOP("ReportCommand", "Period"),
                                  QT_TRANSLATE_NOOP("ReportCommand", "Connections"),
                                  QT_TRANSLATE_NOOP("ReportCommand", "Duration"),
                                  QT_TRANSLATE_NOOP("ReportCommand", "Received"),
                                  QT_TRANSLATE_NOOP("ReportCommand", "Sent")})
            titles.push_back(m_context.text("ReportCommand", title));
        std::vector<bool> right = {false, true, true, true, true};
        if (withUser) {
            titles.insert(titles.begin(), m_context.text("ReportCommand", kLogUserTitle));
            right.insert(right.begin(), false);
        }
        const std::size_t offset = withUser ? 1 : 0;
        const auto numbers = [](const UsageTotals& t) {
            return std::array<std::string, 4>{
                std::to_string(t.connections), FormatDurationHours(t.durationMs),
                FormatByteTotal(t.receivedBytes), FormatByteTotal(t.sentBytes)};
        };
        const auto cell = [&](std::size_t r, std::size_t c) -> std::string {
            const PeriodUsage& usage = periods[r];
            if (withUser && c == 0)
                return terminalText(m_context.sources[usage.group].logUser);
            if (c == offset)
                return PeriodName(usage.period, m_kind);
            return numbers(usage.totals)[c - offset - 1];
        };
        std::vector<std::string> totals(titles.size());
        totals[0] = m_context.text("ReportCommand", QT_TRANSLATE_NOOP("ReportCommand", "Total"));
        const auto sums = numbers(m_summary.total());
        std::copy(sums.begin(), sums.end(), totals.begin() + static_cast<long>(offset) + 1);
        writeColumns(m_context.out, titles, right, periods.size(), cell, totals);
        if (const std::uint64_t undated = m_summary.undated()) {
            m_context.out.buffer() += replaceCount(
                m_context.text("ReportCommand",
                               undated == 1
                                   ? QT_TRANSLATE_NOOP("ReportCommand",
                                                       "%1 connection has a start that is no date "
                                                       "and is left out of the periods.\n")
                                   : QT_TRANSLATE_NOOP("ReportCommand",
                                                       "%1 connections have a start that is no "
                                                       "date and is left out of the periods.\n")),
                undated);
        }
    }
};

std::unique_ptr<ReportWriter> makeWriter(const WriterContext& context) {
    if (context.options.view != ReportView::List)
        return std::make_unique<SummaryWriter>(context);
    switch (context.options.format) {
        case ReportFormat::Csv:
            return std::make_unique<ListCsvWriter>(context);
        case ReportFormat::Json:
            return std::make_unique<ListJsonWriter>(context);
        case ReportFormat::OpenMetrics:
            return std::make_unique<OpenMetricsWriter>(context);
        default:
            return std::make_unique<ListTextWriter>(context);
    }
}

bool anyFilter(const QueryCriteria& c) {
    return c.UseConnectionName || c.UsePhoneNumber || c.UsePhonePrefix || c.UseDeviceType ||
           c.UseDeviceName || c.UsePeriod || c.UseUsername;
}

}  // namespace

ReportEnvironment DefaultReportEnvironment() {
    return {[] { return LogFolder(); }, [] { return GetWindowsUsername(); }, {}, {}};
}

int RunReport(const ReportOptions& options, std::ostream& out, std::ostream& err,
              const ReportEnvironment& environment) {
    int status = kExitOk;
    std::vector<Source> sources;
    if (options.allUsers) {
        if (!listAllUsers(environment.logFolder(), sources, err))
            status = kExitFileError;
    } else if (options.files.empty()) {
        const std::string user = environment.userName();
        sources.push_back({LogFilePathFor(environment.logFolder(), user), user});
    } else {
        for (const std::string& file : options.files)
            sources.push_back({file, logUserOf(file)});
    }

    Output output(out);
    const WriterContext context{options, sources, output, environment};
    const std::unique_ptr<ReportWriter> writer = makeWriter(context);
    const std::optional<CriteriaMatcher> matcher =
        anyFilter(options.criteria) ? std::optional<CriteriaMatcher>(options.criteria)
                                    : std::nullopt;

    for (std::size_t source = 0; source < sources.size(); ++source) {
        const std::string& path = sources[source].path;
        LogReader reader;
        if (!reader.open(path)) {
            reportError(err, path, openFailureReason(path, environment));
            status = kExitFileError;
            continue;
        }
        LogHeader header;
        if (!reader.readHeader(header)) {
            reportError(
                err, path,
                localMessage(environment,
                             QT_TRANSLATE_NOOP("ReportCommand",
                                               "not a log file (shorter than the 40-byte header)"),
                             {}));
            status = kExitFileError;
            continue;
        }
        std::size_t count = 0;
        while (const std::uint8_t* raw = reader.nextRawRecords(count))
            writer->add(raw, count, source, matcher ? &*matcher : nullptr);
    }
    writer->finish();
    if (!options.pngPath.empty()) {
        const auto* summary = static_cast<const SummaryWriter*>(writer.get());
        // The chart sums the users of --all-users per period.
        std::map<DateTime, PeriodUsage> merged;
        for (const PeriodUsage& usage : summary->summary().periods()) {
            auto [place, added] = merged.try_emplace(usage.period.first, usage);
            place->second.group = 0;
            if (!added)
                place->second.totals.add(usage.totals);
        }
        std::vector<PeriodUsage> periods;
        for (const auto& [first, usage] : merged)
            periods.push_back(usage);
        const UsageChartRequest request{&periods, summary->kind(), options.pngPath,
                                        options.pngWidth, options.pngHeight};
        if (!environment.drawChart || !environment.drawChart(request)) {
            reportError(
                err, options.pngPath,
                localMessage(environment,
                             QT_TRANSLATE_NOOP("ReportCommand", "the chart could not be written"),
                             {}));
            status = kExitFileError;
        }
    }
    output.flush();
    out.flush();
    if (!out) {
        err << kProgram << ": "
            << localMessage(environment,
                            QT_TRANSLATE_NOOP("ReportCommand", "cannot write the report: %1"),
                            {std::strerror(errno)})
            << '\n';
        return kExitFileError;
    }
    return status;
}

int ReportMain(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               const ReportEnvironment& environment) {
    const std::vector<std::string> rest(
        arguments.empty() ? arguments.begin() : arguments.begin() + 1, arguments.end());
    const ParsedArguments parsed = ParseReportArguments(rest);
    if (!parsed.options) {
        // The arguments are the user's own bytes: kept safe for the terminal.
        std::vector<std::string> arguments;
        for (const std::string& argument : parsed.errorArguments)
            AppendTerminalText(arguments.emplace_back(), argument);
        std::string message;
        if (parsed.errorFormat)
            message = localMessage(environment, parsed.errorFormat, arguments);
        else
            AppendTerminalText(message, parsed.error);
        err << kProgram << ": " << message << '\n'
            << localMessage(
                   environment,
                   QT_TRANSLATE_NOOP("ReportCommand", "Try '%1 --help' for more information."),
                   {kProgram})
            << '\n';
        return kExitUsage;
    }
    if (parsed.options->help) {
        out << localText(environment, "ReportCommand", ReportUsageText().c_str()) << std::flush;
        return out ? kExitOk : kExitFileError;
    }
    if (!parsed.options->pngPath.empty() && !environment.drawChart) {
        err << kProgram << ": "
            << localMessage(environment,
                            QT_TRANSLATE_NOOP("ReportCommand",
                                              "this varnel-report was built without charts; "
                                              "--png is not available"),
                            {})
            << '\n';
        return kExitUsage;
    }
    if (parsed.options->version) {
        out << kProgram << ' ' << VARNEL_VERSION_TEXT << '\n' << std::flush;
        return out ? kExitOk : kExitFileError;
    }
    return RunReport(*parsed.options, out, err, environment);
}

}  // namespace varnel
