#pragma once

#include <sys/types.h>

#include <QDBusConnection>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "monitor/core/RemoteAccessService.h"

namespace varnel {

class NetworkManagerClient;
struct NmConnection;
struct PppdLink;

// The places the Linux service reads; tests point them at a fake tree.
struct LinuxRasRoots {
    std::string sys = "/sys";
    std::string run = "/run";
    std::string proc = "/proc";
    std::string etcPpp = "/etc/ppp";
};

struct RasClocks {
    std::function<std::int64_t()> wallMs;  // Unix time in milliseconds; may be stepped
    // Milliseconds since boot, suspend included: never stepped, never goes back.
    std::function<std::int64_t()> bootMs;
    static RasClocks system();
};

// Remote-access connections on Linux: the kernel's PPP links, pppd's run files,
// links whose names match the tunnel patterns, and, while it runs,
// NetworkManager's active connections of remote-access kinds.
//
// Counters always come from the kernel. A link made for its connection (a PPP
// link, a tunnel of the patterns, the tunnel a NetworkManager VPN plugin
// created for its activation) counts from its creation; any other interface a
// connection runs over (a modem's wwan0, a persistent tunnel) may carry
// earlier traffic, so its counters are taken relative to what they were when
// the connection was first seen.
//
// NetworkManager's connections are as it last told them (answers and signals
// arrive through the thread's event loop; nothing here waits for them): one it
// is slow to tell of stays as it was, and ends when NetworkManager says so or
// when the kernel link it was seen on is gone.
//
// Durations run on the boot-time clock: the wall clock is read at most once
// per connection, to place a start that only a run file's time tells, and a
// step of it afterwards never changes a duration.
class LinuxRemoteAccessService : public RemoteAccessService {
public:
    // `connectBus` gives the D-Bus connection NetworkManager is looked for on
    // (normally the system bus); a disconnected one means none.
    LinuxRemoteAccessService(LinuxRasRoots roots, std::function<QDBusConnection()> connectBus,
                             RasClocks clocks = RasClocks::system());
    ~LinuxRemoteAccessService() override;

    // Link name patterns (shell wildcards: "tun*", "wg0") whose links count as
    // remote-access connections, beside PPP links; none by default.
    void setTunnelPatterns(std::vector<std::string> patterns);

    bool enumConnections(std::vector<RasConnection>& connections) override;
    bool connectStatus(const RasConnection& connection, RasConnectionStatus& status) override;
    bool connectionStatistics(const RasConnection& connection, RasStatistics& statistics) override;
    bool entryUserName(const RasConnection& connection, std::string& userName) override;

    // Every question put to NetworkManager so far has had its answer; the
    // answers arrive through the thread's event loop.
    bool networkManagerSettled() const;

private:
    struct KernelLink {
        std::string name;
        std::uint64_t index = 0;
        bool up = false;
        bool tunnel = false;      // matched a tunnel pattern; else a PPP link
        bool persistent = false;  // a tun that outlives the program holding it
        bool claimed = false;
    };
    struct Entry {
        RasConnection connection;
        bool connected = false;
        std::string phoneNumber;
        std::string userName;
        std::string interfaceName;
        std::uint64_t interfaceIndex = 0;
        std::uint32_t bps = 0;
        std::int64_t startWallMs = -1;  // the link's start by a run file's time, if any
        // The interface was made for this connection: its counters and its
        // addresses' age are the connection's. Otherwise counters are taken
        // from a baseline.
        bool linkOfItsOwn = false;
        std::string sessionKey;  // one connection, as long as it stays up
    };
    struct TypeCacheEntry {
        ino_t inode = 0;
        std::uint64_t type = 0;
        std::uint64_t checkedTick = 0;
        std::uint64_t seenTick = 0;
        bool tunnel = false;
    };
    // What is known of a connection from its first sight on.
    struct Session {
        std::int64_t startBootMs = 0;
        // First seen before its link was known (a VPN whose tunnel NetworkManager
        // had not named yet): dated again by the link's addresses once it is.
        bool awaitingLink = false;
        bool baselineTaken = false;
        std::string baselineInterface;
        std::uint64_t baselineIndex = 0;
        std::uint64_t baseSent = 0;
        std::uint64_t baseReceived = 0;
        // The kernel link it was seen on: once that is gone, so is the
        // connection, whatever a silent NetworkManager last said.
        std::string seenInterface;
        std::uint64_t seenIndex = 0;
    };

    // The kernel links and pppds of one enumeration, each handed to at most
    // one connection.
    struct Claims;

    std::vector<KernelLink> readKernelLinks();
    std::vector<PppdLink> readPppds(const std::vector<KernelLink>& links) const;
    void addManagedEntries(const std::vector<NmConnection>& managed, Claims& claims);
    void addPppdEntries(bool managedKnown, Claims& claims);
    void addBareLinkEntries(const Claims& claims);
    const Entry* find(const RasConnection& connection) const;
    bool matchesTunnelPattern(const std::string& name) const;
    void readTunnelState(const std::string& folder, KernelLink& link);
    void followSessions();
    std::optional<std::int64_t> linkAgeMs(const Entry& entry) const;
    bool tunnelMadeForItsConnection(const std::string& interfaceName) const;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> readCounters(
        const std::string& interfaceName) const;

    LinuxRasRoots m_roots;
    std::string m_netFolder;
    RasClocks m_clocks;
    std::unique_ptr<NetworkManagerClient> m_networkManager;
    std::vector<Entry> m_entries;
    std::uint64_t m_tick = 0;
    std::unordered_map<std::string, TypeCacheEntry> m_types;
    std::vector<std::string> m_tunnelPatterns;
    bool m_kernelAddresses = false;
    std::map<std::string, Session> m_sessions;  // connected entries, by session key
    // Connections whose link went while their source still lists them: they
    // stay ended, and are not begun again, until it stops listing them.
    std::set<std::string> m_ended;
    // A tunnel's counters as last seen while it carried nothing (down or
    // without carrier), by name and index: its next connection counts from
    // there, not from the link's creation.
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> m_quietCounters;
};

}  // namespace varnel
