#pragma once

// Small log files for tests, written byte for byte as the monitor writes them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ConnectionLog.h"

namespace varnel::testing {

ConnectionRecord MakeRecord(DateTime start, std::uint32_t durationMs, std::uint32_t sent = 0,
                            std::uint32_t received = 0, std::uint32_t speed = 115200,
                            const char* connection = "Office", const char* phone = "9092123");

LogHeader MakeHeader(const char* user = "alice", DateTime lastUpdate = 38675.75);

// The header, the records, then `extraBytes` bytes of 0x5A (a torn append).
std::vector<std::uint8_t> LogBytes(const LogHeader& header,
                                   const std::vector<ConnectionRecord>& records,
                                   std::size_t extraBytes = 0);

// LogBytes written to `path`, replacing what was there.
void WriteLog(const std::string& path, const LogHeader& header,
              const std::vector<ConnectionRecord>& records, std::size_t extraBytes = 0);

// A log of `count` records too large to build in memory, for benchmarks: every
// record starts as `shared`, `vary(i, record)` sets record i's own fields (the
// record keeps what the previous call set), and the file is written a few
// thousand records at a time. Returns false when the file cannot be written.
bool WriteLargeLog(const std::string& path, const LogHeader& header, ConnectionRecord shared,
                   std::size_t count,
                   const std::function<void(std::size_t index, ConnectionRecord& record)>& vary);

}  // namespace varnel::testing
