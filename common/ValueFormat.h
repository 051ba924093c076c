#pragma once

#include <cstdint>
#include <string>

namespace varnel {

// Decimal separator of the user's regional settings ("." where none is set).
std::string SystemDecimalSeparator();

// "hh:mm:ss" of a duration in milliseconds; the hours wrap at 24.
std::string FormatDuration(std::uint32_t milliseconds);

// "hh:mm:ss" of a 64-bit duration with the hours counted on past 24 ("51:06:48"),
// for totals and spans that may exceed a day.
std::string FormatDurationHours(std::uint64_t milliseconds);

// Counts scaled by 1024 or 1000 with a unit word: "512 ", "1.50 K", "4.00 G".
// The caller appends the unit ("B", "bps"). Rounded to two decimals on the exact
// binary value of the scaled double, exact ties rounded up.
std::string FormatByteCount(std::uint32_t bytes,
                            const std::string& decimalSeparator = SystemDecimalSeparator());
std::string FormatBitRate(std::uint32_t bitsPerSecond,
                          const std::string& decimalSeparator = SystemDecimalSeparator());
// The viewer's form, unit included: "512B", "1.50KB", "4.00GB".
std::string FormatByteSize(std::uint32_t bytes,
                           const std::string& decimalSeparator = SystemDecimalSeparator());
// FormatByteSize of an exact 64-bit total, climbing on to "TB", "PB" and "EB".
std::string FormatByteTotal(std::uint64_t bytes,
                            const std::string& decimalSeparator = SystemDecimalSeparator());

// The unit symbols of varnel-report's text: IEC ("KiB", "MiB": powers of
// 1024) or SI ("kB", "MB": powers of 1000). The viewer keeps its designed
// texts above, whose "MB" means 1024 squared.
enum class ByteUnits { Iec, Si };
// "512B", "1.50KiB", "4.29GB": scaled as FormatByteTotal, in the units given.
std::string FormatBytes(std::uint64_t bytes, ByteUnits units,
                        const std::string& decimalSeparator = SystemDecimalSeparator());

}  // namespace varnel
