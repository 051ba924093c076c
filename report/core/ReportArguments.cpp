/*
 * Parses varnel-report's command line into ReportOptions or a refusal. The main loop sorts each
 * argument into a view name, a file, a flag or a valued option, and hands valued options to
 * ApplyValuedOption, which records them in a CommandLine. Only after the last argument do
 * ApplyPeriod read --from and --to and RefuseConflicts check the options against each other, so
 * their outcome does not depend on where an option stands. Each refusal carries a translatable
 * message format and its arguments, and ReportUsageText holds the matching help.
 */
#include "report/core/ReportArguments.h"

#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include "report/core/ReportMessages.h"

namespace varnel {

namespace {

// Only the four exact lowercase names are views; anything else, such as "Daily", leaves view as it
// was and returns false.
bool ParseView(std::string_view text, ReportView& view) {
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

// Works like ParseView: an exact, case-sensitive match of one of the four format names, or false
// with format untouched.
bool ParseFormat(std::string_view text, ReportFormat& format) {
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

bool ParseBillingDay(std::string_view text, int& day) {
    int value = 0;
    // from_chars takes an optional minus but no plus or blanks, and the end check refuses trailing
    // text. "7" and "07" give 7, while "7th", "+7" and "" are refused. "-3" and "32" fail the
    // range, and a number too large for int fails with an error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > 31)
        return false;
    day = value;
    return true;
}

// A refusal has no options; it keeps the message filled with its arguments beside the bare format
// and the arguments themselves.
ParsedArguments Refuse(const char* format, std::vector<std::string> arguments) {
    return {std::nullopt, FillArguments(format, arguments), format, std::move(arguments)};
}

// The day before which --to ends: the last date-time of a whole day.
DateTime LastInstantBefore(DateTime nextDay) {
    // DateTime counts days, so the caller passes the next day's start. nextafter toward minus
    // infinity gives the largest double below it, so a start anywhere in the day still compares as
    // not after PeriodEnd.
    return std::nextafter(nextDay, -std::numeric_limits<double>::infinity());
}

// The command line as read so far: the options, and what the checks after
// the last argument need to know of it.
struct CommandLine {
    ReportOptions options;
    // The raw --from and --to texts, read only in ApplyPeriod once the calendar is known.
    std::optional<std::string> from;
    std::optional<std::string> to;
    // These three record whether an option was given at all, not its value, so RefuseConflicts can
    // refuse an option that came with a view or format it does not belong to.
    bool billingDayGiven = false;
    bool sizeGiven = false;
    bool orderGiven = false;
};

// The options that narrow the connections by one of their texts, as the
// viewer's query does.
struct TextCriterion {
    std::string_view option;
    // Pointers to members give the flag that turns the criterion on and the text it compares, so
    // one loop in ApplyValuedOption serves all six options.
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
std::optional<ParsedArguments> ApplyValuedOption(const std::string& name, const std::string& value,
                                                 CommandLine& line) {
    ReportOptions& options = line.options;
    // A text criterion takes its value as it is, even empty; given twice, the last value wins.
    for (const TextCriterion& criterion : kTextCriteria) {
        if (name == criterion.option) {
            options.criteria.*criterion.use = true;
            options.criteria.*criterion.text = value;
            return std::nullopt;
        }
    }
    if (name == "--format") {
        if (!ParseFormat(value, options.format))
            return Refuse(QT_TRANSLATE_NOOP("ReportCommand",
                                            "unknown format '%1' (text, csv, json or openmetrics)"),
                          {value});
    } else if (name == "--sort") {
        static constexpr std::pair<std::string_view, ReportSort> kSorts[] = {
            {"bytes", ReportSort::Bytes},
            {"time", ReportSort::Duration},
            {"connections", ReportSort::Connections}};
        // The sort names are matched exactly; "time" selects ReportSort::Duration, not
        // ReportSort::Time.
        const auto* found = std::find_if(std::begin(kSorts), std::end(kSorts),
                                         [&](const auto& sort) { return sort.first == value; });
        if (found == std::end(kSorts))
            return Refuse(QT_TRANSLATE_NOOP("ReportCommand",
                                            "unknown sort '%1' (bytes, time or connections)"),
                          {value});
        options.sort = found->second;
        line.orderGiven = true;
    } else if (name == "--top") {
        std::size_t top = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), top);
        // The value is parsed into an unsigned type, so from_chars itself refuses "-1" and the
        // bound refuses "0".
        if (value.empty() || error != std::errc() || end != value.data() + value.size() || top < 1)
            return Refuse(QT_TRANSLATE_NOOP("ReportCommand",
                                            "--top needs a whole number of periods, not '%1'"),
                          {value});
        options.top = top;
        // While the sort is still ReportSort::Time, --top switches it to bytes. A --sort before it
        // leaves no Time, since "time" gives Duration, and a --sort after it overwrites.
        if (options.sort == ReportSort::Time)
            options.sort = ReportSort::Bytes;
        line.orderGiven = true;
    } else if (name == "--group") {
        if (value == "connection")
            options.group = ReportGroup::Connection;
        else if (value == "user")
            options.group = ReportGroup::User;
        else
            return Refuse(
                QT_TRANSLATE_NOOP("ReportCommand", "unknown group '%1' (connection or user)"),
                {value});
        // --sort, --top and --group all mark the order as given, which RefuseConflicts refuses in
        // the list view.
        line.orderGiven = true;
    } else if (name == "--units") {
        if (value == "iec")
            options.units = ByteUnits::Iec;
        else if (value == "si")
            options.units = ByteUnits::Si;
        else
            return Refuse(QT_TRANSLATE_NOOP("ReportCommand", "unknown units '%1' (iec or si)"),
                          {value});
    } else if (name == "--billing-day") {
        if (!ParseBillingDay(value, options.billingDay))
            return Refuse(
                QT_TRANSLATE_NOOP("ReportCommand",
                                  "the billing day must be a whole number from 1 to 31, not '%1'"),
                {value});
        line.billingDayGiven = true;
    } else if (name == "--png") {
        // "--png=" reaches here with an empty value and is refused; an empty pngPath is what the
        // later checks read as no picture.
        if (value.empty())
            return Refuse(QT_TRANSLATE_NOOP("ReportCommand", "--png needs a file name"), {});
        options.pngPath = value;
    } else if (name == "--width" || name == "--height") {
        int& size = name == "--width" ? options.pngWidth : options.pngHeight;
        // Parses straight into the option; from_chars leaves it untouched on error, and any
        // failure returns a refusal, so "50" or "800px" never reaches the report.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), size);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
            size < 100 || size > 10000)
            return Refuse(QT_TRANSLATE_NOOP(
                              "ReportCommand",
                              "%1 must be a whole number of pixels from 100 to 10000, not '%2'"),
                          {name, value});
        line.sizeGiven = true;
    } else if (name == "--from") {
        // Stored as text, because the calendar the day is read in is known only after the last
        // argument.
        line.from = value;
    } else {
        line.to = value;
    }
    return std::nullopt;
}

// Reads --from and --to into the query's period. Called after the last
// argument, so the days are read in the calendar chosen wherever --hijri
// stands.
std::optional<ParsedArguments> ApplyPeriod(CommandLine& line) {
    const bool hijri = line.options.calendar == Calendar::SolarHijri;
    QueryCriteria& c = line.options.criteria;
    // Giving either bound turns the period on with both ends open. --from alone keeps everything
    // up to the largest date, and --to alone everything from the smallest.
    if (line.from || line.to) {
        c.UsePeriod = true;
        c.PeriodStart = -std::numeric_limits<double>::max();
        c.PeriodEnd = std::numeric_limits<double>::max();
    }
    if (line.from) {
        const std::optional<DateTime> day = ParseCalendarDay(*line.from, line.options.calendar);
        if (!day)
            return Refuse(hijri ? QT_TRANSLATE_NOOP("ReportCommand",
                                                    "--from '%1' is no Solar Hijri day YYYY-MM-DD")
                                : QT_TRANSLATE_NOOP("ReportCommand",
                                                    "--from '%1' is no Gregorian day YYYY-MM-DD"),
                          {*line.from});
        c.PeriodStart = *day;
    }
    if (line.to) {
        const std::optional<DateTime> day = ParseCalendarDay(*line.to, line.options.calendar);
        if (!day)
            return Refuse(hijri ? QT_TRANSLATE_NOOP("ReportCommand",
                                                    "--to '%1' is no Solar Hijri day YYYY-MM-DD")
                                : QT_TRANSLATE_NOOP("ReportCommand",
                                                    "--to '%1' is no Gregorian day YYYY-MM-DD"),
                          {*line.to});
        // With --from and --to on the same day D, the period runs from D's start to just before D
        // + 1, so all of that day's connections count.
        c.PeriodEnd = LastInstantBefore(*day + 1);
    }
    // Checked only when both bounds are given, on the parsed values. The same day for both is
    // allowed, since PeriodEnd then lies after PeriodStart.
    if (line.from && line.to && c.PeriodStart > c.PeriodEnd)
        return Refuse(QT_TRANSLATE_NOOP("ReportCommand", "--from '%1' is after --to '%2'"),
                      {*line.from, *line.to});
    return std::nullopt;
}

// Options each of which is right alone but that do not go together.
std::optional<ParsedArguments> RefuseConflicts(const CommandLine& line) {
    const ReportOptions& options = line.options;
    // The checks run in this order, and only the first failing one is reported.
    if (line.orderGiven && options.view == ReportView::List)
        return Refuse(QT_TRANSLATE_NOOP("ReportCommand",
                                        "--top, --sort and --group belong to the daily, "
                                        "monthly and yearly views"),
                      {});
    if (line.billingDayGiven && options.view != ReportView::Monthly)
        return Refuse(
            QT_TRANSLATE_NOOP("ReportCommand", "--billing-day belongs to the monthly view"), {});
    // OpenMetrics has no periods, so only the list view may take it.
    if (options.format == ReportFormat::OpenMetrics && options.view != ReportView::List)
        return Refuse(QT_TRANSLATE_NOOP(
                          "ReportCommand",
                          "--format openmetrics counts per user and connection, without periods"),
                      {});
    if (!options.pngPath.empty() && options.view != ReportView::Daily &&
        options.view != ReportView::Monthly)
        return Refuse(
            QT_TRANSLATE_NOOP("ReportCommand", "--png draws the daily or the monthly view"), {});
    // --width or --height without --png is refused rather than ignored.
    if (line.sizeGiven && options.pngPath.empty())
        return Refuse(QT_TRANSLATE_NOOP("ReportCommand", "--width and --height belong to --png"),
                      {});
    // --all-users reads the log folder itself, so any FILE, "-" included, is refused with it.
    if (options.allUsers && !options.files.empty())
        return Refuse(QT_TRANSLATE_NOOP("ReportCommand",
                                        "--all-users reads the log folder and takes no files"),
                      {});
    return std::nullopt;
}

}  // namespace

ParsedArguments ParseReportArguments(const std::vector<std::string>& arguments) {
    CommandLine line;
    ReportOptions& options = line.options;
    // Set by "--": every later argument is a file, even one that starts with '-' or names a view.
    bool onlyFiles = false;
    // Only the first positional argument may be a view. "daily a.vrd" is the daily view of a.vrd,
    // while "a.vrd daily" reads two files.
    bool viewPossible = true;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Positional arguments are anything after "--", the lone "-" for standard input, the empty
        // argument, and any argument not starting with '-'.
        if (onlyFiles || argument == "-" || argument.empty() || argument[0] != '-') {
            if (viewPossible && !onlyFiles && ParseView(argument, options.view)) {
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
        // Single-dash arguments other than -h, such as -v or -x, are refused; there is no other
        // short option.
        if (argument.rfind("--", 0) != 0)
            return Refuse(QT_TRANSLATE_NOOP("ReportCommand", "unknown option '%1'"), {argument});

        // "--name=value" splits at the first '=', so "--user=a=b" gives the user "a=b", and
        // "--png=" gives an empty value, which is not the same as no value.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        std::optional<std::string> value;
        if (equals != std::string::npos)
            value = argument.substr(equals + 1);

        // These options take no value. "--help" and "--version" land here only with "=…", since
        // their bare forms returned above, so the else branch sets the calendar for --hijri alone.
        if (name == "--all-users" || name == "--hijri" || name == "--help" || name == "--version") {
            if (value)
                return Refuse(QT_TRANSLATE_NOOP("ReportCommand", "option '%1' takes no value"),
                              {name});
            if (name == "--all-users")
                options.allUsers = true;
            else
                options.calendar = Calendar::SolarHijri;
            continue;
        }

        static constexpr std::string_view kValued[] = {
            "--format",      "--billing-day", "--user", "--connection", "--phone", "--phone-prefix",
            "--device-type", "--device-name", "--from", "--to",         "--png",   "--width",
            "--height",      "--units",       "--sort", "--top",        "--group"};
        // A name not in this list is refused here, so ApplyValuedOption may treat any name it does
        // not test for as --to.
        if (std::find(std::begin(kValued), std::end(kValued), name) == std::end(kValued))
            return Refuse(QT_TRANSLATE_NOOP("ReportCommand", "unknown option '%1'"), {name});
        if (!value) {
            if (i + 1 == arguments.size())
                return Refuse(QT_TRANSLATE_NOOP("ReportCommand", "option '%1' needs a value"),
                              {name});
            // The next argument is taken as the value whatever it looks like: "--user --hijri"
            // sets the user to "--hijri".
            value = arguments[++i];
        }
        if (auto refusal = ApplyValuedOption(name, *value, line))
            return std::move(*refusal);
    }

    // The period is checked first, then the conflicts: with a bad --from and a conflicting option,
    // only the date is reported.
    if (auto refusal = ApplyPeriod(line))
        return std::move(*refusal);
    if (auto refusal = RefuseConflicts(line))
        return std::move(*refusal);
    return {options, {}, nullptr, {}};
}

std::string ReportUsageText() {
    // QT_TRANSLATE_NOOP only marks the text for the translation tools and yields it unchanged, so
    // this returns the English source text.
    return QT_TRANSLATE_NOOP("ReportCommand", R"(Usage: varnel-report [VIEW] [OPTIONS] [FILE...]
Reports the connections of Varnel logs: one row per connection, or the usage
per day, month or year.

Views:
  list                 one row per connection (the default), written while the
                       logs are read; its columns take their widths from the
                       first 1,000 connections and cut a longer text with "…"
                       (numbers are never cut; csv and json keep every text)
  daily, monthly, yearly
                       connections, time and bytes per period, oldest first;
                       monthly adds the running month's projected end
                       (received and sent, at the pace of the month so far)

Logs:
  FILE...              the logs to read, - for standard input; without any, the
                       current user's log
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

Order (daily, monthly and yearly views):
      --sort KEY       the largest periods first by bytes (received and sent),
                       time or connections, instead of the oldest first
      --top N          only the first N periods of that order (by bytes unless
                       --sort says otherwise); the totals stay those of all
      --group WHAT     the periods apart per connection or user (the account
                       user name of each connection), with a column of it
                       The summaries keep one sum per period (and per name
                       with --group) in memory, never the connections.

Output:
      --format FORMAT  text (the default), csv, json or openmetrics
      --units UNITS    sizes in the text tables: iec (KiB, MiB: powers of 1024,
                       the default) or si (kB, MB: powers of 1000); the other
                       formats give bytes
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

}  // namespace varnel
