#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace varnel::bench {

// The yardstick the readers are measured against: what any program does to read
// a file front to back, one buffer and read() to the end. Returns the bytes read
// (0 when the file cannot be opened).
inline std::size_t PlainSequentialRead(const char* path, std::vector<char>& buffer) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t total = 0;
    ssize_t got = 0;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
        total += static_cast<std::size_t>(got);
    ::close(fd);
    return total;
}

}  // namespace varnel::bench
