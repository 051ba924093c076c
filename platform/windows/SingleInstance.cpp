#include "platform/SingleInstance.h"

#include <string>

#include <windows.h>

#include "platform/ProcessInfo.h"
#include "platform/windows/CurrentUser.h"
#include "platform/windows/WideText.h"

namespace varnel {

std::string SingleInstance::lockFolder() {
    // The session's namespace: a program in another session (another user at
    // the console, a remote desktop) has its own.
    return "Local\\";
}

std::string SingleInstance::lockPathFor(const std::string& name) {
    // A kernel object name may hold no backslash after its namespace.
    std::string user = Utf8FromWide(CurrentUserSid());
    if (user.empty())
        user = LogonName();
    std::string full = lockFolder() + "Varnel." + name + "." + user;
    for (std::size_t i = lockFolder().size(); i < full.size(); ++i)
        if (full[i] == '\\')
            full[i] = '_';
    return full;
}

SingleInstance::SingleInstance(const std::string& name) : m_lockPath(lockPathFor(name)) {
    // Without the mutex nobody can tell whether another instance runs, and two
    // monitors would log every connection twice: no mutex means no start.
    const std::wstring wideName = WideFromUtf8(m_lockPath);
    if (wideName.empty()) {
        m_problem = "the name " + m_lockPath + " cannot be a mutex's name";
        return;
    }
    // Another user's object of this name cannot be opened (access denied):
    // someone took the name first, and the lock is refused rather than done
    // without.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, wideName.c_str());
    const DWORD error = ::GetLastError();
    if (mutex == nullptr) {
        m_problem =
            "the mutex " + m_lockPath + " could not be made (error " + std::to_string(error) + ")";
        return;
    }
    m_lock.reset(mutex);
    m_first = error != ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance() = default;

}  // namespace varnel
