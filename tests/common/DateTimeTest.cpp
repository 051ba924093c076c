/*
 * Tests for the serial date form, in which a value counts days from 1899-12-30 and its fraction is
 * the time of day, with negative values keeping their day and reading the fraction as a magnitude.
 * They cover encoding and decoding dates and times, rejecting impossible dates, values that have
 * no calendar day, and the agreement of Now and Today with the local clock. The text tests check
 * that the long time format loses its zone token and that dates and times are written through
 * QLocale, the system locale by default.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <limits>

#include "common/DateTime.h"
#include "common/LocaleText.h"

using namespace varnel;

namespace {

TEST(DateTime, EncodesAndDecodesGregorianDays) {
    struct Case {
        int year, month, day;
        double serial;
    };
    // Day 0 is 1899-12-30, so 1899-12-31 is 1 and 1900-01-01 is 2; 2000-02-29 exists because 2000
    // is divisible by 400, and the range runs from year 1 to year 9999.
    const Case cases[] = {
        {1899, 12, 30, 0},     {1899, 12, 29, -1},    {1900, 1, 1, 2},
        {2000, 2, 29, 36585},  {2005, 11, 19, 38675}, {1600, 3, 20, -109492},
        {1600, 1, 1, -109571}, {1, 1, 1, -693593},    {9999, 12, 31, 2958465},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.serial) << c.year << '-' << c.month;
        EXPECT_EQ(DecodeDate(c.serial), (CalendarDate{c.year, c.month, c.day})) << c.serial;
    }
}

TEST(DateTime, RefusesImpossibleDates) {
    const CalendarDate bad[] = {{0, 1, 1},     {10000, 1, 1}, {2001, 0, 1},  {2001, 13, 1},
                                {2001, 1, 0},  {2001, 1, 32}, {1900, 2, 29}, {2001, 2, 29},
                                {2001, 4, 31}, {-5, 1, 1}};
    for (const auto& d : bad) {
        // Preset so that the test can tell that a failed TryEncodeDate leaves its output
        // untouched.
        DateTime result = 123;
        EXPECT_FALSE(TryEncodeDate(d.year, d.month, d.day, result)) << d.year << '-' << d.month;
        EXPECT_EQ(result, 123);
        // EncodeDate throws DateEncodeError for the same dates that TryEncodeDate refuses.
        try {
            EncodeDate(d.year, d.month, d.day);
            ADD_FAILURE() << "no error for " << d.year << '-' << d.month << '-' << d.day;
        } catch (const DateEncodeError& error) {
            EXPECT_STREQ(error.what(), "Invalid argument to date encode");
        }
    }
}

TEST(DateTime, NegativeValuesKeepTheirDayAndTakeTheFractionsMagnitude) {
    // -1.25 is 1899-12-29 06:00 in the OLE date form, not 1899-12-28 18:00.
    EXPECT_EQ(DecodeDate(-1.25), (CalendarDate{1899, 12, 29}));
    EXPECT_EQ(DecodeTime(-1.25), (TimeOfDay{6, 0, 0, 0}));
    EXPECT_EQ(DecodeDate(-0.5), (CalendarDate{1899, 12, 30}));
    EXPECT_EQ(DecodeTime(-0.5), (TimeOfDay{12, 0, 0, 0}));
    // On a negative day the time is subtracted: day -1 with 06:00 gives -1.25.
    EXPECT_EQ(ComposeDateTime(-1, EncodeTime(6, 0, 0, 0)), -1.25);
    // The day part is kept and the time replaced: 2.75 keeps day 2, and 06:00 makes it 2.25.
    EXPECT_EQ(ComposeDateTime(2.75, EncodeTime(6, 0, 0, 0)), 2.25);
}

TEST(DateTime, TimeOfDayRoundsToMillisecondsWithinItsDay) {
    EXPECT_EQ(DecodeTime(EncodeTime(23, 59, 59, 999)), (TimeOfDay{23, 59, 59, 999}));
    EXPECT_EQ(DecodeTime(EncodeTime(12, 34, 56, 789) + 38675), (TimeOfDay{12, 34, 56, 789}));
    // Closer to the next midnight than half a millisecond: still the same day.
    const double lateNight = 38675 + 0.9999999999;
    // 1e-10 of a day is about 8.6 microseconds, so rounding to milliseconds would reach the next
    // midnight; the time stays at 23:59:59.999 and the date stays 2005-11-19.
    EXPECT_EQ(DecodeTime(lateNight), (TimeOfDay{23, 59, 59, 999}));
    EXPECT_EQ(DecodeDate(lateNight), (CalendarDate{2005, 11, 19}));
}

TEST(DateTime, ValuesWithoutACalendarDayDecodeToZero) {
    // -693594 is one day before 0001-01-01 and 2958466 one day after 9999-12-31; like NaN, the
    // infinities and the huge values, they decode to an empty CalendarDate and an empty date text.
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             1e300,
                             -1e300,
                             -693594,
                             2958466};
    for (double v : values) {
        EXPECT_EQ(DecodeDate(v), CalendarDate{}) << v;
        EXPECT_EQ(DateText(v), QString()) << v;
        DecodeTime(v);  // must not trap (UBSan) on any of them
    }
}

TEST(DateTime, NowAgreesWithTheLocalClock) {
    const QDateTime local = QDateTime::currentDateTime();
    const DateTime now = Now();
    // The expected value is built from QDateTime alone, independently of Now.
    const DateTime expected =
        EncodeDate(local.date().year(), local.date().month(), local.date().day()) +
        local.time().msecsSinceStartOfDay() / 86400000.0;
    EXPECT_NEAR(now, expected, 60.0 / 86400);  // a minute covers a slow machine
    // Today is the whole-day part of Now.
    EXPECT_EQ(Today(), std::trunc(now));
}

// The zone token t, or a run of them, is removed together with its separator or surrounding
// parentheses; a t inside quotes is literal text and stays.
TEST(DateTimeText, TakesTheZoneOutOfTheLongTimeFormat) {
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"HH:mm:ss t", "HH:mm:ss"},
        {"h:mm:ss AP t", "h:mm:ss AP"},
        {"t HH:mm:ss", "HH:mm:ss"},
        {"H:mm:ss (t)", "H:mm:ss"},
        {"HH:mm:ss tttt", "HH:mm:ss"},
        {"AP h'시' m'분' s'초' t", "AP h'시' m'분' s'초'"},
        {"HH 'h' mm 'min' ss 's' t", "HH 'h' mm 'min' ss 's'"},
        {"HH:mm 'at the tt'", "HH:mm 'at the tt'"},  // quoted t is text, not a zone
        {"HH:mm:ss", "HH:mm:ss"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZoneFreeTimeFormat(QString::fromUtf8(c.format)).toStdString(), c.expected)
            << c.format;
}

// Runs across every locale Qt knows: a quote switches between text and format, and outside quotes
// no t may remain; empty parentheses or whitespace at either end would show that a removal left
// debris.
TEST(DateTimeText, NoLocaleKeepsAZoneInItsTimes) {
    const auto locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    ASSERT_GT(locales.size(), 100);
    for (const QLocale& locale : locales) {
        const QString format = ZoneFreeTimeFormat(locale);
        bool quoted = false;
        for (const QChar c : format) {
            if (c == u'\'')
                quoted = !quoted;
            EXPECT_FALSE(!quoted && c == u't') << locale.name().toStdString();
        }
        EXPECT_FALSE(format.contains(QStringLiteral("()"))) << locale.name().toStdString();
        EXPECT_EQ(format, format.trimmed()) << locale.name().toStdString();
    }
}

// A value with no time part is written as the date alone, and one below 1 as the time alone; 0 has
// both, and is written as a time. Part of a second is dropped, so 00:00:00.400 still counts as
// midnight.
TEST(DateTimeText, FollowsTheRegionalFormats) {
    const DateTime afternoon = EncodeDate(2005, 11, 19) + EncodeTime(13, 4, 5, 600);
    const DateTime midnight = EncodeDate(2005, 11, 19);
    const DateTime timeOnly = EncodeTime(7, 8, 9, 0);
    const struct {
        const char* locale;
        DateTime value;
        const char* expected;
    } cases[] = {
        {"en_GB", afternoon, "19/11/2005 13:04:05"},
        {"de_DE", afternoon, "19.11.05 13:04:05"},
        {"en_US", afternoon, "11/19/05 1:04:05 PM"},
        {"en_GB", midnight, "19/11/2005"},                             // midnight: the date alone
        {"en_GB", midnight + EncodeTime(0, 0, 0, 400), "19/11/2005"},  // ... to the second
        {"en_GB", midnight + EncodeTime(0, 0, 1, 0), "19/11/2005 00:00:01"},
        {"en_GB", timeOnly, "07:08:09"},  // no date part: the time alone
        {"en_GB", 0, "00:00:00"},
        {"en_GB", -1.25, "29/12/1899 06:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTimeText(c.value, QLocale(QString::fromUtf8(c.locale))).toStdString(),
                  c.expected)
            << c.locale << ' ' << c.value;

    const QLocale persian(QStringLiteral("fa_IR"));
    // The time is written in the digits of the Persian locale.
    EXPECT_EQ(TimeText(afternoon, persian).toStdString(), "۱۳:۰۴:۰۵");
}

// The overloads without a locale must give the same text as QLocale::system() does.
TEST(DateTimeText, SystemFormsUseTheSystemLocale) {
    const DateTime value = EncodeDate(2024, 2, 29) + EncodeTime(9, 30, 0, 0);
    EXPECT_EQ(DateTimeText(value), DateTimeText(value, QLocale::system()));
    EXPECT_EQ(DateText(value), DateText(value, QLocale::system()));
    EXPECT_EQ(TimeText(value), TimeText(value, QLocale::system()));
}

}  // namespace
