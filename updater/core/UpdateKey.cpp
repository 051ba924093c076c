/*
 * Gives the one line --version prints for each kind of built-in update key.
 */
#include "updater/core/UpdateKey.h"

namespace varnel {

const char* UpdateKeyDescription(UpdateKeyKind kind) {
    switch (kind) {
        case UpdateKeyKind::Release:
            return "Updates: enabled, signed with the release key";
        case UpdateKeyKind::Test:
            return "Updates: enabled with a TEST key made by the build (not for release)";
        // None, and any value outside the enum, falls through to the disabled text.
        case UpdateKeyKind::None:
            break;
    }
    return "Updates: disabled (built without an update key)";
}

}  // namespace varnel
