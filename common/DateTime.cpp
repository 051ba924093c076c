/*
 * Converts a floating-point day count (whole days from 1899-12-30, with the time of day as the
 * fraction) to and from calendar dates, times of day and locale texts. Encoding checks ranges,
 * then shifts the civil-day count from 1970-01-01 by kUnixEpochDay; decoding shifts back, and
 * gives an empty date for values that are not finite or lie outside the years 1..9999. The time of
 * day is read as the absolute fraction, so negative values keep their clock time. Now() builds the
 * value from the platform's local clock, and the text functions format through QLocale with the
 * zone removed from the long time format.
 */
#include "common/DateTime.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <cmath>
#include <cstdint>

#include "common/LocaleText.h"
#include "platform/Clock.h"

namespace varnel {

namespace {

// Day 0 of the date-time is 1899-12-30; the civil-day arithmetic below counts from 1970-01-01.
constexpr std::int64_t kUnixEpochDay = 25569;
// 0001-01-01 and 9999-12-31 as date-time days: the years a date can be encoded for.
constexpr std::int64_t kFirstDay = -693593;
constexpr std::int64_t kLastDay = 2958465;
constexpr std::int64_t kMillisecondsPerDay = 86400000;

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month must be 1..12 to index the table; TryEncodeDate tests the month before it calls this.
    return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// Proleptic Gregorian days since 1970-01-01 (H. Hinnant's civil-day algorithm).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // January and February count with the previous year, so the leap day falls at the end of a
    // March-based year. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097
    // + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CalendarDate CivilFromDays(std::int64_t z) {
    // Moves the count to a March-based base day so that era, year of era and day of year can be
    // split out as in DaysFromCivil.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2));
    return {year, month, day};
}

// The day of a date-time (whole part toward zero), or false when it is no date
// of the years 1..9999 (also for NaN and infinities, which a log file may hold).
bool DayOf(DateTime value, std::int64_t& day) {
    if (!std::isfinite(value))
        return false;
    const double whole = std::trunc(value);
    // Refusing days outside 1..9999 keeps the int64 cast defined and the decoded year within int.
    if (whole < static_cast<double>(kFirstDay) || whole > static_cast<double>(kLastDay))
        return false;
    day = static_cast<std::int64_t>(whole);
    return true;
}

std::int64_t MillisecondOfDay(DateTime value) {
    if (!std::isfinite(value))
        return 0;
    // Uses the absolute fraction, so -1.25 gives 0.25, which is 06:00.
    const double fraction = std::fabs(value - std::trunc(value));
    const auto ms = static_cast<std::int64_t>(std::llround(fraction * kMillisecondsPerDay));
    // A fraction within half a millisecond of the next day stays on its own day.
    return ms >= kMillisecondsPerDay ? kMillisecondsPerDay - 1 : ms;
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, DateTime& result) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return false;
    // 1970-01-01 gives civil day 0, so the result is 25569.
    result = static_cast<DateTime>(DaysFromCivil(year, month, day) + kUnixEpochDay);
    return true;
}

DateTime EncodeDate(int year, int month, int day) {
    DateTime result = 0;
    if (!TryEncodeDate(year, month, day, result))
        throw DateEncodeError();
    return result;
}

CalendarDate DecodeDate(DateTime value) {
    std::int64_t day = 0;
    if (!DayOf(value, day))
        return {};
    return CivilFromDays(day - kUnixEpochDay);
}

DateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    const std::int64_t ms =
        ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
    // 12:00:00.000 gives 43200000 / 86400000 = 0.5; nothing bounds the inputs, so times past a day
    // reach into the whole part.
    return static_cast<DateTime>(ms) / kMillisecondsPerDay;
}

TimeOfDay DecodeTime(DateTime value) {
    // 0.75 gives 64800000 ms, which splits into 18:00:00.000.
    const std::int64_t ms = MillisecondOfDay(value);
    return {static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
            static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000)};
}

DateTime ComposeDateTime(DateTime date, DateTime time) {
    const double whole = std::trunc(date);
    const double fraction = std::fabs(time - std::trunc(time));
    // For a negative day the fraction is subtracted: day -1 with 0.25 gives -1.25, which
    // DecodeTime reads back as 06:00.
    return whole < 0 ? whole - fraction : whole + fraction;
}

DateTime Now() {
    const LocalClockTime local = LocalClockNow();
    DateTime date = 0;
    // A clock date that cannot be encoded gives 0 rather than a partial value.
    if (!TryEncodeDate(local.year, local.month, local.day, date))
        return 0;
    return date + EncodeTime(local.hour, local.minute, local.second, local.millisecond);
}

DateTime Today() {
    return std::trunc(Now());
}

// ---- Texts in the user's regional settings --------------------------------

QString ZoneFreeTimeFormat(const QLocale& locale) {
    return ZoneFreeTimeFormat(locale.timeFormat(QLocale::LongFormat));
}

QString ZoneFreeTimeFormat(const QString& format) {
    QString result;
    result.reserve(format.size());
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            // A quoted literal is copied whole, its quotes included.
            qsizetype end = format.indexOf(u'\'', i + 1);
            end = end < 0 ? format.size() : end + 1;
            result += format.mid(i, end - i);
            i = end;
        } else if (c == u't') {
            // A run of 't' letters of any length is the zone and is dropped.
            while (i < format.size() && format.at(i) == u't')
                ++i;
            // Brackets that held only the zone go with it: "H:mm:ss (t)".
            if (!result.isEmpty() && (result.back() == u'(' || result.back() == u'[') &&
                i < format.size() && (format.at(i) == u')' || format.at(i) == u']')) {
                // "H:mm:ss (t)" drops the bracket pair as well and becomes "H:mm:ss ", whose
                // trailing blank is trimmed below.
                result.chop(1);
                ++i;
            }
        } else {
            result += c;
            ++i;
        }
    }
    // The blanks that separated the zone from the time go as well.
    QString collapsed;
    collapsed.reserve(result.size());
    bool inQuote = false;
    for (const QChar c : result) {
        // Blanks inside quotes are kept exactly as written; only blanks outside quotes are
        // collapsed.
        if (c == u'\'')
            inQuote = !inQuote;
        if (!inQuote && c == u' ' && (collapsed.isEmpty() || collapsed.back() == u' '))
            continue;
        collapsed += c;
    }
    while (collapsed.endsWith(u' '))
        collapsed.chop(1);
    return collapsed;
}

QString DateText(DateTime value, const QLocale& locale) {
    const CalendarDate date = DecodeDate(value);
    // Year 0 is what DecodeDate yields for a value it cannot place, since valid days lie in years
    // 1..9999.
    if (date.year == 0)
        return {};
    return locale.toString(QDate(date.year, date.month, date.day),
                           locale.dateFormat(QLocale::ShortFormat));
}

QString TimeText(DateTime value, const QLocale& locale) {
    const TimeOfDay time = DecodeTime(value);
    return locale.toString(QTime(time.hour, time.minute, time.second, time.millisecond),
                           ZoneFreeTimeFormat(locale));
}

QString DateTimeText(DateTime value, const QLocale& locale) {
    // A whole part of 0 is taken as a time alone, so 0.5 shows only the time; a value at exactly
    // midnight (milliseconds aside) shows only the date.
    if (std::isfinite(value) && std::trunc(value) == 0)
        return TimeText(value, locale);
    const TimeOfDay time = DecodeTime(value);
    if (time.hour == 0 && time.minute == 0 && time.second == 0)
        return DateText(value, locale);
    return DateText(value, locale) + u' ' + TimeText(value, locale);
}

}  // namespace varnel
