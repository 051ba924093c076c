/*
 * Turns the thread's last Windows error into the portable error calls: its number, its system
 * message as one UTF-8 line, and tests for the few codes the program handles apart.
 */
#include "platform/SystemError.h"

#include <windows.h>

#include "platform/windows/WideText.h"

namespace varnel {

int LastSystemError() {
    return static_cast<int>(::GetLastError());
}

std::string SystemErrorText(int error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates text and returns its length in wide
    // characters; when the call fails, text stays null and length is zero, so message starts
    // empty.
    std::wstring message(text != nullptr ? text : L"", length);
    if (text != nullptr)
        ::LocalFree(text);
    // The system's texts end in a line break, which a one-line report does not want.
    while (!message.empty() &&
           (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    // A code without a system text reads as "error" and its number, so a report never shows an
    // empty reason.
    if (message.empty())
        return "error " + std::to_string(static_cast<unsigned long>(error));
    return Utf8FromWide(message);
}

bool IsNoSuchFile(int error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsAccessDenied(int error) {
    return error == ERROR_ACCESS_DENIED;
}

int FolderNotFileError() {
    return 336;  // ERROR_DIRECTORY_NOT_SUPPORTED, which mingw-w64's headers lack
}

}  // namespace varnel
