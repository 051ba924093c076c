#pragma once

#include "platform/ProcessStopper.h"

#include <chrono>
#include <memory>

namespace varnel {

// On Linux a running program's file can be replaced by rename without stopping
// it. The updater does that first, then ends the running copies and starts the
// new file in their place, so a program such as Varnel is away for moments, not
// for the whole update, and ends the way it ends on a normal shutdown.
class ProgramRestarter {
public:
    virtual ~ProgramRestarter() = default;
    // After `program.path` was replaced: asks each running copy of it (the
    // processes ProcProcessStopper would match; as root, any user's) to end
    // with SIGTERM, kills one still there after the grace time, and starts the
    // new file once for each copy, with that copy's arguments, as its user.
    // Returns how many were started again.
    virtual int restart(const ProgramToStop& program) = 0;
};

// Linux's restarter (updater/core/linux/ProgramRestart.cpp).
class ProcProgramRestarter : public ProgramRestarter {
public:
    explicit ProcProgramRestarter(std::chrono::milliseconds grace = std::chrono::seconds(5))
        : m_grace(grace) {}
    int restart(const ProgramToStop& program) override;

private:
    std::chrono::milliseconds m_grace;
};

// The system's way with a running program whose file is replaced: on Linux a
// ProcProgramRestarter (the file is renamed over while it runs, then the
// program starts again); on Windows none, so the apply step ends the
// program's processes first (WM_CLOSE, terminated only after the grace time)
// and then replaces its file, as the system's own installers do.
std::shared_ptr<ProgramRestarter> SystemProgramRestarter();

}  // namespace varnel
