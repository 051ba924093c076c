/*
 * Converts between the program's UTF-8 strings and the UTF-16 of the wide Windows calls. Each
 * direction sizes the result with a first call that writes nothing, then fills it with a second
 * call.
 */
#include "platform/windows/WideText.h"

#include <windows.h>

#include <limits>

namespace varnel {

std::wstring WideFromUtf8(std::string_view text) {
    // The system calls take an int length, so a text longer than an int can count gives empty, as
    // the empty text does.
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    const int size = static_cast<int>(text.size());
    // With the error flag, invalid input makes the sizing call return zero instead of substituting
    // characters. The explicit length means no terminator is counted.
    const int needed =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (needed <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), needed);
    return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    const int size = static_cast<int>(text.size());
    const int needed = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size,
                                             nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return {};
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, narrow.data(), needed,
                          nullptr, nullptr);
    return narrow;
}

}  // namespace varnel
