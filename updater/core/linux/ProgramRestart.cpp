/*
 * Stops each running process, other than this one, whose executable is the given program, then
 * starts it again with its former arguments and user. restart scans /proc, pins each match with a
 * pidfd and records its real user, group and arguments. It sends SIGTERM to all copies, waits one
 * shared grace period, sends SIGKILL to any still running, and only then calls StartAgain.
 */
#include "updater/core/ProgramRestart.h"

#include "platform/FileDescriptor.h"
#include "platform/SmallFiles.h"

#include <dirent.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

namespace {

// Empty when the link cannot be read. Once the file on disk is replaced, the kernel appends "
// (deleted)"; stripping it lets a copy still running the old binary match the path.
std::string ExecutablePathOf(pid_t pid) {
    char buffer[4096];
    const ssize_t n =
        ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    std::string_view path(buffer, static_cast<std::size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted)
        path.remove_suffix(deleted.size());
    return std::string(path);
}

struct RunningCopy {
    pid_t pid = 0;
    FileDescriptor pidfd;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<std::string> arguments;  // argv[1..]
};

// The real user and group of a process; false when they cannot be read.
bool UserOf(pid_t pid, uid_t& uid, gid_t& gid) {
    const auto status = ReadSmallFile("/proc/" + std::to_string(pid) + "/status", 8192);
    if (!status)
        return false;
    // The first number after "Uid:" or "Gid:" is the real id; the +5 skips "\nUid:" and strtoul
    // skips the tab.
    const auto uidAt = status->find("\nUid:");
    const auto gidAt = status->find("\nGid:");
    if (uidAt == std::string::npos || gidAt == std::string::npos)
        return false;
    uid = static_cast<uid_t>(std::strtoul(status->c_str() + uidAt + 5, nullptr, 10));
    gid = static_cast<gid_t>(std::strtoul(status->c_str() + gidAt + 5, nullptr, 10));
    return true;
}

// /proc/<pid>/cmdline separates arguments with NULs; argv[0] is dropped because StartAgain puts
// the path there. For example, "app\0--tray\0" gives {"--tray"}.
std::vector<std::string> ArgumentsOf(pid_t pid) {
    std::vector<std::string> arguments;
    const auto text = ReadSmallFile("/proc/" + std::to_string(pid) + "/cmdline", 65536);
    if (!text)
        return arguments;
    std::size_t at = 0;
    bool first = true;
    while (at < text->size()) {
        const auto end = text->find('\0', at);
        const std::string argument = text->substr(at, end - at);
        if (!first)
            arguments.push_back(argument);
        first = false;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return arguments;
}

// A pidfd polls readable once its process has exited; false means timeout or error.
bool WaitForEnd(int pidfd, std::chrono::milliseconds limit) {
    pollfd one{pidfd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&one, 1, static_cast<int>(limit.count()));
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// Started in a process of its own session, detached (the updater does not wait
// for it), as the user who ran the copy it replaces.
void StartAgain(const std::string& path, const RunningCopy& copy) {
    const pid_t child = ::fork();
    if (child < 0)
        return;
    if (child == 0) {
        // The intermediate child exits at once and is reaped by the waitpid below, so the
        // grandchild that runs the program is never waited for.
        if (::fork() != 0)
            ::_exit(0);
        ::setsid();
        // Groups go before setuid, which would remove the right to change them; any failed step
        // exits rather than running as root.
        if (::geteuid() == 0 && copy.uid != 0) {
            const gid_t groups[] = {copy.gid};
            if (::setgroups(1, groups) != 0 || ::setgid(copy.gid) != 0 || ::setuid(copy.uid) != 0)
                ::_exit(127);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& argument : copy.arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

}  // namespace

int ProcProgramRestarter::restart(const ProgramToStop& program) {
    // Returns how many copies were stopped and restarted.
    if (program.name.empty() || program.path.empty())
        return 0;
    std::error_code ec;
    // Canonical, so it compares with the resolved path that readlink gives.
    const std::string path = std::filesystem::weakly_canonical(program.path, ec).string();
    if (ec)
        return 0;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return 0;
    std::vector<RunningCopy> copies;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        if (value <= 0 || *end != '\0' || value == self)
            continue;
        const auto pid = static_cast<pid_t>(value);
        if (ExecutablePathOf(pid) != path)
            continue;
        RunningCopy copy;
        copy.pid = pid;
        // Without root, only copies whose real user is this process's effective user are kept.
        copy.pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        // Checked again once the pidfd pins the process: a recycled id is never
        // signalled.
        if (!copy.pidfd.valid() || ExecutablePathOf(pid) != path ||
            !UserOf(pid, copy.uid, copy.gid) || (::geteuid() != 0 && copy.uid != ::geteuid()))
            continue;
        copy.arguments = ArgumentsOf(pid);
        copies.push_back(std::move(copy));
    }
    ::closedir(dir);

    // Everything is signalled first, so all shutdowns overlap within one grace period.
    for (RunningCopy& copy : copies)
        ::syscall(SYS_pidfd_send_signal, copy.pidfd.get(), SIGTERM, nullptr, 0);
    const auto deadline = std::chrono::steady_clock::now() + m_grace;
    for (RunningCopy& copy : copies) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // With m_grace at 5 s and a first copy taking 3 s, the second waits at most 2 s; 0 keeps
        // poll from reading a negative value as "forever".
        if (!WaitForEnd(copy.pidfd.get(), std::max(left, std::chrono::milliseconds(0)))) {
            ::syscall(SYS_pidfd_send_signal, copy.pidfd.get(), SIGKILL, nullptr, 0);
            WaitForEnd(copy.pidfd.get(), std::chrono::seconds(1));
        }
    }
    for (const RunningCopy& copy : copies)
        StartAgain(path, copy);
    return static_cast<int>(copies.size());
}

std::shared_ptr<ProgramRestarter> SystemProgramRestarter() {
    return std::make_shared<ProcProgramRestarter>();
}

}  // namespace varnel
