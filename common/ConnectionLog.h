#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QtGlobal>

#include "common/DateTime.h"
#include "platform/FileDescriptor.h"
#include "platform/Files.h"

namespace varnel {

inline constexpr std::size_t kLogHeaderSize = 40;
inline constexpr std::size_t kConnectionRecordSize = 816;

// A fixed-width single-byte text field that ends at its first zero byte (or at
// its last byte when it holds none).
template <std::size_t N>
struct TextField {
    std::array<char, N> bytes{};

    std::string_view text() const {
        std::size_t length = 0;
        while (length < N && bytes[length] != '\0')
            ++length;
        return {bytes.data(), length};
    }
    // Stores at most N - 1 bytes so the terminating zero always fits; the rest
    // of the field is zeroed.
    void set(std::string_view value) {
        bytes.fill('\0');
        const std::size_t length = value.size() < N - 1 ? value.size() : N - 1;
        for (std::size_t i = 0; i < length; ++i)
            bytes[i] = value[i];
    }
    static constexpr std::size_t kWidth = N;
    bool operator==(const TextField&) const = default;
};

// A text field read where it lies: all N bytes of it, the text ending at the
// first zero byte (or at the last byte when it holds none). Bytes after the
// zero are whatever the source holds; they are no part of the text.
template <std::size_t N>
struct TextFieldView {
    const char* bytes = nullptr;

    std::string_view text() const {
        const void* zero = std::memchr(bytes, 0, N);
        return {bytes, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes) : N};
    }
    static constexpr std::size_t kWidth = N;
};

template <std::size_t N>
TextFieldView<N> ViewOf(const TextField<N>& field) {
    return {field.bytes.data()};
}

// One finished connection: 816 bytes on disk, little-endian, fields at fixed offsets.
struct ConnectionRecord {
    DateTime StartTime = 0;                  // offset 0
    TextField<129> PhoneNumber;              // offset 8
    TextField<17> DeviceType;                // offset 137
    TextField<129> DeviceName;               // offset 154
    TextField<257> ConnectionName;           // offset 283
    TextField<257> Username;                 // offset 540
    std::array<std::uint8_t, 3> Reserved{};  // offset 797
    std::uint32_t Duration = 0;              // offset 800, milliseconds
    std::uint32_t BytesSent = 0;             // offset 804
    std::uint32_t BytesReceived = 0;         // offset 808
    std::uint32_t Speed = 0;                 // offset 812, bits per second

    bool operator==(const ConnectionRecord&) const = default;
};

// The 40 bytes at the start of a log file.
struct LogHeader {
    TextField<32> WindowsUsername;  // offset 0
    DateTime LastUpdate = 0;        // offset 32

    bool operator==(const LogHeader&) const = default;
};

// Where the fields of a record sit in its 816 bytes.
namespace record_layout {
inline constexpr std::size_t kStartTimeOffset = 0;
inline constexpr std::size_t kPhoneNumberOffset = 8;
inline constexpr std::size_t kDeviceTypeOffset = 137;
inline constexpr std::size_t kDeviceNameOffset = 154;
inline constexpr std::size_t kConnectionNameOffset = 283;
inline constexpr std::size_t kUsernameOffset = 540;
inline constexpr std::size_t kReservedOffset = 797;
inline constexpr std::size_t kDurationOffset = 800;
inline constexpr std::size_t kBytesSentOffset = 804;
inline constexpr std::size_t kBytesReceivedOffset = 808;
inline constexpr std::size_t kSpeedOffset = 812;
}  // namespace record_layout

// The 816 bytes of an encoded record, read in place: what a decoded record
// holds, without copying the texts or clearing what follows their zeros. A
// text read here equals the decoded record's text.
class RecordView {
public:
    explicit RecordView(const std::uint8_t* bytes) : m_bytes(bytes) {}

    const std::uint8_t* data() const { return m_bytes; }
    DateTime startTime() const {
        const std::uint64_t bits = u32(record_layout::kStartTimeOffset) |
                                   std::uint64_t{u32(record_layout::kStartTimeOffset + 4)} << 32;
        DateTime value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    TextFieldView<129> phoneNumber() const { return text<129>(record_layout::kPhoneNumberOffset); }
    TextFieldView<17> deviceType() const { return text<17>(record_layout::kDeviceTypeOffset); }
    TextFieldView<129> deviceName() const { return text<129>(record_layout::kDeviceNameOffset); }
    TextFieldView<257> connectionName() const {
        return text<257>(record_layout::kConnectionNameOffset);
    }
    TextFieldView<257> username() const { return text<257>(record_layout::kUsernameOffset); }
    std::uint32_t duration() const { return u32(record_layout::kDurationOffset); }
    std::uint32_t bytesSent() const { return u32(record_layout::kBytesSentOffset); }
    std::uint32_t bytesReceived() const { return u32(record_layout::kBytesReceivedOffset); }
    std::uint32_t speed() const { return u32(record_layout::kSpeedOffset); }

private:
    const std::uint8_t* m_bytes;

    std::uint32_t u32(std::size_t offset) const {
        const std::uint8_t* in = m_bytes + offset;
        return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
               static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
    }
    template <std::size_t N>
    TextFieldView<N> text(std::size_t offset) const {
        return {reinterpret_cast<const char*>(m_bytes + offset)};
    }
};

// Decoding keeps a text field's bytes up to its first zero and clears the rest,
// so records that read the same compare equal; encoding writes the reserved
// bytes as zero whatever the record holds.
void EncodeRecord(const ConnectionRecord& record, std::uint8_t* out);  // writes 816 bytes
ConnectionRecord DecodeRecord(const std::uint8_t* in);                 // reads 816 bytes
void EncodeHeader(const LogHeader& header, std::uint8_t* out);         // writes 40 bytes
LogHeader DecodeHeader(const std::uint8_t* in);                        // reads 40 bytes

// Which file a reader opened and how it stood then. Two equal stamps of the
// same path mean the same bytes: every write moves a file's change time and
// its size or modification time, and no one can set the change time back.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of a file as the system describes it.
inline FileStamp StampOf(const FileStatus& status) {
    return {status.device, status.inode, status.size, status.modifiedNs, status.changedNs};
}

// Reads a log file front to back: the header, then whole records until a read
// delivers less than 816 bytes. Trusts nothing in the file; never blocks on a
// FIFO or device and refuses folders.
class LogReader {
public:
    LogReader() = default;
    ~LogReader();
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    // False when the file cannot be opened for reading as a log.
    bool open(const std::string& path);
    // Reads the log from an open descriptor (standard input: a pipe, a file, a
    // terminal), front to back as open() would; false for a folder.
    bool openStream(FileDescriptor fd);
    // The header; false (and a zero header) for a file shorter than 40 bytes.
    // Reads it on the first call only; next() skips it when it was not asked for.
    bool readHeader(LogHeader& header);
    // The next whole record; false at the end (a trailing part of a record, or a
    // read error, ends the file).
    bool next(ConnectionRecord& record);
    // The next whole record in place, without decoding it; null at the end as
    // next() would end. The bytes stay valid until the reader moves on or closes.
    const std::uint8_t* nextRaw();
    // The next whole records in place, as many as are read in already (at
    // least one), so a tight loop needs no call per record; count gets their
    // number. Null at the end as nextRaw() would end.
    const std::uint8_t* nextRawRecords(std::size_t& count);
    void close();
    // Hands the open file over to the caller; the reader reads no further.
    // Not valid when no file is open.
    FileDescriptor releaseDescriptor();
    // The open file as it stood when it was opened.
    const FileStamp& stamp() const { return m_stamp; }

private:
    FileDescriptor m_fd;
    FileStamp m_stamp;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_eof = false;
    bool m_headerRead = false;
    bool m_headerValid = false;
    LogHeader m_header;
    bool fill(std::size_t wanted);
};

// The text users see when an append fails.
inline constexpr const char* kCouldNotWriteMessage =
    QT_TRANSLATE_NOOP("TForm1", "The program could not write to file!");

// What AppendConnectionRecord needs from its surroundings; tests replace these.
struct AppendEnvironment {
    std::function<bool()> isOnActiveConsole;              // false: drop the record silently
    std::function<DateTime()> now;                        // LastUpdate of the header
    std::function<void(const std::string&)> showMessage;  // modal message box
};

// The local clock and a message box supplied by the caller. The active-session
// test is the caller's to add (platform/ActiveConsole.h): it asks logind over
// D-Bus, which the log core does not link.
AppendEnvironment DefaultAppendEnvironment(std::function<void(const std::string&)> showMessage);

enum class AppendResult { Written, NotOnActiveConsole, Failed };

// Rewrites the header (with windowsUsername and the current time) and adds the
// record at the last whole-record boundary (overwriting the piece of a torn
// earlier append). The file is flushed to disk before it is closed. On failure
// shows kCouldNotWriteMessage and leaves the file as it was, header included.
// The log is created readable by its user only (0600), and a log that others
// could read is narrowed to that at its next append. A symbolic
// link, FIFO, device or folder at logFilePath counts as a file that cannot be
// written: the log folder is shared by all users. So is a log that belongs to
// another user (only the user's own or root's is taken): its owner could read
// every record, and it is never written into. `failureReason`, when given,
// gets why an append failed ("/path/alice.vrd: it belongs to another user")
// before the message is shown, for a message that says more.
AppendResult AppendConnectionRecord(const ConnectionRecord& record, const std::string& logFilePath,
                                    const std::string& windowsUsername,
                                    const AppendEnvironment& environment,
                                    std::string* failureReason = nullptr);

// Logon name of the user running the program, "noname" when it cannot be found.
std::string GetWindowsUsername();
// ALLUSERSPROFILE + "/Varnel", or the executable's folder when the variable is
// unset or empty.
std::string LogFolder();
// Creates LogFolder() when it is below ALLUSERSPROFILE, open to every user and
// sticky (mode 1777) since each user's monitor adds its own log there; failure
// is ignored.
void EnsureLogFolder(const std::string& folder);
// folder + "/" + user + ".vrd"
std::string LogFilePathFor(const std::string& folder, const std::string& windowsUsername);

}  // namespace varnel
