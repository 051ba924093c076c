#pragma once

#include <string>

namespace varnel {

// The security identifier of the user a process runs as, in its text form
// ("S-1-5-21-..."); empty when its token cannot be read. `process` is a
// process HANDLE opened with PROCESS_QUERY_LIMITED_INFORMATION.
std::wstring UserSidOfProcess(void* process);

// The same for the calling process.
std::wstring CurrentUserSid();

}  // namespace varnel
