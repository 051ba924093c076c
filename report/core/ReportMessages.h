#pragma once

#include <QtGlobal>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "report/core/ReportEnvironment.h"

// The report's texts for people, in the reader's language where the
// environment translates them. Every text keeps the context "ReportCommand".
namespace varnel {

inline constexpr const char* kReportProgram = "varnel-report";
inline constexpr const char* kLogUserTitle = QT_TRANSLATE_NOOP("ReportCommand", "Log User");

std::string LocalText(const ReportEnvironment& environment, const char* context,
                      const char* source);

// Puts the arguments in place of "%1", "%2" … of a translated text, in one
// pass so that an argument holding "%2" stays as it is.
std::string FillArguments(const std::string& text, const std::vector<std::string>& arguments);

std::string LocalMessage(const ReportEnvironment& environment, const char* source,
                         const std::vector<std::string>& arguments);

// Puts a count in place of "%1" of a translated text.
std::string ReplaceCount(std::string text, std::uint64_t count);

// "varnel-report: PATH: REASON" on err. File names in the shared log folder
// are anyone's choice: never let one reach the terminal as an escape sequence.
void ReportError(std::ostream& err, const std::string& path, const std::string& reason);

}  // namespace varnel
