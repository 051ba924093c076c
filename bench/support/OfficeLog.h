#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "tests/support/LogFiles.h"

namespace varnel::bench {

// One user on one office line, 200 connections a day from 2000-01-01 (a
// million records span about 14 years), as most logs are: the log the report's
// summaries and the viewer's query are measured on. Returns false when it
// cannot be written.
inline bool WriteOfficeLog(const std::string& path, std::size_t records, DateTime lastUpdate) {
    ConnectionRecord shared;
    shared.PhoneNumber.set("9092111");
    shared.DeviceType.set("modem");
    shared.DeviceName.set("USR Courier V.Everything");
    shared.ConnectionName.set("Office dial-up");
    shared.Username.set("ali");
    shared.Speed = 115200;
    const double first = EncodeDate(2000, 1, 1);
    return testing::WriteLargeLog(path, testing::MakeHeader("bench", lastUpdate), shared, records,
                                  [first](std::size_t i, ConnectionRecord& r) {
                                      r.StartTime = first + static_cast<double>(i) / 200.0;
                                      r.Duration =
                                          60000u + static_cast<std::uint32_t>(i % 3600) * 1000u;
                                      r.BytesSent = 1000u + static_cast<std::uint32_t>(i);
                                      r.BytesReceived = 5000u + static_cast<std::uint32_t>(i) * 3u;
                                  });
}

}  // namespace varnel::bench
