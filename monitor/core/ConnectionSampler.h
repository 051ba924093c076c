#pragma once

#include "common/ConnectionLog.h"
#include "monitor/core/RemoteAccessService.h"

namespace varnel {

// True when exactly one remote-access connection exists and it is connected;
// then the record's names and counters are overwritten with the connection's.
// When false the record is left exactly as it was. StartTime is never touched.
bool SampleConnection(RemoteAccessService& service, ConnectionRecord& record);

}  // namespace varnel
