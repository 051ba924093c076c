#include "platform/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/FileDescriptor.h"
#include "platform/SmallFiles.h"
#include "tests/support/TempFolder.h"

using namespace varnel;
using varnel::testing::ReadFileBytes;
using varnel::testing::TempFolder;
using varnel::testing::WriteFileBytes;

namespace {

namespace fs = std::filesystem;

TEST(Files, PrivateReadingOpensOnlyAnExistingFileOnDisk) {
    TempFolder folder;
    const std::string own = folder.file("own");
    WriteFileBytes(own, "mine");
    struct Case {
        const char* title;
        std::function<std::string()> plant;  // returns the path to open
        bool opens;
    };
    const Case cases[] = {
        {"own file", [&] { return own; }, true},
        {"missing", [&] { return folder.file("missing"); }, false},
        {"link to an own file",
         [&] {
             fs::create_symlink(own, folder.file("link"));
             return folder.file("link");
         },
         false},
        // Opening a FIFO for reading would wait for a writer.
        {"FIFO",
         [&] {
             EXPECT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
             return folder.file("fifo");
         },
         false},
        {"folder", [&] { return folder.path().string(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string path = c.plant();
        const bool existed = fs::exists(fs::symlink_status(path));
        EXPECT_EQ(OpenPrivateForReading(path).valid(), c.opens);
        EXPECT_EQ(fs::exists(fs::symlink_status(path)), existed);  // never created
    }
}

TEST(Files, RenameOverReplacesAtOnceAndAnOpenReaderKeepsTheOldFile) {
    TempFolder folder;
    const std::string target = folder.file("checkpoint");
    const std::string beside = folder.file("checkpoint.new");
    WriteFileBytes(target, "old");
    WriteFileBytes(beside, "new");
    const FileDescriptor reader = OpenPrivateForReading(target);
    ASSERT_TRUE(reader.valid());

    EXPECT_TRUE(RenameOver(beside, target));
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_FALSE(fs::exists(beside));
    char old[3] = {};
    EXPECT_EQ(ReadAllAt(reader.get(), old, sizeof old, 0), sizeof old);
    EXPECT_EQ(std::string(old, sizeof old), "old");

    // Nothing to move: the file there stays.
    EXPECT_FALSE(RenameOver(beside, target));
    EXPECT_EQ(ReadFileBytes(target), "new");
}

TEST(Files, RemoveFileTakesALinkAwayAndLeavesWhatItNames) {
    TempFolder folder;
    const std::string named = folder.file("named");
    WriteFileBytes(named, "kept");
    fs::create_symlink(named, folder.file("link"));
    EXPECT_TRUE(RemoveFile(folder.file("link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.file("link"))));
    EXPECT_EQ(ReadFileBytes(named), "kept");
    EXPECT_FALSE(RemoveFile(folder.file("link")));
}

TEST(Files, PathsJoinWithOneSlash) {
    EXPECT_EQ(PathInFolder("/var/lib/varnel", "Varnel"), "/var/lib/varnel/Varnel");
    EXPECT_EQ(PathInFolder("/", "Varnel"), "/Varnel");
}

}  // namespace
