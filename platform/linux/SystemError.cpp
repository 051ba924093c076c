/*
 * Linux error helpers that read, name and test errno values directly, using strerror's text.
 */
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace varnel {

int LastSystemError() {
    return errno;
}

std::string SystemErrorText(int error) {
    return std::strerror(error);
}

bool IsNoSuchFile(int error) {
    // Only ENOENT counts; ENOTDIR is not treated as a missing file.
    return error == ENOENT;
}

bool IsAccessDenied(int error) {
    return error == EACCES || error == EPERM;
}

int FolderNotFileError() {
    return EISDIR;
}

}  // namespace varnel
