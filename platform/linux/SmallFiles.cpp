/*
 * Reads small files whole and moves exact byte counts through descriptors, retrying reads and
 * writes that a signal interrupts. ReadSmallFile either refuses a file over the limit or cuts it
 * at the limit. ReadAll and ReadAllAt return how many bytes they got and stop early at end of file
 * or on an error. WriteAll and WriteAllAt report whether every byte went out.
 */
#include "platform/SmallFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/FileDescriptor.h"

namespace varnel {

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit,
                                         OverLimit overLimit) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid())
        return std::nullopt;
    const bool refuse = overLimit == OverLimit::Refuse;
    if (refuse) {
        struct stat info {};
        // In refuse mode, only a regular file whose size at this moment is within the limit is
        // read at all.
        if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            static_cast<std::uint64_t>(info.st_size) > limit)
            return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    // A refused file is read one byte past the limit, to see that it grew.
    const std::size_t wanted = refuse ? limit + 1 : limit;
    while (text.size() < wanted) {
        const ssize_t got = ::read(fd.get(), buffer, std::min(sizeof buffer, wanted - text.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    // With a limit of 10, a file that grew to 12 bytes after the fstat reads 11 and is refused. In
    // cut mode the same file gives its first 10 bytes.
    if (refuse && text.size() > limit)
        return std::nullopt;
    return text;
}

std::size_t ReadAllAt(NativeFile fd, void* data, std::size_t size, std::uint64_t offset) {
    char* next = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(fd, next + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // A return of 0 is end of file. The caller sees a short read as a count below size.
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t ReadAll(NativeFile fd, void* data, std::size_t size) {
    char* next = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, next + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool WriteAll(NativeFile fd, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, next, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure, so the loop cannot spin on it.
        if (written <= 0)
            return false;
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool WriteAllAt(NativeFile fd, const void* data, std::size_t size, std::int64_t offset) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, next, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        next += written;
        size -= static_cast<std::size_t>(written);
        // pwrite leaves the file offset alone, so the offset is advanced here by each part
        // written.
        offset += written;
    }
    return true;
}

}  // namespace varnel
