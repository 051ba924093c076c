/*
 * Builds connection records and log headers with fixed defaults, then writes them as binary log
 * files for the tests. WriteLog encodes the header first and each record after it at a fixed
 * stride, and can add filler bytes at the end; WriteBytes writes any raw bytes as given.
 */
#pragma once

// Small log files for the viewer's tests, written byte for byte as the monitor
// writes them.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/ConnectionLog.h"

namespace varnel::testing {

// Durations are in milliseconds. Username and both device fields are fixed, so records differ only
// in the arguments passed.
inline ConnectionRecord MakeRecord(DateTime start, std::uint32_t durationMs, std::uint32_t sent = 0,
                                   std::uint32_t received = 0, std::uint32_t speed = 115200,
                                   const char* connection = "Office",
                                   const char* phone = "9092123") {
    ConnectionRecord r;
    r.StartTime = start;
    r.Duration = durationMs;
    r.BytesSent = sent;
    r.BytesReceived = received;
    r.Speed = speed;
    r.ConnectionName.set(connection);
    r.PhoneNumber.set(phone);
    r.Username.set("ali");
    r.DeviceType.set("modem");
    r.DeviceName.set("USR Courier");
    return r;
}

// The default last-update value falls on the same day as the tests' kNov19, with a fractional part
// for the time of day.
inline LogHeader MakeHeader(const char* user = "alice", DateTime lastUpdate = 38675.75) {
    LogHeader h;
    h.WindowsUsername.set(user);
    h.LastUpdate = lastUpdate;
    return h;
}

// Header, records, then extraBytes bytes of 0x5A (a torn append).
inline void WriteLog(const std::string& path, const LogHeader& header,
                     const std::vector<ConnectionRecord>& records, std::size_t extraBytes = 0) {
    // The buffer holds one header and then records.size() records, each record starting at
    // kLogHeaderSize + kConnectionRecordSize * i.
    std::vector<std::uint8_t> bytes(kLogHeaderSize + kConnectionRecordSize * records.size());
    EncodeHeader(header, bytes.data());
    for (std::size_t i = 0; i < records.size(); ++i)
        EncodeRecord(records[i], bytes.data() + kLogHeaderSize + kConnectionRecordSize * i);
    // Filler goes after the last whole record, so a reader sees a partial record at the tail.
    bytes.insert(bytes.end(), extraBytes, 0x5A);
    // Truncating makes the file hold exactly these bytes, even where a test rewrites a log it
    // wrote before.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Used for files that must not follow the header-and-records layout.
inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace varnel::testing
