#pragma once

#include <string>

namespace varnel {

// Holds a per-user, per-name instance lock for the life of the object (normally
// the process). Stands in for a named mutex: an exclusive flock() on a lock file
// in XDG_RUNTIME_DIR, which the kernel releases when the process ends, even on a
// crash, so a stale lock can never block a later start.
class SingleInstance {
public:
    // Tries to take the lock named `name`. Check isFirst() afterwards.
    explicit SingleInstance(const std::string& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when no other process of this user holds the lock of this name.
    bool isFirst() const { return m_first; }
    const std::string& lockPath() const { return m_lockPath; }

    // The lock file for `name`: $XDG_RUNTIME_DIR/<name>.lock, or when that is not
    // usable, <temp folder>/<name>-<uid>.lock.
    static std::string lockPathFor(const std::string& name);

private:
    int m_fd = -1;
    bool m_first = false;
    std::string m_lockPath;
};

}  // namespace varnel
