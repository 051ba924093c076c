#pragma once

#include <string>
#include <string_view>

namespace varnel {

// The one comparison of texts the updater uses, for element names, version texts,
// its own path and the image names of the programs it stops: byte by byte after
// folding a-z to A-Z only, so it never depends on the locale. Numbers are not compared as numbers
// ("10.0.0.0" is lower than "9.0.0.0"), and a text that is the start of another is the lower.
// Returns <0, 0 or >0.
int CompareText(std::string_view a, std::string_view b);

inline bool SameText(std::string_view a, std::string_view b) {
    return CompareText(a, b) == 0;
}

}  // namespace varnel
