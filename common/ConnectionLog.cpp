#include "common/ConnectionLog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/ProcessInfo.h"
#include "platform/SmallFiles.h"
#include "platform/SystemError.h"

namespace varnel {

namespace {

using namespace record_layout;

constexpr std::size_t kHeaderUsernameOffset = 0;
constexpr std::size_t kLastUpdateOffset = 32;

// Large enough that the reader makes few system calls, small enough to stay in
// the processor's second-level cache while the records are decoded.
constexpr std::size_t kReadBufferSize = 256 * 1024;

void PutU32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

std::uint32_t GetU32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

void PutDateTime(std::uint8_t* out, DateTime value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(out, static_cast<std::uint32_t>(bits));
    PutU32(out + 4, static_cast<std::uint32_t>(bits >> 32));
}

DateTime GetDateTime(const std::uint8_t* in) {
    const std::uint64_t bits = GetU32(in) | static_cast<std::uint64_t>(GetU32(in + 4)) << 32;
    DateTime value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

template <std::size_t N>
void PutText(std::uint8_t* out, const TextField<N>& field) {
    std::memcpy(out, field.bytes.data(), N);
}

// Bytes after the first zero carry no meaning; they are cleared so that records
// that read the same compare equal.
template <std::size_t N>
void GetText(const std::uint8_t* in, TextField<N>& field) {
    const void* zero = std::memchr(in, 0, N);
    const std::size_t length = zero ? static_cast<const std::uint8_t*>(zero) - in : N;
    std::memcpy(field.bytes.data(), in, length);
    std::memset(field.bytes.data() + length, 0, N - length);
}

// Reads exactly size bytes at offset; false when the file gives fewer.
bool ReadAll(NativeFile fd, std::uint8_t* data, std::size_t size, std::int64_t offset) {
    return ReadAllAt(fd, data, size, static_cast<std::uint64_t>(offset)) == size;
}

}  // namespace

void EncodeRecord(const ConnectionRecord& record, std::uint8_t* out) {
    PutDateTime(out + kStartTimeOffset, record.StartTime);
    PutText(out + kPhoneNumberOffset, record.PhoneNumber);
    PutText(out + kDeviceTypeOffset, record.DeviceType);
    PutText(out + kDeviceNameOffset, record.DeviceName);
    PutText(out + kConnectionNameOffset, record.ConnectionName);
    PutText(out + kUsernameOffset, record.Username);
    std::memset(out + kReservedOffset, 0, record.Reserved.size());  // always written as zero
    PutU32(out + kDurationOffset, record.Duration);
    PutU32(out + kBytesSentOffset, record.BytesSent);
    PutU32(out + kBytesReceivedOffset, record.BytesReceived);
    PutU32(out + kSpeedOffset, record.Speed);
}

namespace {
// Decodes in place: the reader fills the caller's record without building and
// copying a temporary one.
void DecodeRecordInto(const std::uint8_t* in, ConnectionRecord& record) {
    record.StartTime = GetDateTime(in + kStartTimeOffset);
    GetText(in + kPhoneNumberOffset, record.PhoneNumber);
    GetText(in + kDeviceTypeOffset, record.DeviceType);
    GetText(in + kDeviceNameOffset, record.DeviceName);
    GetText(in + kConnectionNameOffset, record.ConnectionName);
    GetText(in + kUsernameOffset, record.Username);
    std::memcpy(record.Reserved.data(), in + kReservedOffset, record.Reserved.size());
    record.Duration = GetU32(in + kDurationOffset);
    record.BytesSent = GetU32(in + kBytesSentOffset);
    record.BytesReceived = GetU32(in + kBytesReceivedOffset);
    record.Speed = GetU32(in + kSpeedOffset);
}
}  // namespace

ConnectionRecord DecodeRecord(const std::uint8_t* in) {
    ConnectionRecord record;
    DecodeRecordInto(in, record);
    return record;
}

void EncodeHeader(const LogHeader& header, std::uint8_t* out) {
    PutText(out + kHeaderUsernameOffset, header.WindowsUsername);
    PutDateTime(out + kLastUpdateOffset, header.LastUpdate);
}

LogHeader DecodeHeader(const std::uint8_t* in) {
    LogHeader header;
    GetText(in + kHeaderUsernameOffset, header.WindowsUsername);
    header.LastUpdate = GetDateTime(in + kLastUpdateOffset);
    return header;
}

// ---- Reading --------------------------------------------------------------

LogReader::~LogReader() {
    close();
}

bool LogReader::open(const std::string& path) {
    close();
    // Only regular files are read, so a FIFO, a device or a folder is refused here.
    FileDescriptor fd = OpenForSequentialReading(path);
    if (!fd.valid())
        return false;
    const std::optional<FileStatus> info = StatusOf(fd.get());
    if (!info || !info->regular)
        return false;
    m_fd = std::move(fd);
    m_stamp = StampOf(*info);
    m_buffer.resize(kReadBufferSize);
    m_begin = m_end = 0;
    m_eof = false;
    m_headerRead = false;
    m_headerValid = false;
    return true;
}

bool LogReader::openStream(FileDescriptor fd) {
    close();
    if (!fd.valid())
        return false;
    // A pipe or a terminal has no status worth a stamp; a folder is no stream.
    const std::optional<FileStatus> info = StatusOf(fd.get());
    if (info && info->folder)
        return false;
    m_fd = std::move(fd);
    m_stamp = {};
    if (info && info->regular)
        m_stamp = StampOf(*info);
    m_buffer.resize(kReadBufferSize);
    m_begin = m_end = 0;
    m_eof = false;
    m_headerRead = false;
    m_headerValid = false;
    return true;
}

void LogReader::close() {
    m_fd.reset();
    m_begin = m_end = 0;
    m_eof = true;
}

FileDescriptor LogReader::releaseDescriptor() {
    FileDescriptor file = std::move(m_fd);
    close();
    return file;
}

bool LogReader::fill(std::size_t wanted) {
    while (m_end - m_begin < wanted && !m_eof) {
        if (m_buffer.size() - m_begin < wanted) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
        }
        const std::size_t got =
            ReadAll(m_fd.get(), m_buffer.data() + m_end, m_buffer.size() - m_end);
        m_end += got;
        // A read error ends the file where it happened, as the end of the file would.
        if (got == 0)
            m_eof = true;
    }
    return m_end - m_begin >= wanted;
}

bool LogReader::readHeader(LogHeader& header) {
    if (!m_headerRead) {
        m_headerRead = true;
        if (m_fd.valid() && fill(kLogHeaderSize)) {
            m_header = DecodeHeader(m_buffer.data() + m_begin);
            m_begin += kLogHeaderSize;
            m_headerValid = true;
        } else {
            // A file shorter than the header has neither header nor records.
            m_eof = true;
            m_begin = m_end = 0;
        }
    }
    header = m_headerValid ? m_header : LogHeader{};
    return m_headerValid;
}

bool LogReader::next(ConnectionRecord& record) {
    const std::uint8_t* raw = nextRaw();
    if (!raw)
        return false;
    DecodeRecordInto(raw, record);
    return true;
}

const std::uint8_t* LogReader::nextRaw() {
    if (!m_headerRead) {
        LogHeader ignored;
        readHeader(ignored);
    }
    if (!m_fd.valid() || !fill(kConnectionRecordSize))
        return nullptr;
    const std::uint8_t* raw = m_buffer.data() + m_begin;
    m_begin += kConnectionRecordSize;
    return raw;
}

const std::uint8_t* LogReader::nextRawRecords(std::size_t& count) {
    count = 0;
    if (!nextRaw())
        return nullptr;
    // The record nextRaw() took is given back and taken with the others.
    m_begin -= kConnectionRecordSize;
    count = (m_end - m_begin) / kConnectionRecordSize;
    const std::uint8_t* raw = m_buffer.data() + m_begin;
    m_begin += count * kConnectionRecordSize;
    return raw;
}

// ---- Appending ------------------------------------------------------------

AppendEnvironment DefaultAppendEnvironment(std::function<void(const std::string&)> showMessage) {
    return {
        .isOnActiveConsole = {},
        .now = [] { return Now(); },
        .showMessage = std::move(showMessage),
    };
}

AppendResult AppendConnectionRecord(const ConnectionRecord& record, const std::string& logFilePath,
                                    const std::string& windowsUsername,
                                    const AppendEnvironment& environment,
                                    std::string* failureReason) {
    if (environment.isOnActiveConsole && !environment.isOnActiveConsole())
        return AppendResult::NotOnActiveConsole;

    LogHeader header;
    header.WindowsUsername.set(windowsUsername);  // longer names are cut to 31 bytes
    header.LastUpdate = environment.now ? environment.now() : Now();
    std::uint8_t headerBytes[kLogHeaderSize];
    std::uint8_t recordBytes[kConnectionRecordSize];
    EncodeHeader(header, headerBytes);
    EncodeRecord(record, recordBytes);

    const auto fail = [&](const std::string& reason) {
        if (failureReason)
            *failureReason = logFilePath + ": " + reason;
        if (environment.showMessage)
            environment.showMessage(kCouldNotWriteMessage);
        return AppendResult::Failed;
    };

    // The log folder is shared by all users, so a name planted there as a
    // symbolic link (or FIFO, or device), or a file another user planted, must
    // not take the append. The log holds phone numbers and account names: it
    // is the user's alone.
    std::string refusal;
    FileDescriptor file = OpenPrivateForUpdate(logFilePath, &refusal);
    if (!file.valid())
        return fail(refusal);
    const NativeFile fd = file.get();
    const std::optional<FileStatus> info = StatusOf(fd);
    if (!info)
        return fail("its size could not be read");

    // A torn earlier append (crash, full disk) leaves a partial record; the new
    // one goes over it so that every later record stays aligned for readers.
    using Offset = std::int64_t;
    const Offset oldLength = info->size;
    Offset recordOffset = kLogHeaderSize;
    if (oldLength > static_cast<Offset>(kLogHeaderSize))
        recordOffset += (oldLength - static_cast<Offset>(kLogHeaderSize)) /
                        static_cast<Offset>(kConnectionRecordSize) *
                        static_cast<Offset>(kConnectionRecordSize);

    // The bytes the append writes over (the header, a torn piece) are kept so
    // that a failed append can put them back: a file that did not take the
    // record must read exactly as before.
    std::uint8_t oldHeader[kLogHeaderSize];
    const std::size_t oldHeaderSize =
        static_cast<std::size_t>(std::min<Offset>(oldLength, static_cast<Offset>(kLogHeaderSize)));
    std::uint8_t oldTail[kConnectionRecordSize];
    const std::size_t oldTailSize =
        static_cast<std::size_t>(std::max<Offset>(oldLength - recordOffset, 0));
    bool ok =
        ReadAll(fd, oldHeader, oldHeaderSize, 0) && ReadAll(fd, oldTail, oldTailSize, recordOffset);
    // The record goes first, so that a write that fails has not touched the header.
    ok = ok && WriteAllAt(fd, recordBytes, sizeof recordBytes, recordOffset) &&
         WriteAllAt(fd, headerBytes, sizeof headerBytes, 0) && SyncFile(fd);
    const int writeError = ok ? 0 : LastSystemError();
    if (!ok) {
        // Leave no partial record behind that a later append would be stacked on.
        const bool restored = WriteAllAt(fd, oldHeader, oldHeaderSize, 0) &&
                              WriteAllAt(fd, oldTail, oldTailSize, recordOffset);
        if (TruncateFile(fd, oldLength) && restored)
            SyncFile(fd);
    }
    if (ok && !file.close())
        return fail("closing it failed: " + SystemErrorText(LastSystemError()));
    if (!ok)
        return fail(std::string("writing it failed: ") + (writeError != 0
                                                              ? SystemErrorText(writeError)
                                                              : "the disk took less than asked"));
    return AppendResult::Written;
}

// ---- Location -------------------------------------------------------------

std::string GetWindowsUsername() {
    return LogonName();
}

namespace {
std::string SharedProfileFolder() {
    return EnvironmentValue("ALLUSERSPROFILE").value_or(std::string());
}
}  // namespace

std::string LogFolder() {
    const std::string profile = SharedProfileFolder();
    if (profile.empty())
        return ExecutableFolder();
    return PathInFolder(profile, "Varnel");
}

void EnsureLogFolder(const std::string& folder) {
    const std::string profile = SharedProfileFolder();
    if (profile.empty() || folder != PathInFolder(profile, "Varnel"))
        return;
    // Every user of the machine keeps a log here: the folder is open to all, and
    // nobody can remove or rename another user's log.
    CreateSharedFolder(folder);
}

std::string LogFilePathFor(const std::string& folder, const std::string& windowsUsername) {
    return PathInFolder(folder, windowsUsername + ".vrd");
}

}  // namespace varnel
