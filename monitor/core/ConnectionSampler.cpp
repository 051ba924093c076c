#include "monitor/core/ConnectionSampler.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace varnel {

namespace {

// Copies a name into its field. Names are UTF-8 and may be longer than the
// field: one that is too long is cut before the character that would not fit
// whole, never inside it (a UTF-8 character has at most three continuation
// bytes, which also bounds the step back for text in another encoding).
template <std::size_t N>
void CopyName(TextField<N>& field, std::string_view name) {
    if (name.size() > N - 1) {
        std::size_t cut = N - 1;
        const std::size_t earliest = cut - 3;
        while (cut > earliest && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name = name.substr(0, cut);
    }
    field.set(name);
}

// A counter of 32 bits carried on from the whole value sampled last: it
// counted what it moved since then, modulo 2^32.
std::uint64_t CarriedOn(std::uint64_t last, std::uint64_t low) {
    const auto since = static_cast<std::uint32_t>(static_cast<std::uint32_t>(low) -
                                                  static_cast<std::uint32_t>(last));
    return last + since;
}

// The whole counters from a service's 32-bit ones and the whole ones sampled
// last. The connect time tells the same connection going on (it moved ahead
// by less than half its range, 24.8 days, since the last sample, also across
// a restart of the monitor that resumed the checkpoint's counters) from
// another one under the same handle, whose counters start again and are
// taken as they are.
void CarryOn(RasStatistics& statistics, const ConnectionCounters& last) {
    constexpr std::uint32_t kHalfRange = 0x80000000u;
    const auto durationSince =
        static_cast<std::uint32_t>(static_cast<std::uint32_t>(statistics.connectDurationMs) -
                                   static_cast<std::uint32_t>(last.durationMs));
    if (durationSince >= kHalfRange)
        return;
    statistics.bytesSent = CarriedOn(last.bytesSent, statistics.bytesSent);
    statistics.bytesReceived = CarriedOn(last.bytesReceived, statistics.bytesReceived);
    statistics.connectDurationMs = last.durationMs + durationSince;
}

}  // namespace

bool ListConnectedConnections(RemoteAccessService& service, std::vector<LiveConnection>& live) {
    live.clear();
    std::vector<RasConnection> connections;
    if (!service.enumConnections(connections))
        return false;
    for (RasConnection& connection : connections) {
        RasConnectionStatus status;
        if (service.connectStatus(connection, status) && status.connected)
            live.push_back({std::move(connection), std::move(status)});
    }
    return true;
}

void SampleLiveConnection(RemoteAccessService& service, const LiveConnection& live,
                          ConnectionRecord& record, ConnectionCounters& counters) {
    const RasConnection& connection = live.connection;
    // When the counters cannot be had (the link went away between the questions)
    // the last sampled ones stay: they are what the record is written with.
    RasStatistics statistics;
    if (service.connectionStatistics(connection, statistics)) {
        if (statistics.wrapsAt32Bits)
            CarryOn(statistics, counters);
        counters.durationMs = statistics.connectDurationMs;
        counters.bytesReceived = statistics.bytesReceived;
        counters.bytesSent = statistics.bytesSent;
        record.Speed = statistics.bps;
    }

    CopyName(record.ConnectionName, connection.entryName);
    CopyName(record.PhoneNumber, live.status.phoneNumber);
    CopyName(record.DeviceType, connection.deviceType);
    CopyName(record.DeviceName, connection.deviceName);

    std::string userName;
    if (service.entryUserName(connection, userName))
        CopyName(record.Username, userName);
}

bool SampleConnection(RemoteAccessService& service, ConnectionRecord& record,
                      ConnectionCounters& counters) {
    std::vector<RasConnection> connections;
    if (!service.enumConnections(connections) || connections.size() != 1)
        return false;
    LiveConnection live{connections.front(), {}};
    if (!service.connectStatus(live.connection, live.status) || !live.status.connected)
        return false;
    SampleLiveConnection(service, live, record, counters);
    return true;
}

bool SampleConnection(RemoteAccessService& service, ConnectionRecord& record) {
    ConnectionCounters counters{record.BytesSent, record.BytesReceived, record.Duration};
    if (!SampleConnection(service, record, counters))
        return false;
    const ConnectionCounters part = counters.heldToRecord();
    record.BytesSent = static_cast<std::uint32_t>(part.bytesSent);
    record.BytesReceived = static_cast<std::uint32_t>(part.bytesReceived);
    record.Duration = static_cast<std::uint32_t>(part.durationMs);
    return true;
}

}  // namespace varnel
