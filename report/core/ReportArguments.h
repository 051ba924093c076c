#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/Periods.h"
#include "common/ValueFormat.h"
#include "logs/QueryCriteria.h"

namespace varnel {

enum class ReportView { List, Daily, Monthly, Yearly };
enum class ReportFormat { Text, Csv, Json, OpenMetrics };
// The order of the periods of a summary: oldest first, or the largest first.
enum class ReportSort { Time, Bytes, Duration, Connections };
// Summaries: the periods apart per connection name or per account user.
enum class ReportGroup { None, Connection, User };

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
    // Summaries: the periods in this order, only the first `top` (0: all).
    ReportSort sort = ReportSort::Time;
    std::size_t top = 0;
    ReportGroup group = ReportGroup::None;
    ByteUnits units = ByteUnits::Iec;  // of the text tables; the other formats give bytes
    std::string pngPath;               // daily and monthly: also draw the usage chart there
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

// The help of --help, in English.
std::string ReportUsageText();

}  // namespace varnel
