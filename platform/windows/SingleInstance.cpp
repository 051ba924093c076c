#include "platform/SingleInstance.h"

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
        user = logonName();
    std::string full = lockFolder() + "Varnel." + name + "." + user;
    for (std::size_t i = lockFolder().size(); i < full.size(); ++i)
        if (full[i] == '\\')
            full[i] = '_';
    return full;
}

SingleInstance::SingleInstance(const std::string& name) : m_lockPath(lockPathFor(name)) {
    // Without the mutex we cannot tell; refusing to start would be worse.
    m_first = true;
    const std::wstring wideName = WideFromUtf8(m_lockPath);
    if (wideName.empty())
        return;
    // Another user's object of this name cannot be opened (access denied): it
    // blocks nothing.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, wideName.c_str());
    const DWORD error = ::GetLastError();
    if (mutex == nullptr)
        return;
    m_lock.reset(mutex);
    m_first = error != ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance() = default;

}  // namespace varnel
