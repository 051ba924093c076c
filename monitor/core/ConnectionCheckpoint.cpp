#include "monitor/core/ConnectionCheckpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/FileDescriptor.h"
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

// Whether a file met at `path` (not followed) is a plain file of this user's.
bool IsOurs(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

ConnectionCheckpoint::ConnectionCheckpoint(std::string path) : m_path(std::move(path)) {}

std::string ConnectionCheckpoint::PathFor(const std::string& logPath) {
    return logPath + ".live";
}

bool ConnectionCheckpoint::write(const CheckpointState& state) const {
    const std::string temporary = m_path + ".new";
    const auto bytes = Encode(state);
    const auto create = [&] {
        return FileDescriptor(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    };
    FileDescriptor file = create();
    if (!file.valid() && errno == EEXIST) {
        // Left by a write that a kill cut short; someone else's stays where it is.
        struct stat info {};
        if (::lstat(temporary.c_str(), &info) != 0 || !IsOurs(info) ||
            ::unlink(temporary.c_str()) != 0)
            return false;
        file = create();
    }
    if (!file.valid())
        return false;
    const bool written =
        WriteAll(file.get(), bytes.data(), bytes.size()) && ::fsync(file.get()) == 0;
    if (!file.close() || !written || ::rename(temporary.c_str(), m_path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<CheckpointState> ConnectionCheckpoint::read() const {
    const FileDescriptor file(
        ::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !IsOurs(info) ||
        info.st_size != static_cast<off_t>(kFileSize))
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
    struct stat info {};
    if (::lstat(m_path.c_str(), &info) == 0 && IsOurs(info))
        ::unlink(m_path.c_str());
}

}  // namespace varnel
