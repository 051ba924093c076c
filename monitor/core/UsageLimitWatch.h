#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "common/ConnectionLog.h"
#include "logs/UsageSummary.h"
#include "monitor/core/UsageLimit.h"

namespace varnel {

class DesktopNotifier;
class MonitorSettings;

// The monthly limit at work: the month's use is the log's connections of the
// billing month (summed at start-up by the report code) plus the connection in
// progress, and the 80 % and 100 % warnings are shown once per billing month.
// Costs nothing while no limit is set: the log is read only for a limit.
class UsageLimitWatch {
public:
    UsageLimitWatch(MonitorSettings& settings, DesktopNotifier& notifier, std::string logPath);

    // Reads the limit and the warnings already shown from the settings, and
    // the log when a limit is set.
    void load();
    // A limit the user chose (none: all zero). The warnings start over when it
    // differs from the one in force. False when it could not be stored; it is
    // in force all the same until the monitor ends.
    bool setLimit(const UsageLimit& limit);
    const UsageLimit& limit() const { return m_limit; }

    // A finished connection that was written to the log.
    void recordLogged(const ConnectionRecord& record);
    // At every tick: the month's use with the live connections (the part each
    // will log), and the warning when one falls due.
    void update(DateTime now, const std::vector<const ConnectionRecord*>& live);
    // The same with at most one live connection (null while none is up).
    void update(DateTime now, const ConnectionRecord* live);
    // The month's use as of the last update.
    const UsageTotals& monthUse() const { return m_monthUse; }
    // Whole percent of the limit used as of the last update.
    std::uint64_t usedPercent() const;
    // "8.00GB of 10.00GB (80%)" as of the last update; empty without a limit.
    QString useText() const;

    // The month's use at `now`: the logged connections of its billing month,
    // and each live one that started in that month, as the log will count it
    // once it ends.
    UsageTotals monthUseAt(DateTime now, const std::vector<const ConnectionRecord*>& live) const;
    UsageTotals monthUseAt(DateTime now, const ConnectionRecord* live) const;

    void setDecimalSeparator(std::string separator) { m_decimalSeparator = std::move(separator); }

private:
    void readLog();

    MonitorSettings& m_settings;
    DesktopNotifier& m_notifier;
    std::string m_logPath;
    std::string m_decimalSeparator;
    UsageLimit m_limit;
    LimitWarnings m_warnings;
    std::optional<UsageSummary> m_logged;  // the log by billing month, while a limit is set
    UsageTotals m_monthUse;
};

// The log's connections summed by the billing months of rule, as varnel-report
// reads a log; an unreadable or missing log sums to nothing.
UsageSummary SummariseLog(const std::string& path, const PeriodRule& rule);

}  // namespace varnel
