#pragma once

#include <cctype>
#include <string_view>

namespace varnel {

// The text without the white space at either end; run files, pppd options,
// simulation files and manifest values all pad their values.
inline std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

}  // namespace varnel
