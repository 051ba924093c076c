#pragma once

#include <sys/types.h>

#include <QDBusConnection>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "monitor/core/RemoteAccessService.h"

namespace varnel {

class NetworkManagerClient;

// The places the Linux service reads; tests point them at a fake tree.
struct LinuxRasRoots {
    std::string sys = "/sys";
    std::string run = "/run";
    std::string proc = "/proc";
    std::string etcPpp = "/etc/ppp";
};

struct RasClocks {
    std::function<std::int64_t()> wallMs;       // Unix time in milliseconds
    std::function<std::int64_t()> monotonicMs;  // never goes back
    static RasClocks system();
};

// Remote-access connections on Linux: the kernel's PPP links, pppd's run files
// and, while it runs, NetworkManager's active connections of remote-access kinds.
// Counters always come from the kernel.
class LinuxRemoteAccessService : public RemoteAccessService {
public:
    // `connectBus` gives the D-Bus connection NetworkManager is looked for on
    // (normally the system bus); a disconnected one means none.
    LinuxRemoteAccessService(LinuxRasRoots roots, std::function<QDBusConnection()> connectBus,
                             RasClocks clocks = RasClocks::system());
    ~LinuxRemoteAccessService() override;

    bool enumConnections(std::vector<RasConnection>& connections) override;
    bool connectStatus(const RasConnection& connection, RasConnectionStatus& status) override;
    bool connectionStatistics(const RasConnection& connection, RasStatistics& statistics) override;
    bool entryUserName(const RasConnection& connection, std::string& userName) override;

private:
    struct KernelLink {
        std::string name;
        std::uint64_t index = 0;
        bool up = false;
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
        std::int64_t startWallMs = -1;  // the link's own start, when a source knows it
    };
    struct TypeCacheEntry {
        ino_t inode = 0;
        std::uint64_t type = 0;
        std::uint64_t checkedTick = 0;
        std::uint64_t seenTick = 0;
    };

    std::vector<KernelLink> readKernelLinks();
    const Entry* find(const RasConnection& connection) const;

    LinuxRasRoots m_roots;
    std::string m_netFolder;
    RasClocks m_clocks;
    std::unique_ptr<NetworkManagerClient> m_networkManager;
    std::vector<Entry> m_entries;
    std::uint64_t m_tick = 0;
    std::unordered_map<std::string, TypeCacheEntry> m_types;
    // First time each link (name and index) was seen connected, for links whose
    // own start no source knows.
    std::map<std::string, std::int64_t> m_firstSeenMs;
};

}  // namespace varnel
