/*
 * Gives process facts on Linux: the executable's path from /proc/self/exe, its folder, the
 * arguments as strings, and the login name of the effective user.
 */
#include "platform/ProcessInfo.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace varnel {

std::string ExecutablePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

std::string ExecutableFolder() {
    std::string path = ExecutablePath();
    if (path.empty()) {
        std::error_code ec;
        auto current = std::filesystem::current_path(ec);
        // When the link cannot be read, the current working folder is used instead, and "." when
        // even that fails.
        return ec ? std::string(".") : current.string();
    }
    // For "/opt/v/bin/app", parent_path gives "/opt/v/bin".
    return std::filesystem::path(path).parent_path().string();
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::string ExecutableName(const std::string& program) {
    // The program name is returned unchanged.
    return program;
}

std::string LogonName() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pwd {};
    struct passwd* result = nullptr;
    // The lookup is made once with the starting buffer. A missing entry or an empty name gives
    // "noname".
    if (::getpwuid_r(::geteuid(), &pwd, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_name && *result->pw_name)
        return result->pw_name;
    return "noname";
}

}  // namespace varnel
