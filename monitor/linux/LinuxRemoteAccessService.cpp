#include "monitor/linux/LinuxRemoteAccessService.h"

#include <dirent.h>
#include <fnmatch.h>
#include <net/if.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "monitor/linux/LinkAddresses.h"
#include "monitor/linux/NetworkManagerClient.h"
#include "monitor/linux/PppdRunFiles.h"
#include "platform/SmallFiles.h"
#include "platform/TextParsing.h"

namespace varnel {

namespace {

constexpr std::uint64_t kPppLinkType = 512;        // ARPHRD_PPP
constexpr std::uint64_t kLoopbackLinkType = 772;   // ARPHRD_LOOPBACK
constexpr std::uint64_t kTunPersistFlag = 0x0800;  // IFF_PERSIST in tun_flags
// The type of a link is read once; other links are checked again now and then
// because a tun's type may be changed while it is down.
constexpr std::uint64_t kRecheckTicks = 16;

// A link is one connection from its creation to its end: a new link under the
// same name has another index.
std::string LinkIdentity(const std::string& name, std::uint64_t index) {
    return "link:" + name + "#" + std::to_string(index);
}

std::int64_t ClockMs(clockid_t id) {
    timespec now{};
    ::clock_gettime(id, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

RasClocks RasClocks::system() {
    return {[] { return ClockMs(CLOCK_REALTIME); }, [] { return ClockMs(CLOCK_BOOTTIME); }};
}

LinuxRemoteAccessService::LinuxRemoteAccessService(LinuxRasRoots roots,
                                                   std::function<QDBusConnection()> connectBus,
                                                   RasClocks clocks)
    : m_roots(std::move(roots)),
      m_netFolder(m_roots.sys + "/class/net"),
      m_clocks(std::move(clocks)),
      m_networkManager(
          std::make_unique<NetworkManagerClient>(std::move(connectBus), m_clocks.bootMs)),
      // Addresses are the running kernel's: only asked for when the links are too.
      m_kernelAddresses(m_roots.sys == "/sys") {}

LinuxRemoteAccessService::~LinuxRemoteAccessService() = default;

bool LinuxRemoteAccessService::networkManagerSettled() const {
    return m_networkManager->settled();
}

void LinuxRemoteAccessService::setTunnelPatterns(std::vector<std::string> patterns) {
    m_tunnelPatterns = std::move(patterns);
    m_types.clear();  // every link is looked at again with the new patterns
}

bool LinuxRemoteAccessService::matchesTunnelPattern(const std::string& name) const {
    return std::any_of(m_tunnelPatterns.begin(), m_tunnelPatterns.end(),
                       [&](const std::string& pattern) {
                           return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
                       });
}

std::vector<LinuxRemoteAccessService::KernelLink> LinuxRemoteAccessService::readKernelLinks() {
    std::vector<KernelLink> links;
    DIR* dir = ::opendir(m_netFolder.c_str());
    if (dir == nullptr)
        return links;
    std::uint64_t stagger = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string name(entry->d_name);
        TypeCacheEntry& cached = m_types[name];
        const bool fresh = cached.seenTick == 0 || cached.inode != entry->d_ino;
        const bool due =
            cached.type != kPppLinkType && m_tick - cached.checkedTick >= kRecheckTicks;
        if (fresh || due) {
            const auto type = ReadNumberFile(m_netFolder + "/" + name + "/type");
            cached.type = type.value_or(0);
            cached.inode = entry->d_ino;
            // Spread the later checks over the ticks instead of doing them all at once.
            cached.checkedTick = fresh ? m_tick - (stagger++ % kRecheckTicks) : m_tick;
            cached.tunnel = cached.type != kPppLinkType && cached.type != kLoopbackLinkType &&
                            matchesTunnelPattern(name);
        }
        cached.seenTick = m_tick;
        if (cached.type != kPppLinkType && !cached.tunnel)
            continue;
        KernelLink link;
        link.name = name;
        link.tunnel = cached.tunnel;
        const std::string folder = m_netFolder + "/" + name;
        // sysfs writes the flags in hexadecimal ("0x1091").
        if (const auto flags = ReadSmallFile(folder + "/flags", 32))
            link.up = (std::strtoull(flags->c_str(), nullptr, 0) & IFF_UP) != 0;
        link.index = ReadNumberFile(folder + "/ifindex").value_or(0);
        if (link.tunnel)
            readTunnelState(folder, link);
        links.push_back(std::move(link));
    }
    ::closedir(dir);
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> quiet;
    for (const KernelLink& link : links) {
        if (!link.tunnel)
            continue;
        const std::string key = link.name + "#" + std::to_string(link.index);
        if (!link.up) {
            if (const auto counters = readCounters(link.name))
                quiet[key] = *counters;
        } else if (const auto known = m_quietCounters.find(key); known != m_quietCounters.end()) {
            quiet.insert(*known);
        }
    }
    m_quietCounters = std::move(quiet);
    for (auto it = m_types.begin(); it != m_types.end();) {
        if (it->second.seenTick != m_tick)
            it = m_types.erase(it);
        else
            ++it;
    }
    return links;
}

// A tunnel is connected while it is up and has its carrier: a tun whose VPN
// program ended stays up without one until it is deleted. The carrier is read
// itself: operstate follows it only after the kernel's link watch has run, up
// to a second later.
void LinuxRemoteAccessService::readTunnelState(const std::string& folder, KernelLink& link) {
    if (link.up) {
        const auto carrier = ReadSmallFile(folder + "/carrier", 8);
        link.up = carrier && Trimmed(*carrier) == "1";
    }
    if (const auto flags = ReadSmallFile(folder + "/tun_flags", 32))
        link.persistent = (std::strtoull(flags->c_str(), nullptr, 0) & kTunPersistFlag) != 0;
}

struct LinuxRemoteAccessService::Claims {
    std::vector<KernelLink> links;
    std::vector<PppdLink> pppds;
    std::vector<bool> pppdUsed;

    KernelLink* claimLink(const std::string& name) {
        if (name.empty())
            return nullptr;
        for (KernelLink& link : links) {
            if (link.name == name && !link.claimed) {
                link.claimed = true;
                return &link;
            }
        }
        return nullptr;
    }

    const PppdLink* claimPppd(const std::string& interfaceName) {
        if (interfaceName.empty())
            return nullptr;
        for (std::size_t i = 0; i < pppds.size(); ++i) {
            if (!pppdUsed[i] && pppds[i].interfaceName == interfaceName) {
                pppdUsed[i] = true;
                return &pppds[i];
            }
        }
        return nullptr;
    }
};

bool LinuxRemoteAccessService::enumConnections(std::vector<RasConnection>& connections) {
    ++m_tick;
    m_entries.clear();

    Claims claims;
    claims.links = readKernelLinks();
    claims.pppds = readPppds(claims.links);
    claims.pppdUsed.assign(claims.pppds.size(), false);

    const auto managed = m_networkManager->remoteConnections();
    if (managed)
        addManagedEntries(*managed, claims);
    addPppdEntries(managed.has_value(), claims);
    // A link may be one of NetworkManager's connections: until it has told
    // which it has, no link is a connection of its own (one shown by name
    // now would end, and be logged, the moment NetworkManager claims it).
    if (!m_networkManager->untold())
        addBareLinkEntries(claims);
    followSessions();

    connections.clear();
    for (const Entry& entry : m_entries)
        connections.push_back(entry.connection);
    return true;
}

std::vector<PppdLink> LinuxRemoteAccessService::readPppds(
    const std::vector<KernelLink>& links) const {
    // pppd 2.4 keeps its pid files in the run folder itself, 2.5 in "pppd" below it.
    std::vector<std::string> names;
    for (const KernelLink& link : links)
        names.push_back(link.name);
    std::vector<PppdLink> pppds =
        ReadPppdLinks(m_roots.run, m_roots.proc, m_roots.etcPpp + "/peers", m_netFolder, names);
    for (PppdLink& link : ReadPppdLinks(m_roots.run + "/pppd", m_roots.proc,
                                        m_roots.etcPpp + "/peers", m_netFolder, names)) {
        const bool known = std::any_of(pppds.begin(), pppds.end(), [&](const PppdLink& other) {
            return other.pid == link.pid;
        });
        if (!known)
            pppds.push_back(std::move(link));
    }
    return pppds;
}

void LinuxRemoteAccessService::addManagedEntries(const std::vector<NmConnection>& managed,
                                                 Claims& claims) {
    for (const NmConnection& nm : managed) {
        Entry entry;
        entry.connection.handle = "nm:" + nm.path;
        entry.connection.entryName = nm.id;
        entry.connection.deviceType = nm.deviceType;
        entry.connection.deviceName = nm.deviceName;
        entry.connected = nm.activated;
        entry.phoneNumber = nm.phoneNumber;
        entry.userName = nm.userName;
        entry.interfaceName = nm.dataInterface;
        // Activations are objects of their own: one path, one connection,
        // also while its interface is still being found.
        entry.sessionKey = entry.connection.handle;
        // pppd made a PPP link for the connection, and a plugin VPN's program
        // its tunnel; any other interface may have carried traffic before it.
        const bool tunnelOfItsOwn = nm.pluginVpn && tunnelMadeForItsConnection(nm.dataInterface);
        if (const KernelLink* link = claims.claimLink(nm.dataInterface)) {
            entry.interfaceIndex = link->index;
            entry.linkOfItsOwn = !link->tunnel || tunnelOfItsOwn;
        } else if (!nm.dataInterface.empty()) {
            entry.interfaceIndex =
                ReadNumberFile(m_netFolder + "/" + nm.dataInterface + "/ifindex").value_or(0);
            entry.linkOfItsOwn = tunnelOfItsOwn;
        }
        // NetworkManager runs its own pppd for PPP kinds; it knows the age
        // of the link and the things NetworkManager does not publish.
        if (const PppdLink* pppd = claims.claimPppd(nm.dataInterface)) {
            entry.bps = pppd->baudRate;
            entry.startWallMs = pppd->pidFileTimeMs;
            if (entry.phoneNumber.empty())
                entry.phoneNumber = pppd->phoneNumber;
            if (entry.userName.empty())
                entry.userName = pppd->userName;
        }
        m_entries.push_back(std::move(entry));
    }
}

void LinuxRemoteAccessService::addPppdEntries(bool managedKnown, Claims& claims) {
    for (std::size_t i = 0; i < claims.pppds.size(); ++i) {
        const PppdLink& pppd = claims.pppds[i];
        if (claims.pppdUsed[i])
            continue;
        // NetworkManager's own pppd is its connection, listed above while it
        // runs; its link is no connection of its own either, also before
        // NetworkManager has told of it or after it stopped listing it.
        if (managedKnown && pppd.managedByNetworkManager) {
            claims.claimLink(pppd.interfaceName);
            continue;
        }
        Entry entry;
        entry.connection.handle = "pppd:" + std::to_string(pppd.pid);
        entry.connection.entryName = !pppd.entryName.empty() ? pppd.entryName : pppd.interfaceName;
        entry.connection.deviceType = !pppd.deviceType.empty() ? pppd.deviceType : "ppp";
        entry.connection.deviceName =
            !pppd.deviceName.empty() ? pppd.deviceName : pppd.interfaceName;
        entry.phoneNumber = pppd.phoneNumber;
        entry.userName = pppd.userName;
        entry.bps = pppd.baudRate;
        entry.startWallMs = pppd.pidFileTimeMs;
        entry.interfaceName = pppd.interfaceName;
        entry.linkOfItsOwn = true;
        // Dialling (no unit yet) or negotiating (link not up) is not connected.
        if (const KernelLink* link = claims.claimLink(pppd.interfaceName)) {
            entry.interfaceIndex = link->index;
            entry.connected = link->up;
            entry.connection.identity = LinkIdentity(link->name, link->index);
        }
        m_entries.push_back(std::move(entry));
    }
}

// Links no connection claimed: a PPP link or tunnel started by hand.
void LinuxRemoteAccessService::addBareLinkEntries(const Claims& claims) {
    for (const KernelLink& link : claims.links) {
        if (link.claimed)
            continue;
        Entry entry;
        entry.connection.handle = "if:" + link.name;
        entry.connection.entryName = link.name;
        entry.connection.deviceType = link.tunnel ? "vpn" : "ppp";
        entry.connection.deviceName = link.name;
        entry.interfaceName = link.name;
        entry.interfaceIndex = link.index;
        entry.connected = link.up;
        // The same link whether or not its pppd's pid file is there yet.
        entry.connection.identity = LinkIdentity(link.name, link.index);
        // A tunnel without carrier is no connection in any state.
        if (link.tunnel && !link.up)
            continue;
        // A tunnel seen quiet before, or one that outlives its program, was not
        // made for this connection: it counts from its coming up.
        entry.linkOfItsOwn =
            !link.tunnel || (!link.persistent && !m_quietCounters.contains(
                                                     link.name + "#" + std::to_string(link.index)));
        m_entries.push_back(std::move(entry));
    }
}

// A plugin's tunnel is a tun device; one made persistent (`openvpn --mktun`)
// outlives its connections like any other interface. Anything else (an IPsec
// VPN's addresses on the parent device) is not the VPN's alone.
bool LinuxRemoteAccessService::tunnelMadeForItsConnection(const std::string& interfaceName) const {
    if (interfaceName.empty())
        return false;
    const auto flags = ReadSmallFile(m_netFolder + "/" + interfaceName + "/tun_flags", 32);
    if (!flags)
        return false;
    return (std::strtoull(flags->c_str(), nullptr, 0) & kTunPersistFlag) == 0;
}

// How long ago the connection's link came up, as the kernel dates its
// addresses (on a clock that is never stepped) or, failing that, as its run
// file's time tells (read against the wall clock once, at first sight).
std::optional<std::int64_t> LinuxRemoteAccessService::linkAgeMs(const Entry& entry) const {
    if (entry.linkOfItsOwn && m_kernelAddresses && entry.interfaceIndex != 0) {
        if (const auto age = OldestAddressAgeMs(entry.interfaceIndex))
            return age;
    }
    if (entry.startWallMs >= 0)
        return std::max<std::int64_t>(m_clocks.wallMs() - entry.startWallMs, 0);
    return std::nullopt;
}

void LinuxRemoteAccessService::followSessions() {
    std::map<std::string, Session> sessions;
    std::set<std::string> ended;
    const std::int64_t now = m_clocks.bootMs();
    for (Entry& entry : m_entries) {
        if (entry.sessionKey.empty())
            entry.sessionKey = entry.connection.handle + "#" + entry.interfaceName + "#" +
                               std::to_string(entry.interfaceIndex);
        if (m_ended.contains(entry.sessionKey)) {
            ended.insert(entry.sessionKey);
            entry.connected = false;
        }
        if (!entry.connected)
            continue;
        auto known = m_sessions.find(entry.sessionKey);
        Session session;
        if (known != m_sessions.end()) {
            session = known->second;
            if (session.seenIndex != 0 && entry.interfaceName == session.seenInterface &&
                entry.interfaceIndex != session.seenIndex) {
                ended.insert(entry.sessionKey);
                entry.connected = false;
                continue;
            }
            if (session.awaitingLink && entry.interfaceIndex != 0) {
                session.awaitingLink = false;
                if (entry.linkOfItsOwn) {
                    if (const auto age = linkAgeMs(entry))
                        session.startBootMs =
                            std::min(session.startBootMs, now - std::min(*age, now));
                }
            }
        } else {
            // A link made for the connection got its addresses when the
            // connection came up: a link already up at start-up, or one the
            // monitor's tick met late, is timed from then, not from the
            // monitor's first look.
            session.startBootMs = now;
            if (const auto age = linkAgeMs(entry))
                session.startBootMs = now - std::min(*age, now);
            session.awaitingLink = entry.interfaceIndex == 0;
        }
        // The baseline is taken when the connection's interface is first known,
        // and again should the connection move to another one.
        if (!entry.linkOfItsOwn && !entry.interfaceName.empty() &&
            (!session.baselineTaken || session.baselineInterface != entry.interfaceName ||
             session.baselineIndex != entry.interfaceIndex)) {
            const auto quiet = m_quietCounters.find(entry.interfaceName + "#" +
                                                    std::to_string(entry.interfaceIndex));
            if (!session.baselineTaken && quiet != m_quietCounters.end()) {
                // What it had while it carried nothing: its bytes since the up transition.
                session.baselineTaken = true;
                session.baselineInterface = entry.interfaceName;
                session.baselineIndex = entry.interfaceIndex;
                session.baseSent = quiet->second.first;
                session.baseReceived = quiet->second.second;
            } else if (const auto counters = readCounters(entry.interfaceName)) {
                session.baselineTaken = true;
                session.baselineInterface = entry.interfaceName;
                session.baselineIndex = entry.interfaceIndex;
                session.baseSent = counters->first;
                session.baseReceived = counters->second;
            }
        }
        if (!entry.interfaceName.empty() && entry.interfaceIndex != 0) {
            session.seenInterface = entry.interfaceName;
            session.seenIndex = entry.interfaceIndex;
        }
        sessions[entry.sessionKey] = session;
    }
    m_sessions = std::move(sessions);
    m_ended = std::move(ended);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> LinuxRemoteAccessService::readCounters(
    const std::string& interfaceName) const {
    const std::string folder = m_netFolder + "/" + interfaceName + "/statistics/";
    const auto sent = ReadNumberFile(folder + "tx_bytes");
    const auto received = ReadNumberFile(folder + "rx_bytes");
    if (!sent || !received)
        return std::nullopt;
    return std::make_pair(*sent, *received);
}

const LinuxRemoteAccessService::Entry* LinuxRemoteAccessService::find(
    const RasConnection& connection) const {
    for (const Entry& entry : m_entries) {
        if (entry.connection.handle == connection.handle)
            return &entry;
    }
    return nullptr;
}

bool LinuxRemoteAccessService::connectStatus(const RasConnection& connection,
                                             RasConnectionStatus& status) {
    const Entry* entry = find(connection);
    if (entry == nullptr)
        return false;
    status.connected = entry->connected;
    status.phoneNumber = entry->phoneNumber;
    return true;
}

bool LinuxRemoteAccessService::connectionStatistics(const RasConnection& connection,
                                                    RasStatistics& statistics) {
    const Entry* entry = find(connection);
    if (entry == nullptr)
        return false;
    const auto session = m_sessions.find(entry->sessionKey);
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    // A plugin VPN whose tunnel is not known yet has no counters of its own;
    // its time runs all the same.
    if (!entry->interfaceName.empty()) {
        const auto counters = readCounters(entry->interfaceName);
        if (!counters)
            return false;
        sent = counters->first;
        received = counters->second;
        if (session != m_sessions.end() && session->second.baselineTaken) {
            const Session& base = session->second;
            // Counters that went back were reset: what they show is all new.
            sent = sent >= base.baseSent ? sent - base.baseSent : sent;
            received = received >= base.baseReceived ? received - base.baseReceived : received;
        }
    }
    statistics.bytesSent = sent;
    statistics.bytesReceived = received;
    statistics.bps = entry->bps;

    std::int64_t durationMs = 0;
    if (session != m_sessions.end())
        durationMs = m_clocks.bootMs() - session->second.startBootMs;
    statistics.connectDurationMs =
        static_cast<std::uint64_t>(std::max<std::int64_t>(durationMs, 0));
    return true;
}

bool LinuxRemoteAccessService::entryUserName(const RasConnection& connection,
                                             std::string& userName) {
    const Entry* entry = find(connection);
    if (entry == nullptr)
        return false;
    userName = entry->userName;
    return true;
}

}  // namespace varnel
