/*
 * Tests the platform file helpers, each test in its own TempFolder: private opening for reading,
 * which accepts only an existing regular file and creates nothing, replacing a file by rename
 * while an open descriptor still reads the old contents, removing a link without touching what it
 * names, joining paths, and listing and inspecting a folder's entries along with owner and account
 * lookups. The table-driven tests plant one kind of file per case and check the result under
 * SCOPED_TRACE, so a failure names its case.
 */
#include "platform/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/FileOwner.h"
#include "platform/ProcessInfo.h"
#include "platform/SmallFiles.h"
#include "platform/SystemError.h"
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
        // Runs inside the loop, so each case plants its own file under its own name and leaves the
        // later cases unchanged.
        std::function<std::string()> plant;  // returns the path to open
        bool opens;
    };
    const Case cases[] = {
        {"own file", [&] { return own; }, true},
        {"missing", [&] { return folder.file("missing"); }, false},
        {"link to an own file",
         [&] {
             // A link is refused even though its target is an own, readable file, so the final
             // link is never followed.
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
        // symlink_status judges a link by itself rather than by its target; comparing before and
        // after shows the open created nothing, so "missing" stays absent.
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
    // Opened before the rename, so it keeps the replaced file open after the name points at the
    // new one.
    const FileDescriptor reader = OpenPrivateForReading(target);
    ASSERT_TRUE(reader.valid());

    EXPECT_TRUE(RenameOver(beside, target));
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_FALSE(fs::exists(beside));
    char old[3] = {};
    // Reading 3 bytes at offset 0 still gives "old", so the old file was swapped out by name, not
    // overwritten in place.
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
    // The link is already gone, so a second removal reports failure.
    EXPECT_FALSE(RemoveFile(folder.file("link")));
}

TEST(Files, PathsJoinWithOneSlash) {
    EXPECT_EQ(PathInFolder("/var/lib/varnel", "Varnel"), "/var/lib/varnel/Varnel");
    // A root folder gives "/Varnel", not "//Varnel".
    EXPECT_EQ(PathInFolder("/", "Varnel"), "/Varnel");
}

// What the report reads the shared log folder with: every name but "." and
// "..", a link never followed, a FIFO looked at without waiting, owners as
// the system tells them.
TEST(Files, FolderEntriesAndInspectionForTheReport) {
    TempFolder folder;
    const std::string base = folder.path().string();
    WriteFileBytes(folder.file("alice.vrd"), "x");
    ASSERT_EQ(::mkfifo(folder.file("fifo.vrd").c_str(), 0600), 0);
    fs::create_symlink(folder.file("alice.vrd"), folder.file("link.vrd"));
    fs::create_directory(folder.file("folder.vrd"));
    std::optional<std::vector<std::string>> names = FolderEntries(base);
    ASSERT_TRUE(names.has_value());
    // The listing order is not fixed, so the names are sorted before they are compared.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names,
              (std::vector<std::string>{"alice.vrd", "fifo.vrd", "folder.vrd", "link.vrd"}));
    EXPECT_FALSE(FolderEntries(folder.file("missing")).has_value());
    // A missing folder gives no list and leaves the no-such-file error behind.
    EXPECT_TRUE(IsNoSuchFile(LastSystemError()));

    bool link = false;
    // Without following, a link fails to open and sets the flag; with following, the target opens
    // and the flag stays false.
    EXPECT_FALSE(OpenToInspect(folder.file("link.vrd"), false, &link).valid());
    EXPECT_TRUE(link);
    link = false;
    const FileDescriptor followed = OpenToInspect(folder.file("link.vrd"), true, &link);
    EXPECT_TRUE(followed.valid());
    EXPECT_FALSE(link);
    // The FIFO opens without a writer, and its status reports it as not regular.
    const FileDescriptor fifo = OpenToInspect(folder.file("fifo.vrd"), false);
    ASSERT_TRUE(fifo.valid());
    EXPECT_FALSE(StatusOf(fifo.get())->regular);
    const FileDescriptor sub = OpenToInspect(folder.file("folder.vrd"), false);
    ASSERT_TRUE(sub.valid());
    EXPECT_TRUE(StatusOf(sub.get())->folder);

    const FileDescriptor log = OpenToInspect(folder.file("alice.vrd"), false);
    ASSERT_TRUE(log.valid());
    EXPECT_EQ(OwnerOfFile(log.get()), CurrentAccount());
    EXPECT_EQ(AccountOfLogin(LogonName()), CurrentAccount());
    EXPECT_FALSE(AccountOfLogin("no-such-user-of-varnel").has_value());
    EXPECT_TRUE(IsSystemAccount("0"));
    // The current account counts as a system account only when the test runs with effective uid 0.
    EXPECT_EQ(IsSystemAccount(CurrentAccount()), ::geteuid() == 0);

    EXPECT_EQ(FileNameOf("/var/lib/Varnel/alice.vrd"), "alice.vrd");
    // A backslash is a letter of a Linux file name.
    EXPECT_EQ(FileNameOf("/tmp/a\\b.vrd"), "a\\b.vrd");
}

}  // namespace
