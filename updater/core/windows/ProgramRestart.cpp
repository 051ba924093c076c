#include "updater/core/ProgramRestart.h"

namespace varnel {

std::shared_ptr<ProgramRestarter> SystemProgramRestarter() {
    // A running program's file can be renamed on Windows but the process's
    // own arguments cannot be read back to start it again as it ran; the apply
    // step ends it before the replacement instead (SystemProcessStopper).
    return nullptr;
}

}  // namespace varnel
