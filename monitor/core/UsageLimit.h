#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "common/Periods.h"
#include "logs/UsageSummary.h"

namespace varnel {

// The largest volume and time a limit may name: far beyond any plan, and small
// enough that a percentage of it never overflows 64 bits.
inline constexpr std::uint64_t kMaxLimitBytes = std::uint64_t{1} << 50;  // 1 PB
inline constexpr std::uint32_t kMaxLimitHours = 100'000;

// The user's monthly allowance. Nothing is limited until the user sets a
// volume or a number of connected hours.
struct UsageLimit {
    std::uint64_t bytes = 0;    // 0: no volume limit
    bool receivedOnly = false;  // plans that count downloads only
    std::uint32_t hours = 0;    // connected hours; 0: no time limit
    int billingDay = 1;         // 1..31: the day each billing month starts on
    Calendar calendar = Calendar::Gregorian;

    bool isSet() const { return bytes != 0 || hours != 0; }
    PeriodRule rule() const { return {PeriodKind::Month, calendar, billingDay}; }
    bool operator==(const UsageLimit&) const = default;
};

inline constexpr int kLimitWarningPercent = 80;
inline constexpr int kLimitReachedPercent = 100;

// The highest warning already shown and the billing month it belongs to, kept
// in the settings so that a restart within the month does not warn again.
struct LimitWarnings {
    DateTime month = 0;  // first day of that billing month; 0: none shown yet
    int percent = 0;     // 0, kLimitWarningPercent or kLimitReachedPercent
    bool operator==(const LimitWarnings&) const = default;
};

// The first moment of the billing month `now` is in, when `partStart` lies
// before it: where a connection's record is cut so that each month counts the
// bytes that flowed in it. None while both are in one month.
std::optional<DateTime> BillingMonthStartAfter(DateTime partStart, DateTime now,
                                               const PeriodRule& rule);

// The bytes a limit counts of a month's use.
inline std::uint64_t CountedBytes(const UsageLimit& limit, const UsageTotals& used) {
    return limit.receivedOnly ? used.receivedBytes : used.receivedBytes + used.sentBytes;
}

// How much of the limit a month's use takes, and whether a warning is due.
struct LimitCheck {
    // Whole percent of the limit used, the larger of volume and time where
    // both are limited (the one that runs out first is what the user meets).
    std::uint64_t percent = 0;
    // The warning to show now: 0, kLimitWarningPercent or kLimitReachedPercent.
    // A use that jumps past both at once shows only the second.
    int notify = 0;
    // What to remember once the warning has been shown.
    LimitWarnings warnings;
};
LimitCheck CheckLimit(const UsageLimit& limit, const UsageTotals& used, const Period& month,
                      const LimitWarnings& shown);

// "8.00GB of 10.00GB (80%)", or "30:00:00 of 40:00:00 (75%)", or both parts
// joined by a comma; for the tray hint and the status window.
QString LimitUseText(const UsageLimit& limit, const UsageTotals& used,
                     const std::string& decimalSeparator);
// The desktop notification for a threshold: its title and its text.
QString LimitNoticeTitle(int percent);
QString LimitNoticeText(const UsageLimit& limit, const UsageTotals& used,
                        const std::string& decimalSeparator);

}  // namespace varnel
