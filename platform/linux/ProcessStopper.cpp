#include "platform/ProcessStopper.h"

#include "platform/FileDescriptor.h"
#include "platform/TextCompare.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

namespace varnel {

namespace {

// The full path of a process's executable, without the " (deleted)" mark the
// kernel adds once the file was replaced; empty when it cannot be read (other
// users' processes, kernel threads, a process that just ended).
std::string ExecutablePathOf(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    std::string_view path(buffer, static_cast<std::size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted)
        path.remove_suffix(deleted.size());
    return std::string(path);
}

// True when the process's real and effective user are ours.
bool OwnedByUs(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) != 0)
            continue;
        unsigned long real = 0, effective = 0;
        if (std::sscanf(line.c_str() + 4, "%lu %lu", &real, &effective) != 2)
            return false;
        return real == ::getuid() && effective == ::geteuid();
    }
    return false;
}

// The paths as /proc/PID/exe spells them: symbolic links resolved.
struct Scope {
    std::string name;
    std::string path;
    std::string folderPrefix;  // the installation folder with its final "/"
};

std::string Canonical(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::string() : resolved.string();
}

bool Matches(pid_t pid, const Scope& scope) {
    if (!OwnedByUs(pid))
        return false;
    const std::string exe = ExecutablePathOf(pid);
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos ||
        !SameText(std::string_view(exe).substr(slash + 1), scope.name))
        return false;
    return exe == scope.path ||
           (!scope.folderPrefix.empty() &&
            exe.compare(0, scope.folderPrefix.size(), scope.folderPrefix) == 0);
}

// A process pinned by its pidfd once it was seen to match, so the id can be
// recycled meanwhile without another process being signalled.
struct Pinned {
    pid_t pid = 0;
    FileDescriptor pidfd;
};

bool Signal(const Pinned& process, int signal) {
    if (process.pidfd.valid())
        return ::syscall(SYS_pidfd_send_signal, process.pidfd.get(), signal, nullptr, 0) == 0;
    return ::kill(process.pid, signal) == 0;
}

// True when the process has ended before `deadline`.
bool EndsBy(const Pinned& process, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int wait = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        if (process.pidfd.valid()) {
            pollfd one{process.pidfd.get(), POLLIN, 0};
            const int rc = ::poll(&one, 1, wait);
            if (rc >= 0 || errno != EINTR)
                return rc > 0;
            continue;
        }
        // Without pidfds (kernels before 5.3) the id is watched instead.
        if (::kill(process.pid, 0) != 0)
            return true;
        if (wait == 0)
            return false;
        ::usleep(20000);
    }
}

// Pins the process with a pidfd, then checks it again, so an id that was
// recycled since the scan is never signalled.
std::optional<Pinned> PinChecked(pid_t pid, const Scope& scope) {
    Pinned process;
    process.pid = pid;
    process.pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!process.pidfd.valid() && errno != ENOSYS)
        return std::nullopt;  // gone already, or not ours to signal
    if (!Matches(pid, scope))
        return std::nullopt;
    return process;
}

}  // namespace

int SystemProcessStopper::stop(const ProgramToStop& program) {
    if (program.name.empty())
        return 0;
    Scope scope;
    scope.name = program.name;
    scope.path = Canonical(program.path);
    std::string folder =
        program.installFolder.empty() ? std::string() : Canonical(program.installFolder);
    // The root as "installation folder" would take in every program of the system.
    if (!folder.empty() && folder != "/")
        scope.folderPrefix = folder.back() == '/' ? folder : folder + "/";
    if (scope.path.empty() && scope.folderPrefix.empty())
        return 0;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return 0;
    const pid_t self = ::getpid();
    std::vector<Pinned> asked;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        if (value <= 0 || *end != '\0')
            continue;
        const auto pid = static_cast<pid_t>(value);
        if (pid == self || !Matches(pid, scope))
            continue;
        // Asked as at a shutdown: a program that saves its state on SIGTERM (the
        // monitor's connection checkpoint) loses nothing to an update.
        auto process = PinChecked(pid, scope);
        if (process && Signal(*process, SIGTERM))
            asked.push_back(std::move(*process));
    }
    ::closedir(dir);

    const auto deadline = std::chrono::steady_clock::now() + m_grace;
    for (const Pinned& process : asked) {
        if (EndsBy(process, deadline))
            continue;
        if (Signal(process, SIGKILL))
            EndsBy(process, std::chrono::steady_clock::now() + std::chrono::seconds(1));
    }
    return static_cast<int>(asked.size());
}

}  // namespace varnel
