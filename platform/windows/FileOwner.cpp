/*
 * Names Windows accounts by the text form of their security identifier: the account for a login
 * name, the calling user's, and a file's owner. Each lookup ends in SidText, so a null identifier,
 * a failed conversion or an empty text all give no account.
 */
#include "platform/FileOwner.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/windows/CurrentUser.h"
#include "platform/windows/WideText.h"

namespace varnel {

namespace {

// The text that ConvertSidToStringSidW returns is converted to UTF-8 first and then released with
// LocalFree.
std::optional<AccountId> SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (sid == nullptr || !::ConvertSidToStringSidW(sid, &text))
        return std::nullopt;
    std::string account = Utf8FromWide(text);
    ::LocalFree(text);
    if (account.empty())
        return std::nullopt;
    return account;
}

}  // namespace

std::optional<AccountId> AccountOfLogin(const std::string& login) {
    const std::wstring name = WideFromUtf8(login);
    if (name.empty())
        return std::nullopt;
    DWORD sidSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use = SidTypeUnknown;
    ::LookupAccountNameW(nullptr, name.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0)
        return std::nullopt;
    std::vector<unsigned char> sid(sidSize);
    std::vector<wchar_t> domain(domainSize + 1);
    if (!::LookupAccountNameW(nullptr, name.c_str(), sid.data(), &sidSize, domain.data(),
                              &domainSize, &use))
        return std::nullopt;
    // A log named after a group ("Users.vrd") belongs to no one user.
    if (use != SidTypeUser)
        return std::nullopt;
    return SidText(sid.data());
}

AccountId CurrentAccount() {
    // An unreadable token gives an empty account here, not nullopt.
    return Utf8FromWide(CurrentUserSid());
}

std::optional<AccountId> OwnerOfFile(NativeFile file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return std::nullopt;
    // The owner points into the descriptor's memory, so it is turned into text before that memory
    // is freed.
    std::optional<AccountId> account = SidText(owner);
    ::LocalFree(descriptor);
    return account;
}

bool IsSystemAccount(const AccountId& account) {
    // Only two fixed identifiers count: the local system account and the built-in administrators
    // group.
    return account == "S-1-5-18" || account == "S-1-5-32-544";
}

}  // namespace varnel
