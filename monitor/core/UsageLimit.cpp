/*
 * Turns a month's use and the user's limit into a whole percentage. It decides which threshold
 * warning is due, without repeating one already shown in the same billing month, and builds the
 * texts for the tray hint and the notifications. CheckLimit is the one place the percentage is
 * computed; LimitUseText calls it with an empty month and no warnings just to get the number.
 */
#include "monitor/core/UsageLimit.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <limits>

#include "common/ValueFormat.h"

namespace varnel {

namespace {

constexpr std::uint64_t kMillisecondsPerHour = 3'600'000;

// Whole percent of used in limit (limit > 0), exact and saturating: a
// volume limit is at most kMaxLimitBytes, so the products below fit.
std::uint64_t PercentOf(std::uint64_t used, std::uint64_t limit) {
    // Splitting used into whole multiples and a remainder keeps used*100 from overflowing. For
    // example, 8.5e9 used of 1e10 gives whole 0 and 8.5e9*100/1e10 = 85.
    const std::uint64_t whole = used / limit;
    // Saturates once whole*100, plus the remainder's share of at most 99, could pass 2^64-1.
    if (whole > std::numeric_limits<std::uint64_t>::max() / 100 - 100)
        return std::numeric_limits<std::uint64_t>::max();
    return whole * 100 + used % limit * 100 / limit;
}

QString Text(const std::string& bytes) {
    return QString::fromStdString(bytes);
}

}  // namespace

std::optional<DateTime> BillingMonthStartAfter(DateTime partStart, DateTime now,
                                               const PeriodRule& rule) {
    const std::optional<Period> month = PeriodOf(now, rule);
    // No answer when the month cannot be found, when partStart is inside it, or when partStart
    // lies after its start. Example with billing day 5: a part from 3 March seen on 6 March gives
    // 5 March.
    if (!month || month->contains(partStart) || !(partStart < month->first))
        return std::nullopt;
    return month->first;
}

LimitCheck CheckLimit(const UsageLimit& limit, const UsageTotals& used, const Period& month,
                      const LimitWarnings& shown) {
    LimitCheck check;
    if (limit.bytes != 0)
        check.percent = PercentOf(CountedBytes(limit, used), limit.bytes);
    if (limit.hours != 0)
        check.percent =
            std::max(check.percent, PercentOf(used.durationMs, limit.hours * kMillisecondsPerHour));
    // Maps the percent to the highest threshold crossed: 120 gives 100, 85 gives 80 and 79 gives
    // 0. A jump from 70 to 120 therefore yields only 100.
    const int reached = check.percent >= kLimitReachedPercent   ? kLimitReachedPercent
                        : check.percent >= kLimitWarningPercent ? kLimitWarningPercent
                                                                : 0;
    // A warning of an earlier billing month does not count in this one.
    const int already = shown.month == month.first ? shown.percent : 0;
    check.warnings = shown;
    // Example: with {this month, 80} already shown, 100 now notifies 100 and remembers it. With a
    // warning from last month shown, 85 now has already at 0, so 80 is notified again. Otherwise
    // notify stays 0 and the shown warnings are kept.
    if (reached > already) {
        check.notify = reached;
        check.warnings = {month.first, reached};
    }
    return check;
}

QString LimitUseText(const UsageLimit& limit, const UsageTotals& used,
                     const std::string& decimalSeparator) {
    QStringList parts;
    if (limit.bytes != 0)
        parts << QCoreApplication::translate("UsageLimit", "%1 of %2")
                     .arg(Text(FormatByteTotal(CountedBytes(limit, used), decimalSeparator)),
                          Text(FormatByteTotal(limit.bytes, decimalSeparator)));
    if (limit.hours != 0)
        parts << QCoreApplication::translate("UsageLimit", "%1 of %2")
                     .arg(Text(FormatDurationHours(used.durationMs)),
                          Text(FormatDurationHours(limit.hours * kMillisecondsPerHour)));
    // Only the percent is used here; the empty month and warnings make notify irrelevant.
    const LimitCheck check = CheckLimit(limit, used, {}, {});
    return QCoreApplication::translate("UsageLimit", "%1 (%2%)")
        .arg(parts.join(QCoreApplication::translate("UsageLimit", ", ")))
        .arg(check.percent);
}

QString LimitNoticeTitle(int percent) {
    // A threshold below 100 puts its own number in the title, for example "80% of the usage limit
    // used".
    return percent >= kLimitReachedPercent
               ? QCoreApplication::translate("UsageLimit", "Usage limit reached")
               : QCoreApplication::translate("UsageLimit", "%1% of the usage limit used")
                     .arg(percent);
}

QString LimitNoticeText(const UsageLimit& limit, const UsageTotals& used,
                        const std::string& decimalSeparator) {
    return QCoreApplication::translate("UsageLimit", "This month: %1.")
        .arg(LimitUseText(limit, used, decimalSeparator));
}

}  // namespace varnel
