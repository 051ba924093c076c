#pragma once

#include <string>
#include <string_view>

namespace varnel {

// Paths and names cross into the wide-character Windows APIs here and only
// here: UTF-8 in our strings, UTF-16 at the system. Text that is not valid
// UTF-8 (or UTF-16) gives an empty result, never a guess in a code page.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace varnel
