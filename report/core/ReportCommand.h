#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "report/core/ReportArguments.h"
#include "report/core/ReportEnvironment.h"

namespace varnel {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFileError = 1;  // a file could not be read as a log, or output failed
inline constexpr int kExitUsage = 2;

// Writes the report to out and the files' errors to err; returns the exit status.
int RunReport(const ReportOptions& options, std::ostream& out, std::ostream& err,
              const ReportEnvironment& environment = DefaultReportEnvironment());

// The whole program: arguments as main() has them, with the usage error,
// --help and --version handled.
int ReportMain(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               const ReportEnvironment& environment = DefaultReportEnvironment());

}  // namespace varnel
