#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/Periods.h"
#include "logs/QueryCriteria.h"
#include "logs/UsageSummary.h"

namespace varnel {

enum class ReportView { List, Daily, Monthly, Yearly };
enum class ReportFormat { Text, Csv, Json, OpenMetrics };

// What a command line asks of varnel-report.
struct ReportOptions {
    ReportView view = ReportView::List;
    ReportFormat format = ReportFormat::Text;
    std::vector<std::string> files;  // empty: the current user's log (or all with allUsers)
    bool allUsers = false;
    Calendar calendar = Calendar::Gregorian;
    int billingDay = 1;
    QueryCriteria criteria;  // the viewer's filter, built from the filter options
    bool help = false;
    bool version = false;
    std::string pngPath;  // daily and monthly: also draw the usage chart there
    int pngWidth = 800;
    int pngHeight = 400;
};

// The options of a command line (without the program name), or the reason it
// is refused, which the program reports as a usage error.
struct ParsedArguments {
    std::optional<ReportOptions> options;
    std::string error;  // in English
    // The same reason for the reader's language: the English source text with
    // %1, %2 … in place of errorArguments.
    const char* errorFormat = nullptr;
    std::vector<std::string> errorArguments;
};
ParsedArguments ParseReportArguments(const std::vector<std::string>& arguments);

// Where the logs are when no file is named; tests replace these.
// What --png hands to the chart drawing: the periods of the summary.
struct UsageChartRequest {
    const std::vector<PeriodUsage>* periods = nullptr;
    PeriodKind kind = PeriodKind::Day;
    std::string path;
    int width = 0;
    int height = 0;
};

struct ReportEnvironment {
    std::function<std::string()> logFolder;
    std::function<std::string()> userName;
    // Draws the usage chart as a PNG; false when it cannot be written. Unset
    // in builds without the chart library, which refuse --png.
    std::function<bool(const UsageChartRequest&)> drawChart;
    // The reader's language for the texts meant for people (help, the text
    // tables' titles and totals), as UTF-8; unset, or an empty answer, keeps the
    // English source. CSV, JSON and OpenMetrics never pass through it.
    std::function<std::string(const char* context, const char* source)> translate;
};
// The log folder and login name rules of the monitor.
ReportEnvironment DefaultReportEnvironment();

inline constexpr int kExitOk = 0;
inline constexpr int kExitFileError = 1;  // a file could not be read as a log, or output failed
inline constexpr int kExitUsage = 2;

// Writes the report to out and the files' errors to err; returns the exit status.
int RunReport(const ReportOptions& options, std::ostream& out, std::ostream& err,
              const ReportEnvironment& environment = DefaultReportEnvironment());

// The whole program: arguments as main() has them, with the usage error,
// --help and --version handled.
int ReportMain(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               const ReportEnvironment& environment = DefaultReportEnvironment());

std::string ReportUsageText();

}  // namespace varnel
