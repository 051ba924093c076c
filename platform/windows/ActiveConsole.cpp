#include "platform/ActiveConsole.h"

#include <windows.h>

#include <wtsapi32.h>

namespace varnel {

bool IsOnActiveConsole() {
    LPWSTR buffer = nullptr;
    DWORD size = 0;
    if (!::WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION,
                                       WTSConnectState, &buffer, &size))
        return true;  // nothing to compare with counts as the one desktop there is
    bool active = true;
    if (buffer != nullptr && size >= sizeof(WTS_CONNECTSTATE_CLASS))
        active = *reinterpret_cast<const WTS_CONNECTSTATE_CLASS*>(buffer) == WTSActive;
    ::WTSFreeMemory(buffer);
    return active;
}

}  // namespace varnel
