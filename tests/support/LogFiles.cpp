/*
 * Builds binary connection logs for tests. Records and headers are filled with fixed sample
 * strings, then laid out as one header followed by fixed-size records from the encoders. A log is
 * either built whole in memory or streamed to disk in blocks.
 */
#include "tests/support/LogFiles.h"

#include <fstream>

#include "tests/support/TempFolder.h"

namespace varnel::testing {

// Username and device fields are always the same sample values; only the time, counts, speed,
// connection name and phone vary between calls.
ConnectionRecord MakeRecord(DateTime start, std::uint32_t durationMs, std::uint32_t sent,
                            std::uint32_t received, std::uint32_t speed, const char* connection,
                            const char* phone) {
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

LogHeader MakeHeader(const char* user, DateTime lastUpdate) {
    LogHeader h;
    h.WindowsUsername.set(user);
    h.LastUpdate = lastUpdate;
    return h;
}

// The header sits at offset 0 and record i at kLogHeaderSize + i * kConnectionRecordSize.
// extraBytes bytes of 0x5A then trail the records, giving a log whose length is not a whole number
// of records.
std::vector<std::uint8_t> LogBytes(const LogHeader& header,
                                   const std::vector<ConnectionRecord>& records,
                                   std::size_t extraBytes) {
    std::vector<std::uint8_t> bytes(kLogHeaderSize + kConnectionRecordSize * records.size());
    EncodeHeader(header, bytes.data());
    for (std::size_t i = 0; i < records.size(); ++i)
        EncodeRecord(records[i], bytes.data() + kLogHeaderSize + kConnectionRecordSize * i);
    bytes.insert(bytes.end(), extraBytes, 0x5A);
    return bytes;
}

void WriteLog(const std::string& path, const LogHeader& header,
              const std::vector<ConnectionRecord>& records, std::size_t extraBytes) {
    WriteFileBytes(path, LogBytes(header, records, extraBytes));
}

// vary edits the same shared record for each index in turn, so its changes carry over to later
// records unless vary resets them.
bool WriteLargeLog(const std::string& path, const LogHeader& header, ConnectionRecord shared,
                   std::size_t count,
                   const std::function<void(std::size_t index, ConnectionRecord& record)>& vary) {
    // Some 3 MB per write: few system calls, and no whole log in memory.
    constexpr std::size_t kBlockRecords = 4096;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint8_t> block(kConnectionRecordSize * kBlockRecords);
    // The block buffer is used for the header first, then records overwrite it.
    EncodeHeader(header, block.data());
    file.write(reinterpret_cast<const char*>(block.data()),
               static_cast<std::streamsize>(kLogHeaderSize));
    std::size_t inBlock = 0;
    for (std::size_t i = 0; i < count; ++i) {
        vary(i, shared);
        EncodeRecord(shared, block.data() + inBlock * kConnectionRecordSize);
        // The block is written when it fills or after the last record. A count of 4097 gives one
        // full block and then one single record; a count of 0 writes only the header.
        if (++inBlock == kBlockRecords || i + 1 == count) {
            file.write(reinterpret_cast<const char*>(block.data()),
                       static_cast<std::streamsize>(inBlock * kConnectionRecordSize));
            inBlock = 0;
        }
    }
    file.close();
    // The stream state after close reflects any failed open, write or close, so one check covers
    // them all.
    return static_cast<bool>(file);
}

}  // namespace varnel::testing
