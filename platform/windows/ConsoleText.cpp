#include "platform/windows/ConsoleText.h"

#include <windows.h>

namespace varnel {

namespace {

// How many bytes a letter starting with `lead` has; 0 for no lead byte.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Where the unfinished letter at the end of `text` starts; text.size() when
// the text ends on a whole letter (or on bytes that will never make one).
std::size_t UnfinishedTail(const std::string& text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;  // a continuation byte: its lead is further back
        const std::size_t length = SequenceLength(byte);
        return length > back ? size - back : size;
    }
    return size;
}

}  // namespace

std::wstring TakeWholeUtf8(std::string& pending) {
    const std::size_t whole = UnfinishedTail(pending);
    std::wstring text;
    if (whole > 0) {
        const int wanted =
            ::MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(whole), nullptr, 0);
        text.resize(static_cast<std::size_t>(wanted > 0 ? wanted : 0));
        if (wanted > 0)
            ::MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(whole), text.data(),
                                  wanted);
    }
    pending.erase(0, whole);
    return text;
}

}  // namespace varnel
