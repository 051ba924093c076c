#pragma once

namespace varnel {

// The wall clock in the machine's local time, as the user's clock shows it.
struct LocalClockTime {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;  // 0-59: a leap second is folded into the last second of its minute
    int millisecond = 0;
};

LocalClockTime LocalClockNow();

}  // namespace varnel
