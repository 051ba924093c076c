/*
 * Groups date-times into day, month or year periods of the Gregorian or Solar Hijri calendar, and
 * converts calendar days to and from date-times and text. PeriodOf turns a start into its calendar
 * date through CalendarDateOf, then finds the period's first day and the day after its last
 * through EncodeCarrying, which hands Gregorian days to TryEncodeDate and Hijri days to
 * EncodeHijriDate. MonthLength measures a month by encoding its days, and DateOfCalendarDay and
 * ParseCalendarDay use it to refuse days a month lacks. PeriodFinder keeps the last period it
 * found and recomputes only when a start falls outside it.
 */
#include "common/Periods.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "common/SolarHijri.h"

namespace varnel {

namespace {

// 0001-01-01 and the day after 9999-12-31: the days a date-time can name. A
// period reaching beyond them is cut there.
constexpr double kFirstDay = -693593.0;
constexpr double kPastLastDay = 2958466.0;

// The last Solar Hijri year with a day before the Gregorian 10000-01-01.
constexpr int kLastHijriYear = 9378;

// 00:00 of a day that may lie past the end of its month (day 0 is the last day
// of the month before); nullopt where the calendar cannot encode it.
std::optional<DateTime> EncodeCarrying(int year, int month, int day, Calendar calendar) {
    if (calendar == Calendar::Gregorian) {
        DateTime first = 0;
        if (!TryEncodeDate(year, month, 1, first))
            return std::nullopt;
        // Adding to the month's first day lets the day carry: day 0 of 2024-03 is 2024-03-01 minus
        // one, 2024-02-29.
        return first + (day - 1);
    }
    // Checked before the uint16_t casts below, where a negative year or month would wrap to a
    // large value.
    if (year < 1 || year > kLastHijriYear || month < 1 || month > 12)
        return std::nullopt;
    try {
        return EncodeHijriDate(static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month),
                               static_cast<std::uint16_t>(day));
    } catch (const DateEncodeError&) {
        return std::nullopt;
    }
}

void StepMonth(int& year, int& month, int by) {
    // Year and month become one month count, so a step crosses year ends: 2024-01 stepped by -1 is
    // 24288 - 1 = 24287, which is year 2023, month 12.
    const int index = year * 12 + (month - 1) + by;
    year = index / 12;
    month = index % 12 + 1;
}

// The first day of a billing month: day billingDay, or the month's last day
// when it is shorter.
std::optional<DateTime> BillingMonthStart(int year, int month, int billingDay, Calendar calendar) {
    const int length = MonthLength(year, month, calendar);
    if (length == 0)
        return std::nullopt;
    // With billing day 31, February 2023 starts on its 28th.
    return EncodeCarrying(year, month, std::min(billingDay, length), calendar);
}

}  // namespace

std::optional<CalendarDate> CalendarDateOf(DateTime value, Calendar calendar) {
    if (calendar == Calendar::Gregorian) {
        const CalendarDate date = DecodeDate(value);
        if (date.year == 0)
            return std::nullopt;
        return date;
    }
    const CalendarDate date = HijriDateOf(value);
    // Month 0 is HijriDateOf's mark for no date; years below 1 are Gregorian days before the Hijri
    // year 1.
    if (date.month == 0 || date.year < 1)
        return std::nullopt;
    return date;
}

int MonthLength(int year, int month, Calendar calendar) {
    if (month < 1 || month > 12)
        return 0;
    if (calendar == Calendar::Gregorian) {
        DateTime ignored = 0;
        // The first day that encodes, counting down, is the month's length: February 2024 refuses
        // 31 and 30 and accepts 29. A year outside 1..9999 accepts none.
        for (int day = 31; day >= 28; --day) {
            if (TryEncodeDate(year, month, day, ignored))
                return day;
        }
        return 0;
    }
    // Month 12 is measured against the next year's first day: the calendar's
    // month 13 of a leap year is still day 30 of month 12.
    const std::optional<DateTime> first = EncodeCarrying(year, month, 1, calendar);
    std::optional<DateTime> next = month < 12 ? EncodeCarrying(year, month + 1, 1, calendar)
                                              : EncodeCarrying(year + 1, 1, 1, calendar);
    if (first && !next)
        next = kPastLastDay;  // the calendar's last month ends with the Gregorian 9999
    if (!first)
        return 0;
    return static_cast<int>(*next - *first);
}

std::optional<DateTime> DateOfCalendarDay(int year, int month, int day, Calendar calendar) {
    // Checking against the month's length first keeps EncodeCarrying from carrying into the next
    // month.
    if (day < 1 || day > MonthLength(year, month, calendar))
        return std::nullopt;
    return EncodeCarrying(year, month, day, calendar);
}

std::optional<Period> PeriodOf(DateTime start, const PeriodRule& rule) {
    const std::optional<CalendarDate> date = CalendarDateOf(start, rule.calendar);
    if (!date)
        return std::nullopt;
    Period period;
    std::optional<DateTime> first;
    std::optional<DateTime> next;
    switch (rule.kind) {
        case PeriodKind::Day:
            period = {date->year, date->month, date->day};
            // The whole part taken toward zero, as Period::contains reads the day.
            first = std::trunc(start);
            next = *first + 1;
            break;
        case PeriodKind::Month: {
            int year = date->year;
            int month = date->month;
            const int startDay = std::min(rule.billingDay, MonthLength(year, month, rule.calendar));
            // A day before this month's billing day belongs to the month before. Billing day 15,
            // start 2024-03-10: the period is 2024-02, from 2024-02-15 to 2024-03-15. Billing day
            // 31, start 2024-02-29: 29 is not below min(31, 29), so it is 2024-02, from 2024-02-29
            // to 2024-03-31.
            if (date->day < startDay)
                StepMonth(year, month, -1);
            period = {year, month, 0};
            first = BillingMonthStart(year, month, rule.billingDay, rule.calendar);
            StepMonth(year, month, 1);
            next = BillingMonthStart(year, month, rule.billingDay, rule.calendar);
            break;
        }
        case PeriodKind::Year:
            period = {date->year, 0, 0};
            first = EncodeCarrying(date->year, 1, 1, rule.calendar);
            next = EncodeCarrying(date->year + 1, 1, 1, rule.calendar);
            break;
    }
    // Ends the calendar cannot encode (the Gregorian year 9999 has no next year to start) become
    // the first and past-last encodable days.
    period.first = first.value_or(kFirstDay);
    period.next = next.value_or(kPastLastDay);
    return period;
}

std::string PeriodName(const Period& period, PeriodKind kind) {
    char text[32];
    switch (kind) {
        case PeriodKind::Day:
            // %04d pads to four digits, so year 5 is written "0005".
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", period.year, period.month,
                          period.day);
            break;
        case PeriodKind::Month:
            std::snprintf(text, sizeof text, "%04d-%02d", period.year, period.month);
            break;
        case PeriodKind::Year:
            std::snprintf(text, sizeof text, "%04d", period.year);
            break;
    }
    return text;
}

std::string IsoDateTimeText(DateTime value, Calendar calendar) {
    const std::optional<CalendarDate> date = CalendarDateOf(value, calendar);
    if (!date)
        return {};
    // DecodeTime does not round into the next day, so the hour stays below 24 and the date above
    // stays right.
    const TimeOfDay time = DecodeTime(value);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", date->year, date->month,
                  date->day, time.hour, time.minute, time.second);
    return text;
}

std::optional<DateTime> ParseCalendarDay(std::string_view text, Calendar calendar) {
    int parts[3] = {};
    const std::size_t widest[3] = {4, 2, 2};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at == end || *at != '-')
                return std::nullopt;
            ++at;
        }
        const char* digits = at;
        // Only digits are taken: no sign or blank, so no negative part gets through.
        while (at != end && *at >= '0' && *at <= '9')
            ++at;
        const auto count = static_cast<std::size_t>(at - digits);
        // At most 4, 2 and 2 digits, so from_chars cannot overflow an int; "2024-3-5" is accepted
        // and ranges are left to DateOfCalendarDay.
        if (count == 0 || count > widest[i])
            return std::nullopt;
        std::from_chars(digits, at, parts[i]);
    }
    if (at != end)
        return std::nullopt;
    return DateOfCalendarDay(parts[0], parts[1], parts[2], calendar);
}

const Period* PeriodFinder::findNew(DateTime start) {
    // A failed lookup stores nullopt, so the next find recomputes instead of answering with a
    // stale period.
    m_last = PeriodOf(start, m_rule);
    return m_last ? &*m_last : nullptr;
}

}  // namespace varnel
