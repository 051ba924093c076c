// Feeds arbitrary bytes to the log reader as a file, and every decoded value to
// the texts the viewer makes of it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "common/SolarHijri.h"
#include "common/ValueFormat.h"

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Made once per process and reused; each input truncates and rewrites it so no bytes of an
    // earlier input remain.
    static const int fd = ::memfd_create("varnel-log", 0);
    if (fd < 0)
        return 0;
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    // The reader opens a path, so the memory file is reached through its descriptor's link.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    LogReader reader;
    if (!reader.open(path))
        __builtin_trap();
    LogHeader header;
    const bool hasHeader = reader.readHeader(header);
    // A header must be read exactly when the input holds at least a whole header.
    if (hasHeader != (size >= kLogHeaderSize))
        __builtin_trap();
    // The text lengths are summed so every decoded and formatted result is used, and the return
    // value depends on all of them.
    std::size_t checksum = header.WindowsUsername.text().size();
    checksum += HijriDateToStr(header.LastUpdate).size();

    std::size_t records = 0;
    ConnectionRecord record;
    while (reader.next(record)) {
        ++records;
        checksum += record.PhoneNumber.text().size() + record.DeviceType.text().size() +
                    record.DeviceName.text().size() + record.ConnectionName.text().size() +
                    record.Username.text().size();
        checksum += HijriDateToStr(record.StartTime).size();
        const CalendarDate date = DecodeDate(record.StartTime);
        const TimeOfDay time = DecodeTime(record.StartTime);
        checksum += static_cast<std::size_t>(date.day + time.millisecond);
        checksum += FormatDuration(record.Duration).size() +
                    FormatByteSize(record.BytesSent, ".").size() +
                    FormatByteCount(record.BytesReceived, ".").size() +
                    FormatBitRate(record.Speed, ".").size();
    }
    const std::size_t expected =
        size >= kLogHeaderSize ? (size - kLogHeaderSize) / kConnectionRecordSize : 0;
    if (records != expected)
        __builtin_trap();
    return checksum == 0xFFFFFFFF ? 1 : 0;
}
