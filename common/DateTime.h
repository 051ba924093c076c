#pragma once

#include <stdexcept>
#include <string>

namespace varnel {

// The suite's date-time: days since 1899-12-30 in the whole part, time of day as
// the fraction, local time without a time zone (the OLE Automation date form).
// For negative values the whole part, taken toward zero, is the day and the
// fraction's absolute value is the time of day.
using DateTime = double;

// Raised where a calendar date cannot be encoded (year outside 1..9999, month
// outside 1..12, day outside its month). Its text is the one users see.
class DateEncodeError : public std::runtime_error {
public:
    DateEncodeError() : std::runtime_error("Invalid argument to date encode") {}
};

struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const CalendarDate&) const = default;
};

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    bool operator==(const TimeOfDay&) const = default;
};

// Gregorian date at 00:00. Throws DateEncodeError for an impossible date.
DateTime EncodeDate(int year, int month, int day);
// As EncodeDate, reporting failure instead of throwing.
bool TryEncodeDate(int year, int month, int day, DateTime& result);
// Gregorian calendar date of a date-time (its time of day is ignored).
CalendarDate DecodeDate(DateTime value);
// Fraction of a day for a time of day.
DateTime EncodeTime(int hour, int minute, int second, int millisecond);
// Time of day of a date-time, to the nearest millisecond (never rounded into
// the next day).
TimeOfDay DecodeTime(DateTime value);
// The day of `date` with the time of day of `time` (subtracted for days before
// 1899-12-30, as the date-time form has it).
DateTime ComposeDateTime(DateTime date, DateTime time);

// Current local date and time, and today at 00:00.
DateTime Now();
DateTime Today();

}  // namespace varnel
