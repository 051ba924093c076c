#pragma once

#include <cstdint>
#include <optional>

namespace varnel {

// How long ago the oldest address of the link with kernel index `ifindex` was
// given to it, in milliseconds, from the kernel's own records (rtnetlink's
// address cache information, kept since boot in hundredths of a second). A
// link made for its connection (pppd's PPP link, a VPN's tunnel) gets its
// addresses when the connection comes up, so this is how long it has been up.
// Nothing when the link has no address or the kernel cannot be asked.
std::optional<std::int64_t> OldestAddressAgeMs(std::uint64_t ifindex);

}  // namespace varnel
