#include "report/core/ReportSources.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "common/ConnectionLog.h"
#include "platform/FileDescriptor.h"
#include "report/core/ReportMessages.h"

namespace varnel {

namespace {

bool hasLogExtension(const std::string& name) {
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

bool ListAllUsers(const std::string& folder, std::vector<ReportSource>& sources,
                  std::ostream& err) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        ReportError(err, folder, std::strerror(errno));
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (hasLogExtension(name))
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        if (::access(path.c_str(), R_OK) == 0)
            sources.push_back({path, LogUserOf(name)});
    }
    return true;
}

bool FindReportSources(const ReportOptions& options, const ReportEnvironment& environment,
                       std::vector<ReportSource>& sources, std::ostream& err) {
    if (options.allUsers)
        return ListAllUsers(environment.logFolder(), sources, err);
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
