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

// Whether such an error says there is no file at the path (ENOENT;
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND), as against one that is there
// but cannot be opened.
bool IsNoSuchFile(int error);

// Whether such an error says the caller may not open what is there (EACCES,
// EPERM; ERROR_ACCESS_DENIED).
bool IsAccessDenied(int error);

// The error for a folder where a file was expected (EISDIR;
// ERROR_DIRECTORY_NOT_SUPPORTED), for SystemErrorText.
int FolderNotFileError();

}  // namespace varnel
