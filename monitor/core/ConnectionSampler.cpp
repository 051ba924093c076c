#include "monitor/core/ConnectionSampler.h"

#include <vector>

namespace varnel {

bool SampleConnection(RemoteAccessService& service, ConnectionRecord& record) {
    std::vector<RasConnection> connections;
    if (!service.enumConnections(connections) || connections.size() != 1)
        return false;
    const RasConnection& connection = connections.front();

    RasConnectionStatus status;
    if (!service.connectStatus(connection, status) || !status.connected)
        return false;

    // When the counters cannot be had (the link went away between the questions)
    // the last sampled ones stay: they are what the record is written with.
    RasStatistics statistics;
    if (service.connectionStatistics(connection, statistics)) {
        record.Duration = statistics.connectDurationMs;
        record.BytesReceived = statistics.bytesReceived;
        record.Speed = statistics.bps;
        record.BytesSent = statistics.bytesSent;
    }

    record.ConnectionName.set(connection.entryName);
    record.PhoneNumber.set(status.phoneNumber);
    record.DeviceType.set(connection.deviceType);
    record.DeviceName.set(connection.deviceName);

    std::string userName;
    if (service.entryUserName(connection, userName))
        record.Username.set(userName);
    return true;
}

}  // namespace varnel
