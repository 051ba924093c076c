#include "report/core/TextColumns.h"

namespace varnel {

std::string TerminalText(std::string_view bytes) {
    std::string text;
    AppendTerminalText(text, bytes);
    return text;
}

}  // namespace varnel
