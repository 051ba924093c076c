#pragma once

#include <string>

namespace varnel {

// Folder that holds the running executable (from /proc/self/exe), without a
// trailing slash. Falls back to the current folder when it cannot be read.
std::string executableFolder();

// Full path of the running executable, or an empty text when it cannot be read.
std::string executablePath();

// Login name of the effective user, or "noname" when it cannot be found.
std::string logonName();

// Appends the platform's executable suffix (none on Linux) to a program name.
inline std::string executableName(const std::string& program) {
    return program;
}

}  // namespace varnel
