// How the file at a log's path stands against what a load read, for each way
// the world changes a log under an open window.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "logs/LogFileCheck.h"
#include "logs/LogTable.h"
#include "tests/support/LogFiles.h"
#include "tests/support/TempFolder.h"

namespace varnel {
namespace {

using testing::LogBytes;
using testing::MakeHeader;
using testing::MakeRecord;

// Makes n records a day apart with the same duration, the third value being seed plus the index;
// the same seed gives the same records, so Records(3, 1) is the first three of Records(5, 1).
std::vector<ConnectionRecord> Records(int n, std::uint32_t seed) {
    std::vector<ConnectionRecord> list;
    for (int i = 0; i < n; ++i)
        list.push_back(MakeRecord(38675.0 + i, 1000, seed + static_cast<std::uint32_t>(i)));
    return list;
}

// Writes the bytes in binary with the given mode: trunc replaces the file's content, app adds
// after its end.
void WriteAt(const std::string& path, const std::vector<std::uint8_t>& bytes,
             std::ios::openmode mode) {
    std::ofstream out(path, std::ios::binary | mode);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Each case starts from a five-record file made with seed 1, stamps and marks it as a load would,
// applies one change, and expects the check to name that change.
TEST(LogFileCheck, TellsEachChangeOfTheFileApart) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path, const std::string& beside)> change;
        LogFileChange expected;
    };
    const std::vector<Case> cases = {
        {"untouched", [](const std::string&, const std::string&) {}, LogFileChange::None},
        {"header rewritten, same records",
         [](const std::string& path, const std::string&) {
             // Opened for reading and writing so the file is not cut; only the first
             // kLogHeaderSize bytes, a new header, go over the old one.
             std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
             const std::vector<std::uint8_t> bytes = LogBytes(MakeHeader("alice", 40000.5), {});
             file.write(reinterpret_cast<const char*>(bytes.data()), kLogHeaderSize);
         },
         LogFileChange::Touched},
        {"a record appended",
         [](const std::string& path, const std::string&) {
             // Skips the header bytes and appends only the new record, so the five loaded records
             // stay as they were.
             const std::vector<std::uint8_t> bytes = LogBytes(MakeHeader(), Records(1, 90));
             WriteAt(path, {bytes.begin() + kLogHeaderSize, bytes.end()}, std::ios::app);
         },
         LogFileChange::Grown},
        {"another log copied over it, longer",
         [](const std::string& path, const std::string&) {
             WriteAt(path, LogBytes(MakeHeader("bob"), Records(8, 7)), std::ios::trunc);
         },
         LogFileChange::Rewritten},
        {"the same owner, other records, as long",
         [](const std::string& path, const std::string&) {
             // Five records again but from seed 70: the same size and owner, other content.
             WriteAt(path, LogBytes(MakeHeader(), Records(5, 70)), std::ios::trunc);
         },
         LogFileChange::Rewritten},
        {"cut and three records written anew",
         [](const std::string& path, const std::string&) {
             // Three records with seed 1 are the loaded file's first three, so the file becomes a
             // shorter copy of what was read.
             WriteAt(path, LogBytes(MakeHeader(), Records(3, 1)), std::ios::trunc);
         },
         LogFileChange::Cut},
        {"another file renamed over it",
         [](const std::string& path, const std::string& beside) {
             // The file moved into place holds the same bytes as the loaded one; only the rename
             // makes it another file, and the check is expected to say Replaced.
             WriteAt(beside, LogBytes(MakeHeader(), Records(5, 1)), std::ios::trunc);
             std::filesystem::rename(beside, path);
         },
         LogFileChange::Replaced},
        {"removed",
         [](const std::string& path, const std::string&) { std::filesystem::remove(path); },
         LogFileChange::Gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so no case sees another's files.
        const testing::TempFolder folder;
        const std::string path = folder.file("live.vrd");
        WriteAt(path, LogBytes(MakeHeader(), Records(5, 1)), std::ios::trunc);
        const std::optional<FileStamp> loaded = StampLogFile(path);
        ASSERT_TRUE(loaded);
        const LoadedLogMark mark = MarkLoadedLog(path, *loaded);
        c.change(path, folder.file("beside.vrd"));
        EXPECT_EQ(CheckLoadedLog(path, mark), c.expected);
    }
}

// The stamp is of the two-record file, but the mark is taken after the rewrite to four records, so
// it pairs an old stamp with new content and must not come back as None.
TEST(LogFileCheck, AMarkTakenAfterTheFileChangedMatchesNothing) {
    const testing::TempFolder folder;
    const std::string path = folder.file("live.vrd");
    WriteAt(path, LogBytes(MakeHeader(), Records(2, 1)), std::ios::trunc);
    const std::optional<FileStamp> loaded = StampLogFile(path);
    ASSERT_TRUE(loaded);
    WriteAt(path, LogBytes(MakeHeader(), Records(4, 1)), std::ios::trunc);
    EXPECT_NE(CheckLoadedLog(path, MarkLoadedLog(path, *loaded)), LogFileChange::None);
}

}  // namespace
}  // namespace varnel
