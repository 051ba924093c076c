#pragma once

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
bool ListAllUsers(const std::string& folder, std::vector<ReportSource>& sources, std::ostream& err);

// The logs the options name: the files given, every user's (--all-users), or
// the current user's. False, after an error on err, when the log folder
// cannot be listed.
bool FindReportSources(const ReportOptions& options, const ReportEnvironment& environment,
                       std::vector<ReportSource>& sources, std::ostream& err);

}  // namespace varnel
