#pragma once

#include <string>

namespace varnel::updater {

// Ends running programs by image name before their file is replaced.
class ProcessStopper {
public:
    virtual ~ProcessStopper() = default;
    // Forcibly ends every running process of the current user whose executable's
    // file name equals `name` (CompareText); never the calling process. Does not
    // wait for them to end. Returns how many were signalled.
    virtual int stopByName(const std::string& name) = 0;
};

// Walks /proc and sends SIGKILL through a pidfd, so a recycled process id is never
// hit.
class ProcProcessStopper : public ProcessStopper {
public:
    int stopByName(const std::string& name) override;
};

}  // namespace varnel::updater
