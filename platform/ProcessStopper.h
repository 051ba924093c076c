#pragma once

#include <chrono>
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
    // Ends every running process of the current user whose executable's file
    // name equals `program.name` and whose executable is `program.path` or lies
    // in `program.installFolder`; never the calling process. A program of that
    // name elsewhere on the system is left alone. Each is asked to end first and
    // given a grace time to save its state (a monitor writes its connection
    // checkpoint); only one still running after it is ended by force. Returns
    // once they are gone, with how many were told.
    virtual int stop(const ProgramToStop& program) = 0;
};

// The system's own. On Linux it walks /proc and signals through a pidfd, so a
// recycled process id is never hit: SIGTERM, then SIGKILL to what is still there
// after the grace time. On Windows it compares each process's full image path
// (QueryFullProcessImageNameW) while holding the process open, asks the
// process's windows to close (WM_CLOSE), or a process without one its message
// loops to quit (WM_QUIT), and terminates only those that have not ended after
// the grace time, and at once one that has neither to be asked through.
class SystemProcessStopper : public ProcessStopper {
public:
    explicit SystemProcessStopper(std::chrono::milliseconds grace = std::chrono::seconds(5))
        : m_grace(grace) {}
    int stop(const ProgramToStop& program) override;

private:
    std::chrono::milliseconds m_grace;
};

// The name the updater knows the system's stopper by.
using ProcProcessStopper = SystemProcessStopper;

}  // namespace varnel
