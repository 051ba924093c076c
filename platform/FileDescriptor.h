#pragma once

#include "platform/NativeFile.h"

namespace varnel {

// Owns one open file (a descriptor on Linux, a HANDLE on Windows) and closes it
// when dropped, so that no early return or exception can leak one into a
// program that runs for months (the monitor) or into the programs the updater
// starts.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(NativeFile fd) noexcept : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    NativeFile get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd != NoNativeFile(); }

    // Gives up ownership without closing.
    NativeFile release() noexcept {
        const NativeFile fd = m_fd;
        m_fd = NoNativeFile();
        return fd;
    }

    void reset(NativeFile fd = NoNativeFile()) noexcept {
        if (valid())
            CloseNativeFile(m_fd);
        m_fd = fd;
    }

    // Closes now and says whether the system reported an error: for a file just
    // written, closing is the last place a failed write-back can show.
    bool close() noexcept { return !valid() || CloseNativeFile(release()); }

private:
    NativeFile m_fd = NoNativeFile();
};

}  // namespace varnel
