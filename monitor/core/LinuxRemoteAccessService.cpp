/*
 * Finds PPP connections on Linux and answers the RemoteAccessService questions from a single
 * listing. enumConnections rebuilds m_entries from three sources in turn: NetworkManager's remote
 * connections, pppd run files, and PPP links in sysfs that neither of those claimed. Each kernel
 * link and each pppd record feeds at most one entry. connectStatus, connectionStatistics and
 * entryUserName look an entry up by handle in that listing, so they answer only after
 * enumConnections and only for handles it returned. Byte counters come from sysfs; durations come
 * from the pppd pid file's time or else from when the link was first seen up.
 */
#include "monitor/core/LinuxRemoteAccessService.h"

#include <dirent.h>
#include <net/if.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "monitor/core/NetworkManagerClient.h"
#include "monitor/core/PppdRunFiles.h"

namespace varnel {

namespace {

constexpr std::uint64_t kPppLinkType = 512;  // ARPHRD_PPP
// The type of a link is read once; other links are checked again now and then
// because a tun's type may be changed while it is down.
constexpr std::uint64_t kRecheckTicks = 16;

std::int64_t clockMs(clockid_t id) {
    timespec now{};
    ::clock_gettime(id, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

RasClocks RasClocks::system() {
    return {[] { return clockMs(CLOCK_REALTIME); }, [] { return clockMs(CLOCK_MONOTONIC); }};
}

LinuxRemoteAccessService::LinuxRemoteAccessService(LinuxRasRoots roots,
                                                   std::function<QDBusConnection()> connectBus,
                                                   RasClocks clocks)
    : m_roots(std::move(roots)),
      m_netFolder(m_roots.sys + "/class/net"),
      m_clocks(std::move(clocks)),
      m_networkManager(
          std::make_unique<NetworkManagerClient>(std::move(connectBus), m_clocks.monotonicMs)) {}

LinuxRemoteAccessService::~LinuxRemoteAccessService() = default;

// Yields only links of PPP type, with their up flag and index. An unreadable net folder yields
// none.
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
        // seenTick is zero only for an entry operator[] has just made, since m_tick is raised
        // before each listing; a changed inode means a link was made again under the same name.
        const bool fresh = cached.seenTick == 0 || cached.inode != entry->d_ino;
        const bool due =
            cached.type != kPppLinkType && m_tick - cached.checkedTick >= kRecheckTicks;
        // Tick arithmetic is unsigned, modulo 2^64. At tick 5 the fourth fresh link gets
        // checkedTick 5 − 3 = 2, so it is due again at tick 18 rather than 21. A link read because
        // it was due restarts from the current tick.
        if (fresh || due) {
            const auto type = ReadNumberFile(m_netFolder + "/" + name + "/type");
            // An unreadable type file reads as 0, which is not PPP, so the link is tried again
            // once due.
            cached.type = type.value_or(0);
            cached.inode = entry->d_ino;
            // Spread the later checks over the ticks instead of doing them all at once.
            cached.checkedTick = fresh ? m_tick - (stagger++ % kRecheckTicks) : m_tick;
        }
        cached.seenTick = m_tick;
        if (cached.type != kPppLinkType)
            continue;
        KernelLink link;
        link.name = name;
        const std::string folder = m_netFolder + "/" + name;
        // sysfs writes the flags in hexadecimal ("0x1091").
        if (const auto flags = ReadSmallFile(folder + "/flags", 32))
            link.up = (std::strtoull(flags->c_str(), nullptr, 0) & IFF_UP) != 0;
        link.index = ReadNumberFile(folder + "/ifindex").value_or(0);
        links.push_back(std::move(link));
    }
    ::closedir(dir);
    // Names no longer in the folder leave the cache, so a link made later under one of them is
    // read afresh.
    for (auto it = m_types.begin(); it != m_types.end();) {
        if (it->second.seenTick != m_tick)
            it = m_types.erase(it);
        else
            ++it;
    }
    return links;
}

bool LinuxRemoteAccessService::enumConnections(std::vector<RasConnection>& connections) {
    // m_tick counts listings and drives the type rechecks; m_entries is rebuilt, so handles from
    // an earlier listing are no longer found.
    ++m_tick;
    m_entries.clear();

    std::vector<KernelLink> links = readKernelLinks();
    // Each kernel link goes to its first claimant, and claims run in source order, so a link that
    // NetworkManager or a pppd holds never also appears as a bare if: entry.
    auto claimLink = [&links](const std::string& name) -> KernelLink* {
        if (name.empty())
            return nullptr;
        for (KernelLink& link : links) {
            if (link.name == name && !link.claimed) {
                link.claimed = true;
                return &link;
            }
        }
        return nullptr;
    };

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
    std::vector<bool> pppdUsed(pppds.size(), false);
    auto pppdFor = [&](const std::string& interfaceName) -> const PppdLink* {
        if (interfaceName.empty())
            return nullptr;
        for (std::size_t i = 0; i < pppds.size(); ++i) {
            if (!pppdUsed[i] && pppds[i].interfaceName == interfaceName) {
                pppdUsed[i] = true;
                return &pppds[i];
            }
        }
        return nullptr;
    };

    const auto managed = m_networkManager->remoteConnections();
    // When NetworkManager cannot be asked, managed is empty, and the pppds it started are listed
    // below as plain pppd entries.
    if (managed) {
        for (const NmConnection& nm : *managed) {
            Entry entry;
            // The prefixes keep the three sources' handles apart: nm: with the D-Bus path, pppd:
            // with the pid, if: with the link name.
            entry.connection.handle = "nm:" + nm.path;
            entry.connection.entryName = nm.id;
            entry.connection.deviceType = nm.deviceType;
            entry.connection.deviceName = nm.deviceName;
            entry.connected = nm.activated;
            entry.phoneNumber = nm.phoneNumber;
            entry.userName = nm.userName;
            entry.interfaceName = nm.dataInterface;
            if (const KernelLink* link = claimLink(nm.dataInterface))
                entry.interfaceIndex = link->index;
            // NetworkManager runs its own pppd for PPP kinds; it knows the age
            // of the link and the things NetworkManager does not publish.
            if (const PppdLink* pppd = pppdFor(nm.dataInterface)) {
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

    for (std::size_t i = 0; i < pppds.size(); ++i) {
        const PppdLink& pppd = pppds[i];
        // NetworkManager's own pppd is its connection, listed above while it runs.
        if (pppdUsed[i] || (managed && pppd.managedByNetworkManager))
            continue;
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
        // Dialling (no unit yet) or negotiating (link not up) is not connected.
        if (const KernelLink* link = claimLink(pppd.interfaceName)) {
            entry.interfaceIndex = link->index;
            entry.connected = link->up;
        }
        m_entries.push_back(std::move(entry));
    }

    for (const KernelLink& link : links) {
        if (link.claimed)
            continue;
        Entry entry;
        entry.connection.handle = "if:" + link.name;
        entry.connection.entryName = link.name;
        entry.connection.deviceType = "ppp";
        entry.connection.deviceName = link.name;
        entry.interfaceName = link.name;
        entry.interfaceIndex = link.index;
        entry.connected = link.up;
        m_entries.push_back(std::move(entry));
    }

    // Forget the first-seen times of links that are no longer up.
    std::set<std::string> live;
    // The first-seen key joins handle, interface and index, so the same handle on a link made
    // again with a new index starts its timing anew.
    for (const Entry& entry : m_entries) {
        if (entry.connected)
            live.insert(entry.connection.handle + "#" + entry.interfaceName + "#" +
                        std::to_string(entry.interfaceIndex));
    }
    // Keys not up in this listing are erased before emplace, and emplace keeps the time of a key
    // already present, so a link that goes down and comes back up is timed from its return.
    for (auto it = m_firstSeenMs.begin(); it != m_firstSeenMs.end();) {
        if (live.count(it->first) == 0)
            it = m_firstSeenMs.erase(it);
        else
            ++it;
    }
    const std::int64_t now = m_clocks.monotonicMs();
    for (const std::string& key : live)
        m_firstSeenMs.emplace(key, now);

    connections.clear();
    for (const Entry& entry : m_entries)
        connections.push_back(entry.connection);
    return true;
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
    // An entry without an interface has no sysfs counters, so none are reported and the sampler
    // keeps its last ones.
    if (entry == nullptr || entry->interfaceName.empty())
        return false;
    const std::string folder = m_netFolder + "/" + entry->interfaceName + "/statistics/";
    const auto sent = ReadNumberFile(folder + "tx_bytes");
    const auto received = ReadNumberFile(folder + "rx_bytes");
    if (!sent || !received)
        return false;
    // The record keeps 32-bit counters: longer counts are cut to their low 32 bits.
    statistics.bytesSent = static_cast<std::uint32_t>(*sent);
    statistics.bytesReceived = static_cast<std::uint32_t>(*received);
    statistics.bps = entry->bps;

    std::int64_t durationMs = 0;
    // A pid file's time dates the link by the wall clock; otherwise the monotonic time since the
    // monitor first saw it up counts, and with neither the duration is 0. For example, a pid file
    // written 90,000 ms ago gives 90,000.
    if (entry->startWallMs >= 0) {
        durationMs = m_clocks.wallMs() - entry->startWallMs;
    } else {
        const auto seen = m_firstSeenMs.find(entry->connection.handle + "#" + entry->interfaceName +
                                             "#" + std::to_string(entry->interfaceIndex));
        if (seen != m_firstSeenMs.end())
            durationMs = m_clocks.monotonicMs() - seen->second;
    }
    // A wall clock set back before the pid file's time gives a negative span, which is held at 0;
    // the span is then cut to its low 32 bits, like the byte counters.
    statistics.connectDurationMs =
        static_cast<std::uint32_t>(std::max<std::int64_t>(durationMs, 0));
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
