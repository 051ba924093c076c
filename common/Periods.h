#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/DateTime.h"

namespace varnel {

enum class Calendar { Gregorian, SolarHijri };
enum class PeriodKind { Day, Month, Year };

// How start times are grouped: by day, month or year of a calendar. A month
// with a billing day N starts on day N of its calendar month, or on the last
// day of a month shorter than N, and is named by the month it starts in.
struct PeriodRule {
    PeriodKind kind = PeriodKind::Month;
    Calendar calendar = Calendar::Gregorian;
    int billingDay = 1;  // 1..31, months only
};

// One period: its name in the rule's calendar (month and day 0 where the kind
// has none) and the date-times of its first day and of the day after its last.
struct Period {
    int year = 0;
    int month = 0;
    int day = 0;
    DateTime first = 0;
    DateTime next = 0;

    // By the value's day, its whole part taken toward zero, as the suite reads
    // date-times before 1899-12-30 too. NaN is in no period.
    bool contains(DateTime value) const {
        // first and next are whole days, so from day 0 on the value itself
        // compares as its day does; only earlier values need cutting.
        if (value >= 0)
            return value >= first && value < next;
        const double day = std::trunc(value);
        return day >= first && day < next;
    }
    bool operator<(const Period& other) const { return first < other.first; }
};

// The calendar date of a date-time's day (the whole part taken toward zero),
// or nullopt for a value that is no date: not finite, outside the Gregorian
// years 1..9999, or before the Solar Hijri year 1.
std::optional<CalendarDate> CalendarDateOf(DateTime value, Calendar calendar);
// 00:00 of a calendar day; nullopt for a day its month does not have, a
// month outside 1..12 or a year outside the calendar's range.
std::optional<DateTime> DateOfCalendarDay(int year, int month, int day, Calendar calendar);
// Days in a month of the calendar (1..12), 0 outside the calendar's range.
int MonthLength(int year, int month, Calendar calendar);

// The period a start time belongs to, nullopt for a start that is no date.
std::optional<Period> PeriodOf(DateTime start, const PeriodRule& rule);
// "YYYY-MM-DD", "YYYY-MM" or "YYYY" by the rule's kind.
std::string PeriodName(const Period& period, PeriodKind kind);
// "YYYY-MM-DDTHH:MM:SS" of a date-time in the calendar; empty for no date.
std::string IsoDateTimeText(DateTime value, Calendar calendar);
// A day written "YYYY-MM-DD" (month and day may have one digit) in the
// calendar, at 00:00; nullopt for any other text or a day the calendar lacks.
std::optional<DateTime> ParseCalendarDay(std::string_view text, Calendar calendar);

// PeriodOf for start times that come mostly in order, as a log holds them:
// the last period found answers again while the starts stay inside it.
class PeriodFinder {
public:
    explicit PeriodFinder(const PeriodRule& rule) : m_rule(rule) {}
    const PeriodRule& rule() const { return m_rule; }
    // Null for a start that is no date; valid until the next call.
    const Period* find(DateTime start) {
        if (m_last && m_last->contains(start))
            return &*m_last;
        return findNew(start);
    }

private:
    PeriodRule m_rule;
    std::optional<Period> m_last;
    const Period* findNew(DateTime start);
};

}  // namespace varnel
