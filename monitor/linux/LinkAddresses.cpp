/*
 * Asks the kernel over a rtnetlink socket for a dump of every address. It keeps the addresses on
 * the given interface index and returns the largest age from their creation stamps, in
 * milliseconds. HundredthsSinceBoot gives the current time on the same base the stamps use.
 */
#include "monitor/linux/LinkAddresses.h"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/FileDescriptor.h"

namespace varnel {

namespace {

// Hundredths of a second since boot on the clock the kernel stamps addresses
// with (it stands still during suspend, as CLOCK_MONOTONIC does).
std::uint32_t HundredthsSinceBoot() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Example: 12 s and 340000000 ns give 1200 + 34 = 1234 hundredths; the cast keeps the low 32
    // bits, so the value wraps as the kernel's does.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 100 +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 10000000);
}

}  // namespace

std::optional<std::int64_t> OldestAddressAgeMs(std::uint64_t ifindex) {
    // Index 0 names no interface.
    if (ifindex == 0)
        return std::nullopt;
    const FileDescriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!socket.valid())
        return std::nullopt;
    const int fd = socket.get();
    // A kernel that does not answer must not stall the tick.
    const timeval timeout{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
        nlmsghdr header;
        ifaddrmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETADDR;
    // A dump request returns all addresses, since the request cannot name a single interface.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    // AF_UNSPEC asks for both IPv4 and IPv6 addresses.
    request.body.ifa_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return std::nullopt;

    // Now is taken once, so every age is measured from the same moment.
    const std::uint32_t now = HundredthsSinceBoot();
    std::optional<std::uint32_t> oldestAge;
    alignas(nlmsghdr) std::array<char, 16384> buffer{};
    bool done = false;
    while (!done) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        // Walked by hand: NLMSG_OK compares the header's unsigned length with a signed one.
        std::size_t remaining = static_cast<std::size_t>(got);
        // The walk stops at a message whose length is shorter than a header or runs past the bytes
        // received; each step moves by the aligned length, and remaining never drops below zero.
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data());
             remaining >= sizeof(nlmsghdr) && message->nlmsg_len >= sizeof(nlmsghdr) &&
             message->nlmsg_len <= remaining;
             remaining -= std::min<std::size_t>(NLMSG_ALIGN(message->nlmsg_len), remaining),
                   message = reinterpret_cast<nlmsghdr*>(reinterpret_cast<char*>(message) +
                                                         NLMSG_ALIGN(message->nlmsg_len))) {
            // An error message ends the reading just as the dump's end does.
            if (message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (message->nlmsg_type != RTM_NEWADDR)
                continue;
            const auto* address = reinterpret_cast<const ifaddrmsg*>(
                reinterpret_cast<const char*>(message) + NLMSG_ALIGN(sizeof(nlmsghdr)));
            if (address->ifa_index != ifindex)
                continue;
            // The attributes follow the ifaddrmsg, and RTA_OK keeps each one within this length.
            int length = static_cast<int>(IFA_PAYLOAD(message));
            for (const rtattr* attribute = IFA_RTA(address); RTA_OK(attribute, length);
                 attribute = RTA_NEXT(attribute, length)) {
                if (attribute->rta_type != IFA_CACHEINFO ||
                    RTA_PAYLOAD(attribute) < sizeof(ifa_cacheinfo))
                    continue;
                ifa_cacheinfo info{};
                // The copy avoids reading the struct in place at a possibly unaligned address.
                std::memcpy(&info, RTA_DATA(attribute), sizeof info);
                // Unsigned difference: right across the counter's wrap too.
                const std::uint32_t age = now - info.cstamp;
                oldestAge = oldestAge ? std::max(*oldestAge, age) : age;
            }
        }
    }
    if (!oldestAge)
        return std::nullopt;
    // Hundredths times 10 give milliseconds: 1234 becomes 12340.
    return static_cast<std::int64_t>(*oldestAge) * 10;
}

}  // namespace varnel
