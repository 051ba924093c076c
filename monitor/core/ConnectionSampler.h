#pragma once

#include "common/ConnectionLog.h"
#include "monitor/core/ConnectionTracker.h"
#include "monitor/core/RemoteAccessService.h"

namespace varnel {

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
