/*
 * Reads one environment variable through the wide-character Windows call, growing its buffer until
 * the value fits, and returns it as UTF-8; nullopt means the variable is unset.
 */
#include "platform/Environment.h"

#include <windows.h>

#include "platform/windows/WideText.h"

namespace varnel {

std::optional<std::string> EnvironmentValue(const char* name) {
    const std::wstring wideName = WideFromUtf8(name);
    if (wideName.empty())
        return std::nullopt;
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD got = ::GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                    static_cast<DWORD>(value.size()));
        // A zero count means either "unset" or "set and empty"; the error code, cleared just
        // before the call, tells the two apart.
        if (got == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();  // set, and empty
        }
        // Too small: the answer is the size needed, its terminating zero included.
        if (got >= value.size()) {
            value.resize(got);
            continue;
        }
        // On success the count leaves out the terminating zero: "abc" gives 3.
        value.resize(got);
        return Utf8FromWide(value);
    }
}

}  // namespace varnel
