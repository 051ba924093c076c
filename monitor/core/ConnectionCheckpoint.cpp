#include "monitor/core/ConnectionCheckpoint.h"

#include <array>
#include <cstring>
#include <utility>

#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/SmallFiles.h"

namespace varnel {

namespace {

constexpr std::array<char, 8> kMagic{'V', 'R', 'N', 'L', 'L', 'I', 'V', '1'};
constexpr std::size_t kCounterCount = 6;
constexpr std::size_t kFileSize = kMagic.size() + kConnectionRecordSize + kCounterCount * 8;

void PutNumber(std::uint8_t* out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t GetNumber(const std::uint8_t* in) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | in[i];
    return value;
}

std::array<std::uint8_t, kFileSize> Encode(const CheckpointState& state) {
    std::array<std::uint8_t, kFileSize> bytes{};
    std::memcpy(bytes.data(), kMagic.data(), kMagic.size());
    EncodeRecord(state.record, bytes.data() + kMagic.size());
    std::uint8_t* numbers = bytes.data() + kMagic.size() + kConnectionRecordSize;
    const std::uint64_t values[kCounterCount] = {
        state.counters.bytesSent, state.counters.bytesReceived, state.counters.durationMs,
        state.logged.bytesSent,   state.logged.bytesReceived,   state.logged.durationMs,
    };
    for (std::size_t i = 0; i < kCounterCount; ++i)
        PutNumber(numbers + 8 * i, values[i]);
    return bytes;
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
    if (!status || status->size != static_cast<std::int64_t>(kFileSize))
        return std::nullopt;
    std::array<std::uint8_t, kFileSize> bytes{};
    if (ReadAllAt(file.get(), bytes.data(), bytes.size(), 0) != bytes.size() ||
        std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0)
        return std::nullopt;
    CheckpointState state;
    state.record = DecodeRecord(bytes.data() + kMagic.size());
    const std::uint8_t* numbers = bytes.data() + kMagic.size() + kConnectionRecordSize;
    state.counters = {GetNumber(numbers), GetNumber(numbers + 8), GetNumber(numbers + 16)};
    state.logged = {GetNumber(numbers + 24), GetNumber(numbers + 32), GetNumber(numbers + 40)};
    return state;
}

void ConnectionCheckpoint::remove() const {
    if (OpenPrivateForReading(m_path).valid())
        RemoveFile(m_path);
}

}  // namespace varnel
