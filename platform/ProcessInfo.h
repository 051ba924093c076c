#pragma once

#include <string>

namespace varnel {

// Folder that holds the running executable (/proc/self/exe, GetModuleFileNameW),
// without a trailing separator. Falls back to the current folder when it cannot
// be read. Paths are UTF-8 on Windows.
std::string ExecutableFolder();

// Full path of the running executable, or an empty text when it cannot be read.
std::string ExecutablePath();

// Login name of the effective user (getpwuid_r, GetUserNameW as UTF-8), or
// "noname" when it cannot be found.
std::string LogonName();

// Appends the platform's executable suffix (none on Linux, ".exe" on Windows)
// to a program name.
std::string ExecutableName(const std::string& program);

}  // namespace varnel
