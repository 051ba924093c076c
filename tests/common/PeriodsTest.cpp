/*
 * Checks how PeriodOf finds the day, month or year that holds a date-time in the Gregorian or
 * Solar Hijri calendar, and how PeriodName labels it. The same file covers the strict day reader
 * ParseCalendarDay and MonthLength. A period runs from first up to next, where next is the first
 * day of the following period. A billing day moves a month's start to that day of the month, or to
 * the month's last day when the month is shorter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "common/ConnectionLog.h"

#include "common/DateTime.h"
#include "common/Periods.h"
#include "common/SolarHijri.h"

namespace varnel {
namespace {

constexpr Calendar kG = Calendar::Gregorian;
constexpr Calendar kH = Calendar::SolarHijri;

// One table row: a trace label, the moment queried, the rule (kind, calendar and an optional
// billing day), the expected name, and the expected first and next days.
struct PeriodCase {
    const char* what;
    DateTime start;
    PeriodRule rule;
    const char* name;
    DateTime first;
    DateTime next;
};

TEST(PeriodsTest, PeriodsOfBothCalendarsAcrossNowruzAndBillingDays) {
    // 1403/01/01 (Nowruz) is 2024-03-20; 1402 is a common year (month 12 has
    // 29 days), 1403 a leap year (30 days).
    const DateTime nowruz1403 = EncodeDate(2024, 3, 20);
    // Traced billing-day examples follow. With day 31, February 2024 has 29 days, so its period
    // starts on 2024-02-29; 2024-02-28 therefore still lies in the period that began 2024-01-31.
    // With Hijri day 30, month 12 of common 1402 starts on its 29th, 2024-03-19, and runs until
    // 1403/01/30, which is 2024-04-18. The name is always that of the month in which the period
    // starts.
    const PeriodCase cases[] = {
        {"Gregorian day keeps its date at any hour",
         EncodeDate(2024, 3, 19) + 0.99,
         {PeriodKind::Day, kG},
         "2024-03-19",
         EncodeDate(2024, 3, 19),
         EncodeDate(2024, 3, 20)},
        {"Hijri day before Nowruz",
         EncodeDate(2024, 3, 19) + 0.5,
         {PeriodKind::Day, kH},
         "1402-12-29",
         EncodeDate(2024, 3, 19),
         nowruz1403},
        {"Hijri day of Nowruz",
         nowruz1403 + 0.01,
         {PeriodKind::Day, kH},
         "1403-01-01",
         nowruz1403,
         nowruz1403 + 1},
        {"Gregorian month",
         EncodeDate(2024, 3, 19),
         {PeriodKind::Month, kG},
         "2024-03",
         EncodeDate(2024, 3, 1),
         EncodeDate(2024, 4, 1)},
        {"Hijri month 12 of a common year",
         EncodeDate(2024, 3, 19),
         {PeriodKind::Month, kH},
         "1402-12",
         EncodeDate(2024, 2, 20),
         nowruz1403},
        {"Hijri month 1 from Nowruz",
         nowruz1403,
         {PeriodKind::Month, kH},
         "1403-01",
         nowruz1403,
         EncodeDate(2024, 4, 20)},
        {"Hijri month 12 of a leap year has 30 days",
         EncodeDate(2025, 3, 20),
         {PeriodKind::Month, kH},
         "1403-12",
         EncodeDate(2025, 2, 19),
         EncodeDate(2025, 3, 21)},
        {"Gregorian year",
         EncodeDate(2024, 12, 31) + 0.9,
         {PeriodKind::Year, kG},
         "2024",
         EncodeDate(2024, 1, 1),
         EncodeDate(2025, 1, 1)},
        {"Hijri year ends the day before Nowruz",
         EncodeDate(2024, 3, 19),
         {PeriodKind::Year, kH},
         "1402",
         EncodeDate(2023, 3, 21),
         nowruz1403},
        {"Hijri year from Nowruz",
         nowruz1403,
         {PeriodKind::Year, kH},
         "1403",
         nowruz1403,
         EncodeDate(2025, 3, 21)},
        {"billing day 15: the 14th belongs to the month before",
         EncodeDate(2024, 3, 14) + 0.5,
         {PeriodKind::Month, kG, 15},
         "2024-02",
         EncodeDate(2024, 2, 15),
         EncodeDate(2024, 3, 15)},
        {"billing day 15: the 15th starts the month",
         EncodeDate(2024, 3, 15),
         {PeriodKind::Month, kG, 15},
         "2024-03",
         EncodeDate(2024, 3, 15),
         EncodeDate(2024, 4, 15)},
        {"billing day 31 in a 29-day February starts on its last day",
         EncodeDate(2024, 2, 29),
         {PeriodKind::Month, kG, 31},
         "2024-02",
         EncodeDate(2024, 2, 29),
         EncodeDate(2024, 3, 31)},
        {"billing day 31: the 28th of February is still January's",
         EncodeDate(2024, 2, 28),
         {PeriodKind::Month, kG, 31},
         "2024-01",
         EncodeDate(2024, 1, 31),
         EncodeDate(2024, 2, 29)},
        {"billing day 31 in December runs into the next year",
         EncodeDate(2025, 1, 30),
         {PeriodKind::Month, kG, 31},
         "2024-12",
         EncodeDate(2024, 12, 31),
         EncodeDate(2025, 1, 31)},
        {"Hijri billing day 30: month 12 of a common year starts on its 29th",
         EncodeDate(2024, 3, 19),
         {PeriodKind::Month, kH, 30},
         "1402-12",
         EncodeDate(2024, 3, 19),
         EncodeDate(2024, 4, 18)},
        {"Hijri billing day 30: Nowruz is still in month 12's period",
         nowruz1403,
         {PeriodKind::Month, kH, 30},
         "1402-12",
         EncodeDate(2024, 3, 19),
         EncodeDate(2024, 4, 18)},
        {"Hijri billing day 30: day 29 of a leap year's month 12 is month 11's",
         EncodeDate(2025, 3, 19),
         {PeriodKind::Month, kH, 30},
         "1403-11",
         EncodeDate(2025, 2, 18),
         EncodeDate(2025, 3, 20)},
        {"Hijri billing day 30: day 30 of a leap year's month 12 starts it",
         EncodeDate(2025, 3, 20),
         {PeriodKind::Month, kH, 30},
         "1403-12",
         EncodeDate(2025, 3, 20),
         EncodeDate(2025, 4, 19)},
    };
    // Each row checks the name, both bounds and that the queried moment itself lies inside the
    // period; SCOPED_TRACE tags any failure with the row's label.
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Period> period = PeriodOf(c.start, c.rule);
        ASSERT_TRUE(period);
        EXPECT_EQ(PeriodName(*period, c.rule.kind), c.name);
        EXPECT_EQ(period->first, c.first);
        EXPECT_EQ(period->next, c.next);
        EXPECT_TRUE(period->contains(c.start));
    }
}

// NaN, infinity, -1e9 days (before year 1) and 3e6 days (about 8200 years after 1899, past year
// 9999) give no period in either calendar, and their text is empty rather than an error.
TEST(PeriodsTest, StartsThatAreNoDateBelongToNoPeriod) {
    for (const DateTime start : {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(), -1e9, 3e6}) {
        for (const Calendar calendar : {kG, kH}) {
            EXPECT_FALSE(PeriodOf(start, {PeriodKind::Month, calendar}));
            EXPECT_EQ(IsoDateTimeText(start, calendar), "");
        }
    }
}

TEST(PeriodsTest, IsoDateTimesInEitherCalendar) {
    // The 600 ms are dropped, not rounded: the seconds still read 09.
    const DateTime t = EncodeDate(2005, 11, 19) + EncodeTime(7, 5, 9, 600);
    EXPECT_EQ(IsoDateTimeText(t, kG), "2005-11-19T07:05:09");
    EXPECT_EQ(IsoDateTimeText(t, kH), "1384-08-28T07:05:09");
    // A time with no date is day 0, which both the Gregorian text and this line read as
    // 1899-12-30.
    EXPECT_EQ(IsoDateTimeText(EncodeTime(12, 0, 0, 0), kG), "1899-12-30T12:00:00");
}

// Only the year-month-day form with dashes is read. One- or two-digit months and days are
// accepted, but three digits, a sign, a missing part or trailing characters are refused. The day
// must also exist in that calendar: 1402 is a common year, so its 12-30 fails, and Hijri month 7
// has no 31st.
TEST(PeriodsTest, CalendarDaysAreReadStrictly) {
    struct Case {
        const char* text;
        Calendar calendar;
        std::optional<DateTime> expected;
    };
    const Case cases[] = {
        {"2024-02-29", kG, EncodeDate(2024, 2, 29)},
        {"2024-3-5", kG, EncodeDate(2024, 3, 5)},
        {"2023-02-29", kG, std::nullopt},
        {"2024-13-01", kG, std::nullopt},
        {"2024-00-10", kG, std::nullopt},
        {"1403-12-30", kH, EncodeDate(2025, 3, 20)},
        {"1402-12-30", kH, std::nullopt},
        {"1403-13-01", kH, std::nullopt},
        {"1403-07-31", kH, std::nullopt},
        {"1384-08-28", kH, EncodeDate(2005, 11, 19)},
        {"20240105", kG, std::nullopt},
        {"2024-01-05x", kG, std::nullopt},
        {"2024-01-005", kG, std::nullopt},
        {"-2024-01-05", kG, std::nullopt},
        {"2024-01-", kG, std::nullopt},
        {"", kG, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseCalendarDay(c.text, c.calendar), c.expected);
    }
}

// The Hijri month 12 has 29 days in common 1402 and 30 in leap 1403, while a Gregorian February
// follows the Gregorian leap year.
TEST(PeriodsTest, MonthLengthsOfBothCalendars) {
    EXPECT_EQ(MonthLength(2024, 2, kG), 29);
    EXPECT_EQ(MonthLength(2023, 2, kG), 28);
    EXPECT_EQ(MonthLength(2024, 12, kG), 31);
    EXPECT_EQ(MonthLength(1403, 6, kH), 31);
    EXPECT_EQ(MonthLength(1403, 7, kH), 30);
    EXPECT_EQ(MonthLength(1402, 12, kH), 29);
    EXPECT_EQ(MonthLength(1403, 12, kH), 30);
    // A month outside 1 to 12 gives a length of 0 rather than an error.
    EXPECT_EQ(MonthLength(1403, 13, kH), 0);
}

}  // namespace
}  // namespace varnel
