#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/core/RemoteAccessService.h"

namespace varnel {

// The remote-access service on Windows' own remote-access API (rasapi32):
// RasEnumConnectionsW for the list, RasGetConnectStatusW for the state and the
// number dialled, RasGetConnectionStatistics for bytes, speed and duration,
// RasGetEntryDialParamsW for the account's user name (never its password) and
// RasGetEntryPropertiesW for the entry's phone number when the status has none.
// Texts come as UTF-8.
//
// What the remote-access API does not see (a VPN client's own adapter, a
// mobile-broadband adapter) counts too when its name matches one of the
// adapter patterns: while the adapter is up it is a connection, with the
// adapter's counters (GetIfTable2, GetIfEntry2) taken relative to what they
// were when it came up, since such adapters stay installed between
// connections and their counters run on. Windows says when an adapter's IP
// interface comes up (NotifyIpInterfaceChange), so the bytes between that
// moment and the next listing count too; without that word, from the
// listing that first saw it up.
class WindowsRemoteAccessService : public RemoteAccessService {
public:
    WindowsRemoteAccessService() = default;
    ~WindowsRemoteAccessService() override;
    WindowsRemoteAccessService(const WindowsRemoteAccessService&) = delete;
    WindowsRemoteAccessService& operator=(const WindowsRemoteAccessService&) = delete;

    // Adapter name patterns (shell wildcards "*" and "?", letters compared
    // without case as Windows names them: "TAP-*", "Cellular*"), matched
    // against the adapter's alias; none by default.
    void setAdapterPatterns(std::vector<std::string> patterns);
    // What NotifyIpInterfaceChange reports, on a thread of the system's: the
    // IP interface of the adapter `luid` came up or changed. An adapter of the
    // patterns that is up and not yet counted keeps its counters of now as
    // its start.
    void adapterChanged(std::uint64_t luid);

    bool enumConnections(std::vector<RasConnection>& connections) override;
    bool connectStatus(const RasConnection& connection, RasConnectionStatus& status) override;
    bool connectionStatistics(const RasConnection& connection, RasStatistics& statistics) override;
    bool entryUserName(const RasConnection& connection, std::string& userName) override;

private:
    // An adapter of the patterns while it is up: its counters and the time when
    // it was first seen up.
    struct AdapterStart {
        std::uint64_t inOctets = 0;
        std::uint64_t outOctets = 0;
        std::uint64_t upSinceMs = 0;
    };

    bool matchesAdapterPattern(const std::string& alias) const;  // under m_mutex
    void listAdapters(std::vector<RasConnection>& connections);

    // The phone book each connection of the last list was made from, by handle.
    std::map<std::string, std::wstring> m_phonebooks;
    // By the adapter's LUID.
    std::map<std::uint64_t, AdapterStart> m_adapters;
    // What the notification thread shares with the listing.
    std::mutex m_mutex;
    std::vector<std::string> m_adapterPatterns;
    // Adapters that came up since the last listing, by LUID.
    std::map<std::uint64_t, AdapterStart> m_cameUp;
    void* m_notification = nullptr;  // NotifyIpInterfaceChange's handle
};

}  // namespace varnel
