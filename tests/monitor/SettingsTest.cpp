#include "monitor/core/MonitorSettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSettings>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

using namespace varnel;

namespace {

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { path = folder / "Varnel.conf"; }

    QString iniPath() const { return QString::fromStdString(path.string()); }
    QVariant stored() const {
        return QSettings(iniPath(), QSettings::IniFormat).value("autoupdate");
    }

    varnel::testing::TempFolder temp;
    std::filesystem::path folder = temp.path();
    std::filesystem::path path;
};

TEST_F(SettingsFile, StartUpValuesGiveTheCheckedState) {
    struct Case {
        const char* title;
        std::optional<std::string> content;  // nothing: no file at all
        bool checked;
        const char* storedAfter;
    };
    const Case cases[] = {
        {"missing", std::nullopt, true, "1"},
        {"zero", "[General]\nautoupdate=0\n", false, "0"},
        {"one", "[General]\nautoupdate=1\n", true, "1"},
        {"other integer", "[General]\nautoupdate=7\n", true, "7"},
        {"string", "[General]\nautoupdate=yes\n", true, "1"},
        {"empty", "[General]\nautoupdate=\n", true, "1"},
        {"list", "[General]\nautoupdate=1, 2\n", true, "1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A file of its own for each case: QSettings caches a file's content while
        // its size and time look unchanged.
        path = folder / ("Varnel" + std::to_string(++n) + ".conf");
        if (c.content)
            std::ofstream(path) << *c.content;
        MonitorSettings settings(iniPath());
        const MonitorSettings::ReadResult result = settings.readAutoUpdate();
        EXPECT_EQ(result.autoUpdate, c.checked);
        EXPECT_TRUE(result.error.isEmpty());
        EXPECT_EQ(stored().toString().toStdString(), c.storedAfter);
    }
}

TEST_F(SettingsFile, ToggleStoresEachState) {
    MonitorSettings settings(iniPath());
    for (const bool on : {false, true, false}) {
        ASSERT_TRUE(settings.writeAutoUpdate(on));
        EXPECT_EQ(MonitorSettings(iniPath()).readAutoUpdate().autoUpdate, on);
    }
}

// A store that cannot be written (here its folder is a file, which holds for
// root as well): the toggle reports failure, start-up reports the error and
// takes the setting as on.
// The ini file as a user edits it by hand, beside autoupdate.
TEST_F(SettingsFile, TunnelLinkPatterns) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"[General]\nautoupdate=1\n", {}},
        {"[General]\ntunnellinks=tun*\n", {"tun*"}},
        {"[General]\ntunnellinks=tun*, wg0\n", {"tun*", "wg0"}},
        {"[General]\ntunnellinks=\"tun* wg[0-9]\"\n", {"tun*", "wg[0-9]"}},
        {"[General]\ntunnellinks=\n", {}},
    };
    for (const auto& [content, patterns] : cases) {
        std::ofstream(path) << content;
        EXPECT_EQ(MonitorSettings(iniPath()).readTunnelLinks(), patterns) << content;
    }
}

TEST_F(SettingsFile, UnwritableStoreIsReported) {
    std::ofstream(folder / "blocker") << "x";
    MonitorSettings settings(QString::fromStdString((folder / "blocker" / "Varnel.conf").string()));
    const MonitorSettings::ReadResult result = settings.readAutoUpdate();
    EXPECT_TRUE(result.autoUpdate);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(settings.writeAutoUpdate(false));

    // A later write to a good store still succeeds: no error carried over.
    MonitorSettings good(iniPath());
    EXPECT_TRUE(good.writeAutoUpdate(false));
}

TEST(MonitorPaths, LogFileBelowAllUsersProfileIsCreatedAtStartUp) {
    const varnel::testing::TempFolder temp;
    const std::filesystem::path& profile = temp.path();
    ::setenv("ALLUSERSPROFILE", profile.c_str(), 1);
    const MonitorPaths paths = PrepareMonitorPaths();
    ::unsetenv("ALLUSERSPROFILE");
    EXPECT_FALSE(paths.WindowsUsername.empty());
    EXPECT_EQ(paths.LogFilePath, (profile / "Varnel" / (paths.WindowsUsername + ".vrd")).string());
    EXPECT_TRUE(std::filesystem::is_directory(profile / "Varnel"));
}

}  // namespace
