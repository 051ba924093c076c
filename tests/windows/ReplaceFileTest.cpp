#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/ProcessInfo.h"
#include "platform/ReplaceFile.h"
#include "platform/windows/WideText.h"
#include "tests/support/TempFolder.h"

using namespace varnel;
using varnel::testing::TempFolder;

namespace {

std::string Bytes(const std::string& path) {
    std::ifstream in(std::filesystem::path(WideFromUtf8(path)), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(std::filesystem::path(WideFromUtf8(path)), std::ios::binary | std::ios::trunc)
        << bytes;
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(WideFromUtf8(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = Utf8FromWide(found.cFileName);
        if (name != "." && name != "..")
            names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// A copy of the stop target, started without a window: it runs from its file
// until it is terminated, as an installed program runs while its update comes.
FileDescriptor StartRunning(const std::string& program, const std::string& readyFile) {
    std::wstring commandLine =
        L"\"" + WideFromUtf8(program) + L"\" none \"" + WideFromUtf8(readyFile) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(WideFromUtf8(program).c_str(), commandLine.data(), nullptr, nullptr,
                          FALSE, 0, nullptr, nullptr, &startup, &info))
        return FileDescriptor();
    ::CloseHandle(info.hThread);
    FileDescriptor process(info.hProcess);
    for (int i = 0; i < 400; ++i) {
        if (::GetFileAttributesW(WideFromUtf8(readyFile).c_str()) != INVALID_FILE_ATTRIBUTES)
            return process;
        if (::WaitForSingleObject(process.get(), 50) == WAIT_OBJECT_0)
            return FileDescriptor();
    }
    return FileDescriptor();
}

}  // namespace

TEST(ReplaceFileInPlace, AFileNothingHoldsIsReplacedWithNothingLeftBeside) {
    TempFolder folder;
    const std::string root = folder.path().string();
    Write(root + "\\Varscan.exe", "old viewer");
    Write(root + "\\.Varscan.exe.varnel-new", "new viewer");
    ASSERT_TRUE(ReplaceFileInPlace(root + "\\.Varscan.exe.varnel-new", root + "\\Varscan.exe"));
    EXPECT_EQ(Bytes(root + "\\Varscan.exe"), "new viewer");
    EXPECT_EQ(Entries(root), std::vector<std::string>{"Varscan.exe"});
    // A missing staged file is no replacement, and the installed file stays.
    EXPECT_FALSE(ReplaceFileInPlace(root + "\\.missing", root + "\\Varscan.exe"));
    EXPECT_EQ(Bytes(root + "\\Varscan.exe"), "new viewer");
}

// The program keeps running from its old file while the new one takes its
// name; what was set aside goes at the sweep once the program has ended.
TEST(ReplaceFileInPlace, ARunningProgramsFileIsReplacedAndTheOldOneSweptAfterItEnds) {
    TempFolder folder;
    const std::string root = folder.path().string();
    const std::string target = root + "\\Target.exe";
    ASSERT_TRUE(::CopyFileW(WideFromUtf8(ExecutableFolder() + "\\varnel_stop_target.exe").c_str(),
                            WideFromUtf8(target).c_str(), FALSE));
    const FileDescriptor running = StartRunning(target, root + "\\ready");
    ASSERT_TRUE(running.valid());
    const std::string newBytes = "MZ the new build";
    Write(root + "\\.Target.exe.varnel-new", newBytes);

    ASSERT_TRUE(ReplaceFileInPlace(root + "\\.Target.exe.varnel-new", target));
    EXPECT_EQ(Bytes(target), newBytes);
    EXPECT_EQ(::WaitForSingleObject(running.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the running copy was not disturbed";
    // Its image can be neither replaced nor removed while it runs: set aside.
    EXPECT_EQ(Entries(root),
              (std::vector<std::string>{"Target.exe", "Target.exe.varnel-aside-1", "ready"}));
    EXPECT_EQ(SweepSetAsideFiles(root), 1) << "still in use";

    ::TerminateProcess(running.get(), 1);
    ::WaitForSingleObject(running.get(), 5000);
    EXPECT_EQ(SweepSetAsideFiles(root), 0);
    EXPECT_EQ(Entries(root), (std::vector<std::string>{"Target.exe", "ready"}));
    EXPECT_EQ(Bytes(target), newBytes);
}
