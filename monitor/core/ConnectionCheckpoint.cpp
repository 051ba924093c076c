/*
 * Stores the connections in progress as a little-endian binary file beside the log and reads them
 * back, also from the older one-connection layout. Encode writes a magic, the log's size and a
 * count, then each connection's key, record and six counters. Decode checks every length before it
 * reads. write replaces the file through a temporary renamed over it. LogSize and RecordsPast find
 * the records appended after a checkpoint's log size, and SettleWithLog credits those records to
 * the connections they are parts of.
 */
#include "monitor/core/ConnectionCheckpoint.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/SmallFiles.h"
#include "platform/SystemError.h"

namespace varnel {

namespace {

// The one-connection checkpoint of earlier versions: magic, record, counters.
constexpr std::array<char, 8> kMagicOne{'V', 'R', 'N', 'L', 'L', 'I', 'V', '1'};
// There are six 64-bit counters per connection: sent, received and duration as counted, then the
// same three as already logged. PutCounters and GetCounters keep this order.
constexpr std::size_t kCounterCount = 6;
constexpr std::size_t kOneConnectionSize =
    kMagicOne.size() + kConnectionRecordSize + kCounterCount * 8;
// Several connections: magic, the log's size (all ones: not known), their
// count, then each as its key's length, its key, its record and counters.
constexpr std::array<char, 8> kMagic{'V', 'R', 'N', 'L', 'L', 'I', 'V', '2'};
constexpr std::uint64_t kSizeUnknown = ~std::uint64_t{0};
constexpr std::size_t kMaxConnections = 256;
constexpr std::size_t kMaxKeySize = 1024;
// This is the largest file Encode can make, with 256 connections that all have 1024-byte keys.
// read refuses any file bigger than this before it allocates.
constexpr std::size_t kMaxFileSize =
    kMagic.size() + 8 + 4 +
    kMaxConnections * (2 + kMaxKeySize + kConnectionRecordSize + kCounterCount * 8);

// The lowest byte goes first, so PutNumber(out, 0x0102, 2) appends 0x02 and then 0x01.
void PutNumber(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Builds the value from the highest byte down, so the bytes 0x02, 0x01 with bytes = 2 give 0x0102.
std::uint64_t GetNumber(const std::uint8_t* in, int bytes = 8) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | in[i];
    return value;
}

void PutCounters(std::vector<std::uint8_t>& out, const TrackedConnection& connection) {
    for (const std::uint64_t value :
         {connection.counters.bytesSent, connection.counters.bytesReceived,
          connection.counters.durationMs, connection.logged.bytesSent,
          connection.logged.bytesReceived, connection.logged.durationMs})
        PutNumber(out, value, 8);
}

void GetCounters(const std::uint8_t* in, TrackedConnection& connection) {
    connection.counters = {GetNumber(in), GetNumber(in + 8), GetNumber(in + 16)};
    connection.logged = {GetNumber(in + 24), GetNumber(in + 32), GetNumber(in + 40)};
}

std::vector<std::uint8_t> Encode(const CheckpointState& state) {
    std::vector<std::uint8_t> bytes(kMagic.begin(), kMagic.end());
    PutNumber(bytes, state.logSize.value_or(kSizeUnknown), 8);
    // Connections past 256 and key bytes past 1024 are dropped, so what is written here stays
    // within Decode's limits.
    const std::size_t count = std::min(state.connections.size(), kMaxConnections);
    PutNumber(bytes, count, 4);
    for (std::size_t i = 0; i < count; ++i) {
        const TrackedConnection& connection = state.connections[i];
        const std::size_t keySize = std::min(connection.key.size(), kMaxKeySize);
        PutNumber(bytes, keySize, 2);
        bytes.insert(bytes.end(), connection.key.begin(), connection.key.begin() + keySize);
        const std::size_t at = bytes.size();
        bytes.resize(at + kConnectionRecordSize);
        EncodeRecord(connection.record, bytes.data() + at);
        PutCounters(bytes, connection);
    }
    return bytes;
}

// The older layout has a fixed size and holds no key and no log size, so the key stays empty and
// logSize stays none.
std::optional<CheckpointState> DecodeOneConnection(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != kOneConnectionSize ||
        std::memcmp(bytes.data(), kMagicOne.data(), kMagicOne.size()) != 0)
        return std::nullopt;
    TrackedConnection connection;
    connection.record = DecodeRecord(bytes.data() + kMagicOne.size());
    GetCounters(bytes.data() + kMagicOne.size() + kConnectionRecordSize, connection);
    return CheckpointState{{connection}, std::nullopt};
}

std::optional<CheckpointState> Decode(const std::vector<std::uint8_t>& bytes) {
    // Fewer than 20 bytes, or another magic, hands the bytes to the older layout's decoder, which
    // refuses them unless they match it exactly.
    if (bytes.size() < kMagic.size() + 12 ||
        std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0)
        return DecodeOneConnection(bytes);
    CheckpointState state;
    std::size_t at = kMagic.size();
    // A size of all ones stands for an unknown size, so such a file decodes with logSize none.
    if (const std::uint64_t size = GetNumber(bytes.data() + at); size != kSizeUnknown)
        state.logSize = size;
    const std::uint64_t count = GetNumber(bytes.data() + at + 8, 4);
    at += 12;
    if (count > kMaxConnections)
        return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        // at never passes bytes.size(), so comparing what remains cannot wrap. A short file gives
        // none instead of being read past its end.
        if (bytes.size() - at < 2)
            return std::nullopt;
        const std::size_t keySize = GetNumber(bytes.data() + at, 2);
        at += 2;
        if (bytes.size() - at < keySize + kConnectionRecordSize + kCounterCount * 8)
            return std::nullopt;
        TrackedConnection connection;
        connection.key.assign(reinterpret_cast<const char*>(bytes.data() + at), keySize);
        at += keySize;
        connection.record = DecodeRecord(bytes.data() + at);
        at += kConnectionRecordSize;
        GetCounters(bytes.data() + at, connection);
        at += kCounterCount * 8;
        state.connections.push_back(std::move(connection));
    }
    // A file with more than its connections is not one we wrote.
    if (at != bytes.size())
        return std::nullopt;
    return state;
}

}  // namespace

ConnectionCheckpoint::ConnectionCheckpoint(std::string path) : m_path(std::move(path)) {}

std::string ConnectionCheckpoint::PathFor(const std::string& logPath) {
    return logPath + ".live";
}

bool ConnectionCheckpoint::write(const CheckpointState& state) const {
    const std::string temporary = m_path + ".new";
    const auto bytes = Encode(state);
    // A file of ours left by a write that a kill cut short is written over;
    // someone else's, or a link, is refused and stays where it is.
    FileDescriptor file = OpenPrivateForUpdate(temporary);
    if (!file.valid())
        return false;
    // Truncating first matters when a temporary left behind is longer than the new bytes. The sync
    // puts the bytes on disk before the rename makes the new name point at them.
    const bool written = TruncateFile(file.get(), 0) &&
                         WriteAll(file.get(), bytes.data(), bytes.size()) && SyncFile(file.get());
    if (!file.close() || !written || !RenameOver(temporary, m_path)) {
        RemoveFile(temporary);
        return false;
    }
    return true;
}

std::optional<CheckpointState> ConnectionCheckpoint::read() const {
    const FileDescriptor file = OpenPrivateForReading(m_path);
    const std::optional<FileStatus> status =
        file.valid() ? StatusOf(file.get()) : std::optional<FileStatus>();
    // Only a regular file no larger than kMaxFileSize is read. Any other file gives none before a
    // buffer is sized from it.
    if (!status || !status->regular || status->size < 0 ||
        status->size > static_cast<std::int64_t>(kMaxFileSize))
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status->size));
    if (ReadAllAt(file.get(), bytes.data(), bytes.size(), 0) != bytes.size())
        return std::nullopt;
    return Decode(bytes);
}

std::optional<std::uint64_t> ConnectionCheckpoint::LogSize(const std::string& logPath) {
    const FileDescriptor file = OpenForSequentialReading(logPath);
    if (!file.valid())
        return IsNoSuchFile(LastSystemError()) ? std::optional<std::uint64_t>(0) : std::nullopt;
    const std::optional<FileStatus> status = StatusOf(file.get());
    if (!status || status->size < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(status->size);
}

std::vector<ConnectionRecord> ConnectionCheckpoint::RecordsPast(const std::string& logPath,
                                                                std::uint64_t size) {
    std::vector<ConnectionRecord> records;
    const FileDescriptor file = OpenForSequentialReading(logPath);
    const std::optional<FileStatus> status =
        file.valid() ? StatusOf(file.get()) : std::optional<FileStatus>();
    if (!status || !status->regular)
        return records;
    // An append starts at the last whole record's end, over a torn piece.
    std::uint64_t at = kLogHeaderSize;
    // For example, with size = header + 2.5 records, at becomes header + 2 records, so reading
    // starts where the next append was written.
    if (size > kLogHeaderSize)
        at += (size - kLogHeaderSize) / kConnectionRecordSize * kConnectionRecordSize;
    // A handful at most: those of one tick.
    constexpr std::size_t kMaxRecords = 64;
    std::array<std::uint8_t, kConnectionRecordSize> bytes{};
    // Reading stops after 64 records, at the file's end, or at a short read. A trailing partial
    // record is not decoded.
    while (records.size() < kMaxRecords &&
           at + kConnectionRecordSize <= static_cast<std::uint64_t>(status->size) &&
           ReadAllAt(file.get(), bytes.data(), bytes.size(), at) == bytes.size()) {
        records.push_back(DecodeRecord(bytes.data()));
        at += kConnectionRecordSize;
    }
    return records;
}

void SettleWithLog(CheckpointState& state, const std::vector<ConnectionRecord>& written) {
    for (const ConnectionRecord& record : written) {
        for (TrackedConnection& connection : state.connections) {
            ConnectionRecord& part = connection.record;
            // A record matches a connection when its start and its three names equal the part's.
            // The first connection that matches takes the record, and no other does.
            if (part.StartTime != record.StartTime ||
                part.ConnectionName != record.ConnectionName ||
                part.DeviceType != record.DeviceType || part.DeviceName != record.DeviceName)
                continue;
            connection.logged +=
                ConnectionCounters{record.BytesSent, record.BytesReceived, record.Duration};
            // As the tracker goes on after a part: the next starts where it ends.
            part.StartTime += static_cast<double>(record.Duration) / 86'400'000.0;
            part.BytesSent = 0;
            part.BytesReceived = 0;
            part.Duration = 0;
            // Set when the counters beyond the logged ones compare equal to all-zero counters, so
            // nothing of the connection is left to log.
            connection.wholeInLog =
                connection.counters.after(connection.logged) == ConnectionCounters{};
            break;
        }
    }
}

void ConnectionCheckpoint::remove() const {
    // Opening with OpenPrivateForReading first means the file is removed only where read() would
    // also open it.
    if (OpenPrivateForReading(m_path).valid())
        RemoveFile(m_path);
}

}  // namespace varnel
