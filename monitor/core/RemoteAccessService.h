#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

// One entry of the connection list. `handle` is the service's own key for the
// connection; it is only good for the questions asked right after the list.
struct RasConnection {
    std::string handle;
    std::string entryName;   // at most 256 characters are kept in a record
    std::string deviceType;  // "modem", "PPPoE", "vpn", ...
    std::string deviceName;
};

struct RasConnectionStatus {
    bool connected = false;  // dialling, authenticating and hanging up are not connected
    std::string phoneNumber;
};

struct RasStatistics {
    std::uint32_t bytesSent = 0;  // cut to 32 bits, as the record holds them
    std::uint32_t bytesReceived = 0;
    std::uint32_t bps = 0;  // line speed; 0 when unknown
    std::uint32_t connectDurationMs = 0;
};

// The four questions the sampler asks the operating system about remote-access
// (dial-up, PPPoE, mobile broadband, VPN) connections. The account's password is
// never part of any answer.
class RemoteAccessService {
public:
    virtual ~RemoteAccessService() = default;

    // Every remote-access connection that exists now, in any state. False when
    // the list cannot be had at all.
    virtual bool enumConnections(std::vector<RasConnection>& connections) = 0;
    // False when the connection is gone or its state cannot be had.
    virtual bool connectStatus(const RasConnection& connection, RasConnectionStatus& status) = 0;
    virtual bool connectionStatistics(const RasConnection& connection,
                                      RasStatistics& statistics) = 0;
    // User name of the account the connection was made with.
    virtual bool entryUserName(const RasConnection& connection, std::string& userName) = 0;
};

// The environment variable that switches the monitor to a simulated service
// reading the named text file.
inline constexpr const char* kRasSimulationVariable = "VARNEL_RAS_SIMULATION";

}  // namespace varnel
