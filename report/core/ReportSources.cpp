#include "report/core/ReportSources.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "common/ConnectionLog.h"
#include "logs/ExportText.h"
#include "platform/FileDescriptor.h"
#include "report/core/ReportMessages.h"

namespace varnel {

namespace {

bool HasLogExtension(const std::string& name) {
    return name.size() > 4 && LogUserOf(name).size() == name.size() - 4;
}

}  // namespace

std::string LogUserOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 4) {
        std::string extension = name.substr(name.size() - 4);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".vrd")
            name.resize(name.size() - 4);
    }
    return name;
}

std::string OpenFailureReason(const std::string& path, const ReportEnvironment& environment) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid())
        return std::strerror(errno);
    struct stat info {};
    const bool folder = ::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode);
    return folder ? std::strerror(EISDIR)
                  : LocalMessage(environment,
                                 QT_TRANSLATE_NOOP("ReportCommand", "not a regular file"), {});
}

bool ListAllUsers(const std::string& folder, std::vector<ReportSource>& sources, std::ostream& err,
                  const ReportEnvironment& environment) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        ReportError(err, folder, std::strerror(errno));
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (HasLogExtension(name))
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const std::string user = LogUserOf(name);
        if (const std::optional<std::string> reason = NotAUsersLog(path, user, environment)) {
            if (!reason->empty())
                ReportError(err, path, *reason);
            continue;
        }
        sources.push_back({path, user});
    }
    return true;
}

std::optional<std::string> NotAUsersLog(const std::string& path, const std::string& user,
                                        const ReportEnvironment& environment) {
    // Looked at through the descriptor, not the name: what was checked is what
    // was opened. Non-blocking, so a planted FIFO cannot hold the run.
    const FileDescriptor fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid()) {
        if (errno == EACCES)
            return std::string();  // another user's log, as before: not ours to read
        if (errno == ELOOP)
            return LocalMessage(environment,
                                QT_TRANSLATE_NOOP("ReportCommand", "skipped: a symbolic link"), {});
        return LocalMessage(environment, QT_TRANSLATE_NOOP("ReportCommand", "skipped: %1"),
                            {std::strerror(errno)});
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return LocalMessage(environment,
                            QT_TRANSLATE_NOOP("ReportCommand", "skipped: not a regular file"), {});
    const std::optional<uid_t> owner =
        environment.userId ? environment.userId(user) : LoginUserId(user);
    if (info.st_uid != 0 && (!owner || *owner != info.st_uid)) {
        std::string shown;
        AppendTerminalText(shown, user);
        return LocalMessage(
            environment,
            QT_TRANSLATE_NOOP("ReportCommand", "skipped: not owned by the user %1 or by root"),
            {shown});
    }
    return std::nullopt;
}

std::optional<uid_t> LoginUserId(const std::string& user) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found)
        return std::nullopt;
    return found->pw_uid;
}

bool FindReportSources(const ReportOptions& options, const ReportEnvironment& environment,
                       std::vector<ReportSource>& sources, std::ostream& err) {
    if (options.allUsers)
        return ListAllUsers(environment.logFolder(), sources, err, environment);
    if (options.files.empty()) {
        const std::string user = environment.userName();
        sources.push_back({LogFilePathFor(environment.logFolder(), user), user});
    } else {
        for (const std::string& file : options.files)
            sources.push_back({file, LogUserOf(file)});
    }
    return true;
}

}  // namespace varnel
