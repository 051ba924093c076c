#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/ActiveConsole.h"
#include "platform/Environment.h"
#include "platform/FileDescriptor.h"
#include "platform/FileOwner.h"
#include "platform/Files.h"
#include "platform/ProcessInfo.h"
#include "platform/SingleInstance.h"
#include "platform/SmallFiles.h"
#include "platform/StandardStreams.h"
#include "platform/SystemError.h"
#include "platform/windows/ConsoleText.h"
#include "platform/windows/CurrentUser.h"
#include "platform/windows/WideText.h"
#include "tests/support/TempFolder.h"

using namespace varnel;
using varnel::testing::ReadFileBytes;
using varnel::testing::TempFolder;
using varnel::testing::WriteFileBytes;

namespace {

// A user folder with letters outside every ANSI code page, so that a path that
// went through an A function or the C library's narrow calls would not open.
const std::string kWideName = "\xd9\x84\xd8\xa7\xda\xaf-\xce\xbb\xe2\x82\xac";

// The folder's path with a UTF-8 name added; TempFolder::file would read the
// name in the ANSI code page.
std::string inFolder(const TempFolder& folder, const std::string& name) {
    return folder.path().string() + "\\" + name;
}

FileDescriptor openForUpdate(const std::string& path) {
    return FileDescriptor(::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::int64_t positionOf(NativeFile file) {
    LARGE_INTEGER position{};
    const LARGE_INTEGER none{};
    ::SetFilePointerEx(file, none, &position, FILE_CURRENT);
    return position.QuadPart;
}

TEST(WideText, RoundTripsAndRefusesWhatIsNotUtf8) {
    EXPECT_EQ(Utf8FromWide(WideFromUtf8(kWideName)), kWideName);
    EXPECT_EQ(WideFromUtf8("\xff\xfe"), L"");
    EXPECT_EQ(Utf8FromWide(std::wstring(1, static_cast<wchar_t>(0xD800))), "");  // lone surrogate
}

TEST(ReadSmallFile, CutKeepsTheStartRefuseWantsAWholeFileOnDisk) {
    TempFolder folder;
    WriteFileBytes(std::filesystem::path(WideFromUtf8(inFolder(folder, kWideName))), "12345");
    struct Case {
        const char* title;
        std::string path;
        std::size_t limit;
        OverLimit overLimit;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"whole", inFolder(folder, kWideName), 5, OverLimit::Refuse, "12345"},
        {"cut", inFolder(folder, kWideName), 3, OverLimit::Cut, "123"},
        {"too long refused", inFolder(folder, kWideName), 4, OverLimit::Refuse, std::nullopt},
        {"missing", folder.file("none"), 64, OverLimit::Cut, std::nullopt},
        {"folder", folder.path().string(), 64, OverLimit::Refuse, std::nullopt},
        {"folder cut", folder.path().string(), 64, OverLimit::Cut, std::nullopt},
        // A console or a pipe would wait for input.
        {"console", "CONIN$", 64, OverLimit::Cut, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(ReadSmallFile(c.path, c.limit, c.overLimit), c.expected);
    }
}

TEST(WriteAllAt, WritesAtTheOffsetAndLeavesThePositionAlone) {
    TempFolder folder;
    const std::string path = folder.file("file");
    WriteFileBytes(path, "abcdef");
    const FileDescriptor file = openForUpdate(path);
    ASSERT_TRUE(file.valid());
    EXPECT_TRUE(WriteAllAt(file.get(), "XY", 2, 2));
    EXPECT_EQ(positionOf(file.get()), 0);
    EXPECT_TRUE(WriteAll(file.get(), "Z", 1));
    char bytes[8] = {};
    EXPECT_EQ(ReadAllAt(file.get(), bytes, sizeof bytes, 1), 5u);  // stops at the end
    EXPECT_EQ(std::string(bytes, 5), "bXYef");
    // Past 4 GiB the offset's high half counts: a file that far is sparse-free here,
    // so reading there gives nothing rather than the start of the file.
    EXPECT_EQ(ReadAllAt(file.get(), bytes, sizeof bytes, (std::uint64_t{1} << 32) + 1), 0u);
    EXPECT_EQ(ReadSmallFile(path), "ZbXYef");
    EXPECT_FALSE(WriteAllAt(file.get(), "!", 1, -1));
}

TEST(Files, PrivateFileOpensOnlyFilesAndStatusFollowsWrites) {
    TempFolder folder;
    const std::string path = inFolder(folder, kWideName + ".vrd");
    FileDescriptor file = OpenPrivateForUpdate(path);
    ASSERT_TRUE(file.valid());
    const std::optional<FileStatus> empty = StatusOf(file.get());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->regular);
    EXPECT_EQ(empty->size, 0);
    ASSERT_TRUE(WriteAllAt(file.get(), "data", 4, 0));
    EXPECT_TRUE(SyncFile(file.get()));
    const std::optional<FileStatus> written = StatusOf(file.get());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size, 4);
    EXPECT_EQ(written->inode, empty->inode);
    EXPECT_TRUE(TruncateFile(file.get(), 1));
    EXPECT_TRUE(file.close());
    EXPECT_EQ(ReadSmallFile(path), "d");

    // Opened again, the same file: not created anew, not emptied.
    const FileDescriptor again = OpenPrivateForUpdate(path);
    ASSERT_TRUE(again.valid());
    EXPECT_EQ(StatusOf(again.get())->inode, written->inode);
    EXPECT_EQ(StatusOf(again.get())->size, 1);

    EXPECT_FALSE(OpenPrivateForUpdate(folder.path().string()).valid());
    EXPECT_FALSE(OpenPrivateForUpdate(folder.file("missing-folder/x.vrd")).valid());
    const FileDescriptor reading = OpenForSequentialReading(path);
    ASSERT_TRUE(reading.valid());
    char byte = 0;
    EXPECT_EQ(ReadAll(reading.get(), &byte, 1), 1u);
    EXPECT_EQ(byte, 'd');
    EXPECT_FALSE(OpenForSequentialReading(folder.file("none")).valid());
}

TEST(Files, RenameOverReplacesAFileEvenWhileReadUnlessHeldAgainstDeletion) {
    TempFolder folder;
    const std::string target = inFolder(folder, kWideName + ".live");
    const std::string beside = target + ".new";
    const auto put = [](const std::string& path, const char* bytes) {
        WriteFileBytes(std::filesystem::path(WideFromUtf8(path)), bytes);
    };
    const auto bytesOf = [](const std::string& path) {
        return ReadFileBytes(std::filesystem::path(WideFromUtf8(path)));
    };
    put(target, "old");
    put(beside, "new");
    // MoveFileW, and so rename(), refuse an existing target.
    EXPECT_FALSE(::MoveFileW(WideFromUtf8(beside).c_str(), WideFromUtf8(target).c_str()));
    EXPECT_TRUE(RenameOver(beside, target));
    EXPECT_EQ(bytesOf(target), "new");
    EXPECT_FALSE(OpenPrivateForReading(beside).valid());

    // Held open: a reader that shares deletion keeps the old file, one that
    // does not keeps the name taken, and both files stay.
    put(beside, "newer");
    {
        const FileDescriptor holder(::CreateFileW(WideFromUtf8(target).c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder.valid());
        EXPECT_FALSE(RenameOver(beside, target));
    }
    EXPECT_EQ(bytesOf(target), "new");
    EXPECT_EQ(bytesOf(beside), "newer");
    {
        const FileDescriptor reader = OpenPrivateForReading(target);
        ASSERT_TRUE(reader.valid());
        EXPECT_TRUE(RenameOver(beside, target));
        char held[3] = {};
        EXPECT_EQ(ReadAllAt(reader.get(), held, sizeof held, 0), sizeof held);
        EXPECT_EQ(std::string(held, sizeof held), "new");
    }
    EXPECT_EQ(bytesOf(target), "newer");
    put(beside, "x");

    EXPECT_TRUE(RemoveFile(beside));
    EXPECT_FALSE(RemoveFile(beside));
    EXPECT_FALSE(OpenPrivateForReading(beside).valid());
    EXPECT_FALSE(OpenPrivateForReading(folder.path().string()).valid());
}

TEST(Files, PathsJoinWithBackslashesAndErrorsReadAsTheSystemsOwnText) {
    EXPECT_EQ(PathInFolder("C:\\ProgramData", "Varnel"), "C:\\ProgramData\\Varnel");
    EXPECT_EQ(PathInFolder("C:\\", "Varnel"), "C:\\Varnel");
    EXPECT_EQ(PathInFolder("C:/ProgramData/", "a.vrd"), "C:/ProgramData/a.vrd");
    // Wine's texts differ from Windows' own; what matters is that it is the
    // system's, on one line, and not the C library's.
    const std::string missing = SystemErrorText(ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(missing.empty());
    EXPECT_EQ(missing.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(missing, std::strerror(ENOENT));
    ::SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(LastSystemError(), ERROR_ACCESS_DENIED);
}

TEST(Files, SharedFolderIsCreatedOnce) {
    TempFolder folder;
    const std::string shared = folder.file("Varnel");
    EXPECT_TRUE(CreateSharedFolder(shared));
    EXPECT_TRUE(std::filesystem::is_directory(shared));
    EXPECT_FALSE(CreateSharedFolder(shared));  // there already
    EXPECT_FALSE(CreateSharedFolder(folder.file("no/such/parent")));
}

TEST(SingleInstance, ANamedMutexInTheSessionPerUser) {
    const std::string name = "varnel-test-" + std::to_string(::GetCurrentProcessId());
    const std::string mutexName = SingleInstance::lockPathFor(name);
    EXPECT_EQ(mutexName.rfind("Local\\Varnel." + name + ".", 0), 0u) << mutexName;
    EXPECT_NE(mutexName.find(Utf8FromWide(CurrentUserSid())), std::string::npos) << mutexName;
    EXPECT_EQ(mutexName.find('\\', 6), std::string::npos) << mutexName;
    {
        SingleInstance first(name);
        ASSERT_TRUE(first.isFirst());
        EXPECT_EQ(first.lockPath(), mutexName);
        // The mutex is the system's, not the object's: a second holder anywhere
        // in the session sees it.
        const SingleInstance second(name);
        EXPECT_FALSE(second.isFirst());
        const SingleInstance other(name + "-other");
        EXPECT_TRUE(other.isFirst());
    }
    const SingleInstance afterwards(name);
    EXPECT_TRUE(afterwards.isFirst());
}

TEST(ProcessInfo, NamesTheRunningProgramAndTheUser) {
    const std::string path = ExecutablePath();
    EXPECT_EQ(path.substr(path.size() - std::string("\\platform_windows_tests.exe").size()),
              "\\platform_windows_tests.exe")
        << path;
    EXPECT_EQ(ExecutableFolder() + "\\platform_windows_tests.exe", path);
    EXPECT_EQ(ExecutableName("Varnel"), "Varnel.exe");
    wchar_t name[257];
    DWORD size = 257;
    ASSERT_TRUE(::GetUserNameW(name, &size));
    EXPECT_EQ(LogonName(), Utf8FromWide(std::wstring_view(name, size - 1)));
}

TEST(Environment, ValuesComeFromTheWideEnvironment) {
    const std::wstring wide = WideFromUtf8("C:\\" + kWideName);
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VARNEL_TEST_VALUE", wide.c_str()));
    EXPECT_EQ(EnvironmentValue("VARNEL_TEST_VALUE"), "C:\\" + kWideName);
    const std::wstring longValue(1000, L'x');
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VARNEL_TEST_VALUE", longValue.c_str()));
    EXPECT_EQ(EnvironmentValue("VARNEL_TEST_VALUE"), std::string(1000, 'x'));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VARNEL_TEST_VALUE", L""));
    EXPECT_EQ(EnvironmentValue("VARNEL_TEST_VALUE"), "");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VARNEL_TEST_VALUE", nullptr));
    EXPECT_EQ(EnvironmentValue("VARNEL_TEST_VALUE"), std::nullopt);
}

TEST(ActiveConsole, TheTestsOwnSessionCounts) {
    EXPECT_TRUE(IsOnActiveConsole());
}

}  // namespace

namespace {

// The version the updater compares, where Windows keeps it.
TEST(VersionResource, CarriesTheProjectVersion) {
    const std::wstring self = WideFromUtf8(ExecutablePath());
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(self.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> data(size);
    ASSERT_TRUE(::GetFileVersionInfoW(self.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(info->dwFileVersionMS,
              static_cast<DWORD>(VARNEL_VERSION_MAJOR << 16 | VARNEL_VERSION_MINOR));
    EXPECT_EQ(info->dwFileVersionLS,
              static_cast<DWORD>(VARNEL_VERSION_PATCH << 16 | VARNEL_VERSION_TWEAK));
}

}  // namespace

namespace {

// The access list a file or folder carries, in SDDL; empty when it cannot be read.
std::wstring accessListOf(const std::string& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(WideFromUtf8(path).c_str(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                                &descriptor) != ERROR_SUCCESS)
        return {};
    wchar_t* text = nullptr;
    std::wstring sddl;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        sddl = text;
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return sddl;
}

// A new log is its user's alone: the Windows form of the 0600 logs. Wine
// keeps the access list a file is created with, but neither the list a
// folder is created with nor one set later (it maps both onto Unix modes),
// so the shared folder's list and the narrowing of an old log are checked
// on Windows only.
TEST(Files, ANewLogIsItsUsersAlone) {
    TempFolder folder;
    const std::string log = folder.file("alice.vrd");
    ASSERT_TRUE(OpenPrivateForUpdate(log).valid());
    const std::wstring list = accessListOf(log);
    EXPECT_NE(list.find(L"(A;;FA;;;" + CurrentUserSid() + L")"), std::wstring::npos) << list;
    for (const wchar_t* others : {L";;;WD)", L";;;BU)", L";;;AU)"})
        EXPECT_EQ(list.find(others), std::wstring::npos) << list;
}

}  // namespace

// What the report reads the shared log folder with: names as UTF-8 whatever
// the ANSI code page, folders and links told apart from logs, owners by SID.
TEST(Files, FolderEntriesAndInspectionForTheReport) {
    const TempFolder folder;
    const std::string base = Utf8FromWide(folder.path().wstring());
    const std::string persian = "\xd8\xb1\xd8\xb6\xd8\xa7.vrd";  // رضا.vrd
    WriteFileBytes(std::filesystem::path(WideFromUtf8(PathInFolder(base, persian))), "x");
    std::filesystem::create_directory(folder.path() / "folder.vrd");
    std::optional<std::vector<std::string>> names = FolderEntries(base);
    ASSERT_TRUE(names.has_value());
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"folder.vrd", persian}));
    EXPECT_FALSE(FolderEntries(PathInFolder(base, "missing")).has_value());
    EXPECT_TRUE(IsNoSuchFile(LastSystemError()));

    EXPECT_EQ(FileNameOf("C:\\ProgramData\\Varnel/alice.vrd"), "alice.vrd");
    EXPECT_EQ(FileNameOf("C:/ProgramData/Varnel\\zoe.vrd"), "zoe.vrd");
    EXPECT_EQ(FileNameOf("bob.vrd"), "bob.vrd");

    const FileDescriptor log = OpenToInspect(PathInFolder(base, persian), false);
    ASSERT_TRUE(log.valid());
    EXPECT_TRUE(StatusOf(log.get())->regular);
    // The creator owns what it makes: its own account, or the Administrators
    // for an elevated one.
    const std::optional<AccountId> owner = OwnerOfFile(log.get());
    ASSERT_TRUE(owner.has_value());
    EXPECT_TRUE(*owner == CurrentAccount() || IsSystemAccount(*owner)) << *owner;
    const FileDescriptor subfolder = OpenToInspect(PathInFolder(base, "folder.vrd"), false);
    ASSERT_TRUE(subfolder.valid());
    EXPECT_TRUE(StatusOf(subfolder.get())->folder);
    EXPECT_FALSE(StatusOf(subfolder.get())->regular);
    EXPECT_FALSE(OpenToInspect(PathInFolder(base, "missing.vrd"), false).valid());
    EXPECT_TRUE(IsNoSuchFile(LastSystemError()));
}

// A log is named after its user's login; the login's account is a user's SID,
// never a group's.
TEST(FileOwner, LoginsNameUsersOnly) {
    EXPECT_EQ(AccountOfLogin(LogonName()), CurrentAccount());
    EXPECT_EQ(CurrentAccount().rfind("S-1-5-", 0), 0u) << CurrentAccount();
    EXPECT_FALSE(AccountOfLogin("Administrators").has_value());
    EXPECT_FALSE(AccountOfLogin("no-such-user-of-varnel").has_value());
    EXPECT_TRUE(IsSystemAccount("S-1-5-18"));
    EXPECT_TRUE(IsSystemAccount("S-1-5-32-544"));
    EXPECT_FALSE(IsSystemAccount("S-1-5-32-545"));  // Users
    EXPECT_FALSE(IsSystemAccount(CurrentAccount()));
}

// The console gets whole letters only: one that the stream buffer's end cut
// in two waits for its other bytes, and bytes that are no UTF-8 never hold
// back what follows.
TEST(ConsoleText, WholeLettersOnlyReachTheConsole) {
    std::string pending = "ab\xd8";  // the first byte of U+0628
    EXPECT_EQ(TakeWholeUtf8(pending), L"ab");
    EXPECT_EQ(pending, "\xd8");
    pending += "\xa8 \xf0\x9f\x98";
    EXPECT_EQ(TakeWholeUtf8(pending), L"\u0628 ");
    EXPECT_EQ(pending, "\xf0\x9f\x98");
    pending += "\x80";
    EXPECT_EQ(TakeWholeUtf8(pending), L"\U0001F600");
    EXPECT_TRUE(pending.empty());
    pending = "x\xff\xa8";
    const std::wstring broken = TakeWholeUtf8(pending);
    EXPECT_EQ(broken.front(), L'x');
    EXPECT_NE(broken.find(L'\uFFFD'), std::wstring::npos);
    EXPECT_TRUE(pending.empty());
}

// What the user sees: UTF-8 written to std::cout lands in a console as the
// letters it encodes, one cut across two writes included, whatever the
// console's code page; the code page is left as it was.
TEST(StandardStreams, UnicodeReachesAConsoleWhole) {
    ::FreeConsole();
    if (!::AllocConsole())
        GTEST_SKIP() << "no console can be made here";
    const HANDLE console =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    const UINT codePage = ::GetConsoleOutputCP();
    const HANDLE before = ::GetStdHandle(STD_OUTPUT_HANDLE);
    std::streambuf* const buffer = std::cout.rdbuf();
    ::SetStdHandle(STD_OUTPUT_HANDLE, console);
    PrepareStandardStreams();
    // "Total: 5 اتصال" (connections), the last letter's two bytes apart.
    std::cout << "Total: 5 \xd8\xa7\xd8\xaa\xd8\xb5\xd8\xa7\xd9" << std::flush;
    std::cout << "\x84\n" << std::flush;
    const bool written = static_cast<bool>(std::cout);
    std::cout.rdbuf(buffer);
    ::SetStdHandle(STD_OUTPUT_HANDLE, before);

    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(console, &info)) {
        ::CloseHandle(console);
        ::FreeConsole();
        GTEST_SKIP() << "this console keeps no screen to read back (Wine's on a terminal)";
    }
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ASSERT_TRUE(::ReadConsoleOutputCharacterW(console, row.data(), static_cast<DWORD>(row.size()),
                                              COORD{0, 0}, &read));
    row.resize(read);
    EXPECT_TRUE(written);
    EXPECT_EQ(row.substr(0, 14), L"Total: 5 \u0627\u062a\u0635\u0627\u0644") << Utf8FromWide(row);
    EXPECT_EQ(::GetConsoleOutputCP(), codePage);
    ::CloseHandle(console);
    ::FreeConsole();
}
