// ICU's Persian calendar uses the same 33-year arithmetic and serves as an
// independent oracle: every day converts both ways and must agree with it.
#include <gtest/gtest.h>
#include <unicode/ucal.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/DateTime.h"
#include "common/SolarHijri.h"

using namespace varnel;

namespace {

// ICU works in milliseconds since the Unix epoch while DateTime counts days, so every conversion
// here scales by this constant and shifts by kUnixEpochDay.
constexpr double kMillisecondsPerDay = 86400000.0;
constexpr double kUnixEpochDay = 25569;  // 1970-01-01 as a date-time

struct CalendarCloser {
    void operator()(UCalendar* calendar) const { ucal_close(calendar); }
};
using Calendar = std::unique_ptr<UCalendar, CalendarCloser>;

// The calendar is opened in UTC so that a whole-day millisecond value is never moved onto a
// neighbouring date by a zone offset. A failed open is still returned, as null, and CompareDays
// stops on it with ASSERT_TRUE.
Calendar PersianCalendar() {
    UErrorCode status = U_ZERO_ERROR;
    static const UChar utc[] = {'U', 'T', 'C', 0};
    Calendar calendar(ucal_open(utc, -1, "en@calendar=persian", UCAL_DEFAULT, &status));
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return calendar;
}

struct Hijri {
    int year, month, day;
};

// UCAL_EXTENDED_YEAR gives one continuous year number that can be zero or negative, with no era to
// split it. ICU months start at 0, hence the + 1.
Hijri IcuFields(UCalendar* calendar, DateTime day) {
    UErrorCode status = U_ZERO_ERROR;
    ucal_setMillis(calendar, (day - kUnixEpochDay) * kMillisecondsPerDay, &status);
    const Hijri h{ucal_get(calendar, UCAL_EXTENDED_YEAR, &status),
                  ucal_get(calendar, UCAL_MONTH, &status) + 1,
                  ucal_get(calendar, UCAL_DATE, &status)};
    EXPECT_TRUE(U_SUCCESS(status));
    return h;
}

// ucal_clear comes first so that no time-of-day field is left over from the last ucal_setMillis.
// The result is then midnight, which divides back to a whole day number.
DateTime IcuDay(UCalendar* calendar, const Hijri& h) {
    UErrorCode status = U_ZERO_ERROR;
    ucal_clear(calendar);
    ucal_set(calendar, UCAL_EXTENDED_YEAR, h.year);
    ucal_set(calendar, UCAL_MONTH, h.month - 1);
    ucal_set(calendar, UCAL_DATE, h.day);
    const UDate ms = ucal_getMillis(calendar, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    return ms / kMillisecondsPerDay + kUnixEpochDay;
}

std::string Text(const Hijri& h) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d/%02d/%02d", h.year, h.month, h.day);
    return buffer;
}

// Each day is checked three ways, stepping one day at a time: the library's text must match ICU's
// fields, ICU's inverse must give back the same day, and the library's encoder must give it too.
void CompareDays(DateTime first, DateTime last) {
    const Calendar calendar = PersianCalendar();
    ASSERT_TRUE(calendar);
    for (DateTime day = first; day <= last; day += 1) {
        const Hijri expected = IcuFields(calendar.get(), day);
        ASSERT_EQ(HijriDateToStr(day), Text(expected)) << "day " << day;
        ASSERT_EQ(IcuDay(calendar.get(), expected), day) << Text(expected);
        // The encoder takes no negative years, so days in those years are checked only against the
        // text and ICU's inverse.
        if (expected.year >= 0) {
            ASSERT_EQ(EncodeHijriDate(expected.year, expected.month, expected.day), day)
                << Text(expected);
        }
    }
}

TEST(HijriIcuOracle, EveryDayFrom1600To9999ConvertsBothWays) {
    // 1600-03-20 is 979/01/01, the first day of the cycle span; the loop runs to the last
    // encodable day.
    CompareDays(EncodeDate(1600, 3, 20), EncodeDate(9999, 12, 31));
}

// The days before 1 Farvardin 979 continue the same cycle (the behaviour chosen
// for them), which ICU's arithmetic shares.
TEST(HijriIcuOracle, EarlierDaysFollowTheSameCycle) {
    CompareDays(EncodeDate(1, 1, 1), EncodeDate(1600, 3, 19));
}

}  // namespace
