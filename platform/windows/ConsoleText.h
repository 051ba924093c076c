#pragma once

#include <string>

namespace varnel {

// Takes the whole UTF-8 letters from the front of `pending` and returns them as
// UTF-16 for WriteConsoleW; what stays in `pending` is the start of a letter
// whose other bytes have not come yet (at most three bytes). Bytes that are no
// UTF-8 become U+FFFD, as anywhere the system decodes UTF-8, and are never
// held back.
std::wstring TakeWholeUtf8(std::string& pending);

}  // namespace varnel
