#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace varnel {

namespace {

// A shared folder anybody may create in, with the sticky bit that keeps users
// from removing each other's entries.
bool IsSharedStickyFolder(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
}

// Opens `folder`, creating it as 0700, and makes sure it is ours alone: a real
// folder (not a link planted by someone else), owned by us, closed to others.
// Sets `problem` when it is not.
FileDescriptor OpenPrivateFolder(const std::string& folder, std::string& problem) {
    ::mkdir(folder.c_str(), 0700);
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        problem = folder + ": " +
                  (errno == ELOOP || errno == ENOTDIR ? std::string("it is not a folder of its own")
                                                      : std::string(std::strerror(errno)));
        return fd;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        problem = folder + ": " + std::strerror(errno);
        return FileDescriptor();
    }
    if (info.st_uid != ::geteuid()) {
        problem = folder + ": it belongs to another user (uid " + std::to_string(info.st_uid) + ")";
        return FileDescriptor();
    }
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
        problem = folder + ": it is open to others and cannot be closed: " + std::strerror(errno);
        return FileDescriptor();
    }
    return fd;
}

}  // namespace

std::string SingleInstance::lockFolder() {
    const char* chosen = std::getenv(kInstanceLockFolderVariable);
    if (chosen != nullptr && *chosen != '\0')
        return chosen;
    // Fixed names, not TMPDIR or XDG_RUNTIME_DIR: those differ between a
    // desktop session, su, ssh and a service manager.
    const char* base = IsSharedStickyFolder("/run/lock") ? "/run/lock" : "/tmp";
    return std::string(base) + "/varnel-" + std::to_string(::geteuid());
}

std::string SingleInstance::lockPathFor(const std::string& name) {
    return lockFolder() + "/" + name + ".lock";
}

SingleInstance::SingleInstance(const std::string& name) : m_lockPath(lockPathFor(name)) {
    const FileDescriptor folder = OpenPrivateFolder(lockFolder(), m_problem);
    if (!folder.valid())
        return;
    m_lock.reset(::openat(folder.get(), (name + ".lock").c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!m_lock.valid()) {
        m_problem = m_lockPath + ": " + std::strerror(errno);
        return;
    }
    int rc;
    do {
        rc = ::flock(m_lock.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    m_first = rc == 0;
    if (rc != 0 && errno != EWOULDBLOCK)
        m_problem = m_lockPath + ": " + std::strerror(errno);
}

SingleInstance::~SingleInstance() = default;

}  // namespace varnel
