/*
 * Linux file helpers for reading, inspecting and privately updating files, listing folders, and
 * renaming, removing, syncing and truncating files. Every open uses O_CLOEXEC and O_NONBLOCK. The
 * two private openers accept only a regular file that is not reached through a final symbolic link
 * and is owned by the effective user or by root. OpenPrivateForUpdate also creates the file and
 * explains a refusal.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace varnel {

FileDescriptor OpenForSequentialReading(const std::string& path) {
    // O_NONBLOCK keeps the open itself from waiting on a FIFO.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    // The sequential hint is advisory and its result is ignored. An invalid descriptor is returned
    // as it is, for the caller to test.
    if (fd.valid())
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

std::optional<FileStatus> StatusOf(NativeFile file) {
    struct stat info {};
    if (::fstat(file, &info) != 0)
        return std::nullopt;
    return FileStatus{
        S_ISREG(info.st_mode),
        S_ISDIR(info.st_mode),
        static_cast<std::uint64_t>(info.st_dev),
        static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::int64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
        static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec,
    };
}

FileDescriptor OpenToInspect(const std::string& path, bool followLinks, bool* wasLink) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                                               (followLinks ? 0 : O_NOFOLLOW)));
    // Under O_NOFOLLOW, ELOOP means the last part of the path is a symbolic link. wasLink is set
    // only in that case and is otherwise left as the caller had it.
    if (!fd.valid() && !followLinks && errno == ELOOP && wasLink)
        *wasLink = true;
    return fd;
}

FileDescriptor StandardInputFile() {
    // Returns a duplicate of standard input at the lowest free number, marked close-on-exec, so
    // closing it leaves descriptor 0 open.
    return FileDescriptor(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
}

std::optional<std::vector<std::string>> FolderEntries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<std::string> names;
    // Names come in the file system's own order, unsorted.
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // A path that ends in '/' gives an empty name, and a path with no slash is its own name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileDescriptor OpenPrivateForUpdate(const std::string& path, std::string* refusal) {
    // Each refusal stores its reason when a refusal string was given, and returns an invalid
    // descriptor.
    const auto refuse = [refusal](std::string reason) {
        if (refusal)
            *refusal = std::move(reason);
        return FileDescriptor();
    };
    FileDescriptor file(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!file.valid())
        return refuse(errno == ELOOP ? std::string("it is a symbolic link") : std::strerror(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return refuse(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return refuse("it is not a regular file");
    // Planted by another user in the shared folder, it would hand that user
    // every record: the user's own, or root's, only.
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return refuse("it belongs to another user (uid " + std::to_string(info.st_uid) + ")");
    // A file made by an earlier version was readable by all; only its owner can
    // change that.
    if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid())
        ::fchmod(file.get(), info.st_mode & 0700);
    return file;
}

FileDescriptor OpenPrivateForReading(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    // Nothing is created or changed here and no reason is given: every failure is simply an
    // invalid descriptor.
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_uid != ::geteuid() && info.st_uid != 0))
        return FileDescriptor();
    return file;
}

bool RenameOver(const std::string& from, const std::string& to) {
    // rename replaces an existing target in one step within one file system.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
    // ("/a/", "b") and ("/a", "b") both give "/a/b", and an empty folder gives "/b".
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

bool SyncFile(NativeFile file) {
    return ::fsync(file) == 0;
}

bool TruncateFile(NativeFile file, std::int64_t length) {
    return ::ftruncate(file, static_cast<off_t>(length)) == 0;
}

bool CreateSharedFolder(const std::string& folder) {
    // The umask would take away the bits that make the folder shared.
    if (::mkdir(folder.c_str(), 01777) != 0)
        return false;
    ::chmod(folder.c_str(), 01777);
    return true;
}

}  // namespace varnel
