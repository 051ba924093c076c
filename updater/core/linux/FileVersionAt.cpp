#include "updater/core/FileVersion.h"

#include <fcntl.h>

namespace varnel {

std::optional<FileVersionParts> ReadFileVersionAt(int folder, const std::string& name) {
    // Non-blocking so a FIFO or device named by a manifest cannot hang the check.
    return ReadFileVersionOf(FileDescriptor(
        ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW)));
}

}  // namespace varnel
