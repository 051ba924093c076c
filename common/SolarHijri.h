#pragma once

#include <cstdint>
#include <string>

#include "common/DateTime.h"

namespace varnel {

// Date-time at 00:00 of a Solar Hijri day, by the 33-year cycle arithmetic.
// A day or month past its end carries into the following ones. Throws
// DateEncodeError when the Gregorian result cannot be encoded (year above 9999).
DateTime EncodeHijriDate(std::uint16_t year, std::uint16_t month, std::uint16_t day);

// Solar Hijri year, month and day of a date-time; the time of day is ignored.
// All zero for a value that is no Gregorian date of the years 1..9999.
CalendarDate HijriDateOf(DateTime value);

// "year/MM/DD" in the Solar Hijri calendar; the time of day is ignored.
std::string HijriDateToStr(DateTime value);

}  // namespace varnel
