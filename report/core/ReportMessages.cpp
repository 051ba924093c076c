/*
 * Turns the report's English source texts into the reader's language through the environment's
 * translate hook, falling back to the English. It also fills in numbered arguments and writes the
 * program-and-path error lines.
 */
#include "report/core/ReportMessages.h"

#include "logs/ExportText.h"

namespace varnel {

// An unset hook or an empty translation both give back the English source.
std::string LocalText(const ReportEnvironment& environment, const char* context,
                      const char* source) {
    if (environment.translate) {
        std::string text = environment.translate(context, source);
        if (!text.empty())
            return text;
    }
    return source;
}

std::string FillArguments(const std::string& text, const std::vector<std::string>& arguments) {
    std::string filled;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only %1 to %9 are recognised. "%10" becomes the first argument followed by "0", and a
        // number past the arguments stays literal. With "%1 of %2" and {"a%2", "b"} the result is
        // "a%2 of b", because inserted text is never scanned again.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const auto index = static_cast<std::size_t>(text[i + 1] - '1');
            if (index < arguments.size()) {
                filled += arguments[index];
                ++i;
                continue;
            }
        }
        filled += text[i];
    }
    return filled;
}

std::string LocalMessage(const ReportEnvironment& environment, const char* source,
                         const std::vector<std::string>& arguments) {
    return FillArguments(LocalText(environment, "ReportCommand", source), arguments);
}

// Only the first "%1" is replaced. Any later one stays as it is.
std::string ReplaceCount(std::string text, std::uint64_t count) {
    if (const std::size_t at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, std::to_string(count));
    return text;
}
// Only the path is passed through AppendTerminalText; the reason is appended as given. The line is
// built first and written with one insertion.
void ReportError(std::ostream& err, const std::string& path, const std::string& reason) {
    std::string line = kReportProgram;
    line += ": ";
    AppendTerminalText(line, path);
    line += ": " + reason + '\n';
    err << line;
}

}  // namespace varnel
