#pragma once

#include <optional>
#include <string>

#include "platform/NativeFile.h"

namespace varnel {

// An account as the system tells the owners of files apart: the user id in
// decimal on Linux, the security identifier's text ("S-1-5-21-...") on
// Windows. Two accounts are the same when their texts are equal.
using AccountId = std::string;

// The user account of a login name (getpwnam_r; LookupAccountNameW, users
// only, never a group); nullopt when there is no such user.
std::optional<AccountId> AccountOfLogin(const std::string& login);

// The account the calling process runs as (its effective user; its token's
// user).
AccountId CurrentAccount();

// The owner of an open file, read through the file itself so that what was
// checked is what was opened (fstat; GetSecurityInfo with
// OWNER_SECURITY_INFORMATION); nullopt when the system cannot say.
std::optional<AccountId> OwnerOfFile(NativeFile file);

// Whether an account is the system's own, whose files every user already
// trusts: root on Linux; LocalSystem and the Administrators group (the owner of
// what an elevated administrator creates) on Windows.
bool IsSystemAccount(const AccountId& account);

}  // namespace varnel
