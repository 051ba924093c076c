#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "common/Periods.h"
#include "logs/UsageSummary.h"
#include "platform/FileOwner.h"

namespace varnel {

// What --png hands to the chart drawing: the periods of the summary and the
// rule that made them (kind, calendar, billing day), which the chart names.
struct UsageChartRequest {
    const std::vector<PeriodUsage>* periods = nullptr;
    PeriodRule rule;
    std::string path;
    int width = 0;
    int height = 0;
};

// What the report takes from outside: where the logs are when no file is
// named, the chart drawing, the reader's language. Tests replace these.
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
    // The account of a login name, nullopt for none; unset: the system's users
    // (AccountOfLogin).
    std::function<std::optional<AccountId>(const std::string& user)> userId;
    // The local date and time, which the monthly view projects the running
    // month's end from; unset: the system's clock.
    std::function<DateTime()> now;
    // Readies the chart drawing before any log is read (loads the module that
    // draws it); false with the reason in error when it cannot be. Unset:
    // drawChart is ready as it is.
    std::function<bool(std::string& error)> prepareChart;
};

// The log folder and login name rules of the monitor.
ReportEnvironment DefaultReportEnvironment();

}  // namespace varnel
