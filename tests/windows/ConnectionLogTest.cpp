/*
 * Checks on Windows that AppendConnectionRecord writes the log format byte for byte and that
 * LogReader reads it back. Recorder gives each append an environment with a settable clock and a
 * list that collects messages in place of showing them. The header's stamped time follows the
 * latest append, and failures report a single message. The last test follows the log folder from a
 * wide ALLUSERSPROFILE through LogFolder, EnsureLogFolder and LogFilePathFor to a written record.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/ConnectionLog.h"
#include "platform/windows/WideText.h"
#include "tests/support/LogFiles.h"
#include "tests/support/TempFolder.h"

using namespace varnel;
using varnel::testing::LogBytes;
using varnel::testing::MakeHeader;
using varnel::testing::MakeRecord;
using varnel::testing::ReadFileOctets;
using varnel::testing::TempFolder;
using varnel::testing::WriteLog;

namespace {

// The lambdas capture this, so the Recorder must outlive every append given its environment. The
// clock is read at each call, so changing now between appends changes the stamp.
struct Recorder {
    std::vector<std::string> messages;
    DateTime now = 45000.5;
    AppendEnvironment environment() {
        return {.isOnActiveConsole = [] { return true; },
                .now = [this] { return now; },
                .showMessage = [this](const std::string& m) { messages.push_back(m); }};
    }
};

// Reports a failed open or header read but goes on, returning whatever records next() yields until
// it returns false.
std::vector<ConnectionRecord> readRecords(const std::string& path, LogHeader& header) {
    LogReader reader;
    EXPECT_TRUE(reader.open(path)) << path;
    EXPECT_TRUE(reader.readHeader(header));
    std::vector<ConnectionRecord> records;
    ConnectionRecord record;
    while (reader.next(record))
        records.push_back(record);
    return records;
}

// The same bytes as on Linux: the file is the format, whatever wrote it.
TEST(WindowsLog, AppendsTheSameBytesAsTheFormatSays) {
    TempFolder folder;
    const std::string path = folder.file("alice.vrd");
    Recorder env;
    const ConnectionRecord first = MakeRecord(45000.25, 61000, 0xFFFFFFFFu, 17, 56000);
    const ConnectionRecord second = MakeRecord(45000.5, 1, 2, 3, 115200, "Home", "555");
    ASSERT_EQ(AppendConnectionRecord(first, path, "alice", env.environment()),
              AppendResult::Written);
    env.now = 45001.75;
    ASSERT_EQ(AppendConnectionRecord(second, path, "alice", env.environment()),
              AppendResult::Written);
    EXPECT_TRUE(env.messages.empty());
    // The header carries the second append's time, 45001.75, not the first's.
    EXPECT_EQ(ReadFileOctets(path), LogBytes(MakeHeader("alice", 45001.75), {first, second}));

    LogHeader header;
    EXPECT_EQ(readRecords(path, header), (std::vector<ConnectionRecord>{first, second}));
    EXPECT_EQ(header, MakeHeader("alice", 45001.75));
}

TEST(WindowsLog, ATornAppendIsOverwrittenAtTheLastWholeRecord) {
    TempFolder folder;
    const std::string path = folder.file("bob.vrd");
    const ConnectionRecord old = MakeRecord(44000, 5);
    WriteLog(path, MakeHeader("bob"), {old}, 300);
    Recorder env;
    const ConnectionRecord fresh = MakeRecord(44001, 6);
    ASSERT_EQ(AppendConnectionRecord(fresh, path, "bob", env.environment()), AppendResult::Written);
    // After the append the file is exactly the header, the old record and the fresh one: whatever
    // the log held past its last whole record is overwritten.
    EXPECT_EQ(ReadFileOctets(path), LogBytes(MakeHeader("bob", env.now), {old, fresh}));
}

TEST(WindowsLog, WhatIsNoFileIsNeitherWrittenNorRead) {
    TempFolder folder;
    std::filesystem::create_directory(folder.path() / "folder.vrd");
    // A folder with a log's name and a path inside a missing folder must both fail, with one
    // message each, and leave nothing that LogReader can open.
    for (const std::string& path :
         {folder.file("folder.vrd"), folder.file("missing-folder/eve.vrd")}) {
        Recorder env;
        EXPECT_EQ(AppendConnectionRecord(MakeRecord(1, 1), path, "eve", env.environment()),
                  AppendResult::Failed)
            << path;
        ASSERT_EQ(env.messages.size(), 1u) << path;
        EXPECT_EQ(env.messages[0], kCouldNotWriteMessage);
        LogReader reader;
        EXPECT_FALSE(reader.open(path)) << path;
    }
}

TEST(WindowsLog, TheStampChangesWithTheFile) {
    TempFolder folder;
    const std::string path = folder.file("carol.vrd");
    WriteLog(path, MakeHeader("carol"), {MakeRecord(1, 1)});
    LogReader before;
    ASSERT_TRUE(before.open(path));
    Recorder env;
    ASSERT_EQ(AppendConnectionRecord(MakeRecord(2, 2), path, "carol", env.environment()),
              AppendResult::Written);
    LogReader after;
    ASSERT_TRUE(after.open(path));
    // The same file on the same device, appended in place rather than replaced, yet its stamp
    // differs.
    EXPECT_EQ(after.stamp().inode, before.stamp().inode);
    EXPECT_EQ(after.stamp().device, before.stamp().device);
    EXPECT_NE(after.stamp(), before.stamp());
    EXPECT_EQ(after.stamp().size,
              static_cast<std::int64_t>(kLogHeaderSize + 2 * kConnectionRecordSize));
}

// %ALLUSERSPROFILE% may hold letters outside the ANSI code page.
TEST(WindowsLog, TheFolderComesFromTheWideProfileVariable) {
    TempFolder root;
    // A folder name given as UTF-8 bytes, made and set through the wide calls.
    const std::string profile =
        root.path().string() + "\\" + "\xd9\x85\xd8\xb4\xd8\xaa\xd8\xb1\xda\xa9";
    ASSERT_TRUE(::CreateDirectoryW(WideFromUtf8(profile).c_str(), nullptr));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"ALLUSERSPROFILE", WideFromUtf8(profile).c_str()));
    const std::string folder = LogFolder();
    EXPECT_EQ(folder, profile + "\\Varnel");  // one kind of separator, the system's
    EnsureLogFolder(folder);
    const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(folder).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);

    const std::string path = LogFilePathFor(folder, GetWindowsUsername());
    EXPECT_EQ(path, folder + "\\" + GetWindowsUsername() + ".vrd");
    Recorder env;
    EXPECT_EQ(
        AppendConnectionRecord(MakeRecord(3, 3), path, GetWindowsUsername(), env.environment()),
        AppendResult::Written);
    LogHeader header;
    EXPECT_EQ(readRecords(path, header).size(), 1u);
    // The header keeps at most the first 31 bytes of the user name.
    EXPECT_EQ(std::string(header.WindowsUsername.text()), GetWindowsUsername().substr(0, 31));
    ::SetEnvironmentVariableW(L"ALLUSERSPROFILE", nullptr);
}

}  // namespace
