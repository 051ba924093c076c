#pragma once

#include "platform/FileDescriptor.h"
#include "updater/core/Manifest.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace varnel {

using FileVersionParts = std::array<std::uint16_t, 4>;

// Reads a file's four-part version without running it: the suite's ELF note
// (owner "Varnel", type 1) or a PE file's VS_FIXEDFILEINFO file version. Any
// other file, or one that cannot be read, has none.
std::optional<FileVersionParts> ReadFileVersion(const std::string& path);
// The same for a file already open for reading.
std::optional<FileVersionParts> ReadFileVersionOf(FileDescriptor file);
// The same for the file `name` in the open folder `folder`, not following a
// symbolic link there (Linux: the apply step works relative to folders it
// opened).
std::optional<FileVersionParts> ReadFileVersionAt(int folder, const std::string& name);

// The version as "a.b.c.d", adding its parts to `sums`; empty (adding nothing)
// when the file has no version.
std::string GetFileVersionText(const std::string& path, VersionSums& sums);

}  // namespace varnel
