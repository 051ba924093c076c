#pragma once

#include <string>

namespace varnel {

// The Windows form of a folder or file others can write (group or world write
// bits, another owner on Linux), read from its security descriptor (owner and
// access list, as GetNamedSecurityInfoW gives them): an owner other than the
// user `userSid` or the system's own (SYSTEM, Administrators, the installer
// service), or an entry of the list that grants a write right to anyone else
// (Everyone, Users, Authenticated Users, another user). Fails closed: a
// descriptor that cannot be read, an entry of a kind not understood, and a
// missing or NULL list (everyone may do everything) all count as writable by
// others. Deny entries are passed by: they only take away.
bool OthersMayWrite(void* securityDescriptor, const std::wstring& userSid);

}  // namespace varnel
