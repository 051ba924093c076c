#pragma once

#include <string>

#include "platform/FileDescriptor.h"

namespace varnel {

// The environment variable that moves the instance locks into another folder
// (a private folder of the user's own); the test suite runs its programs
// side by side that way. Unset, the place is fixed per user. Linux only: on
// Windows the mutex's name is fixed.
inline constexpr const char* kInstanceLockFolderVariable = "VARNEL_LOCK_DIR";

// Holds a per-user, per-name instance lock for the life of the object (normally
// the process). The system releases it when the process ends, even on a crash,
// so a stale lock can never block a later start.
//
// On Windows it is a named mutex in the session's namespace
// ("Local\\Varnel.<name>.<user's SID>"): one per user and session, as the
// programs always had.
//
// On Linux it stands in for the named mutex: an exclusive flock() on a lock
// file. The lock file lives in one place per user, whatever the session: a
// monitor started from su, ssh or a service manager finds the desktop's. That
// place is a folder "varnel-<uid>" of mode 0700 in /run/lock (else /tmp),
// which no other user can enter or plant files in.
class SingleInstance {
public:
    // Tries to take the lock named `name`. Check isFirst() afterwards.
    explicit SingleInstance(const std::string& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when no other process of this user holds the lock of this name. Also
    // true when the lock cannot be taken at all (another user squatting the
    // folder or the mutex's name): refusing to start would be worse than running
    // twice.
    bool isFirst() const { return m_first; }
    // The lock file's path (Linux) or the mutex's name (Windows).
    const std::string& lockPath() const { return m_lockPath; }

    // The user's lock folder: <base>/varnel-<uid>, where base is /run/lock when
    // it is there, else /tmp; or the folder VARNEL_LOCK_DIR names. On Windows
    // the mutex namespace, "Local\\".
    static std::string lockFolder();
    // lockFolder() + "/" + name + ".lock"; on Windows the mutex's full name.
    static std::string lockPathFor(const std::string& name);

private:
    FileDescriptor m_lock;
    bool m_first = false;
    std::string m_lockPath;
};

}  // namespace varnel
