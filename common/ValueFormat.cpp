/*
 * Turns durations and byte or bit counts into display text. FormatScaled divides a count by the
 * scale's base until it is no more than the base and takes that step's unit word; TwoDecimals
 * writes the result with two decimals from HundredthsRoundedHalfUp, which rounds on the double's
 * exact binary value instead of going through printf. Each public format function only picks a
 * Scale and passes the caller's separator, by default the system's.
 */
#include "common/ValueFormat.h"

#include <QLocale>
#include <cmath>
#include <cstdint>

namespace varnel {

namespace {

// x's exact binary value times 100, rounded to a whole number with an exact tie
// rounded up. printf("%.2f") rounds ties to even and so gets 1.125 wrong.
std::uint64_t HundredthsRoundedHalfUp(double x) {
    int exponent = 0;
    const double fraction = std::frexp(x, &exponent);  // x = fraction * 2^exponent
    // x = mantissa * 2^shift with a 53-bit integer mantissa.
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = exponent - 53;
    const std::uint64_t scaled = mantissa * 100;  // < 2^60, exact
    if (shift >= 0)
        return scaled << shift;  // only small whole numbers reach here (x <= 2^32)
    const int drop = -shift;
    if (drop >= 64)
        return 0;  // below 2^-4 before scaling: rounds to 0.00
    const std::uint64_t whole = scaled >> drop;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << drop) - 1);
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    // 1.125 = 0.5625 * 2^1: the mantissa is 9 * 2^49 and drop is 52, so whole is 900 * 2^49 >> 52
    // = 112 and rest is 2^51, exactly half, giving 113 and "1.13". Zero gives mantissa 0 and so 0.
    return rest >= half ? whole + 1 : whole;
}

std::string TwoDecimals(double x, const std::string& separator) {
    const std::uint64_t hundredths = HundredthsRoundedHalfUp(x);
    const std::uint64_t fraction = hundredths % 100;
    // 113 hundredths give "1", the separator, then "13".
    std::string text = std::to_string(hundredths / 100);
    text += separator;
    text += static_cast<char>('0' + fraction / 10);
    text += static_cast<char>('0' + fraction % 10);
    return text;
}

struct Scale {
    double base;
    const char* plain;
    // Loops until the value is within the base or only the last word is left.
    int steps;  // scale words in use; the last one takes whatever remains
    const char* words[6];
};

constexpr Scale kByteCount{1024, " ", 3, {" K", " M", " G"}};
constexpr Scale kBitRate{1000, " ", 3, {" K", " M", " G"}};
constexpr Scale kByteSize{1024, "B", 3, {"KB", "MB", "GB"}};
// A 32-bit count never climbs past "GB", so the longer ladder gives the same
// texts as kByteSize wherever both apply.
constexpr Scale kByteTotal{1024, "B", 6, {"KB", "MB", "GB", "TB", "PB", "EB"}};
constexpr Scale kIecBytes{1024, "B", 6, {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"}};
constexpr Scale kSiBytes{1000, "B", 6, {"kB", "MB", "GB", "TB", "PB", "EB"}};

std::string FormatScaled(std::uint64_t n, const Scale& scale, const std::string& separator) {
    double x = static_cast<double>(n);
    // Exactly the base stays unscaled: 1024 bytes are "1024B", 1025 are 1.00097... and "1.00KB".
    if (!(x > scale.base))
        return std::to_string(n) + scale.plain;
    const double step = 1.0 / scale.base;
    for (int i = 0; i + 1 < scale.steps; ++i) {
        x *= step;
        if (!(x > scale.base))
            return TwoDecimals(x, separator) + scale.words[i];
    }
    x *= step;
    // For a 32-bit count in kByteSize, 4294967295 divided by 1024 three times is 3.99999... and
    // becomes "4.00GB".
    return TwoDecimals(x, separator) + scale.words[scale.steps - 1];
}

std::string TwoDigits(std::uint32_t value) {
    // Only right for values below 100; the callers pass seconds and minutes below 60 and hours
    // below 24.
    return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

std::string SystemDecimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    // Empty only where the locale gives no decimal point; a separator of more than one byte is
    // kept whole.
    return point.isEmpty() ? std::string(".") : point.toStdString();
}

std::string FormatDuration(std::uint32_t milliseconds) {
    const std::uint32_t seconds = (milliseconds / 1000) % 60;
    const std::uint32_t minutes = (milliseconds / 60000) % 60;
    // 90000000 ms are 25 hours and give "01:00:00".
    const std::uint32_t hours = (milliseconds / 3600000) % 24;
    return TwoDigits(hours) + ':' + TwoDigits(minutes) + ':' + TwoDigits(seconds);
}

std::string FormatDurationHours(std::uint64_t milliseconds) {
    const std::uint64_t seconds = milliseconds / 1000;
    const std::uint64_t hours = seconds / 3600;
    std::string text;
    // Hours take at least two digits and more when needed: 360000000 ms give "100:00:00".
    // Milliseconds are dropped, not rounded.
    if (hours < 10)
        text += '0';
    text += std::to_string(hours);
    text += ':';
    text += TwoDigits(static_cast<std::uint32_t>(seconds / 60 % 60));
    text += ':';
    text += TwoDigits(static_cast<std::uint32_t>(seconds % 60));
    return text;
}

std::string FormatByteCount(std::uint32_t bytes, const std::string& decimalSeparator) {
    return FormatScaled(bytes, kByteCount, decimalSeparator);
}

std::string FormatBitRate(std::uint32_t bitsPerSecond, const std::string& decimalSeparator) {
    return FormatScaled(bitsPerSecond, kBitRate, decimalSeparator);
}

std::string FormatByteSize(std::uint32_t bytes, const std::string& decimalSeparator) {
    return FormatScaled(bytes, kByteSize, decimalSeparator);
}

std::string FormatByteTotal(std::uint64_t bytes, const std::string& decimalSeparator) {
    return FormatScaled(bytes, kByteTotal, decimalSeparator);
}

std::string FormatBytes(std::uint64_t bytes, ByteUnits units, const std::string& decimalSeparator) {
    return FormatScaled(bytes, units == ByteUnits::Si ? kSiBytes : kIecBytes, decimalSeparator);
}

}  // namespace varnel
