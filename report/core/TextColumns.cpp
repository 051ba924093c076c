/*
 * Prepares text for tables: terminal-safe log bytes, and text cut to a width.
 */
#include "report/core/TextColumns.h"

namespace varnel {

std::string TerminalText(std::string_view bytes) {
    std::string text;
    AppendTerminalText(text, bytes);
    return text;
}

std::string FittedText(std::string text, std::size_t columns) {
    if (columns == 0 || TerminalWidth(text) <= columns)
        return text;
    // A width of 0 leaves the text whole. Otherwise the prefix kept is one column narrower than
    // the limit, leaving room for the mark appended after it; for example, text 40 columns wide
    // cut to 32 keeps 31.
    text.resize(TerminalPrefix(text, columns - 1));
    text += "\xE2\x80\xA6";
    return text;
}

}  // namespace varnel
