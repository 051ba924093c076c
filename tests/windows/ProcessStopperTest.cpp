#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/FileDescriptor.h"
#include "platform/ProcessInfo.h"
#include "platform/ProcessStopper.h"
#include "platform/windows/WideText.h"
#include "tests/support/TempFolder.h"

using namespace varnel;
using varnel::testing::TempFolder;

namespace {

// The stop target as it would lie in an installation: copied under the
// program's image name into `folder`.
std::string placeTarget(const std::string& folder) {
    const std::wstring wideFolder = WideFromUtf8(folder);
    ::CreateDirectoryW(wideFolder.c_str(), nullptr);
    const std::string target = folder + "\\Target.exe";
    const std::wstring source = WideFromUtf8(ExecutableFolder() + "\\varnel_stop_target.exe");
    if (!::CopyFileW(source.c_str(), WideFromUtf8(target).c_str(), FALSE))
        return {};
    return target;
}

// Starts `program` with a window, with a message loop only, or with neither,
// and waits until it says it is
// ready to be asked; an invalid handle when it ended first (no display for a
// window: exit code 4).
FileDescriptor start(const std::string& program, const wchar_t* mode, const std::string& readyFile,
                     DWORD& earlyExit) {
    std::wstring commandLine =
        L"\"" + WideFromUtf8(program) + L"\" " + mode + L" \"" + WideFromUtf8(readyFile) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(WideFromUtf8(program).c_str(), commandLine.data(), nullptr, nullptr,
                          FALSE, 0, nullptr, nullptr, &startup, &info))
        return FileDescriptor();
    ::CloseHandle(info.hThread);
    FileDescriptor process(info.hProcess);
    const std::wstring ready = WideFromUtf8(readyFile);
    for (int i = 0; i < 400; ++i) {
        if (::GetFileAttributesW(ready.c_str()) != INVALID_FILE_ATTRIBUTES)
            return process;
        if (::WaitForSingleObject(process.get(), 50) == WAIT_OBJECT_0) {
            ::GetExitCodeProcess(process.get(), &earlyExit);
            return FileDescriptor();
        }
    }
    return FileDescriptor();
}

DWORD exitCodeAfter(const FileDescriptor& process, DWORD waitMs) {
    if (::WaitForSingleObject(process.get(), waitMs) != WAIT_OBJECT_0)
        return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process.get(), &code);
    return code;
}

constexpr DWORD kClosedItself = 0;
constexpr DWORD kTerminated = 1;

TEST(SystemProcessStopper, AsksWindowsAndMessageLoopsToCloseAndTerminatesOnlyWhatHasNeither) {
    TempFolder folder;
    const std::string install = folder.path().string() + "\\install";
    const std::string elsewhere = folder.path().string() + "\\elsewhere";
    const std::string target = placeTarget(install);
    const std::string stranger = placeTarget(elsewhere);
    ASSERT_FALSE(target.empty());
    ASSERT_FALSE(stranger.empty());

    DWORD earlyExit = 0;
    const FileDescriptor windowed =
        start(target, L"window", folder.file("windowed.ready"), earlyExit);
    if (!windowed.valid() && earlyExit == 4)
        GTEST_SKIP() << "no window can be made here (no display)";
    ASSERT_TRUE(windowed.valid()) << earlyExit;
    const FileDescriptor windowless =
        start(target, L"none", folder.file("windowless.ready"), earlyExit);
    ASSERT_TRUE(windowless.valid()) << earlyExit;
    const FileDescriptor looping = start(target, L"queue", folder.file("queue.ready"), earlyExit);
    ASSERT_TRUE(looping.valid()) << earlyExit;
    // The same program outside the installation is none of the updater's business.
    const FileDescriptor other = start(stranger, L"none", folder.file("other.ready"), earlyExit);
    ASSERT_TRUE(other.valid()) << earlyExit;

    SystemProcessStopper stopper;
    EXPECT_EQ(stopper.stop({"target.EXE", target, install}), 3);
    EXPECT_EQ(exitCodeAfter(windowed, 10000), kClosedItself);
    // Asked through its message queue, it ends as at a shutdown.
    EXPECT_EQ(exitCodeAfter(looping, 10000), kClosedItself);
    EXPECT_EQ(exitCodeAfter(windowless, 10000), kTerminated);
    EXPECT_EQ(exitCodeAfter(other, 0), STILL_ACTIVE);

    // Found by its path alone, and never by a folder that is a drive's root.
    EXPECT_EQ(stopper.stop({"Target.exe", "", "C:\\"}), 0);
    EXPECT_EQ(exitCodeAfter(other, 0), STILL_ACTIVE);
    EXPECT_EQ(stopper.stop({"Target.exe", stranger, ""}), 1);
    EXPECT_EQ(exitCodeAfter(other, 10000), kTerminated);
}

TEST(SystemProcessStopper, NeverTheCallingProcess) {
    SystemProcessStopper stopper;
    const std::string self = ExecutablePath();
    EXPECT_EQ(stopper.stop({"platform_windows_tests.exe", self, ExecutableFolder()}), 0);
    EXPECT_EQ(stopper.stop({}), 0);
}

}  // namespace
