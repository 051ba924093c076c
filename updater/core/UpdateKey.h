#pragma once

#include <string_view>

namespace varnel {

// Where the key the updater trusts came from. It is chosen when the suite is
// built (VARNEL_UPDATE_PUBLIC_KEY) and compiled into the program, so no file an
// update writes can change it.
enum class UpdateKeyKind {
    None,     // built without a key: no update is ever applied
    Test,     // a key pair the build made for its tests; its private half lies in the build tree
    Release,  // the key named at configure time
};

UpdateKeyKind BuiltInUpdateKeyKind();
// The compiled-in public key (PEM); empty for UpdateKeyKind::None.
std::string_view BuiltInUpdateKey();

// One line for --version: whether this build applies updates, and with which key.
const char* UpdateKeyDescription(UpdateKeyKind kind);

}  // namespace varnel
