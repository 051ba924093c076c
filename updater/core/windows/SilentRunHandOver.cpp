#include "updater/core/SilentRunHandOver.h"

#include "platform/FileDescriptor.h"
#include "platform/SingleInstance.h"
#include "platform/windows/WideText.h"

#include <windows.h>

namespace varnel {

namespace {

std::atomic<bool> takeOverFlag{false};

// The silent run's two events; one silent run per process. FileDescriptor
// holds any HANDLE, and a null one (CreateEventW's failure) is released, not
// closed.
FileDescriptor askEvent;
FileDescriptor takenEvent;

// Two events beside the instance mutex, named after it (so per user and
// session): the user's start sets "ask", the silent run answers with "taken".
// They live as long as their silent run, so nothing is left behind by a run
// that was killed, and no process number can be reused.
std::wstring EventName(const std::string& lockName, const char* which) {
    return WideFromUtf8(SingleInstance::lockPathFor(lockName) + "." + which);
}

// Whether another process still holds the instance mutex: it exists as long as
// a holder runs.
bool LockHeld(const std::string& lockName) {
    const std::wstring name = WideFromUtf8(SingleInstance::lockPathFor(lockName));
    HANDLE mutex = name.empty() ? nullptr : ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (mutex == nullptr)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    ::CloseHandle(mutex);
    return true;
}

}  // namespace

SilentRunMark::SilentRunMark(const std::string& lockName) {
    // Made fresh by this run: an event of that name already there is another
    // process's, and is not answered.
    FileDescriptor ask(::CreateEventW(nullptr, TRUE, FALSE, EventName(lockName, "ask").c_str()));
    const bool askOurs = ask.get() != nullptr && ::GetLastError() != ERROR_ALREADY_EXISTS;
    FileDescriptor taken(
        ::CreateEventW(nullptr, TRUE, FALSE, EventName(lockName, "taken").c_str()));
    const bool takenOurs = taken.get() != nullptr && ::GetLastError() != ERROR_ALREADY_EXISTS;
    if (!askOurs || !takenOurs) {
        ask.release();
        taken.release();
        return;
    }
    askEvent = std::move(ask);
    takenEvent = std::move(taken);
    m_path = SingleInstance::lockPathFor(lockName);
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
        if (::WaitForSingleObject(askEvent.get(), 20) == WAIT_OBJECT_0) {
            takeOverFlag = true;
            ::SetEvent(takenEvent.get());
            return;
        }
    }
}

void SilentRunMark::release() {
    // The events stay until the process ends: a user's start that asked
    // meanwhile still finds the answer.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_path.clear();
}

void ForgetSilentRun(const std::string&) {
    // Nothing outlives its silent run on Windows.
}

bool SilentRunMark::takeOverRequested() {
    return takeOverFlag;
}

HandOver AskSilentRunToHandOver(const std::string& lockName, std::chrono::milliseconds wait) {
    HANDLE ask = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName(lockName, "ask").c_str());
    HANDLE taken = ::OpenEventW(SYNCHRONIZE, FALSE, EventName(lockName, "taken").c_str());
    if (ask == nullptr || taken == nullptr) {
        if (ask != nullptr)
            ::CloseHandle(ask);
        if (taken != nullptr)
            ::CloseHandle(taken);
        return LockHeld(lockName) ? HandOver::Refused : HandOver::LockFreed;
    }
    ::SetEvent(ask);
    ::CloseHandle(ask);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    HandOver result = HandOver::Refused;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::WaitForSingleObject(taken, 20) == WAIT_OBJECT_0) {
            result = HandOver::TakenOver;
            break;
        }
        if (!LockHeld(lockName)) {
            result = HandOver::LockFreed;
            break;
        }
    }
    ::CloseHandle(taken);
    return result;
}

}  // namespace varnel
