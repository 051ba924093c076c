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
    // What stays the same while the connection is up, where the handle may
    // not (a pppd whose pid file shows up after its link did); the monitor
    // follows a connection by it. Empty: the handle.
    std::string identity = {};
};

struct RasConnectionStatus {
    bool connected = false;  // dialling, authenticating and hanging up are not connected
    std::string phoneNumber;
};

// The whole connection's counters. They are 64-bit: a connection passes 4 GiB
// and 49 days; the tracker cuts them into records that hold 32 bits. A
// service whose own counters are 32-bit (Windows' RAS_STATS) fills the low
// half and says so: the sampler carries them on past each wrap from the
// whole counters it sampled last.
struct RasStatistics {
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    std::uint32_t bps = 0;  // line speed; 0 when unknown
    std::uint64_t connectDurationMs = 0;
    bool wrapsAt32Bits = false;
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
