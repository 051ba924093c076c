/*
 * Finds the user a process runs as from the process's access token, and returns that user's SID in
 * its string form. Any failure along the way gives an empty string.
 */
#include "platform/windows/CurrentUser.h"

#include <windows.h>

#include <sddl.h>

#include <vector>

#include "platform/FileDescriptor.h"

namespace varnel {

std::wstring UserSidOfProcess(void* process) {
    HANDLE rawToken = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &rawToken))
        return {};
    const FileDescriptor token(rawToken);
    DWORD needed = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
    // The first call only asks for the size and fails by design. A size of zero means that even
    // the size query failed.
    if (needed == 0)
        return {};
    std::vector<unsigned char> buffer(needed);
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), needed, &needed))
        return {};
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(user->User.Sid, &text))
        return {};
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

std::wstring CurrentUserSid() {
    return UserSidOfProcess(::GetCurrentProcess());
}

}  // namespace varnel
