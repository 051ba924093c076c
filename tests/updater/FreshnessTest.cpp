/*
 * Checks how a manifest's top-level serial and expiry are read from its text, how those two values
 * and the highest serial already accepted decide whether a manifest is fresh, and how that highest
 * serial is kept on disk. Each manifest is also passed through ReadManifest, which shows that the
 * added elements leave the existing reader's result as it was. SerialRecord is exercised in a
 * throwaway folder. Its default folder is then derived from XDG_STATE_HOME and HOME, which the
 * last test changes and puts back.
 */
#include "updater/core/ManifestFreshness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/TempFolder.h"
#include "updater/core/Manifest.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1765584000;  // 2025-12-13T00:00:00Z

// The single file entry carries its own serial of 999, so the "none" case shows that a serial
// nested under fileinfo is not taken as the manifest's.
std::string ManifestWith(const std::string& extra) {
    return "<?xml version=\"1.0\"?>\n<update><versionsum>1.0.0.0</versionsum>" + extra +
           "<filecount>1</filecount><fileinfo><f0><name>a</name><size>1</size><serial>999</"
           "serial></f0>"
           "</fileinfo></update>";
}

TEST(ManifestFreshness, SerialAndExpiryAreTopLevelElementsTheOldReaderPassesBy) {
    struct Case {
        const char* title;
        std::string extra;
        std::optional<std::uint64_t> serial;
        std::optional<std::int64_t> expires;
    };
    // Expiry is compared in epoch seconds against kNow: a whole day later is kNow + 86400 and one
    // second later is kNow + 1. A time without the trailing Z gives no expiry, and only the first
    // of two serial elements is kept.
    const Case cases[] = {
        {"both", "<serial>42</serial><expires>2025-12-14T00:00:00Z</expires>", 42, kNow + 86400},
        {"blanks around", "<serial> 7\n</serial><expires> 2025-12-13T00:00:01Z </expires>", 7,
         kNow + 1},
        {"none (a file's serial does not count)", "", std::nullopt, std::nullopt},
        {"serial not a number", "<serial>4x</serial>", std::nullopt, std::nullopt},
        {"negative serial", "<serial>-4</serial>", std::nullopt, std::nullopt},
        {"local time", "<expires>2025-12-14T00:00:00</expires>", std::nullopt, std::nullopt},
        {"not a date", "<expires>soon Z</expires>", std::nullopt, std::nullopt},
        {"first of two counts", "<serial>5</serial><serial>9</serial>", 5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string manifest = ManifestWith(c.extra);
        const ManifestFreshness freshness = ReadManifestFreshness(manifest);
        EXPECT_EQ(freshness.serial, c.serial);
        EXPECT_EQ(freshness.expires, c.expires);
        // The manifest reader takes it as before.
        UpdateState state;
        ManifestHooks hooks;
        hooks.exeFolder = "/nonexistent/";
        hooks.fileVersion = [](const std::string&, VersionSums&) { return std::string(); };
        EXPECT_EQ(ReadManifest(manifest, state, hooks), 1);
        EXPECT_EQ(state.VersionSum, "1.0.0.0");
    }
}

TEST(ManifestFreshness, OnlyASerialNotBelowTheHighestAndAnUnexpiredManifestAreFresh) {
    struct Case {
        const char* title;
        ManifestFreshness freshness;
        std::optional<std::uint64_t> highest;
        Freshness expected;
    };
    // A serial equal to the highest is still Fresh, and only a lower one is Replayed. A missing
    // serial is Replayed even when nothing was kept. An expiry equal to kNow is already Expired,
    // so it must be strictly later than now, and a missing expiry also counts as Expired.
    const Case cases[] = {
        {"first ever", {5, kNow + 1}, std::nullopt, Freshness::Fresh},
        {"higher", {6, kNow + 1}, 5, Freshness::Fresh},
        {"the same again", {5, kNow + 1}, 5, Freshness::Fresh},
        {"lower: a replay", {4, kNow + 86400}, 5, Freshness::Replayed},
        {"no serial", {std::nullopt, kNow + 1}, std::nullopt, Freshness::Replayed},
        {"expired this second", {6, kNow}, 5, Freshness::Expired},
        {"long expired", {6, kNow - 86400}, std::nullopt, Freshness::Expired},
        {"no expiry", {6, std::nullopt}, 5, Freshness::Expired},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckFreshness(c.freshness, c.highest, kNow), c.expected) << c.title;
}

TEST(SerialRecord, KeepsTheHighestInAFolderOfItsOwn) {
    testing::TempFolder folder;
    const fs::path state = folder.path() / "state" / "varnel";
    const SerialRecord record(state.string());
    EXPECT_EQ(record.highest(), std::nullopt);
    // remember(3) after 10 still succeeds but keeps 10. A second SerialRecord on the same folder
    // reads 11, which shows the value is on disk. The file holds the number and a newline with
    // mode 0600, and no .new file is left behind.
    EXPECT_TRUE(record.remember(10));
    EXPECT_TRUE(record.remember(3));  // never goes down
    EXPECT_EQ(record.highest(), 10u);
    EXPECT_TRUE(record.remember(11));
    EXPECT_EQ(SerialRecord(state.string()).highest(), 11u);
    EXPECT_EQ(testing::ReadFileBytes(state / "update-serial"), "11\n");
    EXPECT_EQ(fs::status(state / "update-serial").permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_FALSE(fs::exists(state / "update-serial.new"));

    // Damaged: read as nothing kept, and mended by the next acceptance.
    testing::WriteFileBytes(state / "update-serial", "garbage");
    // Text that is not a number is read as no highest at all, and the next remember overwrites it.
    EXPECT_EQ(record.highest(), std::nullopt);
    EXPECT_TRUE(record.remember(12));
    EXPECT_EQ(record.highest(), 12u);
}

TEST(SerialRecord, LivesInTheUsersStateFolder) {
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::string saved = state ? state : "";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
    ::setenv("XDG_STATE_HOME", "/somewhere/state", 1);
    // A relative XDG_STATE_HOME is ignored, and the folder falls back to .local/state under HOME.
    EXPECT_EQ(SerialRecord::DefaultStateFolder(), "/somewhere/state/varnel");
    ::setenv("XDG_STATE_HOME", "relative", 1);
    ::setenv("HOME", "/home/ali", 1);
    EXPECT_EQ(SerialRecord::DefaultStateFolder(), "/home/ali/.local/state/varnel");
    ::setenv("HOME", home.c_str(), 1);
    if (state)
        ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace varnel
