// The simulated remote-access service and the file it reads.
#include "monitor/core/SimulatedRemoteAccessService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

using namespace varnel;
namespace fs = std::filesystem;

namespace {

TEST(SimulationFile, Format) {
    // Text before the first section header belongs to no connection. Section names and keys are
    // matched without case, and values are trimmed. An unparsable count reads as 0 and an unknown
    // key is skipped. A section with no state line is expected to count as connected, while
    // "authenticating" is not.
    const auto list = ParseSimulationFile(
        "name = outside any connection\n"
        "# comment\n"
        "[Connection]\n"
        "  NAME =  Mobile  \n"
        "phone = *99#\n"
        "sent = 4294967297\n"
        "received = lots\n"
        "colour = blue\n"
        "[connection]\n"
        "name = Second\n"
        "state = authenticating\n");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Mobile");
    EXPECT_EQ(list[0].phoneNumber, "*99#");
    EXPECT_TRUE(list[0].connected);
    EXPECT_EQ(list[0].bytesSent, 4294967297u);  // 64-bit, as the kernel counts
    EXPECT_EQ(list[0].bytesReceived, 0u);
    // No duration key was given, so the value stays empty rather than becoming zero.
    EXPECT_FALSE(list[0].durationMs.has_value());
    EXPECT_FALSE(list[1].connected);
}

// The annotated example of the README, copied as a user would copy it.
TEST(SimulationFile, ReadmeExampleWorksAsItStands) {
    std::ifstream readme(VARNEL_README_PATH);
    ASSERT_TRUE(readme) << VARNEL_README_PATH;
    std::string line;
    std::string example;
    bool inExample = false;
    while (std::getline(readme, line)) {
        // rfind with position 0 only tests for a prefix. The example runs from the line starting
        // with the README's comment marker up to, but not including, the next code fence.
        if (!inExample && line.rfind("# comment lines start with", 0) == 0)
            inExample = true;
        else if (inExample && line.rfind("```", 0) == 0)
            break;
        if (inExample)
            example += line + "\n";
    }
    ASSERT_FALSE(example.empty()) << "no annotated simulation example in the README";

    const auto list = ParseSimulationFile(example);
    ASSERT_EQ(list.size(), 1u);
    const SimulatedConnection& c = list[0];
    EXPECT_EQ(c.name, "Home ISP");
    EXPECT_EQ(c.deviceType, "modem");
    EXPECT_EQ(c.deviceName, "ttyS0");
    EXPECT_EQ(c.phoneNumber, "5551234");
    EXPECT_EQ(c.userName, "alice");
    EXPECT_TRUE(c.connected);
    EXPECT_EQ(c.bytesSent, 1024u);
    EXPECT_EQ(c.bytesReceived, 40960u);
    EXPECT_EQ(c.speed, 56000u);
    EXPECT_EQ(c.durationMs, 15000u);

    // A '#' is a comment only at the start or after a blank.
    const auto marks = ParseSimulationFile(
        "[connection]#not a comment\n[connection]\t# a comment\nphone = *99# # dial\n"
        "state = dialling#x\n");
    // "[connection]#not a comment" is not a header, so only the second line opens a connection.
    // "*99# # dial" keeps the first '#' and drops the trailing comment. "dialling#x" stays one
    // value, which must not read as connected.
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].phoneNumber, "*99#");
    EXPECT_FALSE(marks[0].connected);
}

TEST(SimulationFile, MissingFileIsNoConnectionUnreadableIsAFailure) {
    const varnel::testing::TempFolder temp;
    const fs::path& folder = temp.path();
    // The list starts non-empty, so the check shows that a successful call clears it. A path that
    // does not exist yields true with no connections. The folder exists but cannot be read as a
    // file, so it yields false.
    std::vector<RasConnection> list{{"x", "", "", ""}};
    EXPECT_TRUE(SimulatedRemoteAccessService((folder / "none").string()).enumConnections(list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(SimulatedRemoteAccessService(folder.string()).enumConnections(list));
}

}  // namespace
