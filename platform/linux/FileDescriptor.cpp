/*
 * Closes a native descriptor and reports whether close succeeded; a failure leaves errno set.
 */
#include "platform/FileDescriptor.h"

#include <unistd.h>

namespace varnel {

bool CloseNativeFile(NativeFile file) noexcept {
    return ::close(file) == 0;
}

}  // namespace varnel
