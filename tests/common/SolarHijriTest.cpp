/*
 * Pins the Solar Hijri conversions in both directions. HijriDateToStr and HijriDateOf read a
 * date-time as a Hijri day, and EncodeHijriDate turns Hijri numbers back into a day number. The
 * cases sit on Nowruz, on leap-year 30 Esfand, at both ends of the range and before 979/01/01.
 * Values outside the range give empty text, a default CalendarDate, or a DateEncodeError.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "common/DateTime.h"
#include "common/SolarHijri.h"

using namespace varnel;

namespace {

// The year is not padded (999/12/30), while the month and day always take two digits.
TEST(HijriDateToStr, GivesTheSolarHijriDay) {
    const struct {
        int year, month, day;
        const char* expected;
    } cases[] = {
        {2005, 11, 19, "1384/08/28"}, {2006, 3, 20, "1384/12/29"}, {2006, 3, 21, "1385/01/01"},
        {2017, 3, 20, "1395/12/30"},  {2017, 3, 21, "1396/01/01"}, {2025, 3, 20, "1403/12/30"},
        {1621, 3, 21, "1000/01/01"},  {1621, 3, 20, "999/12/30"},  {1600, 3, 20, "979/01/01"},
        {9999, 12, 31, "9378/10/10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HijriDateToStr(EncodeDate(c.year, c.month, c.day)), c.expected)
            << c.year << '-' << c.month << '-' << c.day;
}

// Only the whole day counts, even one millisecond before midnight.
TEST(HijriDateToStr, IgnoresTheTimeOfDay) {
    const DateTime day = EncodeDate(2005, 11, 19);
    EXPECT_EQ(HijriDateToStr(day + EncodeTime(23, 59, 59, 999)), "1384/08/28");
    EXPECT_EQ(HijriDateToStr(day + 0.5), HijriDateToStr(day));
}

TEST(HijriDateOf, GivesTheNumbersOfTheText) {
    EXPECT_EQ(HijriDateOf(EncodeDate(2005, 11, 19) + 0.75), (CalendarDate{1384, 8, 28}));
    EXPECT_EQ(HijriDateOf(EncodeDate(2025, 3, 20)), (CalendarDate{1403, 12, 30}));
    // A value with no calendar day gives a default-constructed CalendarDate.
    EXPECT_EQ(HijriDateOf(std::numeric_limits<double>::quiet_NaN()), CalendarDate{});
}

TEST(HijriDateToStr, ValuesWithoutACalendarDayGiveNoText) {
    EXPECT_EQ(HijriDateToStr(std::numeric_limits<double>::quiet_NaN()), "");
    EXPECT_EQ(HijriDateToStr(std::numeric_limits<double>::infinity()), "");
    EXPECT_EQ(HijriDateToStr(1e18), "");
}

// Months and days are offsets, not checked fields. Day 32 of month 6 runs on into 1384/07/01, day
// 0 is the day before day 1, and month 0 counts as month 1. Month 13 day 1 falls 29 days after
// month 12 day 1: that is the next Nowruz in a common year, but 30 Esfand in a leap year.
TEST(EncodeHijriDate, CountsDaysAndMonthsAsOffsets) {
    const struct {
        int hy, hm, hd;
        int year, month, day;
    } cases[] = {
        {979, 1, 1, 1600, 3, 20},    {1385, 1, 1, 2006, 3, 21},    {1384, 6, 32, 2005, 9, 23},
        {1384, 7, 1, 2005, 9, 23},   {1384, 12, 30, 2006, 3, 21},  {1384, 0, 5, 2005, 3, 25},
        {1384, 1, 5, 2005, 3, 25},   {1384, 1, 0, 2005, 3, 20},    {1384, 8, 28, 2005, 11, 19},
        {1384, 13, 1, 2006, 3, 21},  // common year: month 13 is the next Farvardin
        {1395, 13, 1, 2017, 3, 20},  // leap year: month 13 is the year's 30 Esfand
        {1395, 12, 30, 2017, 3, 20}, {9378, 10, 10, 9999, 12, 31}, {979, 0, 0, 1600, 3, 19},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeHijriDate(c.hy, c.hm, c.hd), EncodeDate(c.year, c.month, c.day))
            << c.hy << '/' << c.hm << '/' << c.hd;
}

// Every refusal is a DateEncodeError with the same fixed message. 9378/10/11 is the day after
// 9999-12-31, and Hijri 9999 lies past the Gregorian range.
TEST(EncodeHijriDate, RefusesWhatCannotBeADate) {
    const struct {
        int year, month, day;
    } cases[] = {
        {9378, 10, 11},  // past 9999-12-31
        {65535, 1, 1},         {9999, 1, 1},
        {1384, 14, 1},     // months above 13 are refused rather than read past the table
        {1384, 65535, 1},  // a typed minus one
        {65535, 65535, 65535},
    };
    for (const auto& c : cases) {
        try {
            // The values are cast to std::uint16_t, so 65535 reaches the encoder as the largest
            // 16-bit value.
            EncodeHijriDate(static_cast<std::uint16_t>(c.year), static_cast<std::uint16_t>(c.month),
                            static_cast<std::uint16_t>(c.day));
            ADD_FAILURE() << "no error for " << c.year << '/' << c.month << '/' << c.day;
        } catch (const DateEncodeError& error) {
            EXPECT_STREQ(error.what(), "Invalid argument to date encode");
        }
    }
}

// Before 1 Farvardin 979 the same 33-year cycle is carried backwards: every day
// from 0001-01-01 still converts both ways (the ICU test checks the days too).
TEST(SolarHijri, EarlyDatesContinueTheCycleBackwards) {
    // The day before 979/01/01 is 978/12/29, so the cycle carried backwards makes 978 a common
    // year.
    EXPECT_EQ(HijriDateToStr(EncodeDate(1600, 3, 19)), "978/12/29");
    for (DateTime day = EncodeDate(1, 1, 1); day < EncodeDate(1600, 3, 20); day += 1) {
        const std::string text = HijriDateToStr(day);
        int year = 0, month = 0, dayOfMonth = 0;
        // %d also takes a leading minus, so negative years still parse into three fields.
        ASSERT_EQ(std::sscanf(text.c_str(), "%d/%d/%d", &year, &month, &dayOfMonth), 3) << text;
        if (year < 0)
            continue;  // the encoder takes no negative years
        ASSERT_EQ(EncodeHijriDate(year, month, dayOfMonth), day) << text;
    }
}

}  // namespace
