#include "tests/support/LogFiles.h"

#include "tests/support/TempFolder.h"

namespace varnel::testing {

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

}  // namespace varnel::testing
