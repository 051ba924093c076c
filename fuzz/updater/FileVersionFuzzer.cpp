// Any file a manifest names is read for its version: the reader must stay within
// the file whatever its headers claim.
#include "updater/core/FileVersion.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("version-input", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    varnel::VersionSums sums;
    varnel::GetFileVersionText("/proc/self/fd/" + std::to_string(fd), sums);
    return 0;
}
