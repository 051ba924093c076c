// The updater's apply step on Windows: the cases of the Linux apply tests
// that mean the same here, with Windows' own ways for a folder others can
// write (access lists), names that are not what they seem (streams, devices),
// and a program that runs from the file being replaced.

#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/ProcessInfo.h"
#include "platform/ProcessStopper.h"
#include "platform/windows/CurrentUser.h"
#include "platform/windows/WideText.h"
#include "tests/support/RecordingStopper.h"
#include "tests/support/TempFolder.h"
#include "updater/core/ApplyUpdate.h"
#include "updater/core/ManifestFreshness.h"
#include "updater/core/UpdateVerifier.h"
#include "updater/core/windows/AccessList.h"

using namespace varnel;
using varnel::testing::ReadFileBytes;
using varnel::testing::RecordingStopper;
using varnel::testing::TempFolder;
using varnel::testing::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

// Both flags set, so the apply step and PlanRunAfter treat the manifest as vouched for; the last
// PlanRunAfter check shows that a default UpdateTrust instead gives Kind::None.
UpdateTrust Verified() {
    return UpdateTrust{.keyPresent = true, .signatureValid = true};
}

// Gives `path` exactly the access list of `sddl` ("D:P(...)"), or a NULL list
// for an empty text; false when the system refused.
bool SetAccessList(const fs::path& path, const std::wstring& sddl) {
    // Both start null: with an empty sddl, dacl stays null and SetNamedSecurityInfoW installs a
    // NULL list, which the tests treat as letting everyone in.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!sddl.empty()) {
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        // The dacl pointer that GetSecurityDescriptorDacl hands back points inside descriptor, so
        // descriptor is kept alive until after SetNamedSecurityInfoW and only freed then.
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                    &descriptor, nullptr) ||
            !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
            return false;
    }
    // PROTECTED_DACL_SECURITY_INFORMATION keeps the parent folder's inheritable entries from being
    // merged in, so the object ends up with only the entries of sddl.
    const DWORD rc =
        ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.wstring().c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr);
    // descriptor is null when sddl was empty, so only a converted one is freed, and it is freed
    // whether or not the set succeeded.
    if (descriptor != nullptr)
        ::LocalFree(descriptor);
    // SetNamedSecurityInfoW returns a Win32 error code rather than a BOOL, hence the comparison
    // with ERROR_SUCCESS.
    return rc == ERROR_SUCCESS;
}

// The list as the system reads it back, for a failure's message.
std::string AccessListText(const fs::path& path) {
    // Owner and list are both read so a failing case prints them in SDDL form, e.g.
    // "O:...D:P(A;OICI;FA;;;SY)...", as the system actually holds them.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.wstring().c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return "(unreadable)";
    wchar_t* text = nullptr;
    // Kept when the conversion to text fails; the descriptor itself is still freed below.
    std::string result = "(no text)";
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            &text, nullptr)) {
        result = Utf8FromWide(text);
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return result;
}

// The user's own list, as a per-user installation has it.
std::wstring OwnList() {
    // Full access, inherited by files and subfolders (OICI), for SYSTEM, the built-in
    // Administrators and the current user, with P marking it protected; tests append entries to
    // this text to open a folder or file to others.
    return L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + CurrentUserSid() + L")";
}

class WindowsApplyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = folder.path();
        self = root / "Updater.exe";
        WriteFileBytes(self, "the running updater");
        WriteFileBytes(root / "Varscan.exe", "old viewer");
        fs::create_directory(root / "lib");
        WriteFileBytes(root / "lib" / "data.bin", "old data");
        // Without this the folder keeps whatever list the temp location passes down; ASSERT stops
        // the test here because every later check assumes a folder only the user and the system
        // may write.
        ASSERT_TRUE(SetAccessList(root, OwnList()));
        stopper = std::make_shared<RecordingStopper>();
    }

    // Turns every backslash into a forward slash, e.g. C:\t\lib\data.bin becomes
    // C:/t/lib/data.bin, so records can name the same file with either separator.
    std::string slashed(const fs::path& path) const {
        std::string text = path.string();
        std::replace(text.begin(), text.end(), '\\', '/');
        return text;
    }

    // A manifest entry already complete (Received equals Size) and marked downloaded and needing
    // update, with its bytes in memory and their SHA-256, so the apply step's hash check passes
    // unless a test changes Data or DataFile afterwards.
    SingleFilePtr record(const std::string& path, const std::string& name,
                         const std::string& bytes) {
        auto file = std::make_shared<SingleFile>();
        file->Path = path;
        file->Name = name;
        file->Size = static_cast<std::int32_t>(bytes.size());
        file->Received = file->Size;
        file->Downloaded = true;
        file->NeedsUpdate = true;
        file->Data = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
        file->Sha256 = Sha256Hex(bytes);
        return file;
    }

    // Returns FinishUpdate's result: the tests expect 1 when the files were written and -1 when
    // the update was refused, with each refusal's text gathered in messages.
    int apply(const std::vector<SingleFilePtr>& records,
              std::shared_ptr<ProcessStopper> withStopper = nullptr) {
        MultipleFiles files(static_cast<std::int32_t>(records.size()));
        for (const auto& r : records)
            files.Add(r);
        ApplyEnvironment env;
        // The folder as Windows spells it, with its backslashes: the apply
        // step takes either separator.
        env.installFolder = root.string() + "\\";
        env.selfPath = self.string();
        env.trust = Verified();
        // The recording stopper only notes names; a test passes SystemProcessStopper when real
        // processes must be ended.
        env.stopper = withStopper ? withStopper : stopper;
        env.stateFolder = state.path().string();
        // Waits in the apply step pass at once, so retries do not slow the tests.
        env.sleep = [](std::chrono::milliseconds) {};
        ApplyHooks hooks;
        hooks.showMessage = [this](const std::string& text) { messages.push_back(text); };
        return UpdateApplier(env, hooks).FinishUpdate(files);
    }

    // Names in one folder only, not below it, sorted so comparisons do not depend on the order the
    // system lists them; dot-names such as staged or backup files are included.
    std::vector<std::string> entries(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder folder;
    TempFolder state;
    fs::path root, self;
    std::shared_ptr<RecordingStopper> stopper;
    std::vector<std::string> messages;
};

// The updater entry is named in upper case yet still matches selfPath, so it keeps its running
// bytes while the other two are written; the stopper is asked for exactly the other two names.
TEST_F(WindowsApplyFixture, WritesMarkedFilesStopsTheirProgramsAndSkipsTheUpdater) {
    // Spelt with backslashes, a manifest's "$" path; and the updater by
    // another letter case, which is the same file on Windows.
    const std::string updater = root.string() + "\\UPDATER.EXE";
    EXPECT_EQ(apply({record(root.string() + "\\Varscan.exe", "Varscan.exe", "new viewer"),
                     record(slashed(root / "lib" / "data.bin"), "data.bin", "new data"),
                     record(updater, "Updater.exe", "a new updater")}),
              1);
    // A skipped updater entry is no refusal, so no message is shown.
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ReadFileBytes(root / "Varscan.exe"), "new viewer");
    EXPECT_EQ(ReadFileBytes(root / "lib" / "data.bin"), "new data");
    EXPECT_EQ(ReadFileBytes(self), "the running updater");
    EXPECT_EQ(stopper->names, (std::vector<std::string>{"Varscan.exe", "data.bin"}));
    // No staged file, backup or journal is left.
    EXPECT_EQ(entries(root), (std::vector<std::string>{"Updater.exe", "Varscan.exe", "lib"}));
    EXPECT_EQ(entries(root / "lib"), (std::vector<std::string>{"data.bin"}));
    // A finished run leaves nothing in the state folder, its journal included.
    EXPECT_TRUE(entries(state.path()).empty());
}

// Every record names Varscan.exe, so only the path is judged; each case must give -1, exactly one
// message, and leave Varscan.exe with its old bytes.
TEST_F(WindowsApplyFixture, NamesThatAreNotWhatTheySeemAreRefused) {
    const std::string base = root.string() + "\\";
    const struct {
        const char* why;
        std::string path;
    } cases[] = {
        {"outside by ..", base + "..\\Varscan.exe"},
        {"through ..", base + "lib\\..\\Varscan.exe"},
        {"a stream of the file", base + "Varscan.exe:hidden"},
        {"a device", base + "CON"},
        {"a device with an extension", base + "lib\\NUL.txt"},
        {"a final dot Windows drops", base + "Varscan.exe."},
        {"a final space Windows drops", base + "Varscan.exe "},
        {"another drive", "D:\\Varscan.exe"},
        {"a folder", base + "lib\\"},
        {"a name beyond ASCII", base + "Vars\xd1\x81"
                                       "an.exe"},
    };
    for (const auto& c : cases) {
        // Cleared each time so the count of one message holds per case.
        messages.clear();
        EXPECT_EQ(apply({record(c.path, "Varscan.exe", "planted")}), -1) << c.why;
        EXPECT_EQ(messages.size(), 1u) << c.why;
        EXPECT_EQ(ReadFileBytes(root / "Varscan.exe"), "old viewer") << c.why;
    }
    // No refused case leaves a staged or backup file behind.
    EXPECT_EQ(entries(root), (std::vector<std::string>{"Updater.exe", "Varscan.exe", "lib"}));
}

// Who may write, read from security descriptors as the system hands them out.
// Wine keeps a file's list only as far as its Unix mode can say it (owner,
// Everyone), so the lists it cannot keep are checked here, and the files'
// own below with what it can.
TEST(WindowsAccessList, OnlyTheUserAndTheSystemsOwnMayWrite) {
    // Fixed SID text: these descriptors are built in memory, so the checks do not depend on who
    // runs the test or on what the file system keeps.
    const std::wstring user = L"S-1-5-21-1-2-3-1001";
    // Owned by the user, with OwnList's entries; cases add to it, except the last two, which
    // change the owner or drop the list.
    const std::wstring own =
        L"O:" + user + L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + user + L")";
    const struct {
        const char* why;
        std::wstring sddl;
        bool othersMayWrite;
    } cases[] = {
        {"the user's own", own, false},
        {"the installer service's too",
         own + L"(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1850952984-2292306085)", false},
        {"others may read and run", own + L"(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;WD)", false},
        {"an entry only for what is made inside", own + L"(A;OICIIO;FA;;;WD)", false},
        {"a deny entry", own + L"(D;;FA;;;WD)", false},
        {"Everyone may write", own + L"(A;OICI;FA;;;WD)", true},
        {"Users may modify", own + L"(A;OICI;0x1301bf;;;BU)", true},
        {"Authenticated Users may add files", own + L"(A;;0x2;;;AU)", true},
        {"Users may add subfolders", own + L"(A;;0x4;;;BU)", true},
        {"Users may delete entries", own + L"(A;;0x40;;;BU)", true},
        {"Users may change the list", own + L"(A;;WD;;;BU)", true},
        {"generic write for Everyone", own + L"(A;;GW;;;WD)", true},
        {"another user may write", own + L"(A;;FA;;;S-1-5-21-1-2-3-4242)", true},
        {"another user owns it", L"O:S-1-5-21-1-2-3-4242D:P(A;;FA;;;" + user + L")", true},
        {"no list", L"O:" + user, true},
    };
    // A case whose text the system cannot read stops the test; each converted descriptor is freed
    // after its check.
    for (const auto& c : cases) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            c.sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            << c.why;
        EXPECT_EQ(OthersMayWrite(descriptor, user), c.othersMayWrite) << c.why;
        ::LocalFree(descriptor);
    }
    // A missing descriptor counts as writable by others.
    EXPECT_TRUE(OthersMayWrite(nullptr, user));

    // A NULL list (made by hand: not every SDDL reader makes one of
    // "NO_ACCESS_CONTROL") lets everyone do everything.
    PSID owner = nullptr;
    // The owner SID is allocated by the system and freed with LocalFree at the end.
    ASSERT_TRUE(::ConvertStringSidToSidW(user.c_str(), &owner));
    // Built by hand in an absolute descriptor on the stack, so the owner and list pointers stay
    // outside it and must outlive it.
    SECURITY_DESCRIPTOR open{};
    ASSERT_TRUE(::InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(::SetSecurityDescriptorOwner(&open, owner, FALSE));
    // Present TRUE with a null list pointer is what makes a NULL list, as opposed to no list at
    // all.
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    EXPECT_TRUE(OthersMayWrite(&open, user));
    // An empty one lets nobody in.
    ACL empty{};
    // An ACL of just its header, with no entries, so nobody is granted anything and nobody else
    // can write.
    ASSERT_TRUE(::InitializeAcl(&empty, sizeof empty, ACL_REVISION));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&open, TRUE, &empty, FALSE));
    EXPECT_FALSE(OthersMayWrite(&open, user));
    ::LocalFree(owner);
}

// Each case opens one object, expects -1 and data.bin untouched, then restores OwnList so the next
// case starts from the user's own lists; the failure message shows the list as the system kept it.
TEST_F(WindowsApplyFixture, FoldersAndFilesOthersCanWriteAreRefused) {
    const struct {
        const char* why;
        fs::path changed;
        std::wstring list;  // empty: a NULL list
    } cases[] = {
        {"Everyone may write the folder", root, OwnList() + L"(A;OICI;FA;;;WD)"},
        {"the folder has a NULL list", root, L""},
        {"Everyone may write a folder below", root / "lib", OwnList() + L"(A;OICI;FA;;;WD)"},
        {"Everyone may write the file", root / "lib" / "data.bin", OwnList() + L"(A;;FA;;;WD)"},
    };
    for (const auto& c : cases) {
        messages.clear();
        ASSERT_TRUE(SetAccessList(c.changed, c.list)) << c.why;
        EXPECT_EQ(apply({record(slashed(root / "lib" / "data.bin"), "data.bin", "new data")}), -1)
            << c.why << ": " << AccessListText(c.changed);
        EXPECT_EQ(ReadFileBytes(root / "lib" / "data.bin"), "old data") << c.why;
        ASSERT_TRUE(SetAccessList(c.changed, OwnList())) << c.why;
    }
    // Others that may only read are no reason to refuse.
    ASSERT_TRUE(SetAccessList(root, OwnList() + L"(A;OICI;0x1200a9;;;WD)"));
    // With Everyone given only read-and-run rights on the root, the same update goes through.
    EXPECT_EQ(apply({record(slashed(root / "lib" / "data.bin"), "data.bin", "new data")}), 1);
    EXPECT_EQ(ReadFileBytes(root / "lib" / "data.bin"), "new data");
}

// Data is dropped, so the apply step must read the bytes from DataFile, named by the hash with
// ".part", inside the staging folder.
TEST_F(WindowsApplyFixture, ADownloadInTheStagingFolderIsRenamedIntoPlace) {
    const std::string staging = InstallStagingFolder(root.string());
    ASSERT_FALSE(staging.empty());
    EXPECT_EQ(fs::path(staging).filename(), kStagingFolderName);
    const std::string bytes = "new viewer from the staging folder";
    auto file = record(slashed(root / "Varscan.exe"), "Varscan.exe", bytes);
    file->Data.reset();
    file->DataFile = staging + "/" + file->Sha256 + ".part";
    WriteFileBytes(fs::path(WideFromUtf8(file->DataFile)), bytes);
    EXPECT_EQ(apply({file}), 1);
    EXPECT_EQ(ReadFileBytes(root / "Varscan.exe"), bytes);
    // The downloaded file is moved into place rather than copied, so it is gone afterwards.
    EXPECT_FALSE(fs::exists(fs::path(WideFromUtf8(file->DataFile))));
    // With an empty list nothing is kept, and the emptied folder itself goes.
    CleanStagingFolder(staging, {});
    EXPECT_FALSE(fs::exists(root / kStagingFolderName));

    // A download whose bytes changed on the way is refused where it lies.
    const std::string again = InstallStagingFolder(root.string());
    // The record's hash is of "other bytes" while its file holds "OTHER BYTES", so the hash check
    // must fail and leave the staging folder and the earlier viewer in place.
    auto tampered = record(slashed(root / "Varscan.exe"), "Varscan.exe", "other bytes");
    tampered->Data.reset();
    tampered->DataFile = again + "/" + tampered->Sha256 + ".part";
    WriteFileBytes(fs::path(WideFromUtf8(tampered->DataFile)), "OTHER BYTES");
    EXPECT_EQ(apply({tampered}), -1);
    EXPECT_EQ(ReadFileBytes(root / "Varscan.exe"), bytes);
    EXPECT_EQ(entries(root),
              (std::vector<std::string>{".varnel-staging", "Updater.exe", "Varscan.exe", "lib"}));
}

// With Everyone able to write the install folder no staging folder is made and the empty text is
// returned; once the list is the user's own again a path comes back.
TEST(WindowsInstallStagingFolder, OnlyInAFolderOthersCannotWrite) {
    TempFolder install;
    ASSERT_TRUE(SetAccessList(install.path(), OwnList() + L"(A;OICI;FA;;;WD)"));
    EXPECT_EQ(InstallStagingFolder(install.path().string()), "");
    EXPECT_FALSE(fs::exists(install.path() / kStagingFolderName));
    ASSERT_TRUE(SetAccessList(install.path(), OwnList()));
    EXPECT_NE(InstallStagingFolder(install.path().string()), "");
}

// The journal is written as the apply step would: a header line, the folder, the stage reached,
// one line per file relative to the folder, and an end line.
TEST_F(WindowsApplyFixture, AKilledRunIsFinishedOrTakenBackByTheNextStart) {
    const std::string journal = (state.path() / "update-journal").string();
    const auto killedWhile = [&](const char* stage) {
        WriteFileBytes(root / ".Varscan.exe.varnel-new", "new viewer");
        WriteFileBytes(root / "lib" / ".data.bin.varnel-new", "new data");
        WriteFileBytes(journal, "varnel-update-journal\nfolder " + slashed(root) + "\nstate " +
                                    stage + "\nfile Varscan.exe\nfile lib/data.bin\nend\n");
    };
    // Killed while staging: the installed files were never touched, so recovery takes the update
    // back and keeps the old bytes.
    killedWhile("staging");
    EXPECT_EQ(RecoverInterruptedUpdate(state.path().string()), Recovery::RolledBack);
    EXPECT_EQ(ReadFileBytes(root / "Varscan.exe"), "old viewer");
    EXPECT_EQ(ReadFileBytes(root / "lib" / "data.bin"), "old data");

    // Killed after the viewer's old file went to its backup name, before the
    // new one took its place.
    killedWhile("replacing");
    // The moment between the two renames: Varscan.exe is missing and its old bytes sit under the
    // backup name, so recovery finishes by moving the staged file in, then clears backups and the
    // journal.
    fs::rename(root / "Varscan.exe", root / ".Varscan.exe.varnel-old");
    EXPECT_EQ(RecoverInterruptedUpdate(state.path().string()), Recovery::Finished);
    EXPECT_EQ(ReadFileBytes(root / "Varscan.exe"), "new viewer");
    EXPECT_EQ(ReadFileBytes(root / "lib" / "data.bin"), "new data");
    EXPECT_EQ(entries(root), (std::vector<std::string>{"Updater.exe", "Varscan.exe", "lib"}));
    EXPECT_TRUE(entries(state.path()).empty());
    // With the journal gone there is nothing left to recover.
    EXPECT_EQ(RecoverInterruptedUpdate(state.path().string()), Recovery::Nothing);
}

// The process stopper's tests' target, started with a window that closes when
// asked; an invalid handle when it ended first (no display).
FileDescriptor StartCopy(const fs::path& program, const fs::path& ready) {
    // "window" makes the stop target open a window it closes on request; the ready file is its
    // second argument.
    std::wstring commandLine =
        L"\"" + program.wstring() + L"\" window \"" + ready.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.wstring().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                          nullptr, nullptr, &startup, &info))
        return FileDescriptor();
    ::CloseHandle(info.hThread);
    FileDescriptor process(info.hProcess);
    // Waits up to 400 times 50 ms, 20 seconds, for the ready file, and gives an invalid handle if
    // the program exits first.
    for (int i = 0; i < 400 && !fs::exists(ready); ++i)
        if (::WaitForSingleObject(process.get(), 50) == WAIT_OBJECT_0)
            return FileDescriptor();
    return process;
}

// Two copies of the same program run, one from the install folder and one from elsewhere; only the
// one whose file is replaced must be ended.
TEST_F(WindowsApplyFixture, ARunningProgramIsEndedBeforeItsFileIsReplacedAndNoOtherIs) {
    const fs::path target = fs::path(WideFromUtf8(ExecutableFolder())) / "varnel_stop_target.exe";
    fs::copy_file(target, root / "Varscan.exe", fs::copy_options::overwrite_existing);
    const TempFolder elsewhere;
    fs::copy_file(target, elsewhere.path() / "Varscan.exe");
    const FileDescriptor running = StartCopy(root / "Varscan.exe", state.path() / "a.ready");
    // StartCopy gives an invalid handle when the windowed copy exits before it is ready.
    if (!running.valid())
        GTEST_SKIP() << "no window can be made here (no display)";
    const FileDescriptor bystander =
        StartCopy(elsewhere.path() / "Varscan.exe", state.path() / "b.ready");
    ASSERT_TRUE(bystander.valid());
    fs::remove(state.path() / "a.ready");
    fs::remove(state.path() / "b.ready");

    EXPECT_EQ(apply({record(slashed(root / "Varscan.exe"), "Varscan.exe", "new viewer")},
                    std::make_shared<SystemProcessStopper>()),
              1);
    // The copy from the install folder must have ended within 10 seconds, while the bystander,
    // asked with no wait, must still run.
    EXPECT_EQ(::WaitForSingleObject(running.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ReadFileBytes(root / "Varscan.exe"), "new viewer");
    EXPECT_EQ(::WaitForSingleObject(bystander.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ::TerminateProcess(bystander.get(), 0);
    EXPECT_EQ(entries(root), (std::vector<std::string>{"Updater.exe", "Varscan.exe", "lib"}));
}

// An .exe inside the folder, by relative or full name, gives Program, readme.txt gives Document
// and an https address gives WebAddress; escapes by "..", paths elsewhere, missing files, folders
// and file URLs give None.
TEST_F(WindowsApplyFixture, RunAfterNamesOnlyFilesOfTheInstallationAndWebAddresses) {
    WriteFileBytes(root / "readme.txt", "notes");
    const std::string folderText = root.string() + "\\";
    const struct {
        std::string runAfter;
        RunAfterCommand::Kind kind;
    } cases[] = {
        {"Varscan.exe", RunAfterCommand::Kind::Program},
        {root.string() + "\\Varscan.exe", RunAfterCommand::Kind::Program},
        {"readme.txt", RunAfterCommand::Kind::Document},
        {"https://example.org/notes", RunAfterCommand::Kind::WebAddress},
        {"..\\Varscan.exe", RunAfterCommand::Kind::None},
        {"C:\\windows\\system32\\cmd.exe", RunAfterCommand::Kind::None},
        {"missing.exe", RunAfterCommand::Kind::None},
        {"lib", RunAfterCommand::Kind::None},
        {"file:///C:/windows/system32/cmd.exe", RunAfterCommand::Kind::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlanRunAfter(c.runAfter, "-x \"a b\"", Verified(), folderText).kind, c.kind)
            << c.runAfter;
    const RunAfterCommand command =
        PlanRunAfter("Varscan.exe", "-x \"a b\"", Verified(), folderText);
    // The argument text is split at spaces outside quotes, with the quotes removed: -x "a b"
    // becomes "-x" and "a b".
    EXPECT_EQ(command.arguments, (std::vector<std::string>{"-x", "a b"}));
    // Not from a manifest the key does not vouch for.
    EXPECT_EQ(PlanRunAfter("Varscan.exe", "", UpdateTrust{}, folderText).kind,
              RunAfterCommand::Kind::None);
}

// The expected folder is LOCALAPPDATA with forward slashes plus /Varnel/Updater.
TEST(WindowsUpdaterPlaces, StateLivesInTheUsersLocalFolderAndWritabilityIsAskedOfTheSystem) {
    const std::string stateFolder = SerialRecord::DefaultStateFolder();
    wchar_t local[MAX_PATH] = {};
    ASSERT_EQ(::GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH) > 0, true);
    std::string expected = Utf8FromWide(local);
    std::replace(expected.begin(), expected.end(), '\\', '/');
    EXPECT_EQ(stateFolder, expected + "/Varnel/Updater");

    TempFolder folder;
    EXPECT_TRUE(CanWriteFolder(folder.path().string()));
    // CanWriteFolder tests by writing a probe, which it must remove again.
    EXPECT_TRUE(fs::is_empty(folder.path()));  // the probe is gone
    EXPECT_FALSE(CanWriteFolder(folder.path().string() + "\\missing"));
    EXPECT_FALSE(OwnedByPackage(folder.path().string()));

    // The highest serial is kept there and never lowered.
    const SerialRecord record(folder.path().string() + "\\state");
    EXPECT_FALSE(record.highest());
    EXPECT_TRUE(record.remember(7));
    // A lower serial is still accepted as a call, yet highest stays 7.
    EXPECT_TRUE(record.remember(5));
    EXPECT_EQ(record.highest(), 7u);
}

}  // namespace
