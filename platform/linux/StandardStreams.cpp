/*
 * Ignores SIGPIPE, so writes to a closed pipe fail with EPIPE instead of ending the process.
 */
#include "platform/StandardStreams.h"

#include <csignal>

namespace varnel {

void PrepareStandardStreams() {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace varnel
