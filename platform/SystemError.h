#pragma once

#include <string>

namespace varnel {

// The error the last failed system call left (errno, GetLastError), read at
// once: the next call may overwrite it.
int LastSystemError();

// The system's own text for such an error (strerror, FormatMessageW in the
// user's language), as UTF-8 on one line; what users see matches the rest of
// their system.
std::string SystemErrorText(int error);

}  // namespace varnel
