#include "updater/core/ApplyUpdate.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/support/RecordingStopper.h"
#include "tests/support/SigningKey.h"
#include "tests/support/TempFolder.h"

extern char** environ;

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::RecordingStopper;
using testing::WriteFileBytes;

// A manifest verified under the built-in key, as the check hands it on.
UpdateTrust Verified() {
    return UpdateTrust{.keyPresent = true, .signatureValid = true};
}

// An installation folder holding the updater and a few installed files, and the
// window the apply step reports to.
class ApplyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = folder.path();
        self = root / "Updater";
        WriteFileBytes(self, "the running updater");
        WriteFileBytes(root / "Varnel", "old monitor");
        ::chmod((root / "Varnel").c_str(), 0750);
        fs::create_directory(root / "lib");
        WriteFileBytes(root / "lib" / "data.bin", "old data");
        stopper = std::make_shared<RecordingStopper>();
    }

    SingleFilePtr record(const std::string& path, const std::string& name, const std::string& bytes,
                         bool withDigest = true) {
        auto file = std::make_shared<SingleFile>();
        file->Path = path;
        file->Name = name;
        file->Size = static_cast<std::int32_t>(bytes.size());
        file->Received = file->Size;
        file->Downloaded = true;
        file->NeedsUpdate = true;
        file->Data = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
        if (withDigest)
            file->Sha256 = Sha256Hex(bytes);
        return file;
    }

    MultipleFiles list(const std::vector<SingleFilePtr>& records) {
        MultipleFiles files(static_cast<std::int32_t>(records.size()));
        for (const auto& r : records)
            files.Add(r);
        return files;
    }

    int finish(MultipleFiles& files, UpdateTrust trust = Verified()) {
        ApplyEnvironment env;
        env.installFolder = folder.withSlash();
        env.selfPath = self.string();
        env.trust = trust;
        env.stopper = stopper;
        env.stateFolder = state.path().string();
        env.restarter = restarter;
        env.sleep = [this](std::chrono::milliseconds ms) { sleeps.push_back(ms.count()); };
        ApplyHooks hooks;
        hooks.setStatus = [this](const std::string& text) { statuses.push_back(text); };
        hooks.showMessage = [this](const std::string& text) { messages.push_back(text); };
        hooks.finished = [this] { ++finishedCalls; };
        return UpdateApplier(env, hooks).FinishUpdate(files);
    }

    // Nothing but the expected entries remain: no temporary file is left behind.
    std::vector<std::string> entries(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TempFolder folder;
    testing::TempFolder state;  // the user's state folder: the journal
    fs::path root, self;
    std::shared_ptr<RecordingStopper> stopper;
    std::shared_ptr<ProgramRestarter> restarter;  // none: the stopper, then the file
    std::vector<long long> sleeps;
    std::vector<std::string> statuses, messages;
    int finishedCalls = 0;
};

TEST_F(ApplyFixture, WritesMarkedFilesKeepingPermissionsAndSkipsTheUpdater) {
    const std::string program = std::string(
                                    "\x7f"
                                    "ELF",
                                    4) +
                                "new program";
    auto monitor = record(root / "Varnel", "Varnel", "new monitor");
    auto data = record((root / "lib").string() + "\\data.bin", "data.bin", "new data");
    auto updater = record(self.string(), "Updater", "a new updater");
    auto unmarked = record(root / "Varscan", "Varscan", "not marked");
    unmarked->NeedsUpdate = false;
    auto created = record(root / "Tool", "Tool", program);
    auto text = record(root / "readme.txt", "readme.txt", "");
    auto files = list({monitor, data, updater, unmarked, created, text});

    EXPECT_EQ(finish(files), 1);
    EXPECT_EQ(statuses, (std::vector<std::string>{"Applying Update ...", "Update Successful."}));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_EQ(stopper->names,
              (std::vector<std::string>{"Varnel", "data.bin", "Tool", "readme.txt"}));
    EXPECT_EQ(sleeps, (std::vector<long long>{1000, 1000, 1000, 1000}));

    EXPECT_EQ(ReadFileBytes(root / "Varnel"), "new monitor");
    EXPECT_EQ(fs::status(root / "Varnel").permissions() & fs::perms::all, fs::perms(0750));
    EXPECT_EQ(ReadFileBytes(root / "lib" / "data.bin"), "new data");
    EXPECT_EQ(ReadFileBytes(self), "the running updater");
    EXPECT_FALSE(fs::exists(root / "Varscan"));
    EXPECT_EQ(ReadFileBytes(root / "Tool"), program);
    EXPECT_NE(fs::status(root / "Tool").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(fs::exists(root / "readme.txt"));
    EXPECT_EQ(fs::status(root / "readme.txt").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_EQ(entries(root),
              (std::vector<std::string>{"Tool", "Updater", "Varnel", "lib", "readme.txt"}));
}

TEST_F(ApplyFixture, TheUpdaterIsRecognisedByItsExactSpellingOrByFile) {
    // "$updater" beside "Updater": on this case-sensitive file system another
    // file, written as the manifest says, never skipped while "Update
    // Successful." is shown.
    std::string lower = self.string();
    lower[lower.size() - 7] = 'u';
    auto files =
        list({record(lower, "updater", "x"), record(root.string() + "//Updater", "Updater", "x")});
    EXPECT_EQ(finish(files), 1);
    EXPECT_EQ(stopper->names, std::vector<std::string>{"updater"});
    EXPECT_EQ(ReadFileBytes(self), "the running updater");
    EXPECT_EQ(ReadFileBytes(root / "updater"), "x");

    // The same file by another name (a hard link) is the updater too.
    fs::create_hard_link(self, root / "Updater-link");
    stopper->names.clear();
    auto linked = list({record((root / "Updater-link").string(), "Updater-link", "y")});
    EXPECT_EQ(finish(linked), 1);
    EXPECT_TRUE(stopper->names.empty());
    EXPECT_EQ(ReadFileBytes(self), "the running updater");
}

TEST_F(ApplyFixture, NothingMarkedIsASuccess) {
    auto unmarked = record(root / "Varnel", "Varnel", "new");
    unmarked->NeedsUpdate = false;
    auto files = list({unmarked});
    EXPECT_EQ(finish(files), 1);
    EXPECT_EQ(statuses.back(), "Update Successful.");
    EXPECT_TRUE(stopper->names.empty());
    EXPECT_EQ(ReadFileBytes(root / "Varnel"), "old monitor");
}

TEST_F(ApplyFixture, AFailureIsReportedAndLaterFilesAreStillWritten) {
    const std::string missing = (root / "no-such-folder" / "file").string();
    auto files = list({record(missing, "file", "bytes"), record(root / "Varnel", "Varnel", "new")});
    EXPECT_EQ(finish(files), -1);
    EXPECT_EQ(messages, (std::vector<std::string>{"Cannot apply update file : " + missing}));
    EXPECT_EQ(statuses.back(), "Update Failed.");
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_EQ(ReadFileBytes(root / "Varnel"), "new");
}

TEST_F(ApplyFixture, SameNameTwiceStopsTwiceWithAWaitEach) {
    auto files = list({record(root / "Varnel", "Varnel", "one"),
                       record(root / "lib" / "data.bin", "Varnel", "two")});
    EXPECT_EQ(finish(files), 1);
    EXPECT_EQ(stopper->names, (std::vector<std::string>{"Varnel", "Varnel"}));
    EXPECT_EQ(sleeps, (std::vector<long long>{1000, 1000}));
}

TEST_F(ApplyFixture, RefusedRecordsLeaveEveryFileAsItWas) {
    testing::TempFolder outside;
    WriteFileBytes(outside.path() / "victim", "outside");
    fs::create_symlink(outside.path(), root / "out-link");
    fs::create_symlink(outside.path() / "victim", root / "victim-link");
    fs::create_directory(root / "subdir");

    struct Case {
        const char* title;
        std::function<void(SingleFile&)> change;
    };
    const std::string installed = (root / "Varnel").string();
    const Case cases[] = {
        {"short download", [](SingleFile& f) { f.Received = f.Size - 1; }},
        {"download failed", [](SingleFile& f) { f.Downloaded = false; }},
        {"no bytes", [](SingleFile& f) { f.Data.reset(); }},
        {"buffer shorter than received", [](SingleFile& f) { f.Data->chop(1); }},
        {"digest differs", [](SingleFile& f) { f.Sha256 = Sha256Hex("something else"); }},
        {"digest malformed", [](SingleFile& f) { f.Sha256 = "1234"; }},
        {"dot-dot",
         [&](SingleFile& f) {
             f.Path =
                 root.string() + "/lib/../../" + outside.path().filename().string() + "/victim";
         }},
        {"dot-dot with backslashes",
         [&](SingleFile& f) {
             f.Path = root.string() + "\\..\\" + outside.path().filename().string() + "\\victim";
         }},
        {"dot component", [&](SingleFile& f) { f.Path = root.string() + "/./Varnel"; }},
        {"absolute path elsewhere",
         [&](SingleFile& f) { f.Path = (outside.path() / "victim").string(); }},
        {"prefix that is not the folder",
         [&](SingleFile& f) { f.Path = root.string() + "-other/Varnel"; }},
        {"relative path", [](SingleFile& f) { f.Path = "Varnel"; }},
        {"the folder itself", [&](SingleFile& f) { f.Path = folder.withSlash(); }},
        {"a folder inside", [&](SingleFile& f) { f.Path = (root / "subdir").string(); }},
        {"through a linked folder",
         [&](SingleFile& f) { f.Path = (root / "out-link" / "victim").string(); }},
        {"onto a link", [&](SingleFile& f) { f.Path = (root / "victim-link").string(); }},
        {"control character", [&](SingleFile& f) { f.Path = root.string() + "/Var\nnel"; }},
        // Names that show as another: a right-to-left override (U+202E), a
        // Cyrillic a (U+0430), a zero-width space (U+200B), a right-to-left mark
        // (U+200F) in a folder's name, a fullwidth V (U+FF36).
        {"direction override",
         [&](SingleFile& f) { f.Path = root.string() + "/Var\xE2\x80\xAElenrav"; }},
        {"look-alike letter", [&](SingleFile& f) { f.Path = root.string() + "/V\xD0\xB0rnel"; }},
        {"invisible character",
         [&](SingleFile& f) { f.Path = root.string() + "/Varnel\xE2\x80\x8B"; }},
        {"mark in a folder's name",
         [&](SingleFile& f) { f.Path = root.string() + "/lib\xE2\x80\x8F/data.bin"; }},
        {"fullwidth letter",
         [&](SingleFile& f) {
             f.Path = root.string() +
                      "/\xEF\xBC\xB6"
                      "arnel";
         }},
        {"empty path", [](SingleFile& f) { f.Path.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto file = record(installed, "Varnel", "replacement");
        c.change(*file);
        stopper->names.clear();
        messages.clear();
        auto files = list({file});
        EXPECT_EQ(finish(files), -1);
        EXPECT_EQ(messages, (std::vector<std::string>{"Cannot apply update file : " + file->Path}));
        EXPECT_EQ(statuses.back(), "Update Failed.");
        // Nothing was stopped for a file that was never going to be written.
        EXPECT_TRUE(stopper->names.empty());
        EXPECT_EQ(ReadFileBytes(root / "Varnel"), "old monitor");
        EXPECT_EQ(ReadFileBytes(outside.path() / "victim"), "outside");
        EXPECT_TRUE(fs::is_symlink(root / "victim-link"));
        EXPECT_EQ(entries(root), (std::vector<std::string>{"Updater", "Varnel", "lib", "out-link",
                                                           "subdir", "victim-link"}));
        EXPECT_EQ(entries(outside.path()), std::vector<std::string>{"victim"});
    }
}

TEST_F(ApplyFixture, ReadsDownloadsFromStagingFiles) {
    std::string where;
    {
        DownloadStaging staging;
        ASSERT_TRUE(staging.isValid());
        where = staging.folder();
        EXPECT_EQ(fs::status(where).permissions() & fs::perms::all, fs::perms(0700));
        const std::string bytes(200000, 'v');  // several read blocks
        auto file = record(root / "Varnel", "Varnel", bytes);
        file->Data.reset();
        file->DataFile = staging.filePath(0);
        WriteFileBytes(file->DataFile, bytes);
        auto shortFile = record(root / "lib" / "data.bin", "data", "12345");
        shortFile->Data.reset();
        shortFile->DataFile = staging.filePath(1);
        WriteFileBytes(shortFile->DataFile, "1234");  // the staging file disagrees with Received

        auto files = list({file, shortFile});
        EXPECT_EQ(finish(files), -1);
        EXPECT_EQ(ReadFileBytes(root / "Varnel"), bytes);
        EXPECT_EQ(ReadFileBytes(root / "lib" / "data.bin"), "old data");
    }
    EXPECT_FALSE(fs::exists(where));
}

TEST_F(ApplyFixture, OnlyASignedManifestWithDigestsIsApplied) {
    const testing::SigningKey key, planted;
    const std::string manifest = "<u><versionsum>2.0.0.0</versionsum></u>";
    auto sign = [&](const std::string& message) { return key.sign(message); };

    struct Case {
        const char* title;
        std::string builtInKey;
        std::optional<std::string> signature;
        bool digestOnSecond;
        bool applied;
    };
    const Case cases[] = {
        {"wrong signature", key.publicPem(), sign(manifest + " "), true, false},
        {"no signature", key.publicPem(), std::nullopt, true, false},
        {"signed, but a file without digest", key.publicPem(), sign(manifest), false, false},
        {"signed by another key", key.publicPem(), planted.sign(manifest), true, false},
        {"built without a key", "", sign(manifest), true, false},
        {"signed with digests", key.publicPem(), sign(manifest), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        WriteFileBytes(root / "Varnel", "old monitor");
        WriteFileBytes(root / "lib" / "data.bin", "old data");
        // A key file beside the updater is nobody's business: the trusted key is
        // the one built into the program.
        WriteFileBytes(root / "update-key.pub", planted.publicPem());
        messages.clear();
        stopper->names.clear();
        auto files =
            list({record(root / "Varnel", "Varnel", "new monitor"),
                  record(root / "lib" / "data.bin", "data", "new data", c.digestOnSecond)});
        const UpdateTrust trust = CheckManifestTrust(c.builtInKey, manifest, c.signature);
        EXPECT_EQ(finish(files, trust), c.applied ? 1 : -1);
        EXPECT_EQ(statuses.back(), c.applied ? "Update Successful." : "Update Failed.");
        EXPECT_EQ(ReadFileBytes(root / "Varnel"), c.applied ? "new monitor" : "old monitor");
        EXPECT_EQ(ReadFileBytes(root / "lib" / "data.bin"), c.applied ? "new data" : "old data");
        EXPECT_EQ(messages.size(), c.applied ? 0u : 2u);
        EXPECT_EQ(stopper->names.empty(), !c.applied);
    }
}

// A folder or file that users other than its owner can write, or a folder of
// another user, is refused like a path outside the installation: between the
// check and the rename another user could swap the verified file.
TEST_F(ApplyFixture, FoldersAndFilesOthersCanWriteAreRefused) {
    struct Case {
        const char* title;
        fs::path changed;
        mode_t mode;
        uid_t owner;  // -1: unchanged
    };
    const uid_t keep = static_cast<uid_t>(-1);
    const Case cases[] = {
        {"installation folder writable by all", root, 0777, keep},
        {"installation folder writable by its group", root, 0775, keep},
        {"installation folder of a shared, sticky kind", root, 01777, keep},
        {"a folder inside writable by all", root / "lib", 0777, keep},
        {"the file writable by all", root / "lib" / "data.bin", 0666, keep},
        {"the file writable by its group", root / "lib" / "data.bin", 0620, keep},
        {"a folder inside owned by another user", root / "lib", 0755, 65534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.owner != keep && ::geteuid() != 0)
            continue;  // only root can give a folder away
        struct stat before {};
        ASSERT_EQ(::stat(c.changed.c_str(), &before), 0);
        ::chmod(c.changed.c_str(), c.mode);
        if (c.owner != keep) {
            ASSERT_EQ(::chown(c.changed.c_str(), c.owner, keep), 0);
        }
        messages.clear();
        const std::string target = (root / "lib" / "data.bin").string();
        auto files = list({record(target, "data", "new data")});
        EXPECT_EQ(finish(files), -1);
        EXPECT_EQ(messages, (std::vector<std::string>{"Cannot apply update file : " + target}));
        EXPECT_EQ(ReadFileBytes(root / "lib" / "data.bin"), "old data");
        EXPECT_EQ(entries(root / "lib"), std::vector<std::string>{"data.bin"});
        ::chmod(c.changed.c_str(), before.st_mode & 07777);
        if (c.owner != keep) {
            ASSERT_EQ(::chown(c.changed.c_str(), before.st_uid, keep), 0);
        }
    }
    // Put back as it was, the same record is applied.
    auto files = list({record((root / "lib" / "data.bin").string(), "data", "new data")});
    EXPECT_EQ(finish(files), 1);
    EXPECT_EQ(ReadFileBytes(root / "lib" / "data.bin"), "new data");
}

// dpkg's lists of installed files decide whether a package owns the
// installation, not whether the folder can be written (root can write anything).
TEST(OwnedByPackage, ThePackageListsNameTheFolderOrAFileInIt) {
    testing::TempFolder lists;
    WriteFileBytes(lists.path() / "varnel.list",
                   "/.\n/usr\n/usr/lib\n/usr/lib/varnel\n/usr/lib/varnel/Varnel\n");
    WriteFileBytes(lists.path() / "other.list", "/.\n/opt\n/opt/tools/bin/tool\n");
    WriteFileBytes(lists.path() / "notes.md5sums", "0123 opt/varnel/Varnel\n");
    const std::string at = lists.path().string();
    struct Case {
        const char* folder;
        bool owned;
    };
    const Case cases[] = {
        {"/usr/lib/varnel/", true},   {"/usr/lib/varnel", true},
        {"/opt/tools/", true},  // a file below it is listed
        {"/opt/tools/bin/", true},    {"/usr/lib/varnel-old/", false},
        {"/opt/varnel/", false},  // named only by a list that is not one of files
        {"/home/ali/varnel/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OwnedByPackage(c.folder, at), c.owned) << c.folder;

    // The system's own database, where there is one.
    if (fs::exists(fs::path(kPackageListsFolder) / "dpkg.list")) {
        EXPECT_TRUE(OwnedByPackage("/usr/bin/"));
        testing::TempFolder mine;
        EXPECT_FALSE(OwnedByPackage(mine.withSlash()));
    }
}

// A run killed (SIGKILL) at any step of the replacement leaves, once the next
// start has looked at its journal, either the old set of files or the new one,
// and nothing else: no staged file, no backup, no journal, no download. Either
// way the downloads came: held in memory, or in the installation's staging
// folder, from where they are renamed into place.
TEST_F(ApplyFixture, AKilledRunIsFinishedOrTakenBackByTheNextStart) {
    const std::vector<std::string> steps = {"journal staging", "staged Varnel",
                                            "staged data",     "journal replacing",
                                            "replaced Varnel", "replaced data"};
    for (const bool inStaging : {false, true})
        for (std::size_t k = 0; k < steps.size(); ++k) {
            SCOPED_TRACE(steps[k] + (inStaging ? " (from the staging folder)" : " (from memory)"));
            WriteFileBytes(root / "Varnel", "old monitor");
            WriteFileBytes(root / "lib" / "data.bin", "old data");
            auto files = list({record(root / "Varnel", "Varnel", "new monitor"),
                               record(root / "lib" / "data.bin", "data", "new data")});
            if (inStaging) {
                const std::string staging = InstallStagingFolder(folder.withSlash());
                ASSERT_FALSE(staging.empty());
                for (std::int32_t i = 0; i < files.Count(); ++i) {
                    SingleFile& file = *files.Get(i);
                    file.DataFile = staging + "/" + file.Sha256 + ".part";
                    WriteFileBytes(file.DataFile, file.Data->toStdString());
                    file.Data.reset();
                }
            }
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ApplyEnvironment env;
                env.installFolder = folder.withSlash();
                env.selfPath = self.string();
                env.trust = Verified();
                env.stopper = stopper;
                env.stateFolder = state.path().string();
                env.sleep = [](std::chrono::milliseconds) {};
                env.step = [&](const std::string& step) {
                    if (step == steps[k])
                        ::raise(SIGKILL);
                };
                UpdateApplier(env, {}).FinishUpdate(files);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

            const Recovery recovery = RecoverInterruptedUpdate(state.path().string());
            const bool finished = k >= 3;  // killed after the journal said "replacing"
            EXPECT_EQ(recovery, finished ? Recovery::Finished : Recovery::RolledBack);
            EXPECT_EQ(ReadFileBytes(root / "Varnel"), finished ? "new monitor" : "old monitor");
            EXPECT_EQ(ReadFileBytes(root / "lib" / "data.bin"), finished ? "new data" : "old data");
            EXPECT_EQ(entries(root), (std::vector<std::string>{"Updater", "Varnel", "lib"}));
            EXPECT_EQ(entries(root / "lib"), std::vector<std::string>{"data.bin"});
            EXPECT_TRUE(entries(state.path()).empty());
            EXPECT_EQ(RecoverInterruptedUpdate(state.path().string()), Recovery::Nothing);
        }
}

// A download in the installation's staging folder becomes the installed file
// itself: renamed, the same inode, its bytes never copied; one whose bytes are
// not what the digest names is refused and leaves the installed file alone.
TEST_F(ApplyFixture, ADownloadInTheStagingFolderIsRenamedIntoPlace) {
    const std::string staging = InstallStagingFolder(folder.withSlash());
    ASSERT_EQ(staging, (root / ".varnel-staging").string());
    struct stat st {};
    ASSERT_EQ(::stat(staging.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    auto monitor = record(root / "Varnel", "Varnel", "new monitor");
    auto data = record((root / "lib" / "data.bin").string(), "data", "new data");
    auto tampered = record(root / "Varscan", "Varscan", "the signed bytes");
    std::vector<ino_t> inodes;
    for (const SingleFilePtr& file : {monitor, data, tampered}) {
        file->DataFile = staging + "/" + file->Sha256 + ".part";
        WriteFileBytes(file->DataFile, file == tampered ? std::string("OTHER bytes here")
                                                        : file->Data->toStdString());
        file->Data.reset();
        ASSERT_EQ(::stat(file->DataFile.c_str(), &st), 0);
        inodes.push_back(st.st_ino);
    }
    WriteFileBytes(root / "Varscan", "old viewer");
    auto files = list({monitor, data, tampered});
    EXPECT_EQ(finish(files), -1);
    EXPECT_EQ(messages, std::vector<std::string>{"Cannot apply update file : " +
                                                 (root / "Varscan").string()});

    EXPECT_EQ(ReadFileBytes(root / "Varnel"), "new monitor");
    ASSERT_EQ(::stat((root / "Varnel").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inodes[0]) << "copied, not renamed";
    EXPECT_EQ(st.st_mode & 07777, 0750u) << "the old file's permissions";
    EXPECT_EQ(ReadFileBytes(root / "lib" / "data.bin"), "new data");
    ASSERT_EQ(::stat((root / "lib" / "data.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inodes[1]);
    EXPECT_EQ(ReadFileBytes(root / "Varscan"), "old viewer");
    EXPECT_EQ(entries(root),
              (std::vector<std::string>{".varnel-staging", "Updater", "Varnel", "Varscan", "lib"}));
    EXPECT_EQ(entries(root / "lib"), std::vector<std::string>{"data.bin"});
}

// The staging folder is the installation's and this user's alone: made 0700,
// tightened when found looser, and refused when it is not a folder of ours or
// when others can write the installation folder (they could swap it).
TEST(InstallStagingFolder, OnlyAPrivateFolderOfOurOwn) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& install, const fs::path& elsewhere)> plant;
        bool usable;
    };
    const Case cases[] = {
        {"none yet", [](const fs::path&, const fs::path&) {}, true},
        {"ours, but others may enter",
         [](const fs::path& install, const fs::path&) {
             fs::create_directory(install / ".varnel-staging");
             ::chmod((install / ".varnel-staging").c_str(), 0777);
         },
         true},
        {"a link to a folder elsewhere",
         [](const fs::path& install, const fs::path& elsewhere) {
             fs::create_directory_symlink(elsewhere, install / ".varnel-staging");
         },
         false},
        {"a file",
         [](const fs::path& install, const fs::path&) {
             WriteFileBytes(install / ".varnel-staging", "x");
         },
         false},
        {"an installation folder others can write",
         [](const fs::path& install, const fs::path&) { ::chmod(install.c_str(), 0777); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempFolder install, elsewhere;
        c.plant(install.path(), elsewhere.path());
        const std::string staging = InstallStagingFolder(install.withSlash());
        if (!c.usable) {
            EXPECT_EQ(staging, "");
            EXPECT_TRUE(fs::is_empty(elsewhere.path()));
            continue;
        }
        EXPECT_EQ(staging, (install.path() / ".varnel-staging").string());
        struct stat st {};
        ASSERT_EQ(::lstat(staging.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
}

pid_t Spawn(const fs::path& program, const char* argument, const char* second = nullptr) {
    pid_t pid = -1;
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(argument),
                    const_cast<char*>(second), nullptr};
    EXPECT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    return pid;
}

// Waits for a child to end; a child still alive after a generous grace is killed
// here, so a failing test cannot hang.
int WaitForEnd(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

TEST_F(ApplyFixture, ARunningProgramIsEndedBeforeItsFileIsReplaced) {
    // Names no other process on the machine has, so only our children can match.
    const std::string name = "Varnel-" + std::to_string(::getpid());
    const fs::path installed = root / name;
    fs::copy_file(VARNEL_TEST_PROBE, installed);
    const std::string oldBytes = ReadFileBytes(installed);
    // A program of another name must survive.
    const fs::path bystander = root / ("Varscan-" + std::to_string(::getpid()));
    fs::copy_file(VARNEL_TEST_PROBE, bystander);
    const pid_t child = Spawn(installed, "wait");
    const pid_t other = Spawn(bystander, "wait");
    // Until the child has exec'd, /proc names the test binary; wait for its image.
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec) == installed &&
            fs::read_symlink("/proc/" + std::to_string(other) + "/exe", ec) == bystander)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    auto real = std::make_shared<ProcProcessStopper>();
    std::string contentWhenStopped;
    stopper->onStop = [&](const ProgramToStop& program) {
        contentWhenStopped = ReadFileBytes(installed);
        EXPECT_EQ(program.path, installed.string());
        EXPECT_EQ(program.installFolder, folder.withSlash());
        EXPECT_EQ(real->stop(program), 1);
    };
    auto files = list({record(installed, name, "new program bytes")});
    EXPECT_EQ(finish(files), 1);

    const int status = WaitForEnd(child);
    // Asked first, as at a shutdown; the probe takes SIGTERM's default.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(contentWhenStopped, oldBytes);
    EXPECT_EQ(ReadFileBytes(installed), "new program bytes");
    int otherStatus = 0;
    EXPECT_EQ(::waitpid(other, &otherStatus, WNOHANG), 0) << "the bystander was ended";
    ::kill(other, SIGKILL);
    WaitForEnd(other);
}

// The program's file is replaced while it runs; it is then asked to end
// (SIGTERM, which it handles as at a shutdown) and the new file is started at
// once with the same arguments, as the same user.
TEST_F(ApplyFixture, ARunningProgramIsReplacedWhileItRunsThenEndedAndStartedAgain) {
    const std::string name = "Varnel-" + std::to_string(::getpid());
    const fs::path installed = root / name;
    fs::copy_file(VARNEL_TEST_PROBE, installed);
    const fs::path marker = state.path() / "terms";
    const std::string newBytes = ReadFileBytes(VARNEL_TEST_PROBE) + "new build";
    const pid_t child = Spawn(installed, "wait-term", marker.string().c_str());
    // Running, as a monitor is long before any update comes: its SIGTERM
    // handler is in place (a slow start under the sanitizers would otherwise
    // take the signal's default).
    const auto catchesTerm = [child] {
        std::ifstream status("/proc/" + std::to_string(child) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
        return false;
    };
    for (int i = 0; i < 1000 && !catchesTerm(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(catchesTerm());
    std::error_code ec;

    restarter = std::make_shared<ProcProgramRestarter>(std::chrono::seconds(5));
    auto files = list({record(installed, name, newBytes)});
    EXPECT_EQ(finish(files), 1);
    EXPECT_TRUE(stopper->names.empty()) << "nothing was killed before the file was in";
    EXPECT_TRUE(sleeps.empty());

    const int status = WaitForEnd(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended by SIGTERM, cleanly";
    EXPECT_EQ(ReadFileBytes(marker), "term\n");
    EXPECT_EQ(ReadFileBytes(installed), newBytes);

    // The new file runs, with the old copy's arguments.
    pid_t started = 0;
    for (int i = 0; i < 500 && started == 0; ++i) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string id = entry.path().filename().string();
            if (id.find_first_not_of("0123456789") != std::string::npos)
                continue;
            if (fs::read_symlink(entry.path() / "exe", ec) == installed &&
                ReadFileBytes(entry.path() / "cmdline").find("wait-term") != std::string::npos)
                started = static_cast<pid_t>(std::stol(id));
        }
        if (started == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(started, 0) << "the new file was not started";
    EXPECT_NE(started, child);
    ::kill(started, SIGKILL);
}

// True once the process's signal mask shows `signal` in the given /proc status
// line ("SigCgt:" handled, "SigIgn:" ignored): its start-up is past that point.
bool SignalSetUp(pid_t pid, const char* field, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return (std::stoull(line.substr(std::strlen(field)), nullptr, 16) >> (signal - 1) &
                    1) != 0;
    return false;
}

// The stopper asks before it forces: a program that ends on SIGTERM (by its
// default or its own handler, where a monitor writes its checkpoint) is never
// killed, and one that ignores the request is killed after the grace time.
TEST(ProcProcessStopper, AsksFirstAndForcesOnlyWhatIsStillThereAfterTheGraceTime) {
    struct Case {
        const char* mode;
        const char* readyField;  // the mask that shows the child is ready
        bool endsByKill;
    } cases[] = {
        {"wait", nullptr, false},
        {"wait-term", "SigCgt:", false},
        {"wait-deaf", "SigIgn:", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        testing::TempFolder folder;
        const std::string name = "Varnel-" + std::to_string(::getpid());
        const fs::path installed = folder.path() / name;
        fs::copy_file(VARNEL_TEST_PROBE, installed);
        const fs::path marker = folder.path() / "terms";
        const pid_t child = Spawn(installed, c.mode, marker.c_str());
        std::error_code ec;
        for (int i = 0; i < 1000; ++i) {
            if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec) == installed &&
                (!c.readyField || SignalSetUp(child, c.readyField, SIGTERM)))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(SystemProcessStopper(std::chrono::milliseconds(500))
                      .stop({name, installed.string(), folder.withSlash()}),
                  1);
        const auto took = std::chrono::steady_clock::now() - started;
        // stop() returns once the program is gone, not before.
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WNOHANG), child) << "still running after stop()";
        if (c.endsByKill) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            EXPECT_GE(took, std::chrono::milliseconds(500)) << "killed before its grace time";
        } else if (c.readyField) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(ReadFileBytes(marker), "term\n");
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        }
    }
}

TEST(ProcProcessStopper, NeverEndsTheCallingProcess) {
    // A copy of the probe under a name no other process has asks the stopper to
    // end every process of that name: itself included, were it not excluded.
    testing::TempFolder folder;
    const fs::path copy = folder.path() / ("probe-" + std::to_string(::getpid()));
    fs::copy_file(VARNEL_TEST_PROBE, copy);
    const pid_t child = Spawn(copy, "stop-self");
    const int status = WaitForEnd(child);
    ASSERT_TRUE(WIFEXITED(status)) << "the stopper ended its own process";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ProcProcessStopper().stop({}), 0);
}

TEST(PlanRunAfter, OnlyFilesOfTheInstallationAndWebAddresses) {
    using Kind = RunAfterCommand::Kind;
    testing::TempFolder folder;
    testing::TempFolder outside;
    const fs::path& root = folder.path();
    testing::WriteFileBytes(root / "Varnel", "#!/bin/sh\n");
    fs::permissions(root / "Varnel", fs::perms::owner_all);
    fs::create_directory(root / "docs");
    testing::WriteFileBytes(root / "docs" / "whatsnew.html", "<p>new</p>");
    fs::create_directory(root / "sub");
    testing::WriteFileBytes(outside.path() / "tool", "#!/bin/sh\n");
    fs::permissions(outside.path() / "tool", fs::perms::owner_all);
    fs::create_symlink(outside.path() / "tool", root / "linked-tool");
    fs::create_symlink(outside.path(), root / "linked-folder");
    const std::string in = folder.withSlash();

    struct Case {
        std::string runAfter, runAfterPath;
        Kind kind;
        std::string program;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        // Programs of the installation, with their arguments, never through a shell.
        {"Varnel", "", Kind::Program, in + "Varnel", {}},
        {in + "Varnel",
         "-x \"/opt/my folder/a b\" $; rm -rf ~",
         Kind::Program,
         in + "Varnel",
         {"-x", "/opt/my folder/a b", "$;", "rm", "-rf", "~"}},
        {" Varnel ", "", Kind::Program, in + "Varnel", {}},
        // Documents of the installation open in the desktop's application for them.
        {"docs/whatsnew.html", "ignored", Kind::Document, in + "docs/whatsnew.html", {}},
        {"docs\\whatsnew.html", "", Kind::Document, in + "docs/whatsnew.html", {}},
        {in + "docs/whatsnew.html", "", Kind::Document, in + "docs/whatsnew.html", {}},
        // Web addresses open in the browser.
        {"https://example.test/notes", "", Kind::WebAddress, "https://example.test/notes", {}},
        {"HTTP://example.test/", "", Kind::WebAddress, "HTTP://example.test/", {}},
        // Anything else starts nothing.
        {"/usr/bin/env", "", Kind::None, "", {}},
        {"/bin/sh", "-c 'echo hi'", Kind::None, "", {}},
        {(outside.path() / "tool").string(), "", Kind::None, "", {}},
        {"../" + outside.path().filename().string() + "/tool", "", Kind::None, "", {}},
        {in + "../" + outside.path().filename().string() + "/tool", "", Kind::None, "", {}},
        {"./Varnel", "", Kind::None, "", {}},
        {"linked-tool", "", Kind::None, "", {}},
        {"linked-folder/tool", "", Kind::None, "", {}},
        {"Varscan", "", Kind::None, "", {}},  // not installed: not looked for on PATH
        {"sub", "", Kind::None, "", {}},
        {"file:///etc/passwd", "", Kind::None, "", {}},
        {"javascript:x", "", Kind::None, "", {}},
        {"ftp://example.test/x", "", Kind::None, "", {}},
        {"", in, Kind::None, "", {}},
        {"<runafter/>", "", Kind::None, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runAfter);
        for (const std::string& installFolder : {in, root.string()}) {
            const RunAfterCommand command =
                PlanRunAfter(c.runAfter, c.runAfterPath, Verified(), installFolder);
            EXPECT_EQ(command.kind, c.kind);
            EXPECT_EQ(command.program, c.program);
            EXPECT_EQ(command.arguments, c.arguments);
        }
    }

    // A manifest that the built-in key does not vouch for, or a build without a
    // key, starts nothing at all.
    for (const UpdateTrust untrusted : {UpdateTrust{.keyPresent = true}, UpdateTrust{}}) {
        EXPECT_EQ(PlanRunAfter("Varnel", "", untrusted, in).kind, Kind::None);
        EXPECT_EQ(PlanRunAfter("https://example.test/", "", untrusted, in).kind, Kind::None);
    }
}

// A copy of the suite's probe program carrying the given version in its note.
std::string ProbeWithVersion(std::array<std::uint16_t, 4> parts) {
    std::string bytes = ReadFileBytes(VARNEL_TEST_PROBE);
    const std::string header = std::string("\x07\0\0\0\x08\0\0\0\x01\0\0\0Varnel\0\0", 20);
    const auto at = bytes.find(header);
    EXPECT_NE(at, std::string::npos) << "no version note";
    if (at == std::string::npos)
        return bytes;
    for (int i = 0; i < 4; ++i) {
        bytes[at + header.size() + 2 * i] = static_cast<char>(parts[i] & 0xff);
        bytes[at + header.size() + 2 * i + 1] = static_cast<char>(parts[i] >> 8);
    }
    return bytes;
}

// Versions in the manifest compare as texts, so a replayed old manifest can mark
// 1.0.9.0 as newer than 1.0.10.0; the files' own versions decide whether the
// installed one may be replaced.
TEST_F(ApplyFixture, AFileIsNeverReplacedByOneOfALowerVersion) {
    const std::string version1010 = ProbeWithVersion({1, 0, 10, 0});
    struct Case {
        const char* title;
        std::string installed;
        std::string downloaded;
        bool applied;
    };
    const Case cases[] = {
        {"lower, though higher as a text", version1010, ProbeWithVersion({1, 0, 9, 0}), false},
        {"lower in the first part", version1010, ProbeWithVersion({0, 9, 99, 99}), false},
        {"higher", version1010, ProbeWithVersion({1, 0, 11, 0}), true},
        {"higher, though lower as a text", ProbeWithVersion({1, 0, 9, 0}), version1010, true},
        {"the same", version1010, version1010 + "", true},
        {"download without a version", version1010, "#!/bin/sh\n", true},
        {"installed without a version", "old data", ProbeWithVersion({0, 0, 0, 1}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const fs::path target = root / "Varscan";
        WriteFileBytes(target, c.installed);
        messages.clear();
        stopper->names.clear();
        auto files = list({record(target, "Varscan", c.downloaded),
                           record(root / "Varnel", "Varnel", "new monitor")});
        EXPECT_EQ(finish(files), c.applied ? 1 : -1);
        EXPECT_EQ(ReadFileBytes(target) == c.downloaded, c.applied);
        EXPECT_EQ(ReadFileBytes(target) == c.installed, !c.applied || c.installed == c.downloaded);
        EXPECT_EQ(messages, c.applied ? std::vector<std::string>{}
                                      : std::vector<std::string>{"Cannot apply update file : " +
                                                                 target.string()});
        EXPECT_EQ(stopper->names, c.applied ? (std::vector<std::string>{"Varscan", "Varnel"})
                                            : std::vector<std::string>{"Varnel"});
        EXPECT_EQ(ReadFileBytes(root / "Varnel"), "new monitor") << "later files are still written";
        EXPECT_EQ(entries(root), (std::vector<std::string>{"Updater", "Varnel", "Varscan", "lib"}));
    }
}

// Real processes in a private PID namespace (with its own /proc), so a stopper
// that ended programs by name alone could only end the test's own sentinels.
TEST(ProcProcessStopper, EndsOnlyTheInstallationsProgramsOfThatName) {
    testing::TempFolder install;
    testing::TempFolder elsewhere;
    const fs::path& app = install.path();
    fs::create_directory(app / "sub");
    for (const fs::path& copy :
         {app / "Varnel", app / "sub" / "Varnel", app / "Varscan", elsewhere.path() / "Varnel"})
        fs::copy_file(VARNEL_TEST_PROBE, copy);
    // Each sentinel is reported as "ended" (gone, or a zombie of the shell), else
    // as its running state. The records: the installation's Varnel, and "sleep",
    // which the installation does not hold but the system does.
    const std::string script = R"sh(
        "$1/Varnel" wait & a=$!
        "$1/sub/Varnel" wait & b=$!
        "$1/Varscan" wait & c=$!
        "$2/Varnel" wait & d=$!
        sleep 1000 & e=$!
        for p in $a $b $c $d $e; do
            i=0
            while [ "$(readlink /proc/$p/exe)" = "$(readlink /proc/$$/exe)" ] && [ $i -lt 200 ]; do
                sleep 0.01; i=$((i+1))
            done
        done
        "$3" stop Varnel "$1/Varnel" "$1/" >/dev/null
        "$3" stop sleep "$1/sleep" "$1/" >/dev/null
        sleep 0.3
        for p in $a $b $c $d $e; do
            state=$(cut -d' ' -f3 /proc/$p/stat 2>/dev/null)
            case "$state" in ""|Z) state=ended ;; esac
            printf '%s ' "$state"
        done
    )sh";
    WriteFileBytes(elsewhere.path() / "sentinels.sh", script);
    const std::string command = "unshare --pid --fork --mount-proc --kill-child /bin/sh '" +
                                (elsewhere.path() / "sentinels.sh").string() + "' '" +
                                app.string() + "' '" + elsewhere.path().string() + "' '" +
                                VARNEL_TEST_PROBE + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int status = ::pclose(pipe);
    if (output.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "no private PID namespace here (unshare needs privileges)";

    std::istringstream states(output);
    std::vector<std::string> seen{std::istream_iterator<std::string>(states), {}};
    ASSERT_EQ(seen.size(), 5u) << output;
    SCOPED_TRACE(output);
    EXPECT_EQ(seen[0], "ended") << "the installed program being replaced";
    EXPECT_EQ(seen[1], "ended") << "a program of that name inside the installation";
    EXPECT_NE(seen[2], "ended") << "another program of the installation";
    EXPECT_NE(seen[3], "ended") << "a program of that name in another folder";
    EXPECT_NE(seen[4], "ended") << "a system program named like a record";
}

}  // namespace
}  // namespace varnel
