#pragma once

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
class WindowsRemoteAccessService : public RemoteAccessService {
public:
    bool enumConnections(std::vector<RasConnection>& connections) override;
    bool connectStatus(const RasConnection& connection, RasConnectionStatus& status) override;
    bool connectionStatistics(const RasConnection& connection, RasStatistics& statistics) override;
    bool entryUserName(const RasConnection& connection, std::string& userName) override;

private:
    // The phone book each connection of the last list was made from, by handle.
    std::map<std::string, std::wstring> m_phonebooks;
};

}  // namespace varnel
