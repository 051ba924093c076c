#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/NativeFile.h"

namespace varnel {

// What ReadSmallFile does with a file longer than its limit.
enum class OverLimit {
    Cut,     // keep the first `limit` bytes (run files, /proc and /sys entries)
    Refuse,  // no text at all, and only a regular file is read (key files)
};

// Reads a small file whole, without blocking on a FIFO or taking a terminal.
// nullopt when it cannot be opened or read, or, with OverLimit::Refuse, when it
// is not a regular file or holds more than `limit` bytes. On Windows, where
// nothing like /proc is read, only files on disk are read at all: a named pipe
// would block.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit = 65536,
                                         OverLimit overLimit = OverLimit::Cut);

// Reads up to `size` bytes at `offset`, going on after interrupted and partial
// reads; returns how many it got, fewer only at the end of the file or on an
// error (which ends the readable part there, as the end of the file would).
// Whether it moves the file's position differs between systems: callers that
// read at offsets do not rely on the position.
std::size_t ReadAllAt(NativeFile fd, void* data, std::size_t size, std::uint64_t offset);

// Reads up to `size` bytes at the file's position, going on after interrupted
// and partial reads; fewer only at the end of the file or on an error.
std::size_t ReadAll(NativeFile fd, void* data, std::size_t size);

// Writes all `size` bytes at the file's position, going on after interrupted
// and partial writes; false when the file takes fewer.
bool WriteAll(NativeFile fd, const void* data, std::size_t size);

// The same at `offset`, leaving the file's position alone.
bool WriteAllAt(NativeFile fd, const void* data, std::size_t size, std::int64_t offset);

}  // namespace varnel
