#pragma once

#include <string>

namespace varnel {

// The running program to end before a file of the installation is replaced.
struct ProgramToStop {
    std::string name;  // image name: the executable's file name (CompareText)
    // Full path of the file being replaced.
    std::string path;
    // The installation folder; a process whose executable lies in it or below it
    // counts as the installation's own.
    std::string installFolder;
};

// Ends the installation's running programs before their files are replaced.
class ProcessStopper {
public:
    virtual ~ProcessStopper() = default;
    // Forcibly ends every running process of the current user whose executable's
    // file name equals `program.name` and whose executable is `program.path` or
    // lies in `program.installFolder`; never the calling process. A program of
    // that name elsewhere on the system is left alone. Does not wait for them to
    // end. Returns how many were signalled.
    virtual int stop(const ProgramToStop& program) = 0;
};

// Walks /proc and sends SIGKILL through a pidfd, so a recycled process id is never
// hit.
class ProcProcessStopper : public ProcessStopper {
public:
    int stop(const ProgramToStop& program) override;
};

}  // namespace varnel
