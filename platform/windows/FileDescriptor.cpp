/*
 * Closes a native file handle and reports whether CloseHandle succeeded.
 */
#include "platform/FileDescriptor.h"

#include <windows.h>

namespace varnel {

bool CloseNativeFile(NativeFile file) noexcept {
    return ::CloseHandle(file) != 0;
}

}  // namespace varnel
