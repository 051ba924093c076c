/*
 * Identifies Linux accounts by their numeric user id written as decimal text. The id comes from
 * the password database for a login, from the effective uid for the running process, or from fstat
 * for a file's owner. Only uid 0 counts as the system account.
 */
#include "platform/FileOwner.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace varnel {

std::optional<AccountId> AccountOfLogin(const std::string& login) {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may give -1 when it knows no limit, and 16384 bytes is then the first size. Each
    // ERANGE doubles the buffer until the entry fits.
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwnam_r(login.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // Both an unknown login and a lookup error other than ERANGE leave found null.
    if (!found)
        return std::nullopt;
    return std::to_string(found->pw_uid);
}

AccountId CurrentAccount() {
    return std::to_string(::geteuid());
}

std::optional<AccountId> OwnerOfFile(NativeFile file) {
    struct stat info {};
    if (::fstat(file, &info) != 0)
        return std::nullopt;
    return std::to_string(info.st_uid);
}

bool IsSystemAccount(const AccountId& account) {
    return account == "0";
}

}  // namespace varnel
