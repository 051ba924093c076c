/*
 * Picks the state folder: XDG_STATE_HOME when absolute, else under HOME, else under /tmp.
 */
#include "updater/core/ManifestFreshness.h"

#include <cstdlib>

namespace varnel {

std::string SerialRecord::DefaultStateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/varnel";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + "/.local/state/varnel";
}

}  // namespace varnel
