/*
 * Compares two texts byte by byte after folding a-z to A-Z. It returns the first byte difference,
 * or -1 or 1 by length when one text is the start of the other.
 */
#include "platform/TextCompare.h"

#include <algorithm>

namespace varnel {

namespace {
unsigned char UpperAscii(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}
}  // namespace

int CompareText(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Bytes are taken unsigned, so every byte from 0x80 up sorts after all ASCII. For "b"
        // against "A~", 'B' - 'A' gives 1 before the second byte is reached.
        const int d = int(UpperAscii(a[i])) - int(UpperAscii(b[i]));
        if (d != 0)
            return d;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace varnel
