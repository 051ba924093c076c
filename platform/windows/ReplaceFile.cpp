#include "platform/ReplaceFile.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/WideText.h"

namespace varnel {

namespace {

// The setting-aside name that is free: "<target>.varnel-aside-<n>".
std::wstring FreeAsideName(const std::wstring& target) {
    const std::wstring base = target + WideFromUtf8(kSetAsideMark);
    for (unsigned n = 1; n < 1000; ++n) {
        std::wstring candidate = base + std::to_wstring(n);
        if (::GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES)
            return candidate;
    }
    return {};
}

}  // namespace

bool ReplaceFileInPlace(const std::string& staged, const std::string& target) {
    const std::wstring from = WideFromUtf8(staged);
    const std::wstring to = WideFromUtf8(target);
    if (from.empty() || to.empty())
        return false;
    constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (::MoveFileExW(from.c_str(), to.c_str(), kReplace))
        return true;
    const DWORD error = ::GetLastError();
    // Only a file that is in use is set aside; any other refusal stays one.
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
        return false;
    const std::wstring aside = FreeAsideName(to);
    if (aside.empty() || !::MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
        return false;
    if (!::MoveFileExW(from.c_str(), to.c_str(), kReplace)) {
        // The old file goes back where it was: the installation stays whole.
        ::MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
        return false;
    }
    // Still mapped by the running program: removed once nothing holds it, at
    // the next sweep, or at the next restart where the account may ask for it.
    if (!::DeleteFileW(aside.c_str()))
        ::MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return true;
}

int SweepSetAsideFiles(const std::string& folder) {
    const std::wstring wideFolder = WideFromUtf8(folder);
    if (wideFolder.empty())
        return 0;
    const std::wstring prefix =
        wideFolder + (wideFolder.back() == L'\\' || wideFolder.back() == L'/' ? L"" : L"\\");
    const std::wstring pattern = prefix + L"*" + WideFromUtf8(kSetAsideMark) + L"*";
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    std::vector<std::wstring> names;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            names.emplace_back(found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    int left = 0;
    for (const std::wstring& name : names)
        if (!::DeleteFileW((prefix + name).c_str()))
            ++left;
    return left;
}

}  // namespace varnel
