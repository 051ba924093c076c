#include "updater/core/SilentRunHandOver.h"

#include "platform/FileDescriptor.h"
#include "platform/SingleInstance.h"
#include "platform/SmallFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <optional>
#include <string_view>
#include <thread>

namespace varnel {

namespace {

volatile std::sig_atomic_t takeOverFlag = 0;

void OnTakeOver(int) {
    takeOverFlag = 1;
}

std::string MarkPath(const std::string& lockName) {
    return SingleInstance::lockFolder() + "/" + lockName + ".silent";
}

struct Mark {
    pid_t pid = 0;
    bool taken = false;  // the run has come forward
};

// "<pid> silent" or "<pid> taken".
std::optional<Mark> ReadMark(const std::string& path) {
    const auto text = ReadSmallFile(path, 64, OverLimit::Refuse);
    if (!text)
        return std::nullopt;
    int pid = 0;
    const char* end = text->data() + text->size();
    const auto parsed = std::from_chars(text->data(), end, pid);
    if (parsed.ec != std::errc() || pid <= 1)
        return std::nullopt;
    const std::string_view state(parsed.ptr, static_cast<std::size_t>(end - parsed.ptr));
    if (state != " silent\n" && state != " taken\n")
        return std::nullopt;
    return Mark{static_cast<pid_t>(pid), state == " taken\n"};
}

bool WriteMark(const std::string& path, const char* state) {
    const std::string text = std::to_string(::getpid()) + " " + state + "\n";
    const std::string temporary = path + ".new";
    FileDescriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd.valid() && WriteAll(fd.get(), text.data(), text.size()) && fd.close() &&
           ::rename(temporary.c_str(), path.c_str()) == 0;
}

// The process is an updater, the same program as this one: a mark left by a
// run that was killed must never have its number signalled once reused.
bool IsUpdater(pid_t pid) {
    char own[4096];
    char other[4096];
    const ssize_t ownSize = ::readlink("/proc/self/exe", own, sizeof own - 1);
    const ssize_t otherSize =
        ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), other, sizeof other - 1);
    if (ownSize <= 0 || otherSize <= 0)
        return false;
    const std::string_view a(own, static_cast<std::size_t>(ownSize));
    const std::string_view b(other, static_cast<std::size_t>(otherSize));
    return a.substr(a.rfind('/') + 1) == b.substr(b.rfind('/') + 1);
}

// Whether another process still holds the lock, tried without taking it for
// long: a lock taken here is given back at once.
bool LockHeld(const std::string& lockName) {
    FileDescriptor fd(::open(SingleInstance::lockPathFor(lockName).c_str(),
                             O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid())
        return false;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd.get(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

}  // namespace

SilentRunMark::SilentRunMark(const std::string& lockName) : m_path(MarkPath(lockName)) {
    struct sigaction action {};
    action.sa_handler = &OnTakeOver;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
    // The lock folder is the user's own (mode 0700), so what is written here
    // can be trusted by the next start.
    WriteMark(m_path, "silent");
    m_watcher = std::thread([this] { watch(); });
}

SilentRunMark::~SilentRunMark() {
    m_stop = true;
    if (m_watcher.joinable())
        m_watcher.join();
    release();
}

void SilentRunMark::watch() {
    while (!m_stop) {
        if (takeOverRequested()) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_path.empty())
                WriteMark(m_path, "taken");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void SilentRunMark::release() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_path.empty())
        return;
    const auto mark = ReadMark(m_path);
    if (mark && mark->pid == ::getpid())
        ::unlink(m_path.c_str());
    m_path.clear();
}

void ForgetSilentRun(const std::string& lockName) {
    ::unlink(MarkPath(lockName).c_str());
}

bool SilentRunMark::takeOverRequested() {
    return takeOverFlag != 0;
}

HandOver AskSilentRunToHandOver(const std::string& lockName, std::chrono::milliseconds wait) {
    const std::string path = MarkPath(lockName);
    const auto mark = ReadMark(path);
    if (!mark || mark->taken || !IsUpdater(mark->pid) || ::kill(mark->pid, SIGUSR1) != 0)
        return LockHeld(lockName) ? HandOver::Refused : HandOver::LockFreed;
    // The silent run answers by marking itself taken; or it ended just now,
    // before it saw the request, and the lock is free for this start.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto now = ReadMark(path);
        if (now && now->pid == mark->pid && now->taken)
            return HandOver::TakenOver;
        if (!LockHeld(lockName))
            return HandOver::LockFreed;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return HandOver::Refused;
}

}  // namespace varnel
