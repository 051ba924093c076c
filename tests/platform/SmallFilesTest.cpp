/*
 * Tests three things: that descriptors close when ownership ends, how small files are read under a
 * limit, and that writes finish in full. The FileDescriptor test moves, closes, releases and
 * resets the two ends of a pipe, and uses fcntl to check when each raw descriptor really closes.
 * ReadSmallFile runs against a table of limits and file kinds. WriteAll is pushed past what a pipe
 * holds while a forked child drains it, so writes come back short.
 */
#include "platform/SmallFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "platform/FileDescriptor.h"
#include "tests/support/TempFolder.h"

using namespace varnel;
using varnel::testing::TempFolder;
using varnel::testing::WriteFileBytes;

namespace {

bool IsOpen(int fd) {
    // F_GETFD fails with EBADF only for a closed descriptor, so any other failure still counts as
    // open.
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST(FileDescriptor, ClosesOnceWhateverPathOwnershipTakes) {
    int raw[2];
    ASSERT_EQ(::pipe(raw), 0);
    {
        FileDescriptor reader(raw[0]);
        FileDescriptor moved(std::move(reader));
        // A moved-from descriptor owns nothing: that is the contract under test.
        EXPECT_FALSE(reader.valid());  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(moved.get(), raw[0]);
        FileDescriptor writer(raw[1]);
        EXPECT_TRUE(writer.close());
        EXPECT_FALSE(IsOpen(raw[1]));
        EXPECT_TRUE(writer.close());  // nothing left to close is no failure
        const int kept = moved.release();
        EXPECT_TRUE(IsOpen(kept));
        // reset takes the released descriptor back, and assigning an empty one then closes it.
        moved.reset(kept);
        moved = FileDescriptor();
        EXPECT_FALSE(IsOpen(kept));
    }
}

TEST(ReadSmallFile, CutKeepsTheStartRefuseWantsAWholeRegularFile) {
    TempFolder folder;
    WriteFileBytes(folder.file("five"), "12345");
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
    struct Case {
        const char* title;
        std::string name;
        std::size_t limit;
        OverLimit overLimit;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"whole", "five", 5, OverLimit::Refuse, "12345"},
        {"cut", "five", 3, OverLimit::Cut, "123"},
        {"too long refused", "five", 4, OverLimit::Refuse, std::nullopt},
        {"missing", "none", 64, OverLimit::Cut, std::nullopt},
        {"folder", ".", 64, OverLimit::Refuse, std::nullopt},
        // A FIFO nobody writes to must neither hang nor count as a file.
        {"fifo", "fifo", 64, OverLimit::Refuse, std::nullopt},
        {"fifo read as it comes", "fifo", 64, OverLimit::Cut, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // nullopt means refused: "five" with limit 4 and Refuse gives nothing, while limit 3 with
        // Cut keeps "123".
        EXPECT_EQ(ReadSmallFile(folder.file(c.name), c.limit, c.overLimit), c.expected);
    }
}

TEST(WriteAll, GoesOnAfterPartialWritesAndAtOffsetsLeavesThePosition) {
    int raw[2];
    ASSERT_EQ(::pipe(raw), 0);
    FileDescriptor reader(raw[0]);
    FileDescriptor writer(raw[1]);
    // More than a pipe holds at once, drained by a child so writes come back short.
    const std::string big(1 << 20, 'x');
    const pid_t child = ::fork();
    if (child == 0) {
        char buffer[4096];
        std::size_t total = 0;
        ::close(raw[1]);
        ssize_t got;
        while ((got = ::read(raw[0], buffer, 1000)) > 0)
            total += static_cast<std::size_t>(got);
        ::_exit(total == big.size() ? 0 : 1);
    }
    // The parent closes its read end, so only the child drains the pipe.
    reader.reset();
    EXPECT_TRUE(WriteAll(writer.get(), big.data(), big.size()));
    writer.reset();
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    TempFolder folder;
    WriteFileBytes(folder.file("file"), "abcdef");
    const FileDescriptor file(::open(folder.file("file").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(file.valid());
    EXPECT_TRUE(WriteAllAt(file.get(), "XY", 2, 2));
    // "abcdef" becomes "abXYef" at offset 2 with the position still 0, so the Z then lands first,
    // giving "ZbXYef".
    EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), 0);
    EXPECT_TRUE(WriteAll(file.get(), "Z", 1));
    EXPECT_EQ(ReadSmallFile(folder.file("file")), "ZbXYef");
}

}  // namespace
