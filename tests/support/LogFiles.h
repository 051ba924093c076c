#pragma once

// Small log files for tests, written byte for byte as the monitor writes them.

#include <cstddef>
#include <cstdint>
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

}  // namespace varnel::testing
