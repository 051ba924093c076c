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
// which no other user can enter or plant files in. Where another user got
// there first, the lock is refused rather than done without.
class SingleInstance {
public:
    // Tries to take the lock named `name`. Check isFirst() afterwards.
    explicit SingleInstance(const std::string& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process now holds the lock of this name. False when
    // another process of this user holds it, and also when the lock cannot be
    // taken at all (problem() says why): a lock place that another user
    // planted (a folder of theirs, a link) must never let two instances run.
    bool isFirst() const { return m_first; }
    // Why the lock could not be taken, with the path; empty when it was, or
    // when another instance holds it.
    const std::string& problem() const { return m_problem; }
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
    std::string m_problem;
};

}  // namespace varnel
