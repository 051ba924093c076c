// A real kernel link: a tun device given the PPP link type inside a private
// network namespace. Needs root; skipped otherwise.
// net/if.h before the kernel's headers, which then leave out its definitions.
#include <net/if.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_arp.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QDBusConnection>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/ConnectionLog.h"
#include "monitor/core/ConnectionSampler.h"
#include "monitor/core/ConnectionTracker.h"
#include "monitor/linux/LinuxRemoteAccessService.h"
#include "monitor/linux/PppdRunFiles.h"

using namespace varnel;
namespace fs = std::filesystem;

namespace {

const char* kLocal = "10.200.0.1";
const char* kPeer = "10.200.0.2";

// Enters a private network and mount namespace once per process, before any
// thread exists, with its own sysfs so /sys/class/net shows only its links.
std::string EnterPrivateNetwork() {
    static std::string failure = [] {
        if (::geteuid() != 0)
            return std::string("needs root");
        if (::access("/dev/net/tun", R_OK | W_OK) != 0)
            return std::string("no /dev/net/tun");
        if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
            return std::string("unshare: ") + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
            return std::string("mount: ") + std::strerror(errno);
        return std::string();
    }();
    return failure;
}

bool SetAddress(int sock, const char* name, unsigned long request, const char* address) {
    ifreq ifRequest{};
    std::strncpy(ifRequest.ifr_name, name, IFNAMSIZ - 1);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &in.sin_addr);
    std::memcpy(&ifRequest.ifr_addr, &in, sizeof in);
    return ::ioctl(sock, request, &ifRequest) == 0;
}

// A tun named `name` with the PPP link type (or a plain tun, as openvpn makes
// them), IPv6 off, addressed and up.
int OpenPppTun(const char* name, bool ppp = true, const char* local = kLocal,
               const char* peer = kPeer) {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    // The link type can only be changed while the link is down.
    if (::ioctl(fd, TUNSETIFF, &request) != 0 ||
        (ppp && ::ioctl(fd, TUNSETLINK, ARPHRD_PPP) != 0)) {
        ::close(fd);
        return -1;
    }
    std::ofstream(std::string("/proc/sys/net/ipv6/conf/") + name + "/disable_ipv6") << "1\n";
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool ok =
        SetAddress(sock, name, SIOCSIFADDR, local) && SetAddress(sock, name, SIOCSIFDSTADDR, peer);
    ifreq flags{};
    std::strncpy(flags.ifr_name, name, IFNAMSIZ - 1);
    ok = ok && ::ioctl(sock, SIOCGIFFLAGS, &flags) == 0;
    flags.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(sock, SIOCSIFFLAGS, &flags) == 0;
    ::close(sock);
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t Checksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// An IPv4 UDP packet from the peer to us, as the far end of the line sends it.
std::vector<std::uint8_t> IncomingPacket(std::size_t payload) {
    std::vector<std::uint8_t> packet(28 + payload, 0);
    const std::size_t total = packet.size();
    packet[0] = 0x45;
    packet[2] = static_cast<std::uint8_t>(total >> 8);
    packet[3] = static_cast<std::uint8_t>(total);
    packet[8] = 64;
    packet[9] = IPPROTO_UDP;
    ::inet_pton(AF_INET, kPeer, &packet[12]);
    ::inet_pton(AF_INET, kLocal, &packet[16]);
    const std::uint16_t sum = Checksum(packet.data(), 20);
    packet[10] = static_cast<std::uint8_t>(sum >> 8);
    packet[11] = static_cast<std::uint8_t>(sum);
    packet[20] = 0x30, packet[21] = 0x39;  // source port 12345
    packet[22] = 0, packet[23] = 9;        // discard
    packet[24] = static_cast<std::uint8_t>((total - 20) >> 8);
    packet[25] = static_cast<std::uint8_t>(total - 20);
    return packet;
}

std::uint64_t KernelCounter(const char* name, const char* counter) {
    return ReadNumberFile(std::string("/sys/class/net/") + name + "/statistics/" + counter)
        .value_or(~0ull);
}

TEST(KernelLink, PppTunIsOneConnectionWithTheKernelsCountersAndOneRecord) {
    const std::string failure = EnterPrivateNetwork();
    if (!failure.empty())
        GTEST_SKIP() << failure;

    const fs::path folder =
        fs::temp_directory_path() / ("kernel-link-" + std::to_string(::getpid()));
    for (const char* sub : {"run", "proc", "etc/ppp/peers", "log"})
        fs::create_directories(folder / sub);
    const std::string logPath = (folder / "log" / "tester.vrd").string();

    LinuxRasRoots roots{"/sys", (folder / "run").string(), (folder / "proc").string(),
                        (folder / "etc/ppp").string()};
    LinuxRemoteAccessService service(roots, [] { return QDBusConnection(QStringLiteral("none")); });

    int messages = 0;
    const AppendEnvironment environment{
        .isOnActiveConsole = [] { return true; },
        .now = [] { return 46000.5; },
        .showMessage = [&](const std::string&) { ++messages; },
    };
    int ticks = 0;
    ConnectionTracker tracker(TrackerHooks{
        .sample =
            [&](ConnectionRecord& record, ConnectionCounters& counters) {
                return SampleConnection(service, record, counters);
            },
        .now = [&] { return 46000.0 + ticks; },
        .isAutoUpdateChecked = [] { return false; },
        .startSilentUpdater = [] {},
        .appendRecord =
            [&](const ConnectionRecord& record) {
                AppendConnectionRecord(record, logPath, "tester", environment);
            },
        .showConnectionFields = [] {},
        .setIconIndex = [](int) {},
        .refreshLiveLabels = [] {},
    });
    auto tick = [&] {
        ++ticks;
        tracker.tick();
    };

    tick();
    EXPECT_FALSE(tracker.IsConnected);

    const int tun = OpenPppTun("ppp0");
    ASSERT_GE(tun, 0) << std::strerror(errno);
    std::vector<RasConnection> list;
    ASSERT_TRUE(service.enumConnections(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].entryName, "ppp0");
    tick();
    ASSERT_TRUE(tracker.IsConnected);

    // Received: packets written into the tun, as if from the line.
    std::uint64_t written = 0;
    for (int i = 0; i < 40; ++i) {
        const auto packet = IncomingPacket(100 + 25 * i);
        ASSERT_EQ(::write(tun, packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
        written += packet.size();
    }
    // Sent: datagrams routed to the peer, counted when read from the tun.
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(9);
    ::inet_pton(AF_INET, kPeer, &peer.sin_addr);
    std::array<char, 600> payload{};
    for (int i = 0; i < 30; ++i)
        ASSERT_GT(::sendto(sock, payload.data(), 50 + 17 * i, 0,
                           reinterpret_cast<const sockaddr*>(&peer), sizeof peer),
                  0);
    ::close(sock);
    std::uint64_t read = 0;
    int packets = 0;
    std::array<std::uint8_t, 2048> buffer{};
    pollfd wait{tun, POLLIN, 0};
    while (packets < 30 && ::poll(&wait, 1, 2000) > 0) {
        const ssize_t got = ::read(tun, buffer.data(), buffer.size());
        ASSERT_GT(got, 0);
        read += static_cast<std::uint64_t>(got);
        ++packets;
    }
    ASSERT_EQ(packets, 30);

    tick();
    const std::uint64_t kernelReceived = KernelCounter("ppp0", "rx_bytes");
    const std::uint64_t kernelSent = KernelCounter("ppp0", "tx_bytes");
    EXPECT_EQ(kernelReceived, written);
    EXPECT_EQ(kernelSent, read);
    EXPECT_EQ(tracker.CurrentRecord.BytesReceived, kernelReceived);
    EXPECT_EQ(tracker.CurrentRecord.BytesSent, kernelSent);

    // Hanging up: closing the tun removes the link.
    ::close(tun);
    tick();
    EXPECT_FALSE(tracker.IsConnected);
    tick();

    LogReader reader;
    ASSERT_TRUE(reader.open(logPath));
    LogHeader header;
    ASSERT_TRUE(reader.readHeader(header));
    EXPECT_EQ(header.WindowsUsername.text(), "tester");
    ConnectionRecord record;
    ASSERT_TRUE(reader.next(record));
    EXPECT_EQ(record.StartTime, 46002.0);
    EXPECT_EQ(record.ConnectionName.text(), "ppp0");
    EXPECT_EQ(record.BytesReceived, written);
    EXPECT_EQ(record.BytesSent, read);
    EXPECT_FALSE(reader.next(record));
    EXPECT_EQ(messages, 0);
    fs::remove_all(folder);
}

// A link already up when the monitor starts is timed from when it got its
// address, which the kernel keeps, not from the monitor's first look.
TEST(KernelLink, ALinkUpBeforeTheMonitorStartedIsTimedFromItsStart) {
    const std::string failure = EnterPrivateNetwork();
    if (!failure.empty())
        GTEST_SKIP() << failure;
    const int tun = OpenPppTun("ppp3");
    ASSERT_GE(tun, 0) << std::strerror(errno);
    ::usleep(1'500'000);

    LinuxRemoteAccessService service({}, [] { return QDBusConnection(QStringLiteral("none")); });
    ConnectionRecord record;
    ASSERT_TRUE(SampleConnection(service, record));
    EXPECT_EQ(record.ConnectionName.text(), "ppp3");
    EXPECT_GE(record.Duration, 1400u);
    EXPECT_LT(record.Duration, 60'000u);
    ::close(tun);
}

// pppd's link, its pid file written just before the wall clock was stepped
// an hour ahead (an NTP step right after link-up) and later ten minutes back:
// the duration is the link's time on the boot-time clock, from when the
// kernel gave it its address, and neither step shows in it.
TEST(KernelLink, AWallClockStepNeverChangesAPppdLinksDuration) {
    const std::string failure = EnterPrivateNetwork();
    if (!failure.empty())
        GTEST_SKIP() << failure;
    const fs::path folder =
        fs::temp_directory_path() / ("varnel-step-" + std::to_string(::getpid()));
    fs::create_directories(folder / "run");
    fs::create_directories(folder / "proc/4242");
    fs::create_directories(folder / "etc/ppp/peers");
    std::ofstream(folder / "proc/4242/comm") << "pppd\n";
    std::ofstream(folder / "proc/4242/cmdline") << std::string("pppd\0call\0isp\0", 14);
    const int tun = OpenPppTun("ppp6", true, "10.203.0.1", "10.203.0.2");
    ASSERT_GE(tun, 0) << std::strerror(errno);
    std::ofstream(folder / "run/ppp6.pid") << "4242\n";

    std::int64_t stepMs = 3'600'000;
    const auto wallMs = [&stepMs] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000 + stepMs;
    };
    const auto bootMs = [] {
        timespec now{};
        ::clock_gettime(CLOCK_BOOTTIME, &now);
        return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
    };
    ::usleep(1'200'000);
    LinuxRasRoots roots{"/sys", (folder / "run").string(), (folder / "proc").string(),
                        (folder / "etc/ppp").string()};
    LinuxRemoteAccessService service(
        roots, [] { return QDBusConnection(QStringLiteral("none")); }, RasClocks{wallMs, bootMs});
    ConnectionRecord record;
    ASSERT_TRUE(SampleConnection(service, record));
    EXPECT_EQ(record.ConnectionName.text(), "isp");
    EXPECT_GE(record.Duration, 1100u);
    EXPECT_LT(record.Duration, 30'000u);
    const std::uint32_t first = record.Duration;

    stepMs = -600'000;
    ::usleep(300'000);
    ASSERT_TRUE(SampleConnection(service, record));
    EXPECT_GE(record.Duration, first + 250);
    EXPECT_LT(record.Duration, first + 30'000);
    ::close(tun);
    fs::remove_all(folder);
}

// Tunnels of openvpn or wg-quick count only when their names match the
// patterns of the setting; then their bytes are the kernel's.
TEST(KernelLink, TunnelLinksCountWhenTheirNamesMatchThePatterns) {
    const std::string failure = EnterPrivateNetwork();
    if (!failure.empty())
        GTEST_SKIP() << failure;
    const int tun = OpenPppTun("tun5", false, "10.201.0.1", "10.201.0.2");
    ASSERT_GE(tun, 0) << std::strerror(errno);
    const int other = OpenPppTun("vnet0", false, "10.202.0.1", "10.202.0.2");
    ASSERT_GE(other, 0) << std::strerror(errno);

    LinuxRemoteAccessService service({}, [] { return QDBusConnection(QStringLiteral("none")); });
    std::vector<RasConnection> list;
    ASSERT_TRUE(service.enumConnections(list));
    EXPECT_TRUE(list.empty()) << "no patterns: no tunnel counts";

    service.setTunnelPatterns({"tun*", "wg[0-9]"});
    ConnectionRecord record;
    ASSERT_TRUE(SampleConnection(service, record));
    EXPECT_EQ(record.ConnectionName.text(), "tun5");
    EXPECT_EQ(record.DeviceType.text(), "vpn");
    EXPECT_EQ(record.DeviceName.text(), "tun5");

    std::uint64_t written = 0;
    for (int i = 0; i < 10; ++i) {
        auto packet = IncomingPacket(200);
        ::inet_pton(AF_INET, "10.201.0.2", &packet[12]);
        ::inet_pton(AF_INET, "10.201.0.1", &packet[16]);
        packet[10] = packet[11] = 0;
        const std::uint16_t sum = Checksum(packet.data(), 20);
        packet[10] = static_cast<std::uint8_t>(sum >> 8);
        packet[11] = static_cast<std::uint8_t>(sum);
        ASSERT_EQ(::write(tun, packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
        written += packet.size();
    }
    ASSERT_TRUE(SampleConnection(service, record));
    EXPECT_EQ(record.BytesReceived, written);
    EXPECT_EQ(record.BytesReceived, KernelCounter("tun5", "rx_bytes"));

    // Closing the tunnel ends the connection, as a hang-up does.
    ::close(tun);
    EXPECT_FALSE(SampleConnection(service, record));
    ASSERT_TRUE(service.enumConnections(list));
    EXPECT_TRUE(list.empty());
    ::close(other);
}

// Sets or clears IFF_UP, as `ip link set up/down` does.
bool SetLinkUp(const char* name, bool up) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq flags{};
    std::strncpy(flags.ifr_name, name, IFNAMSIZ - 1);
    bool ok = ::ioctl(sock, SIOCGIFFLAGS, &flags) == 0;
    flags.ifr_flags = static_cast<short>(up ? flags.ifr_flags | IFF_UP : flags.ifr_flags & ~IFF_UP);
    ok = ok && ::ioctl(sock, SIOCSIFFLAGS, &flags) == 0;
    ::close(sock);
    return ok;
}

// Takes hold of an existing (persistent) tun again, as a VPN program that
// starts over does.
int AttachTun(const char* name) {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (fd >= 0 && ::ioctl(fd, TUNSETIFF, &request) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint64_t SendIn(int tun, int packets, const char* from, const char* to) {
    std::uint64_t written = 0;
    for (int i = 0; i < packets; ++i) {
        auto packet = IncomingPacket(472);
        ::inet_pton(AF_INET, from, &packet[12]);
        ::inet_pton(AF_INET, to, &packet[16]);
        packet[10] = packet[11] = 0;
        const std::uint16_t sum = Checksum(packet.data(), 20);
        packet[10] = static_cast<std::uint8_t>(sum >> 8);
        packet[11] = static_cast<std::uint8_t>(sum);
        if (::write(tun, packet.data(), packet.size()) == static_cast<ssize_t>(packet.size()))
            written += packet.size();
    }
    return written;
}

// A persistent tun matched by pattern: connected only while up with carrier
// (a VPN program holds it), and each connection counts from its own coming
// up, not from the link's creation: one record per connection, its own bytes.
TEST(KernelLink, PersistentTunnelIsConnectedWhileItHasCarrierAndCountsFromEachUp) {
    const std::string failure = EnterPrivateNetwork();
    if (!failure.empty())
        GTEST_SKIP() << failure;
    const char* local = "10.203.0.1";
    const char* peer = "10.203.0.2";
    int tun = OpenPppTun("tun8", false, local, peer);
    ASSERT_GE(tun, 0) << std::strerror(errno);
    ASSERT_EQ(::ioctl(tun, TUNSETPERSIST, 1), 0) << std::strerror(errno);

    LinuxRemoteAccessService service({}, [] { return QDBusConnection(QStringLiteral("none")); });
    service.setTunnelPatterns({"tun*"});
    std::vector<ConnectionRecord> records;
    ConnectionTracker tracker(TrackerHooks{
        .sample =
            [&](ConnectionRecord& record, ConnectionCounters& counters) {
                return SampleConnection(service, record, counters);
            },
        .now = [] { return 46000.0; },
        .isAutoUpdateChecked = [] { return false; },
        .startSilentUpdater = [] {},
        .appendRecord = [&](const ConnectionRecord& record) { records.push_back(record); },
        .showConnectionFields = [] {},
        .setIconIndex = [](int) {},
        .refreshLiveLabels = [] {},
    });

    // The first VPN run: seen up before its traffic.
    tracker.tick();
    ASSERT_TRUE(tracker.IsConnected);
    const std::uint64_t first = SendIn(tun, 10, peer, local);
    tracker.tick();

    // The VPN program ends: the tun stays up, without carrier.
    ::close(tun);
    tracker.tick();
    EXPECT_FALSE(tracker.IsConnected) << "a tun without its program is not connected";
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].BytesReceived, first);

    // The program starts over on the same tun, and sends at once.
    tun = AttachTun("tun8");
    ASSERT_GE(tun, 0) << std::strerror(errno);
    const std::uint64_t second = SendIn(tun, 4, peer, local);
    tracker.tick();
    ASSERT_TRUE(tracker.IsConnected);
    // Brought down and up again by hand, with traffic right after the up.
    ASSERT_TRUE(SetLinkUp("tun8", false));
    tracker.tick();
    EXPECT_FALSE(tracker.IsConnected);
    ASSERT_TRUE(SetLinkUp("tun8", true));
    const std::uint64_t third = SendIn(tun, 6, peer, local);
    tracker.tick();
    ASSERT_TRUE(tracker.IsConnected);
    ::close(tun);
    tracker.tick();

    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].BytesReceived, second);
    EXPECT_EQ(records[2].BytesReceived, third);
    EXPECT_EQ(records[0].BytesReceived + second + third, KernelCounter("tun8", "rx_bytes"));
}

}  // namespace
