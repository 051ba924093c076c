/*
 * Reads the local wall-clock time from Windows and copies each SYSTEMTIME field, milliseconds
 * included.
 */
#include "platform/Clock.h"

#include <windows.h>

namespace varnel {

LocalClockTime LocalClockNow() {
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    return {local.wYear,   local.wMonth,  local.wDay,         local.wHour,
            local.wMinute, local.wSecond, local.wMilliseconds};
}

}  // namespace varnel
