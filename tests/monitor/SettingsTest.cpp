#include "monitor/core/MonitorSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/DateTime.h"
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

// The limit's values as people type them by hand; what is still not
// understood is named, never silently taken as "no limit".
TEST_F(SettingsFile, LimitValuesInTheirUsualSpellingsAndTheRefusedOnesNamed) {
    struct Case {
        const char* content;
        UsageLimit limit;
        QStringList refused;
    };
    const Case cases[] = {
        {"limitbytes=1000000B\nlimitcalendar=Hijri\n",
         {1'000'000, false, 0, 1, Calendar::SolarHijri},
         {}},
        {"limitbytes=1,000,000\nlimitreceivedonly=TRUE\nlimitcalendar=Solar Hijri\n",
         {1'000'000, true, 0, 1, Calendar::SolarHijri},
         {}},
        {"limitbytes=\"1 000 000 b\"\nlimithours=1_000\nlimitcalendar=GREGORIAN\n",
         {1'000'000, false, 1000, 1, Calendar::Gregorian},
         {}},
        {"limitbytes=5'368'709'120\nlimitbillingday= 31 \nlimitreceivedonly=no\n",
         {5'368'709'120, false, 0, 31, Calendar::Gregorian},
         {}},
        {"limitbytes=1e6\nlimithours=0x10\nlimitcalendar=julian\n",
         {},
         {"limitbytes=1e6", "limithours=0x10", "limitcalendar=julian"}},
        {"limitbytes=1,00,000\nlimitbillingday=32\nlimitreceivedonly=2\nlimithours=1.5\n",
         {},
         {"limitbytes=1,00,000", "limitreceivedonly=2", "limithours=1.5", "limitbillingday=32"}},
        {"limitbytes=\nlimitcalendar=\n", {}, {"limitbytes=", "limitcalendar="}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        path = folder / ("limits" + std::to_string(++n) + ".conf");
        std::ofstream(path) << "[General]\n" << c.content;
        QStringList refused;
        EXPECT_EQ(MonitorSettings(iniPath()).readUsageLimit(&refused), c.limit);
        EXPECT_EQ(refused, c.refused);
    }
}

// The warnings' state is written into the user's own file: every comment,
// blank line, order and spelling stays, and clearing it gives the file back.
TEST_F(SettingsFile, WarningStateKeepsTheUsersFileAsWritten) {
    const std::string own =
        "# my provider's cap, see the contract\n"
        "[General]\n"
        "; counted in bytes\n"
        "limitbytes=5,000,000,000\n"
        "\n"
        "limitcalendar=Hijri\n"
        "\n"
        "[Other]\n"
        "kept=1\n";
    std::ofstream(path) << own;
    const auto text = [this] {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    MonitorSettings settings(iniPath());
    const DateTime month = EncodeDate(2026, 3, 21);
    ASSERT_TRUE(settings.writeLimitWarnings({month, 80}));
    EXPECT_EQ(text(),
              "# my provider's cap, see the contract\n"
              "[General]\n"
              "; counted in bytes\n"
              "limitbytes=5,000,000,000\n"
              "\n"
              "limitcalendar=Hijri\n"
              "limitwarnedmonth=2026-03-21\n"
              "limitwarnedpercent=80\n"
              "\n"
              "[Other]\n"
              "kept=1\n");
    EXPECT_EQ(MonitorSettings(iniPath()).readLimitWarnings(), (LimitWarnings{month, 80}));
    ASSERT_TRUE(settings.writeLimitWarnings({month, 100}));
    EXPECT_EQ(MonitorSettings(iniPath()).readLimitWarnings(), (LimitWarnings{month, 100}));
    ASSERT_TRUE(settings.writeLimitWarnings({}));
    EXPECT_EQ(text(), own);

    // A file without a general section gets one at its top.
    std::ofstream(path) << "[Other]\nkept=1\n";
    ASSERT_TRUE(settings.writeLimitWarnings({month, 80}));
    EXPECT_EQ(text(),
              "[General]\nlimitwarnedmonth=2026-03-21\nlimitwarnedpercent=80\n\n[Other]\nkept=1\n");
}

TEST(MonitorPaths, LogFileBelowAllUsersProfileIsCreatedAtStartUp) {
    const varnel::testing::TempFolder temp;
    const std::filesystem::path& profile = temp.path();
    qputenv("ALLUSERSPROFILE", QFile::encodeName(QString::fromStdWString(profile.wstring())));
    const MonitorPaths paths = PrepareMonitorPaths();
    qunsetenv("ALLUSERSPROFILE");
    EXPECT_FALSE(paths.WindowsUsername.empty());
    EXPECT_EQ(paths.LogFilePath, (profile / "Varnel" / (paths.WindowsUsername + ".vrd")).string());
    EXPECT_TRUE(std::filesystem::is_directory(profile / "Varnel"));
}

}  // namespace
