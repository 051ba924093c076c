#include "updater/core/FileVersion.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/TempFolder.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// The PE fixtures are real Windows images made on a Linux machine from
// data/version-pe64.rc and data/version-pe32.rc:
//   llvm-rc -fo v.res version-pe64.rc
//   clang --target=x86_64-pc-windows-msvc -c e.c   (an empty mainCRTStartup)
//   lld-link /nodefaultlib /entry:mainCRTStartup /subsystem:console /out:x.exe e.obj v.res
// (i686 and /machine:x86 for the 32-bit one).
const fs::path kData = VARNEL_TEST_DATA;

TEST(FileVersion, ReadsTheSuitesNotePeResourcesAndNothingElse) {
    testing::TempFolder folder;
    testing::WriteFileBytes(folder.path() / "script.sh", "#!/bin/sh\necho 1.2.3.4\n");
    testing::WriteFileBytes(folder.path() / "empty", "");
    testing::WriteFileBytes(folder.path() / "mz-only", "MZ but no more");
    fs::create_directory(folder.path() / "folder");

    const std::pair<fs::path, std::string> cases[] = {
        {VARNEL_TEST_PROBE, VARNEL_VERSION_TEXT},  // freshly built, stamped by CMake
        {kData / "version-3.14.15.926-pe64.exe", "3.14.15.926"},
        {kData / "version-1.2.65535.7-pe32.exe", "1.2.65535.7"},
        {kData / "version-pe64.rc", ""},
        {folder.path() / "script.sh", ""},
        {folder.path() / "empty", ""},
        {folder.path() / "mz-only", ""},
        {folder.path() / "folder", ""},
        {folder.path() / "missing", ""},
        {"/dev/null", ""},
        {"/bin/sh", ""},  // an ELF file without the suite's note
    };
    for (const auto& [path, text] : cases) {
        VersionSums sums{10, 20, 30, 40};
        EXPECT_EQ(GetFileVersionText(path.string(), sums), text) << path;
        if (text.empty()) {
            EXPECT_EQ(sums.MajorSum, 10) << "nothing added for " << path;
            EXPECT_EQ(sums.BuildSum, 40);
        }
    }

    VersionSums sums;
    GetFileVersionText((kData / "version-3.14.15.926-pe64.exe").string(), sums);
    GetFileVersionText((kData / "version-1.2.65535.7-pe32.exe").string(), sums);
    EXPECT_EQ(MakeInstalledSum(sums), "4.16.65550.933");
}

TEST(FileVersion, SurvivesStripping) {
    const QString strip = QStandardPaths::findExecutable("strip");
    if (strip.isEmpty())
        GTEST_SKIP() << "strip is not installed";
    testing::TempFolder folder;
    const fs::path copy = folder.path() / "stripped";
    QProcess process;
    process.start(strip, {"--strip-all", "-o", QString::fromStdString(copy.string()),
                          QStringLiteral(VARNEL_TEST_PROBE)});
    ASSERT_TRUE(process.waitForFinished(60000) && process.exitCode() == 0);
    VersionSums sums;
    EXPECT_EQ(GetFileVersionText(copy.string(), sums), VARNEL_VERSION_TEXT);
}

// Files named by a manifest are outside input: every cut of a valid file reads
// either nothing or the true version, and never past what is there.
TEST(FileVersion, TruncatedFilesReadNothingOrTheTruth) {
    testing::TempFolder folder;
    const std::pair<fs::path, std::string> sources[] = {
        {kData / "version-3.14.15.926-pe64.exe", "3.14.15.926"},
        {kData / "version-1.2.65535.7-pe32.exe", "1.2.65535.7"},
        {VARNEL_TEST_PROBE, VARNEL_VERSION_TEXT},
    };
    for (const auto& [source, text] : sources) {
        const std::string bytes = testing::ReadFileBytes(source);
        const std::size_t limit = std::min<std::size_t>(bytes.size(), 4096);
        for (std::size_t cut = 0; cut < limit; cut += 3) {
            const fs::path piece = folder.path() / "piece";
            testing::WriteFileBytes(piece, bytes.substr(0, cut));
            VersionSums sums;
            const std::string got = GetFileVersionText(piece.string(), sums);
            EXPECT_TRUE(got.empty() || got == text) << source << " cut at " << cut << ": " << got;
        }
    }
}

// Bytes of the headers and first tables set to values that make offsets and
// counts absurd: the reader must stay within the file (the sanitizer build checks
// every access) and never report a version the file does not hold.
TEST(FileVersion, CorruptedHeadersStayInBounds) {
    testing::TempFolder folder;
    for (const fs::path& source :
         {kData / "version-3.14.15.926-pe64.exe", fs::path(VARNEL_TEST_PROBE)}) {
        const std::string original = testing::ReadFileBytes(source);
        const fs::path piece = folder.path() / "piece";
        testing::WriteFileBytes(piece, original);
        const auto truth = ReadFileVersion(source.string());
        ASSERT_TRUE(truth);
        // Where the four parts themselves lie: after the note's owner name, or 8
        // bytes into the fixed file information.
        std::size_t partsAt = original.find(std::string("Varnel\0\0", 8));
        partsAt =
            partsAt != std::string::npos ? partsAt + 8 : original.find("\xbd\x04\xef\xfe") + 8;
        std::fstream io(piece, std::ios::in | std::ios::out | std::ios::binary);
        for (std::size_t at = 0; at < std::min<std::size_t>(original.size(), 1024); ++at) {
            for (char value : {'\x00', '\x7f', '\xff'}) {
                io.seekp(static_cast<std::streamoff>(at));
                io.put(value).flush();
                const auto got = ReadFileVersion(piece.string());
                if (got && (at < partsAt || at >= partsAt + 8)) {
                    EXPECT_EQ(*got, *truth) << source << " byte " << at;
                }
            }
            io.seekp(static_cast<std::streamoff>(at));
            io.put(original[at]).flush();
        }
    }
}

}  // namespace
}  // namespace varnel
