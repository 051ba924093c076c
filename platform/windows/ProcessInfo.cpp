/*
 * Reports facts about the running program as UTF-8: its executable path and folder, its file name
 * on this platform, the logged-on user's name and its arguments. The module path is read into a
 * buffer that doubles until the path fits. The folder falls back to the current directory when the
 * path has no separator.
 */
#include "platform/ProcessInfo.h"

#include <windows.h>

#include <lmcons.h>
#include <shellapi.h>

#include "platform/windows/WideText.h"

namespace varnel {

namespace {

// The folder part of a Windows path: up to its last separator, which either
// slash may be.
std::wstring parentOf(const std::wstring& path) {
    const auto separator = path.find_last_of(L"\\/");
    // A path without a separator gives an empty folder, which sends ExecutableFolder to its
    // fallback.
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (got == 0)
            return {};
        // A full buffer means the path was cut: try again with room for more.
        if (got < path.size()) {
            path.resize(got);
            return path;
        }
        // Gives up once a full buffer is already this large: starting at MAX_PATH (260), the sizes
        // run 520, 1040, and so on up to 33280, and a full 33280 returns empty.
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::string ExecutablePath() {
    return Utf8FromWide(modulePath());
}

std::string ExecutableFolder() {
    const std::wstring folder = parentOf(modulePath());
    if (!folder.empty())
        return Utf8FromWide(folder);
    std::wstring current(MAX_PATH, L'\0');
    const DWORD got = ::GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data());
    // A count at least as large as the buffer means it was too small; that case, like failure,
    // falls back to ".".
    if (got == 0 || got >= current.size())
        return ".";
    current.resize(got);
    return Utf8FromWide(current);
}

std::string ExecutableName(const std::string& program) {
    return program + ".exe";
}

std::string LogonName() {
    wchar_t name[UNLEN + 1];
    DWORD size = UNLEN + 1;
    // size includes the terminating zero, so 1 or less means an empty name.
    if (!::GetUserNameW(name, &size) || size <= 1)
        return "noname";
    // size counts the terminating zero.
    const std::string text = Utf8FromWide(std::wstring_view(name, size - 1));
    return text.empty() ? std::string("noname") : text;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    // The wide command line is split again so that non-ASCII arguments survive; argv is used only
    // when that split fails.
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(Utf8FromWide(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

}  // namespace varnel
