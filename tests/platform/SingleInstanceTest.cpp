#include "platform/ProcessInfo.h"
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using varnel::SingleInstance;

namespace {

// The lock must hold across processes, so the second try runs in a child.
bool childGetsLock(const std::string& name) {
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
        EXPECT_FALSE(childGetsLock(name));
        EXPECT_TRUE(childGetsLock(name + "-other"));
    }
    EXPECT_TRUE(childGetsLock(name));
    std::filesystem::remove(SingleInstance::lockPathFor(name));
    std::filesystem::remove(SingleInstance::lockPathFor(name + "-other"));
}

TEST(ProcessInfo, NamesTheRunningProgram) {
    EXPECT_EQ(std::filesystem::path(varnel::executablePath()).filename(), "platform_tests");
    EXPECT_FALSE(varnel::logonName().empty());
}
