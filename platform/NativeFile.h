#pragma once

#include <cstdint>

namespace varnel {

// What the operating system hands out for an open file: a descriptor on Linux,
// a HANDLE on Windows. Code outside platform/ only passes it on.
#ifdef _WIN32
using NativeFile = void*;
// INVALID_HANDLE_VALUE, which CreateFileW returns on failure.
inline NativeFile NoNativeFile() noexcept {
    return reinterpret_cast<NativeFile>(static_cast<std::intptr_t>(-1));
}
#else
using NativeFile = int;
constexpr NativeFile NoNativeFile() noexcept {
    return -1;
}
#endif

// Closes `file`; false when the system reports an error (for a file just
// written, the last place a failed write-back can show).
bool CloseNativeFile(NativeFile file) noexcept;

}  // namespace varnel
