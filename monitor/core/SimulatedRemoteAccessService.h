#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/core/RemoteAccessService.h"

namespace varnel {

// One connection of a simulation file.
struct SimulatedConnection {
    std::string name;
    std::string deviceType;
    std::string deviceName;
    std::string phoneNumber;
    std::string userName;
    bool connected = false;
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    std::uint32_t speed = 0;
    std::optional<std::uint64_t> durationMs;  // missing: counted by the service
};

// Parses the text of a simulation file:
//
//   # a comment line
//   [connection]
//   name = Home ISP
//   device-type = modem
//   device-name = ttyS0
//   phone = 5551234
//   user = alice
//   state = connected        (dialling, authenticating, connected, disconnecting)
//   sent = 1024
//   received = 40960
//   speed = 56000
//   duration = 15000
//
// Each "[connection]" line starts a connection; "key = value" lines describe
// the latest one. A '#' at the start of a line or after a blank starts a
// comment that runs to the end of the line; a '#' inside a value ("*99#") does not. Keys are
// case-insensitive, blanks around keys and values are dropped, unknown keys and lines outside a
// connection are ignored. Counters are decimal and 64-bit, the speed cut to 32 bits; a counter that
// is not a number reads as 0. Only "state = connected" is connected; a missing state is
// "connected".
std::vector<SimulatedConnection> ParseSimulationFile(std::string_view text);

// A remote-access service that reads its connections from a text file, again
// at every sample, so that a test or a demonstration can dial, connect, count
// bytes and hang up by rewriting the file. A missing file means no connection;
// a file that cannot be read (or is over 64 KiB) makes the list fail.
class SimulatedRemoteAccessService : public RemoteAccessService {
public:
    explicit SimulatedRemoteAccessService(std::string path,
                                          std::function<std::int64_t()> monotonicMs = {});

    bool enumConnections(std::vector<RasConnection>& connections) override;
    bool connectStatus(const RasConnection& connection, RasConnectionStatus& status) override;
    bool connectionStatistics(const RasConnection& connection, RasStatistics& statistics) override;
    bool entryUserName(const RasConnection& connection, std::string& userName) override;

private:
    const SimulatedConnection* find(const RasConnection& connection) const;

    std::string m_path;
    std::function<std::int64_t()> m_monotonicMs;
    std::vector<SimulatedConnection> m_connections;
    std::vector<std::string> m_handles;                      // of m_connections, by index
    std::map<std::string, std::int64_t> m_connectedSinceMs;  // by handle
};

}  // namespace varnel
