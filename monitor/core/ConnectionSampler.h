#pragma once

#include <vector>

#include "common/ConnectionLog.h"
#include "monitor/core/ConnectionTracker.h"
#include "monitor/core/RemoteAccessService.h"

namespace varnel {

// A connection that is up, as one listing found it.
struct LiveConnection {
    RasConnection connection;
    RasConnectionStatus status;
    // The key the monitor follows it by: the service's identity, else its handle.
    const std::string& key() const {
        return connection.identity.empty() ? connection.handle : connection.identity;
    }
};

// Every connected connection of one listing, in the service's order; ones
// dialling or hanging up are left out, so they hide none that is up. False,
// with none, when the list cannot be had.
bool ListConnectedConnections(RemoteAccessService& service, std::vector<LiveConnection>& live);
// One listed connection's names and speed into the record and its whole
// counters into `counters`, which keep the last sampled ones when they cannot
// be had. StartTime is never touched.
void SampleLiveConnection(RemoteAccessService& service, const LiveConnection& live,
                          ConnectionRecord& record, ConnectionCounters& counters);

// True when exactly one remote-access connection exists and it is connected;
// then the record's names and speed are overwritten with the connection's.
// When false the record is left exactly as it was. StartTime is never touched.
// The whole connection's counters go to `counters`, which keeps the last
// sampled ones when they cannot be had; the record's counters are left alone.
bool SampleConnection(RemoteAccessService& service, ConnectionRecord& record,
                      ConnectionCounters& counters);
// The same for a connection that fits one record: its counters are written to
// the record, each held at the largest value the record takes.
bool SampleConnection(RemoteAccessService& service, ConnectionRecord& record);

}  // namespace varnel
