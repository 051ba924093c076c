#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "report/core/ReportArguments.h"
#include "report/core/ReportEnvironment.h"

namespace varnel {

// One log to read, and the user it is named after.
struct ReportSource {
    std::string path;
    std::string logUser;
};

// The user a log is named after: its file name without ".vrd".
std::string LogUserOf(const std::string& path);

// Why a file the log reader refused cannot be read.
std::string OpenFailureReason(const std::string& path, const ReportEnvironment& environment);

// The logs of every user in the folder that the caller may read, by name.
// The folder is shared (mode 1777; on Windows every user may add files), so
// anyone may plant a file there: a log counts only when NotAUsersLog passes
// it; the others are skipped with a warning on err, and do not fail the run.
bool ListAllUsers(const std::string& folder, std::vector<ReportSource>& sources, std::ostream& err,
                  const ReportEnvironment& environment);

// Why the file at path is not the log of user: not a regular file (a FIFO,
// a folder, a link or other reparse point), or owned by someone other than
// user and the system (root; LocalSystem or the Administrators). An empty
// reason for a file the caller may not read, which is passed over quietly;
// nullopt for a log to read.
std::optional<std::string> NotAUsersLog(const std::string& path, const std::string& user,
                                        const ReportEnvironment& environment);

// The logs the options name: the files given, every user's (--all-users), or
// the current user's. False, after an error on err, when the log folder
// cannot be listed.
bool FindReportSources(const ReportOptions& options, const ReportEnvironment& environment,
                       std::vector<ReportSource>& sources, std::ostream& err);

}  // namespace varnel
