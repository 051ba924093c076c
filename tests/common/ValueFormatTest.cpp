/*
 * Checks the text formats for millisecond durations and for byte and bit counts, the counts scaled
 * by 1024 or 1000 with a caller-given decimal separator. A count steps to the next unit only when
 * it is strictly above the base, and it is printed with two decimals rounded half up. The last
 * test compares this rounding against an oracle built from the exact decimal expansion of the
 * scaled double. That oracle is checked over every value to 200000 and then a stride across the
 * 32-bit range.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/ValueFormat.h"

using namespace varnel;

namespace {

struct Case {
    std::uint32_t input;
    const char* expected;
};

// Hours wrap at a day: 90000000 ms is 25 h and prints 01:00:00. Partial seconds are dropped, so
// 59999 ms prints 00:00:59, and 4294967295 ms is 49 days plus 17:02:47.
TEST(FormatDuration, WrapsHoursAtADay) {
    const Case cases[] = {
        {0, "00:00:00"},           {59999, "00:00:59"},    {60000, "00:01:00"},
        {3599999, "00:59:59"},     {3600000, "01:00:00"},  {36000000, "10:00:00"},
        {86399999, "23:59:59"},    {86400000, "00:00:00"}, {90000000, "01:00:00"},
        {4294967295u, "17:02:47"}, {45296789, "12:34:56"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDuration(c.input), c.expected) << c.input;
}

// Here the hours keep counting past 24, up to thirteen digits for the largest 64-bit value.
TEST(FormatDurationHours, CountsHoursOnPastADay) {
    EXPECT_EQ(FormatDurationHours(0), "00:00:00");
    EXPECT_EQ(FormatDurationHours(86399999), "23:59:59");
    EXPECT_EQ(FormatDurationHours((51 * 3600 + 6 * 60 + 48) * 1000ull + 999), "51:06:48");
    EXPECT_EQ(FormatDurationHours(4294967295ull), "1193:02:47");
    EXPECT_EQ(FormatDurationHours(~0ull), "5124095576030:25:51");
}

// Within 32 bits FormatByteTotal agrees with FormatByteSize. Past that it climbs to TB, PB and EB.
// 1024 GB exactly stays in GB because stepping needs a value strictly above the base, and adding 4
// MiB tips it into TB as 1.00.
TEST(FormatByteTotal, ClimbsPastGigabytesAndAgreesBelow) {
    for (const std::uint32_t n : {0u, 1024u, 1536u, 1048577u, 0xFFFFFFFFu})
        EXPECT_EQ(FormatByteTotal(n, "."), FormatByteSize(n, ".")) << n;
    EXPECT_EQ(FormatByteTotal(1024ull << 30, "."), "1024.00GB");
    EXPECT_EQ(FormatByteTotal((1024ull << 30) + (1ull << 22), "."), "1.00TB");
    EXPECT_EQ(FormatByteTotal(5ull << 50, ","), "5,00PB");
    EXPECT_EQ(FormatByteTotal(~0ull, "."), "16.00EB");
}

// At or below the base there is no unit letter, only a trailing space: 1024 stays "1024 " while
// 1025 becomes "1.00 K".
TEST(ScaledCounts, StepsAtStrictlyGreaterThanTheBase) {
    const Case byteCount[] = {
        {0, "0 "},
        {1024, "1024 "},
        {1025, "1.00 K"},
        {1152, "1.13 K"},  // 1.125 exactly: a tie, rounded up
        {1536, "1.50 K"},
        {1024 * 1024, "1024.00 K"},
        {1024 * 1024 + 1, "1.00 M"},
        {1024u * 1024 * 1024, "1024.00 M"},
        {1024u * 1024 * 1024 + 1, "1.00 G"},
        {4294967295u, "4.00 G"},
    };
    for (const auto& c : byteCount)
        EXPECT_EQ(FormatByteCount(c.input, "."), c.expected) << c.input;

    const Case bitRate[] = {
        {0, "0 "},
        {1000, "1000 "},
        {1001, "1.00 K"},
        {56000, "56.00 K"},
        {115200, "115.20 K"},
        {1000000, "1000.00 K"},
        {1000001, "1.00 M"},
        {4294967295u, "4.29 G"},
        {1005, "1.01 K"},  // 1005 * (1/1000) lies just above 1.005
        {1045, "1.04 K"},  // ... and 1045 * (1/1000) just below 1.045
    };
    for (const auto& c : bitRate)
        EXPECT_EQ(FormatBitRate(c.input, "."), c.expected) << c.input;

    const Case byteSize[] = {
        {0, "0B"},
        {1024, "1024B"},
        {1536, "1.50KB"},
        {1024 * 1024, "1024.00KB"},
        {1024 * 1024 + 1, "1.00MB"},
        {4294967295u, "4.00GB"},
    };
    for (const auto& c : byteSize)
        EXPECT_EQ(FormatByteSize(c.input, "."), c.expected) << c.input;
}

TEST(ScaledCounts, UseTheGivenDecimalSeparator) {
    EXPECT_EQ(FormatByteCount(1536, ","), "1,50 K");
    EXPECT_EQ(FormatBitRate(56000, ","), "56,00 K");
    EXPECT_EQ(FormatByteSize(1536, "\xd9\xab"),
              "1\xd9\xab"
              "50KB");                            // Arabic separator, UTF-8
    // Below the base no decimals are printed, so the separator never appears.
    EXPECT_EQ(FormatByteSize(512, ","), "512B");  // no separator below the base
}

// The decimal expansion of a double is finite; glibc prints it exactly, which
// gives an oracle independent of the integer rounding under test.
std::string RoundedByExpansion(double x) {
    // The value is always above 1 here, so its fraction has at most 52 binary digits, and that
    // many decimal digits fit well within 80 places.
    char digits[128];
    std::snprintf(digits, sizeof digits, "%.80f", x);
    std::string text(digits);
    const auto point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string kept = whole + text.substr(point + 1, 2);
    // The expansion is exact, so a third decimal of 5 or more means the value is at or above the
    // halfway point; an exact tie rounds up.
    if (text[point + 3] >= '5') {
        // The carry runs left through trailing 9s. If every digit was 9, a leading 1 is added:
        // 9.995 keeps "999", which becomes "1000" and then "10.00".
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0 && kept[i] == '9')
            kept[i--] = '0';
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[i];
    }
    return kept.substr(0, kept.size() - 2) + "." + kept.substr(kept.size() - 2);
}

// The oracle multiplies by the reciprocal of the base rather than dividing, so the judged value is
// that rounded product. It stops at the first unit where x is no longer above the base, and never
// goes past the third unit.
std::string Oracle(std::uint32_t n, double base, const char* words[3]) {
    double x = n;
    const double step = 1.0 / base;
    for (int i = 0; i < 3; ++i) {
        x *= step;
        if (!(x > base) || i == 2)
            return RoundedByExpansion(x) + words[i];
    }
    // The loop returns by i == 2 at the latest, so this line is never reached.
    return {};
}

TEST(ScaledCounts, RoundExactBinaryValueHalfUp) {
    const char* bitWords[3] = {" K", " M", " G"};
    const char* byteWords[3] = {" K", " M", " G"};
    // Counts at or below the base print without decimals, so only larger counts are compared.
    auto check = [&](std::uint32_t n) {
        if (n > 1000) {
            ASSERT_EQ(FormatBitRate(n, "."), Oracle(n, 1000, bitWords)) << n;
        }
        if (n > 1024) {
            ASSERT_EQ(FormatByteCount(n, "."), Oracle(n, 1024, byteWords)) << n;
        }
    };
    // Every value is checked up to 200000. After that a stride of 104729 samples the rest of the
    // range, and the maximum is checked last. The 64-bit counter lets the stride pass 0xFFFFFFFF
    // without wrapping.
    for (std::uint32_t n = 1001; n < 200000; ++n)
        check(n);
    for (std::uint64_t n = 200000; n <= 0xFFFFFFFFu; n += 104729)
        check(static_cast<std::uint32_t>(n));
    check(0xFFFFFFFFu);
}

}  // namespace
