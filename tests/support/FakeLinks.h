#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace varnel::testing {

// One network link as the kernel shows it in /sys/class/net/<name>.
struct FakeLink {
    std::string name;
    int type = 512;           // ARPHRD_PPP
    unsigned flags = 0x1091;  // IFF_UP | IFF_RUNNING | IFF_POINTOPOINT | IFF_NOARP
    int index = 9;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
};

// Writes the link's entries below `netClassFolder` (a fake /sys/class/net) in
// the kernel's own forms: decimal numbers and hexadecimal flags, each with its
// newline. Writing a link again updates its counters.
void WriteFakeLink(const std::filesystem::path& netClassFolder, const FakeLink& link);

}  // namespace varnel::testing
