#pragma once

#include <cstdint>
#include <map>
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
// were when it was first seen up, since such adapters stay installed between
// connections and their counters run on.
class WindowsRemoteAccessService : public RemoteAccessService {
public:
    // Adapter name patterns (shell wildcards "*" and "?", letters compared
    // without case as Windows names them: "TAP-*", "Cellular*"), matched
    // against the adapter's alias; none by default.
    void setAdapterPatterns(std::vector<std::string> patterns);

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

    bool matchesAdapterPattern(const std::string& alias) const;
    void listAdapters(std::vector<RasConnection>& connections);

    // The phone book each connection of the last list was made from, by handle.
    std::map<std::string, std::wstring> m_phonebooks;
    std::vector<std::string> m_adapterPatterns;
    // By the adapter's LUID.
    std::map<std::uint64_t, AdapterStart> m_adapters;
};

}  // namespace varnel
