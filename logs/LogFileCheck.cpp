#include "logs/LogFileCheck.h"

#include <optional>

#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/SmallFiles.h"

namespace varnel {
namespace {

// The header's user name field: the rest of the header is the last update
// time, which the monitor rewrites with every record it appends.
constexpr std::size_t kHeaderNameSize = 32;

struct OpenLog {
    FileDescriptor fd;
    FileStamp stamp;
};

std::optional<OpenLog> OpenLogFile(const std::string& path) {
    FileDescriptor fd = OpenForSequentialReading(path);
    if (!fd.valid())
        return std::nullopt;
    const std::optional<FileStatus> info = StatusOf(fd.get());
    if (!info || !info->regular)
        return std::nullopt;
    OpenLog log;
    log.stamp = StampOf(*info);
    log.fd = std::move(fd);
    return log;
}

std::vector<std::uint8_t> ReadAt(NativeFile fd, std::uint64_t offset, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    bytes.resize(ReadAllAt(fd, bytes.data(), size, offset));
    return bytes;
}

// The marked bytes of a file of size bytes: the user name and the first
// record, and the last whole record.
void ReadMarks(NativeFile fd, std::int64_t size, std::vector<std::uint8_t>& first,
               std::vector<std::uint8_t>& last) {
    const auto length = static_cast<std::uint64_t>(size < 0 ? 0 : size);
    first = ReadAt(fd, 0, kHeaderNameSize);
    if (length >= kLogHeaderSize + kConnectionRecordSize) {
        const std::vector<std::uint8_t> record = ReadAt(fd, kLogHeaderSize, kConnectionRecordSize);
        first.insert(first.end(), record.begin(), record.end());
        const std::uint64_t records = (length - kLogHeaderSize) / kConnectionRecordSize;
        last = ReadAt(fd, kLogHeaderSize + (records - 1) * kConnectionRecordSize,
                      kConnectionRecordSize);
    } else {
        last.clear();
    }
}

}  // namespace

LoadedLogMark MarkLoadedLog(const std::string& path, const FileStamp& loaded) {
    LoadedLogMark mark;
    mark.stamp = loaded;
    std::optional<OpenLog> log = OpenLogFile(path);
    if (!log || !(log->stamp == loaded)) {
        mark.stamp = {};  // matches no file: the next check reads it again
        return mark;
    }
    ReadMarks(log->fd.get(), loaded.size, mark.first, mark.last);
    return mark;
}

LogFileChange CheckLoadedLog(const std::string& path, const LoadedLogMark& mark, FileStamp* now) {
    std::optional<OpenLog> log = OpenLogFile(path);
    if (!log)
        return LogFileChange::Gone;
    if (now)
        *now = log->stamp;
    if (log->stamp == mark.stamp)
        return LogFileChange::None;
    if (log->stamp.device != mark.stamp.device || log->stamp.inode != mark.stamp.inode)
        return LogFileChange::Replaced;
    if (log->stamp.size < mark.stamp.size)
        return LogFileChange::Cut;
    // Read as the marks were, at the size loaded.
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> last;
    ReadMarks(log->fd.get(), mark.stamp.size, first, last);
    if (first != mark.first || last != mark.last)
        return LogFileChange::Rewritten;
    return log->stamp.size > mark.stamp.size ? LogFileChange::Grown : LogFileChange::Touched;
}

}  // namespace varnel
