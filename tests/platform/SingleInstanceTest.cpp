#include "platform/ProcessInfo.h"
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

using varnel::SingleInstance;

namespace {

// The lock must hold across processes, so the second try runs in a child.
bool ChildGetsLock(const std::string& name) {
    pid_t pid = ::fork();
    if (pid == 0) {
        SingleInstance other(name);
        ::_exit(other.isFirst() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(SingleInstance, SecondHolderIsRefusedUntilFirstEnds) {
    const std::string name = "varnel-test-lock-" + std::to_string(::getpid());
    {
        SingleInstance first(name);
        ASSERT_TRUE(first.isFirst());
        EXPECT_TRUE(first.problem().empty());
        EXPECT_FALSE(ChildGetsLock(name));
        EXPECT_TRUE(ChildGetsLock(name + "-other"));
    }
    EXPECT_TRUE(ChildGetsLock(name));
    std::filesystem::remove(SingleInstance::lockPathFor(name));
    std::filesystem::remove(SingleInstance::lockPathFor(name + "-other"));
}

// A start from su, ssh or a service manager has other session variables than
// the desktop's, and must still find the desktop's lock.
TEST(SingleInstance, OneLockPerUserWhateverTheSession) {
    ASSERT_EQ(std::getenv(varnel::kInstanceLockFolderVariable), nullptr);
    const std::string name = "varnel-test-session-" + std::to_string(::getpid());
    SingleInstance first(name);
    ASSERT_TRUE(first.isFirst());
    const std::string& path = first.lockPath();
    const char* variables[] = {"XDG_RUNTIME_DIR", "TMPDIR", "HOME"};
    std::vector<std::pair<const char*, std::string>> saved;
    for (const char* variable : variables) {
        if (const char* value = std::getenv(variable))
            saved.emplace_back(variable, value);
        ::setenv(variable, "/nonexistent/elsewhere", 1);
        EXPECT_EQ(SingleInstance::lockPathFor(name), path) << variable;
        EXPECT_FALSE(ChildGetsLock(name)) << variable;
    }
    for (const char* variable : variables)
        ::unsetenv(variable);
    EXPECT_FALSE(ChildGetsLock(name));
    for (const auto& [variable, value] : saved)
        ::setenv(variable, value.c_str(), 1);
    struct stat info {};
    ASSERT_EQ(::stat(SingleInstance::lockFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    std::filesystem::remove(path);
}

// A lock folder that another user planted (a link, or a folder of theirs)
// is not used, and never means "no lock": the start is refused, with the
// folder and the reason, so two instances never run side by side.
TEST(SingleInstance, APlantedLockFolderIsNotUsedAndNeverMeansNoLock) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("varnel-planted-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "target");
    std::filesystem::create_directory_symlink(root / "target", root / "link");
    std::vector<std::filesystem::path> planted{root / "link"};
    if (::geteuid() == 0) {
        std::filesystem::create_directory(root / "theirs");
        ASSERT_EQ(::chown((root / "theirs").c_str(), 65534, 65534), 0);
        planted.push_back(root / "theirs");
    }
    for (const auto& folder : planted) {
        ::setenv(varnel::kInstanceLockFolderVariable, folder.c_str(), 1);
        SingleInstance first("planted");
        EXPECT_FALSE(first.isFirst()) << folder;
        EXPECT_EQ(first.problem().rfind(folder.string() + ": ", 0), 0u) << first.problem();
        EXPECT_FALSE(ChildGetsLock("planted")) << folder;
        EXPECT_FALSE(std::filesystem::exists(folder / "planted.lock")) << folder;
    }
    ::unsetenv(varnel::kInstanceLockFolderVariable);
    std::filesystem::remove_all(root);
}

TEST(ProcessInfo, NamesTheRunningProgram) {
    EXPECT_EQ(std::filesystem::path(varnel::ExecutablePath()).filename(), "platform_tests");
    EXPECT_FALSE(varnel::LogonName().empty());
}
