/*
 * Watches the monthly usage limit. load reads the limit and the warnings already shown from the
 * settings, and only when a limit is set sums the log by billing period into m_logged.
 * recordLogged adds each finished connection to that summary. update adds the live connections
 * that started in the current period, checks the limit, and stores any new warning before it
 * notifies. setLimit starts the warnings over and reads the log again unless the period rule is
 * unchanged.
 */
#include "monitor/core/UsageLimitWatch.h"

#include <utility>

#include "common/ValueFormat.h"
#include "monitor/core/DesktopNotifier.h"
#include "monitor/core/MonitorSettings.h"

namespace varnel {

UsageSummary SummariseLog(const std::string& path, const PeriodRule& rule) {
    UsageSummary summary(rule);
    LogReader reader;
    LogHeader header;
    // A log that cannot be opened or has no readable header returns the empty summary, so it
    // counts as no use.
    if (!reader.open(path) || !reader.readHeader(header))
        return summary;
    std::size_t count = 0;
    // Each batch sets count; a null pointer ends the loop.
    while (const std::uint8_t* records = reader.nextRawRecords(count))
        summary.addRecords(records, count, 0, [](const RecordView&) { return true; });
    return summary;
}

UsageLimitWatch::UsageLimitWatch(MonitorSettings& settings, DesktopNotifier& notifier,
                                 std::string logPath)
    : m_settings(settings),
      m_notifier(notifier),
      m_logPath(std::move(logPath)),
      m_decimalSeparator(SystemDecimalSeparator()) {}

void UsageLimitWatch::load() {
    m_limit = m_settings.readUsageLimit();
    m_warnings = m_settings.readLimitWarnings();
    readLog();
}

void UsageLimitWatch::readLog() {
    // Dropping the summary first means an unset limit leaves none, and then recordLogged and
    // monthUseAt do nothing.
    m_logged.reset();
    m_monthUse = {};
    if (m_limit.isSet())
        m_logged.emplace(SummariseLog(m_logPath, m_limit.rule()));
}

bool UsageLimitWatch::setLimit(const UsageLimit& limit) {
    // An equal limit keeps the warnings and the summary and writes nothing.
    if (limit == m_limit)
        return true;
    // The log is summed again only when the months fall on other days.
    const bool sameMonths =
        m_logged && limit.calendar == m_limit.calendar && limit.billingDay == m_limit.billingDay;
    m_limit = limit;
    // Warnings of the old limit say nothing about the new one.
    m_warnings = {};
    bool stored = m_settings.writeUsageLimit(limit);
    // The second write is evaluated first, so it is attempted even when the first failed.
    stored = m_settings.writeLimitWarnings(m_warnings) && stored;
    if (!sameMonths || !limit.isSet())
        readLog();
    return stored;
}

void UsageLimitWatch::recordLogged(const ConnectionRecord& record) {
    // Connections finished while no limit is set are skipped here; a later limit reads them back
    // from the log.
    if (m_logged)
        m_logged->add(record.StartTime, record.Duration, record.BytesReceived, record.BytesSent);
}

UsageTotals UsageLimitWatch::monthUseAt(DateTime now,
                                        const std::vector<const ConnectionRecord*>& live) const {
    if (!m_logged)
        return {};
    UsageTotals use = m_logged->usageAt(now);
    // When the period cannot be found, only the logged totals are returned.
    const std::optional<Period> month = PeriodOf(now, m_limit.rule());
    for (const ConnectionRecord* record : live) {
        // Null entries are skipped, which lets the one-record overloads pass null.
        if (record && month && month->contains(record->StartTime)) {
            use.durationMs += record->Duration;
            use.receivedBytes += record->BytesReceived;
            use.sentBytes += record->BytesSent;
        }
    }
    return use;
}

UsageTotals UsageLimitWatch::monthUseAt(DateTime now, const ConnectionRecord* live) const {
    return monthUseAt(now, std::vector<const ConnectionRecord*>{live});
}

void UsageLimitWatch::update(DateTime now, const ConnectionRecord* live) {
    update(now, std::vector<const ConnectionRecord*>{live});
}

void UsageLimitWatch::update(DateTime now, const std::vector<const ConnectionRecord*>& live) {
    if (!m_limit.isSet())
        return;
    m_monthUse = monthUseAt(now, live);
    const std::optional<Period> month = PeriodOf(now, m_limit.rule());
    if (!month)
        return;
    const LimitCheck check = CheckLimit(m_limit, m_monthUse, *month, m_warnings);
    // Nothing due leaves the warnings as they were and shows nothing.
    if (check.notify == 0)
        return;
    m_warnings = check.warnings;
    // Kept in the settings: a restart within the month must not warn again.
    m_settings.writeLimitWarnings(m_warnings);
    m_notifier.notify(LimitNoticeTitle(check.notify),
                      LimitNoticeText(m_limit, m_monthUse, m_decimalSeparator));
}

std::uint64_t UsageLimitWatch::usedPercent() const {
    // Only the percent is used, so no period or warnings are passed.
    return CheckLimit(m_limit, m_monthUse, {}, {}).percent;
}

QString UsageLimitWatch::useText() const {
    if (!m_limit.isSet())
        return {};
    return LimitUseText(m_limit, m_monthUse, m_decimalSeparator);
}

}  // namespace varnel
