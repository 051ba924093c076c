#pragma once

#include <unistd.h>

namespace varnel {

// Owns one open file descriptor and closes it when dropped, so that no early
// return or exception can leak a descriptor into a program that runs for
// months (the monitor) or into the programs the updater starts.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }

    // Gives up ownership without closing.
    int release() noexcept {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

    void reset(int fd = -1) noexcept {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

    // Closes now and says whether the kernel reported an error: for a file just
    // written, close() is the last place a failed write-back can show.
    bool close() noexcept { return !valid() || ::close(release()) == 0; }

private:
    int m_fd = -1;
};

}  // namespace varnel
