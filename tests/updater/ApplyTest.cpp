#include "updater/core/ApplyUpdate.h"

#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

extern char** environ;

namespace varnel::updater {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

class RecordingStopper : public ProcessStopper {
public:
    int stopByName(const std::string& name) override {
        names.push_back(name);
        if (onStop)
            onStop(name);
        return 0;
    }
    std::vector<std::string> names;
    std::function<void(const std::string&)> onStop;
};

// An installation folder holding the updater and a few installed files, and the
// window the apply step reports to.
class ApplyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = folder.path();
        self = root / "Updater";
        writeFile(self, "the running updater");
        writeFile(root / "Varnel", "old monitor");
        ::chmod((root / "Varnel").c_str(), 0750);
        fs::create_directory(root / "lib");
        writeFile(root / "lib" / "data.bin", "old data");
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

    int finish(MultipleFiles& files, UpdateTrust trust = {}) {
        ApplyEnvironment env;
        env.installFolder = folder.withSlash();
        env.selfPath = self.string();
        env.trust = trust;
        env.stopper = stopper;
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

    test::TempFolder folder;
    fs::path root, self;
    std::shared_ptr<RecordingStopper> stopper;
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

    EXPECT_EQ(readFile(root / "Varnel"), "new monitor");
    EXPECT_EQ(fs::status(root / "Varnel").permissions() & fs::perms::all, fs::perms(0750));
    EXPECT_EQ(readFile(root / "lib" / "data.bin"), "new data");
    EXPECT_EQ(readFile(self), "the running updater");
    EXPECT_FALSE(fs::exists(root / "Varscan"));
    EXPECT_EQ(readFile(root / "Tool"), program);
    EXPECT_NE(fs::status(root / "Tool").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(fs::exists(root / "readme.txt"));
    EXPECT_EQ(fs::status(root / "readme.txt").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_EQ(entries(root),
              (std::vector<std::string>{"Tool", "Updater", "Varnel", "lib", "readme.txt"}));
}

TEST_F(ApplyFixture, TheUpdaterIsRecognisedBySpellingOrByFile) {
    std::string upper = self.string();
    upper.back() = 'R';  // ".../UpdateR": same text in the updater's comparison
    auto files =
        list({record(upper, "Updater", "x"), record(root.string() + "//Updater", "Updater", "x")});
    EXPECT_EQ(finish(files), 1);
    EXPECT_TRUE(stopper->names.empty());
    EXPECT_EQ(readFile(self), "the running updater");
    EXPECT_FALSE(fs::exists(root / "UpdateR"));
}

TEST_F(ApplyFixture, NothingMarkedIsASuccess) {
    auto unmarked = record(root / "Varnel", "Varnel", "new");
    unmarked->NeedsUpdate = false;
    auto files = list({unmarked});
    EXPECT_EQ(finish(files), 1);
    EXPECT_EQ(statuses.back(), "Update Successful.");
    EXPECT_TRUE(stopper->names.empty());
    EXPECT_EQ(readFile(root / "Varnel"), "old monitor");
}

TEST_F(ApplyFixture, AFailureIsReportedAndLaterFilesAreStillWritten) {
    const std::string missing = (root / "no-such-folder" / "file").string();
    auto files = list({record(missing, "file", "bytes"), record(root / "Varnel", "Varnel", "new")});
    EXPECT_EQ(finish(files), -1);
    EXPECT_EQ(messages, (std::vector<std::string>{"Cannot apply update file : " + missing}));
    EXPECT_EQ(statuses.back(), "Update Failed.");
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_EQ(readFile(root / "Varnel"), "new");
}

TEST_F(ApplyFixture, SameNameTwiceStopsTwiceWithAWaitEach) {
    auto files = list({record(root / "Varnel", "Varnel", "one"),
                       record(root / "lib" / "data.bin", "Varnel", "two")});
    EXPECT_EQ(finish(files), 1);
    EXPECT_EQ(stopper->names, (std::vector<std::string>{"Varnel", "Varnel"}));
    EXPECT_EQ(sleeps, (std::vector<long long>{1000, 1000}));
}

TEST_F(ApplyFixture, RefusedRecordsLeaveEveryFileAsItWas) {
    test::TempFolder outside;
    writeFile(outside.path() / "victim", "outside");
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
        EXPECT_EQ(readFile(root / "Varnel"), "old monitor");
        EXPECT_EQ(readFile(outside.path() / "victim"), "outside");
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
        writeFile(file->DataFile, bytes);
        auto shortFile = record(root / "lib" / "data.bin", "data", "12345");
        shortFile->Data.reset();
        shortFile->DataFile = staging.filePath(1);
        writeFile(shortFile->DataFile, "1234");  // the staging file disagrees with Received

        auto files = list({file, shortFile});
        EXPECT_EQ(finish(files), -1);
        EXPECT_EQ(readFile(root / "Varnel"), bytes);
        EXPECT_EQ(readFile(root / "lib" / "data.bin"), "old data");
    }
    EXPECT_FALSE(fs::exists(where));
}

TEST_F(ApplyFixture, AnUpdateKeyRequiresASignedManifestAndDigests) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* pem = nullptr;
    const long pemSize = BIO_get_mem_data(bio, &pem);
    writeFile(root / UpdateKeyFileName, std::string(pem, static_cast<std::size_t>(pemSize)));
    BIO_free(bio);
    auto sign = [&](const std::string& message) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned char sig[64];
        std::size_t n = sizeof sig;
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size());
        EVP_MD_CTX_free(ctx);
        std::string out(100, '\0');
        out.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), sig, int(n)));
        return out;
    };
    const std::string manifest = "<u><versionsum>2.0.0.0</versionsum></u>";
    const std::string keyPath = (root / UpdateKeyFileName).string();

    struct Case {
        const char* title;
        std::optional<std::string> signature;
        bool digestOnSecond;
        bool applied;
    };
    const Case cases[] = {
        {"wrong signature", sign(manifest + " "), true, false},
        {"no signature", std::nullopt, true, false},
        {"signed, but a file without digest", sign(manifest), false, false},
        {"signed with digests", sign(manifest), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        writeFile(root / "Varnel", "old monitor");
        writeFile(root / "lib" / "data.bin", "old data");
        messages.clear();
        stopper->names.clear();
        auto files =
            list({record(root / "Varnel", "Varnel", "new monitor"),
                  record(root / "lib" / "data.bin", "data", "new data", c.digestOnSecond)});
        const UpdateTrust trust = CheckManifestTrust(keyPath, manifest, c.signature);
        EXPECT_EQ(finish(files, trust), c.applied ? 1 : -1);
        EXPECT_EQ(statuses.back(), c.applied ? "Update Successful." : "Update Failed.");
        EXPECT_EQ(readFile(root / "Varnel"), c.applied ? "new monitor" : "old monitor");
        EXPECT_EQ(readFile(root / "lib" / "data.bin"), c.applied ? "new data" : "old data");
        EXPECT_EQ(messages.size(), c.applied ? 0u : 2u);
        EXPECT_EQ(stopper->names.empty(), !c.applied);
    }
    EVP_PKEY_free(key);
}

pid_t spawn(const fs::path& program, const char* argument) {
    pid_t pid = -1;
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(argument), nullptr};
    EXPECT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    return pid;
}

// Waits for a child to end; a child still alive after a generous grace is killed
// here, so a failing test cannot hang.
int waitForEnd(pid_t pid) {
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
    const std::string oldBytes = readFile(installed);
    // A program of another name must survive.
    const fs::path bystander = root / ("Varscan-" + std::to_string(::getpid()));
    fs::copy_file(VARNEL_TEST_PROBE, bystander);
    const pid_t child = spawn(installed, "wait");
    const pid_t other = spawn(bystander, "wait");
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
    stopper->onStop = [&](const std::string& name) {
        contentWhenStopped = readFile(installed);
        EXPECT_EQ(real->stopByName(name), 1);
    };
    auto files = list({record(installed, name, "new program bytes")});
    EXPECT_EQ(finish(files), 1);

    const int status = waitForEnd(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(contentWhenStopped, oldBytes);
    EXPECT_EQ(readFile(installed), "new program bytes");
    int otherStatus = 0;
    EXPECT_EQ(::waitpid(other, &otherStatus, WNOHANG), 0) << "the bystander was ended";
    ::kill(other, SIGKILL);
    waitForEnd(other);
}

TEST(ProcProcessStopper, NeverEndsTheCallingProcess) {
    // A copy of the probe under a name no other process has asks the stopper to
    // end every process of that name: itself included, were it not excluded.
    test::TempFolder folder;
    const fs::path copy = folder.path() / ("probe-" + std::to_string(::getpid()));
    fs::copy_file(VARNEL_TEST_PROBE, copy);
    const pid_t child = spawn(copy, "stop-self");
    const int status = waitForEnd(child);
    ASSERT_TRUE(WIFEXITED(status)) << "the stopper ended its own process";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ProcProcessStopper().stopByName(""), 0);
}

TEST(PlanRunAfter, ProgramsWithArgumentListsOrWebAddresses) {
    using Kind = RunAfterCommand::Kind;
    struct Case {
        std::string runAfter, runAfterPath;
        bool trusted;
        Kind kind;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"/opt/varnel/Varnel", "", true, Kind::Program, {}},
        {"/opt/varnel/Varnel",
         "-x \"/opt/my folder/a b\" $; rm -rf ~",
         true,
         Kind::Program,
         {"-x", "/opt/my folder/a b", "$;", "rm", "-rf", "~"}},
        {"https://example.test/notes", "", true, Kind::WebAddress, {}},
        {"HTTP://example.test/", "", true, Kind::WebAddress, {}},
        {"file:///etc/passwd", "", true, Kind::None, {}},
        {"javascript:x", "", true, Kind::None, {}},
        {"", "/opt/varnel/", true, Kind::None, {}},
        {"/opt/varnel/Varnel", "", false, Kind::None, {}},
    };
    for (const Case& c : cases) {
        UpdateTrust trust;
        trust.keyPresent = !c.trusted;
        const RunAfterCommand command = PlanRunAfter(c.runAfter, c.runAfterPath, trust);
        EXPECT_EQ(command.kind, c.kind) << c.runAfter;
        if (c.kind != Kind::None) {
            EXPECT_EQ(command.program, c.runAfter);
        }
        EXPECT_EQ(command.arguments, c.arguments) << c.runAfter;
    }
}

TEST(PlanRunAfter, BareProgramNamesAreFoundBesideTheUpdater) {
    test::TempFolder folder;
    test::writeFile(folder.path() / "Varnel", "#!/bin/sh\n");
    fs::permissions(folder.path() / "Varnel", fs::perms::owner_all);
    test::writeFile(folder.path() / "notes.txt", "text");
    fs::permissions(folder.path() / "notes.txt", fs::perms::owner_read);
    fs::create_directory(folder.path() / "sub");
    const std::string beside = folder.withSlash();
    const struct {
        std::string runAfter;
        std::string folder;
        std::string program;
    } cases[] = {
        {"Varnel", beside, beside + "Varnel"},
        {"Varnel", folder.path().string(), beside + "Varnel"},  // without its final "/"
        {"Varnel", "", "Varnel"},
        {"Varscan", beside, "Varscan"},      // not there: left to PATH
        {"notes.txt", beside, "notes.txt"},  // not a program
        {"sub", beside, "sub"},              // a folder
        {"/usr/bin/env", beside, "/usr/bin/env"},
        {"./Varnel", beside, "./Varnel"},
    };
    for (const auto& c : cases) {
        const RunAfterCommand command = PlanRunAfter(c.runAfter, "-x", UpdateTrust{}, c.folder);
        EXPECT_EQ(command.kind, RunAfterCommand::Kind::Program) << c.runAfter;
        EXPECT_EQ(command.program, c.program) << c.runAfter << " in " << c.folder;
        EXPECT_EQ(command.arguments, std::vector<std::string>{"-x"}) << c.runAfter;
    }
}

}  // namespace
}  // namespace varnel::updater
