#include "platform/TextCompare.h"

#include <gtest/gtest.h>

namespace varnel {
namespace {

TEST(CompareText, FoldsOnlyAsciiLettersAndComparesBytes) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"VersionSum", "versionsum", 0},
        {"10.0.0.0", "9.0.0.0", -1},  // texts, not numbers
        {"", "0", -1},
        {"4.10.0.0", "4.2.0.0", -1},
        {"abc", "abcd", -1},
        {"[", "a", 1},                // 'a' folds to 'A' (0x41) before comparing with '[' (0x5B)
        {"\xc3\xa9", "\xc3\x89", 1},  // no folding outside a-z
        {"\xff", "a", 1},             // bytes compare unsigned
    };
    for (const Case& c : cases) {
        const int r = CompareText(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        const int back = CompareText(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

}  // namespace
}  // namespace varnel
