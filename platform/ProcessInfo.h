#pragma once

#include <string>
#include <vector>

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

// The program's command line, its name first: on Linux argv's bytes as they
// are; on Windows the wide command line (CommandLineToArgvW) as UTF-8, since
// argv there holds the ANSI code page's guess at each argument.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Appends the platform's executable suffix (none on Linux, ".exe" on Windows)
// to a program name.
std::string ExecutableName(const std::string& program);

}  // namespace varnel
