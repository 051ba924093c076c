/*
 * Tests for the connection log: the codec that turns records and headers into fixed-size
 * little-endian byte blocks and back, the LogReader that yields whole records from a file, and
 * AppendConnectionRecord, which adds one record to a user's log. Logs are built in temporary
 * folders with LogBytes from a header, SampleRecord values and an optional torn tail, then read
 * back byte for byte or through the reader. Append is driven through a Recorder whose flag, clock
 * and message list stand in for the active-console check, the current time and the error display.
 * The tests also pin failure handling, file ownership and permissions, and where the log folder
 * and file names come from.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/ConnectionLog.h"
#include "platform/ProcessInfo.h"
#include "tests/support/LogFiles.h"
#include "tests/support/TempFolder.h"

using namespace varnel;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

using varnel::testing::TempFolder;

Bytes ReadAll(const std::string& path) {
    return varnel::testing::ReadFileOctets(path);
}

void WriteAll(const std::string& path, const Bytes& bytes) {
    varnel::testing::WriteFileBytes(path, bytes);
}

// Every numeric and text field depends on n, so records from different calls differ and a mixed-up
// order shows. For n = 7, Duration is 7001 and BytesSent is 0x0102030B, and each of its four bytes
// differs from the others, so the byte order is visible.
ConnectionRecord SampleRecord(std::uint32_t n) {
    ConnectionRecord r;
    r.StartTime = 38675.5 + n;
    r.PhoneNumber.set("9092" + std::to_string(n));
    r.DeviceType.set("modem");
    r.DeviceName.set("USB Modem " + std::to_string(n));
    r.ConnectionName.set("Provider");
    r.Username.set("dialer");
    r.Duration = 1000 * n + 1;
    r.BytesSent = 0x01020304u + n;
    r.BytesReceived = 0xA0B0C0D0u;
    r.Speed = 56000;
    return r;
}

// Assembles a little-endian 32-bit value; the top byte is widened first because a byte such as
// 0xA0 promoted to int and shifted by 24 would overflow int.
std::uint32_t U32At(const Bytes& b, std::size_t offset) {
    return b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16 |
           std::uint32_t{b[offset + 3]} << 24;
}

// ---- Codec ----------------------------------------------------------------

TEST(LogCodec, RecordFieldsSitAtTheirOffsetsLittleEndian) {
    ConnectionRecord r = SampleRecord(7);
    r.StartTime = 1.5;  // 0x3FF8000000000000
    r.ConnectionName.set(std::string(256, 'c'));
    r.Reserved = {1, 2, 3};  // never written
    // The buffer starts as 0xEE so that any byte the encoder skips stays visible; the reserved
    // bytes then read as zeros even though Reserved holds 1, 2, 3.
    Bytes b(kConnectionRecordSize, 0xEE);
    EncodeRecord(r, b.data());

    // 1.5 as a double has only its two highest bytes set, and little-endian order puts them last:
    // F8 then 3F.
    const Bytes startTime = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), startTime);
    const struct {
        std::size_t offset;
        const char* text;
    } texts[] = {{8, "90927"}, {137, "modem"}, {154, "USB Modem 7"}, {540, "dialer"}};
    for (const auto& t : texts) {
        EXPECT_EQ(std::memcmp(&b[t.offset], t.text, std::strlen(t.text) + 1), 0) << t.offset;
    }
    // A 256-character connection name fills 283..538 with its zero at 539.
    EXPECT_EQ(std::string(&b[283], &b[539]), std::string(256, 'c'));
    EXPECT_EQ(b[539], 0);
    EXPECT_EQ(Bytes(&b[797], &b[800]), Bytes(3, 0));
    EXPECT_EQ(U32At(b, 800), 7001u);
    // 0x01020304 + 7 = 0x0102030B, stored lowest byte first.
    EXPECT_EQ((Bytes{b[804], b[805], b[806], b[807]}), (Bytes{0x0B, 0x03, 0x02, 0x01}));
    EXPECT_EQ(U32At(b, 808), 0xA0B0C0D0u);
    EXPECT_EQ(U32At(b, 812), 56000u);
}

TEST(LogCodec, RecordsAndHeadersSurviveARoundTrip) {
    Bytes b(kConnectionRecordSize);
    const ConnectionRecord r = SampleRecord(3);
    EncodeRecord(r, b.data());
    EXPECT_EQ(DecodeRecord(b.data()), r);

    LogHeader h;
    h.WindowsUsername.set("alice");
    h.LastUpdate = 45000.25;
    Bytes hb(kLogHeaderSize);
    EncodeHeader(h, hb.data());
    // The user name is the header's first field and ends with a zero, so the raw bytes read as a C
    // string give it back.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hb.data())), "alice");
    EXPECT_EQ(DecodeHeader(hb.data()), h);
}

TEST(LogCodec, TextEndsAtItsFirstZeroOrAtTheFieldsEnd) {
    Bytes b(kConnectionRecordSize, 0);
    std::memcpy(&b[8], "123\0garbage", 11);  // bytes after the zero mean nothing
    std::memset(&b[137], 'T', 17);           // no zero in the field at all
    std::memset(&b[154], 'N', 200);          // runs on into the next field
    ConnectionRecord r = DecodeRecord(b.data());
    EXPECT_EQ(r.PhoneNumber.text(), "123");
    EXPECT_EQ(r.DeviceType.text(), std::string(17, 'T'));
    // The device name field covers 154..282, so it holds 129 of the 200 N bytes; the remaining 71
    // start the connection name at 283 and end at the zero that follows them.
    EXPECT_EQ(r.DeviceName.text(), std::string(129, 'N'));
    EXPECT_EQ(r.ConnectionName.text(), std::string(71, 'N'));

    ConnectionRecord clean;
    clean.PhoneNumber.set("123");
    Bytes c(kConnectionRecordSize, 0);
    std::memcpy(&c[8], "123", 3);
    EXPECT_EQ(DecodeRecord(c.data()).PhoneNumber, clean.PhoneNumber);
    // The record decoded from "123\0garbage" compares equal to one set from "123", so nothing
    // after the first zero takes part.
    EXPECT_EQ(r.PhoneNumber, clean.PhoneNumber);  // the garbage is gone
}

// RecordView reads fields straight from the raw bytes; the test checks that it agrees with
// DecodeRecord on a sample record, all zeros, all 0xFF, a record with junk after its zeros, and 50
// random buffers.
TEST(LogCodec, RecordViewReadsWhatDecodingGives) {
    std::vector<Bytes> cases;
    Bytes sample(kConnectionRecordSize);
    EncodeRecord(SampleRecord(5), sample.data());
    cases.push_back(sample);
    cases.push_back(Bytes(kConnectionRecordSize, 0));
    cases.push_back(Bytes(kConnectionRecordSize, 0xFF));  // NaN start, no zero in any text
    Bytes junk = sample;  // texts with bytes after their zeros, one without a zero
    std::memcpy(&junk[8], "123\0garbage", 11);
    std::memset(&junk[137], 'T', 17);
    std::memcpy(&junk[540], "\0user", 5);
    cases.push_back(junk);
    std::mt19937 random(7);
    for (int i = 0; i < 50; ++i) {
        Bytes b(kConnectionRecordSize);
        for (auto& byte : b)
            byte = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
        cases.push_back(b);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ConnectionRecord d = DecodeRecord(cases[i].data());
        const RecordView v(cases[i].data());
        const DateTime start = v.startTime();
        // The start times are compared as bytes because the all-0xFF case decodes to NaN, and NaN
        // never compares equal to itself.
        EXPECT_EQ(std::memcmp(&start, &d.StartTime, sizeof start), 0) << i;
        EXPECT_EQ(v.phoneNumber().text(), d.PhoneNumber.text()) << i;
        EXPECT_EQ(v.deviceType().text(), d.DeviceType.text()) << i;
        EXPECT_EQ(v.deviceName().text(), d.DeviceName.text()) << i;
        EXPECT_EQ(v.connectionName().text(), d.ConnectionName.text()) << i;
        EXPECT_EQ(v.username().text(), d.Username.text()) << i;
        EXPECT_EQ(v.duration(), d.Duration) << i;
        EXPECT_EQ(v.bytesSent(), d.BytesSent) << i;
        EXPECT_EQ(v.bytesReceived(), d.BytesReceived) << i;
        EXPECT_EQ(v.speed(), d.Speed) << i;
    }
}

// ---- Reading --------------------------------------------------------------

struct ReadResult {
    bool opened = false;
    bool header = false;
    std::vector<ConnectionRecord> records;
};

// The results are recorded even when open or readHeader fails, so a test can check that a failed
// open also gives no header and no records.
ReadResult ReadLog(const std::string& path) {
    ReadResult result;
    LogReader reader;
    result.opened = reader.open(path);
    LogHeader h;
    result.header = reader.readHeader(h);
    ConnectionRecord r;
    while (reader.next(r))
        result.records.push_back(r);
    return result;
}

// The header carries the given user and a LastUpdate of 40000; the records are SampleRecord(0) up
// to records - 1, followed by trailing bytes that form no whole record.
Bytes LogBytes(const std::string& user, std::size_t records, std::size_t trailing) {
    LogHeader h;
    h.WindowsUsername.set(user);
    h.LastUpdate = 40000;
    std::vector<ConnectionRecord> sample;
    for (std::size_t i = 0; i < records; ++i)
        sample.push_back(SampleRecord(static_cast<std::uint32_t>(i)));
    return varnel::testing::LogBytes(h, sample, trailing);
}

TEST(LogReader, ReadsWholeRecordsAndIgnoresATrailingPiece) {
    TempFolder folder;
    const struct {
        const char* name;
        Bytes content;
        bool header;
        std::size_t records;
    } cases[] = {
        {"empty", {}, false, 0},
        {"short", Bytes(39, 1), false, 0},
        {"header-only", LogBytes("u", 0, 0), true, 0},
        {"three", LogBytes("u", 3, 0), true, 3},
        {"three-and-100", LogBytes("u", 3, 100), true, 3},
        {"one-short-of-two", LogBytes("u", 2, 0), true, 2},
        {"all-ff", Bytes(kLogHeaderSize + 2 * kConnectionRecordSize + 815, 0xFF), true, 2},
        {"many", LogBytes("u", 1000, 17), true, 1000},  // crosses the reader's buffer
    };
    for (const auto& c : cases) {
        const std::string path = folder.file(c.name);
        WriteAll(path, c.content);
        const ReadResult result = ReadLog(path);
        EXPECT_TRUE(result.opened) << c.name;
        EXPECT_EQ(result.header, c.header) << c.name;
        ASSERT_EQ(result.records.size(), c.records) << c.name;
        // The size check keeps content[0] in range for the empty case; the all-0xFF records are
        // not samples and are checked separately below.
        if (c.content.size() > 0 && c.content[0] != 0xFF) {
            for (std::size_t i = 0; i < c.records; ++i)
                ASSERT_EQ(result.records[i], SampleRecord(i)) << c.name << " record " << i;
        }
    }
    // 0xFF everywhere: texts run to the end of their fields, counters are all ones.
    const ReadResult ff = ReadLog(folder.file("all-ff"));
    // With no zero anywhere, the user name runs across its whole 257-byte field.
    EXPECT_EQ(ff.records[1].Username.text().size(), 257u);
    EXPECT_EQ(ff.records[1].Speed, 0xFFFFFFFFu);
    // A double with every bit set is a NaN.
    EXPECT_TRUE(std::isnan(ff.records[1].StartTime));
}

// next() skips the header unasked, and readHeader afterwards still returns it, so reading the
// header does not depend on where the reader stands in the file.
TEST(LogReader, NextWithoutReadHeaderSkipsTheHeader) {
    TempFolder folder;
    WriteAll(folder.file("log"), LogBytes("u", 2, 0));
    LogReader reader;
    ASSERT_TRUE(reader.open(folder.file("log")));
    ConnectionRecord r;
    ASSERT_TRUE(reader.next(r));
    EXPECT_EQ(r, SampleRecord(0));
    LogHeader h;
    EXPECT_TRUE(reader.readHeader(h));
    EXPECT_EQ(h.WindowsUsername.text(), "u");
}

TEST(LogReader, RawRecordsAreTheFilesBytesInFileOrder) {
    // Enough records to refill the reader's buffer twice, then a torn tail;
    // next() and nextRaw() taken in turn share one position in the file, and
    // the first nextRaw() skips the header nobody asked for.
    TempFolder folder;
    const Bytes content = LogBytes("u", 700, 300);
    WriteAll(folder.file("log"), content);
    LogReader reader;
    ASSERT_TRUE(reader.open(folder.file("log")));
    // Records 1, 4, 7 and so on go through next() and the rest through nextRaw(); every one must
    // be the next record of the file, with no record skipped or repeated.
    for (std::size_t i = 0; i < 700; ++i) {
        if (i % 3 == 1) {
            ConnectionRecord r;
            ASSERT_TRUE(reader.next(r)) << i;
            ASSERT_EQ(r, SampleRecord(i)) << i;
        } else {
            const std::uint8_t* raw = reader.nextRaw();
            ASSERT_NE(raw, nullptr) << i;
            ASSERT_EQ(std::memcmp(raw, &content[kLogHeaderSize + i * kConnectionRecordSize],
                                  kConnectionRecordSize),
                      0)
                << i;
        }
    }
    // The 300-byte tail after the 700th record is no record, so both calls report the end.
    EXPECT_EQ(reader.nextRaw(), nullptr);
    ConnectionRecord r;
    EXPECT_FALSE(reader.next(r));

    // A reader that was never opened, and one that was opened and then closed, both give null.
    LogReader closed;
    EXPECT_EQ(closed.nextRaw(), nullptr);
    ASSERT_TRUE(closed.open(folder.file("log")));
    closed.close();
    EXPECT_EQ(closed.nextRaw(), nullptr);
}

TEST(LogReader, RecordsInBlocksAreTheFilesRecordsInOrder) {
    // A record taken alone first, then blocks across two refills of the
    // buffer; the torn tail is no record.
    TempFolder folder;
    const Bytes content = LogBytes("u", 700, 300);
    WriteAll(folder.file("log"), content);
    LogReader reader;
    ASSERT_TRUE(reader.open(folder.file("log")));
    ASSERT_NE(reader.nextRaw(), nullptr);
    std::size_t seen = 1;
    std::size_t count = 0;
    // Each block is count consecutive records taken straight from the file; the loop stops when
    // null comes back, and count is then 0.
    while (const std::uint8_t* raw = reader.nextRawRecords(count)) {
        ASSERT_GT(count, 0u);
        // A block must never reach past the 700 records that exist, including the one taken by
        // nextRaw above.
        ASSERT_LE(seen + count, 700u);
        ASSERT_EQ(std::memcmp(raw, &content[kLogHeaderSize + seen * kConnectionRecordSize],
                              count * kConnectionRecordSize),
                  0)
            << seen;
        seen += count;
    }
    EXPECT_EQ(seen, 700u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(reader.nextRaw(), nullptr);
}

TEST(LogReader, RefusesWhatIsNotARegularFile) {
    TempFolder folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A directory, a FIFO, a missing file and a device: open fails for each, and every later read
    // fails too instead of using a half-opened reader.
    const std::string paths[] = {folder.path(), fifo, folder.file("missing"), "/dev/zero"};
    for (const auto& path : paths) {
        LogReader reader;
        EXPECT_FALSE(reader.open(path)) << path;  // returns at once, the FIFO included
        LogHeader h;
        EXPECT_FALSE(reader.readHeader(h));
        ConnectionRecord r;
        EXPECT_FALSE(reader.next(r));
        EXPECT_EQ(reader.nextRaw(), nullptr);
    }
}

// ---- Appending ------------------------------------------------------------

struct Recorder {
    // Stands in for the appender's surroundings: whether the user is on the active console, the
    // clock, and where error messages go.
    std::vector<std::string> messages;
    bool active = true;
    DateTime now = 45000.5;
    // The lambdas capture this, so the Recorder must outlive every call made with the environment
    // it returns.
    AppendEnvironment environment() {
        return {[this] { return active; }, [this] { return now; },
                [this](const std::string& m) { messages.push_back(m); }};
    }
};

TEST(Append, CreatesThenGrowsTheLogAndRewritesTheHeader) {
    TempFolder folder;
    const std::string path = folder.file("alice.vrd");
    Recorder env;
    ASSERT_EQ(AppendConnectionRecord(SampleRecord(1), path, "alice", env.environment()),
              AppendResult::Written);
    EXPECT_EQ(fs::file_size(path), kLogHeaderSize + kConnectionRecordSize);
    const Bytes first = ReadAll(path);

    env.now = 45001.75;
    ASSERT_EQ(AppendConnectionRecord(SampleRecord(2), path, "alice", env.environment()),
              AppendResult::Written);
    const Bytes second = ReadAll(path);
    ASSERT_EQ(second.size(), kLogHeaderSize + 2 * kConnectionRecordSize);
    // The first record's bytes are untouched by the second append; only the header and the new
    // record change.
    EXPECT_TRUE(
        std::equal(first.begin() + kLogHeaderSize, first.end(), second.begin() + kLogHeaderSize));
    EXPECT_TRUE(env.messages.empty());

    const ReadResult read = ReadLog(path);
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0], SampleRecord(1));
    EXPECT_EQ(read.records[1], SampleRecord(2));
    const LogHeader header = DecodeHeader(second.data());
    EXPECT_EQ(header.WindowsUsername.text(), "alice");
    // The header's LastUpdate takes the clock value of the latest append.
    EXPECT_EQ(header.LastUpdate, 45001.75);
}

// The file is cut to its last whole record and the new one goes there: a 10-byte file or a torn
// first record keeps no records, two records followed by an 815-byte tail keep two, and the result
// always has exactly recordsBefore + 1 records.
TEST(Append, WritesAtTheLastWholeRecordBoundary) {
    TempFolder folder;
    const struct {
        const char* name;
        Bytes before;
        std::size_t recordsBefore;  // whole records kept
    } cases[] = {
        {"empty", {}, 0},
        {"short", Bytes(10, 0x77), 0},
        {"header", LogBytes("x", 0, 0), 0},
        {"torn-first", LogBytes("x", 0, 500), 0},
        {"torn-after-two", LogBytes("x", 2, 815), 2},
        {"aligned", LogBytes("x", 3, 0), 3},
    };
    for (const auto& c : cases) {
        const std::string path = folder.file(c.name);
        // The "empty" log is never written, so the file does not exist and the append has to
        // create it.
        if (std::string(c.name) != "empty")
            WriteAll(path, c.before);
        Recorder env;
        ASSERT_EQ(AppendConnectionRecord(SampleRecord(99), path, "bob", env.environment()),
                  AppendResult::Written)
            << c.name;
        EXPECT_EQ(fs::file_size(path),
                  kLogHeaderSize + (c.recordsBefore + 1) * kConnectionRecordSize)
            << c.name;
        const ReadResult read = ReadLog(path);
        ASSERT_EQ(read.records.size(), c.recordsBefore + 1) << c.name;
        for (std::size_t i = 0; i < c.recordsBefore; ++i)
            EXPECT_EQ(read.records[i], SampleRecord(i)) << c.name;
        EXPECT_EQ(read.records.back(), SampleRecord(99)) << c.name;
    }
}

TEST(Append, FindsTheBoundaryInALogPast4GiB) {
    TempFolder folder;
    const std::string path = folder.file("big.vrd");
    const std::uintmax_t records = 6000000;  // 4.9 GB, sparse: no disk space is used
    WriteAll(path, LogBytes("big", 0, 0));
    // The file size is past the 32-bit range, so the boundary has to be found with 64-bit offsets;
    // the extra 123 bytes form a torn tail that the append cuts off.
    fs::resize_file(path, kLogHeaderSize + records * kConnectionRecordSize + 123);
    Recorder env;
    ASSERT_EQ(AppendConnectionRecord(SampleRecord(1), path, "big", env.environment()),
              AppendResult::Written);
    EXPECT_EQ(fs::file_size(path), kLogHeaderSize + (records + 1) * kConnectionRecordSize);
}

// The file name keeps all 40 characters, but the header's name field holds 31 bytes and then the
// terminating zero.
TEST(Append, CutsALongLogonNameTo31BytesInTheHeader) {
    TempFolder folder;
    const std::string name(40, 'n');
    const std::string path = LogFilePathFor(folder.path(), name);
    EXPECT_EQ(fs::path(path).filename().string(), name + ".vrd");
    Recorder env;
    ASSERT_EQ(AppendConnectionRecord(SampleRecord(1), path, name, env.environment()),
              AppendResult::Written);
    const Bytes b = ReadAll(path);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 31), std::string(31, 'n'));
    EXPECT_EQ(b[31], 0);
}

// When the user is not on the active console the log is left byte for byte as it was, no message
// is shown, and a missing log is not created.
TEST(Append, OffTheActiveConsoleNothingIsWrittenOrShown) {
    TempFolder folder;
    const std::string path = folder.file("carol.vrd");
    WriteAll(path, LogBytes("carol", 1, 0));
    Recorder env;
    env.active = false;
    EXPECT_EQ(AppendConnectionRecord(SampleRecord(5), path, "carol", env.environment()),
              AppendResult::NotOnActiveConsole);
    EXPECT_EQ(ReadAll(path), LogBytes("carol", 1, 0));
    EXPECT_TRUE(env.messages.empty());
    EXPECT_EQ(
        AppendConnectionRecord(SampleRecord(5), folder.file("dave.vrd"), "dave", env.environment()),
        AppendResult::NotOnActiveConsole);
    EXPECT_FALSE(fs::exists(folder.file("dave.vrd")));  // not even created
}

// Each failure shows one fixed message to the user, while the optional why string gets the path
// and a reason: either the system error text or the appender's own wording for a link or a
// non-regular file.
TEST(Append, FailuresShowTheMessageAndChangeNothing) {
    TempFolder folder;
    const std::string target = folder.file("target");
    WriteAll(target, Bytes{1, 2, 3});
    const std::string link = folder.file("link.vrd");
    fs::create_symlink(target, link);
    const std::string fifo = folder.file("fifo.vrd");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder.file("folder.vrd"));

    const std::pair<std::string, const char*> cases[] = {
        {folder.file("missing-folder/eve.vrd"), "No such file or directory"},
        {link, "it is a symbolic link"},
        {fifo, "it is not a regular file"},
        {folder.file("folder.vrd"), "Is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        Recorder env;
        std::string why;
        EXPECT_EQ(AppendConnectionRecord(SampleRecord(1), path, "eve", env.environment(), &why),
                  AppendResult::Failed)
            << path;
        ASSERT_EQ(env.messages.size(), 1u) << path;
        EXPECT_EQ(env.messages[0], "The program could not write to file!");
        EXPECT_EQ(why, path + ": " + reason);
    }
    // The symbolic link is refused rather than followed, so its target keeps its three bytes.
    EXPECT_EQ(ReadAll(target), (Bytes{1, 2, 3}));  // the link was not followed
}

// Planted in the shared folder by another user before the user's first
// append, and open to all: taking it would hand its owner every record.
TEST(Append, ALogOfAnotherUserIsNeverWrittenInto) {
    // Giving a file to another user and changing the effective uid both need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    TempFolder folder;
    // Shared by all, as the log folder below ALLUSERSPROFILE is.
    ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
    const std::string path = folder.file("alice.vrd");
    const Bytes planted{'m', 'a', 'l', 'l', 'o', 'r', 'y'};
    WriteAll(path, planted);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    // The planted file belongs to uid 65534, while the append runs below as uid 1000, so the owner
    // differs from the caller.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    // The test runs as root, whose own logs are taken: act as another user.
    ASSERT_EQ(::seteuid(1000), 0);
    Recorder env;
    std::string why;
    const AppendResult result =
        AppendConnectionRecord(SampleRecord(1), path, "alice", env.environment(), &why);
    // Root is taken back at once, before any assertion could return early and leave the rest of
    // the tests running as uid 1000.
    ASSERT_EQ(::seteuid(0), 0);
    EXPECT_EQ(result, AppendResult::Failed);
    EXPECT_EQ(env.messages, std::vector<std::string>{"The program could not write to file!"});
    EXPECT_EQ(why, path + ": it belongs to another user (uid 65534)");
    EXPECT_EQ(ReadAll(path), planted);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u);  // not even narrowed: it is not ours
}

// A file size limit makes the kernel store only part of a write, as a full disk does.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored so that a write crossing the limit returns short instead of ending the
    // process; the destructor restores both the old limit and the old handler.
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        limited.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    sighandler_t m_oldHandler;
};

TEST(Append, AShortWriteTruncatesBackAndTheNextAppendIsClean) {
    TempFolder folder;
    const std::string path = folder.file("frank.vrd");
    const Bytes before = LogBytes("frank", 2, 300);  // a torn tail as well
    WriteAll(path, before);
    Recorder env;
    {
        // The torn 300-byte tail is cut first, so the record starts 300 bytes before the old end
        // and only 500 of its bytes fit under the limit.
        const FileSizeLimit limit(before.size() + 200);  // the record gets cut off
        EXPECT_EQ(AppendConnectionRecord(SampleRecord(7), path, "frank", env.environment()),
                  AppendResult::Failed);
    }
    ASSERT_EQ(env.messages.size(), 1u);
    EXPECT_EQ(env.messages[0], "The program could not write to file!");
    // The file is back to its bytes from before the append, torn tail included.
    EXPECT_EQ(ReadAll(path), before);  // the header too: LastUpdate was not moved on

    // With no limit the next append cuts the tail and writes at the boundary after the two old
    // records, giving three whole records.
    EXPECT_EQ(AppendConnectionRecord(SampleRecord(8), path, "frank", env.environment()),
              AppendResult::Written);
    const ReadResult read = ReadLog(path);
    ASSERT_EQ(read.records.size(), 3u);
    EXPECT_EQ(read.records[1], SampleRecord(1));
    EXPECT_EQ(read.records[2], SampleRecord(8));
    EXPECT_EQ(fs::file_size(path), kLogHeaderSize + 3 * kConnectionRecordSize);
}

// Phone numbers and account names are the user's alone: a new log is made
// private whatever the umask, and an old one readable by all is tightened.
TEST(Append, LogsArePrivateToTheirUser) {
    TempFolder folder;
    // With a zero umask, a 0600 result can come only from the appender itself.
    const mode_t oldMask = ::umask(0);
    Recorder env;
    const std::string fresh = folder.file("grace.vrd");
    EXPECT_EQ(AppendConnectionRecord(SampleRecord(1), fresh, "grace", env.environment()),
              AppendResult::Written);
    const std::string old = folder.file("heidi.vrd");
    WriteAll(old, LogBytes("heidi", 1, 0));
    ::chmod(old.c_str(), 0666);
    EXPECT_EQ(AppendConnectionRecord(SampleRecord(2), old, "heidi", env.environment()),
              AppendResult::Written);
    ::umask(oldMask);
    for (const std::string& path : {fresh, old}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << path;
    }
    EXPECT_EQ(ReadLog(old).records.size(), 2u);
}

// ---- Location -------------------------------------------------------------

class ScopedEnv {
public:
    // The old value is remembered so the destructor can restore it, or unset the variable if it
    // had none; a null value unsets the variable for the scope. m_name keeps the caller's pointer,
    // so the name must outlive the object.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old, m_hadOld = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_hadOld)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_hadOld = false;
};

TEST(LogLocation, FolderComesFromAllUsersProfileElseTheExecutablesFolder) {
    {
        const ScopedEnv env("ALLUSERSPROFILE", "/srv/shared");
        EXPECT_EQ(LogFolder(), "/srv/shared/Varnel");
    }
    // An unset variable and an empty one both fall back to the executable's folder.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        const ScopedEnv env("ALLUSERSPROFILE", unset);
        EXPECT_EQ(LogFolder(), ExecutableFolder());
    }
    EXPECT_EQ(LogFilePathFor("/srv/shared/Varnel", "alice"), "/srv/shared/Varnel/alice.vrd");
}

TEST(LogLocation, LogonNameIsTheEffectiveUsers) {
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    // The name compared is the passwd entry of the effective uid, not the real one.
    EXPECT_EQ(GetWindowsUsername(), entry->pw_name);
}

TEST(LogLocation, TheSharedFolderIsCreatedOpenToAllAndSticky) {
    TempFolder profile;
    const ScopedEnv env("ALLUSERSPROFILE", profile.path().c_str());
    const std::string folder = LogFolder();
    EnsureLogFolder(folder);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Open to all with the sticky bit, so every user can create a log there but cannot remove or
    // rename another user's.
    EXPECT_EQ(info.st_mode & 07777, 01777u);
    EnsureLogFolder(folder);  // already there: nothing happens

    // Folders that are not below the profile are never created.
    EnsureLogFolder(profile.file("elsewhere"));
    EXPECT_FALSE(fs::exists(profile.file("elsewhere")));
}

}  // namespace
