#include "common/SolarHijri.h"

#include <cstdint>

namespace varnel {

namespace {

constexpr std::int32_t kGregorianMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::int32_t kHijriMonthDays[12] = {31, 31, 31, 31, 31, 31, 30, 30, 30, 30, 30, 29};

// Division and remainder rounded toward minus infinity. For the day numbers of
// 1600-03-20 on (never negative) they equal the truncating forms of the
// classic arithmetic; before that day they carry the same 400-year and 33-year
// cycles backwards, so both directions stay exact inverses there too instead
// of yielding dates of no calendar.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
constexpr std::int64_t FloorMod(std::int64_t a, std::int64_t b) {
    return a - FloorDiv(a, b) * b;
}

// Day 0 is 1 Farvardin 979, which is 1600-03-20, Gregorian day 79 counted from 1600-01-01.
constexpr std::int64_t kHijriEpochOffset = 79;

}  // namespace

DateTime EncodeHijriDate(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
    // Month 13 still means "all twelve months" (the start of the next year in a
    // common year); anything above has no month lengths to add and is refused
    // like a date that cannot be encoded (a typed minus one arrives as 65535).
    if (month > 13)
        throw DateEncodeError();
    const std::int64_t jy = static_cast<std::int64_t>(year) - 979;
    const std::int64_t jm = static_cast<std::int64_t>(month) - 1;
    const std::int64_t jd = static_cast<std::int64_t>(day) - 1;

    std::int64_t j = 365 * jy + 8 * FloorDiv(jy, 33) + FloorDiv(FloorMod(jy, 33) + 3, 4);
    for (std::int64_t i = 0; i < jm; ++i)
        j += kHijriMonthDays[i];
    j += jd;

    std::int64_t g = j + kHijriEpochOffset;
    std::int64_t gy = 1600 + 400 * FloorDiv(g, 146097);
    g = FloorMod(g, 146097);

    bool leap = true;
    if (g > 36524) {
        g -= 1;
        gy += 100 * (g / 36524);
        g %= 36524;
        if (g >= 365)
            g += 1;
        else
            leap = false;
    }
    gy += 4 * (g / 1461);
    g %= 1461;
    if (g >= 366) {
        leap = false;
        g -= 1;
        gy += g / 365;
        g %= 365;
    }
    int i = 0;
    while (i < 11 && g >= kGregorianMonthDays[i] + ((i == 1 && leap) ? 1 : 0)) {
        g -= kGregorianMonthDays[i] + ((i == 1 && leap) ? 1 : 0);
        ++i;
    }
    if (gy < 1 || gy > 9999)
        throw DateEncodeError();
    return EncodeDate(static_cast<int>(gy), i + 1, static_cast<int>(g + 1));
}

CalendarDate HijriDateOf(DateTime value) {
    const CalendarDate date = DecodeDate(value);
    if (date.year == 0)
        return {};  // NaN, infinite, or outside the years 1..9999: no calendar day
    const std::int64_t gy = date.year - 1600;
    const std::int64_t gm = date.month - 1;
    const std::int64_t gd = date.day - 1;

    std::int64_t g =
        365 * gy + FloorDiv(gy + 3, 4) - FloorDiv(gy + 99, 100) + FloorDiv(gy + 399, 400);
    for (std::int64_t i = 0; i < gm; ++i)
        g += kGregorianMonthDays[i];
    if (gm > 1 && ((FloorMod(gy, 4) == 0 && FloorMod(gy, 100) != 0) || FloorMod(gy, 400) == 0))
        g += 1;
    g += gd;

    std::int64_t j = g - kHijriEpochOffset;
    const std::int64_t cycles = FloorDiv(j, 12053);
    j = FloorMod(j, 12053);
    std::int64_t jy = 979 + 33 * cycles + 4 * (j / 1461);
    j %= 1461;
    if (j >= 366) {
        jy += (j - 1) / 365;
        j = (j - 1) % 365;
    }
    int i = 0;
    while (i < 11 && j >= kHijriMonthDays[i]) {
        j -= kHijriMonthDays[i];
        ++i;
    }
    return {static_cast<int>(jy), i + 1, static_cast<int>(j + 1)};
}

std::string HijriDateToStr(DateTime value) {
    const CalendarDate date = HijriDateOf(value);
    if (date.year == 0 && date.month == 0)
        return {};
    std::string text = std::to_string(date.year);
    text += '/';
    if (date.month < 10)
        text += '0';
    text += std::to_string(date.month);
    text += '/';
    if (date.day < 10)
        text += '0';
    text += std::to_string(date.day);
    return text;
}

}  // namespace varnel
