/*
 * Writes one fake link as the files a reader of /sys/class/net expects: a folder per link name
 * holding type, flags and ifindex, plus a statistics subfolder with the byte counters.
 */
#include "tests/support/FakeLinks.h"

#include <cstdio>

#include "tests/support/TempFolder.h"

namespace varnel::testing {

void WriteFakeLink(const std::filesystem::path& netClassFolder, const FakeLink& link) {
    const std::filesystem::path folder = netClassFolder / link.name;
    char flags[16];
    // With the default flags this writes "0x1091" plus a newline. The 16-byte buffer holds any
    // 32-bit value with its prefix, newline and terminator.
    std::snprintf(flags, sizeof flags, "0x%x\n", link.flags);
    WriteFileBytes(folder / "type", std::to_string(link.type) + "\n");
    WriteFileBytes(folder / "flags", flags);
    WriteFileBytes(folder / "ifindex", std::to_string(link.index) + "\n");
    WriteFileBytes(folder / "statistics/tx_bytes", std::to_string(link.sent) + "\n");
    WriteFileBytes(folder / "statistics/rx_bytes", std::to_string(link.received) + "\n");
}

}  // namespace varnel::testing
