/*
 * Checks that ProcessLauncher starts a program in the given working folder with each argument
 * passed verbatim: a shell script writes its working folder and arguments to a file, the test
 * compares that file with what was expected, and then expects start to fail for a program that is
 * not there.
 */
#include "monitor/linux/ProcessLauncher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace varnel;
namespace fs = std::filesystem;

namespace {

// A stand-in "Updater" that writes its working folder and arguments, one a line.
TEST(ProcessLauncher, StartsTheProgramInItsFolderWithTheArgumentsAsGiven) {
    // The spaces and "$(x)" in the folder name mean that any shell expansion of the path would
    // change what pwd prints.
    const fs::path folder =
        fs::temp_directory_path() / ("launcher test $(x) " + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path program = folder / "Updater";
    // The script writes out.tmp and only then renames it, so out.txt never appears half written
    // while the test polls for it.
    std::ofstream(program)
        << "#!/bin/sh\n"
           "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > out.tmp\n"
           "mv out.tmp out.txt\n";
    fs::permissions(program, fs::perms::owner_all);

    ProcessLauncher launcher;
    ASSERT_TRUE(launcher.start(folder.string(), "Updater", {"silent", "a b; $(touch pwned)"}));

    const fs::path out = folder / "out.txt";
    // Waits at most 200 × 50 ms = 10 s for the script to finish.
    for (int i = 0; i < 200 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), folder.string() + "\nsilent\na b; $(touch pwned)\n");
    EXPECT_FALSE(fs::exists(folder / "pwned"));

    EXPECT_FALSE(launcher.start(folder.string(), "Missing", {}));
    fs::remove_all(folder);
}

}  // namespace
