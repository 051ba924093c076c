// The monitor's engine on its own, on a QCoreApplication as a monitor without
// a display runs it: the simulated service's file, an ini settings file, a
// log in a temporary folder.
#include "monitor/core/MonitorEngine.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ConnectionLog.h"
#include "monitor/core/SimulatedRemoteAccessService.h"
#include "tests/support/RecordingLauncher.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestApplication.h"

using namespace varnel;
namespace fs = std::filesystem;

namespace {

class Engine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { varnel::testing::EnsureCoreApplication("monitor_core_tests"); }

    // An engine whose settings live at `settingsPath`, its log in the folder.
    std::unique_ptr<MonitorEngine> make(const fs::path& settingsPath) {
        settings = std::make_unique<MonitorSettings>(QString::fromStdString(settingsPath.string()));
        service = std::make_unique<SimulatedRemoteAccessService>(simulation.string());
        MonitorServices services;
        services.remoteAccess = service.get();
        services.launcher = &launcher;
        services.settings = settings.get();
        services.paths = {"tester", logPath.string()};
        services.programFolder = "/opt/varnel";
        services.now = [] { return EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0); };
        auto engine = std::make_unique<MonitorEngine>(std::move(services));
        QObject::connect(engine.get(), &MonitorEngine::appendFailed,
                         [this](const QString& text) { failures << text; });
        QObject::connect(engine.get(), &MonitorEngine::startupError,
                         [this](const QString& text) { startupErrors << text; });
        QObject::connect(engine.get(), &MonitorEngine::iconIndexChanged,
                         [this](int index) { icons.push_back(index); });
        return engine;
    }
    void dial(const char* name) {
        varnel::testing::WriteFileBytes(simulation, std::string("[connection]\nname = ") + name +
                                                        "\nsent = 700\nreceived = 9000\n");
    }
    void hangUp() { varnel::testing::WriteFileBytes(simulation, ""); }
    std::vector<std::string> loggedNames() const {
        std::vector<std::string> names;
        LogReader reader;
        if (!reader.open(logPath.string()))
            return names;
        ConnectionRecord record;
        while (reader.next(record))
            names.emplace_back(record.ConnectionName.text());
        return names;
    }

    varnel::testing::TempFolder temp;
    fs::path simulation = temp.path() / "dial.txt";
    fs::path logPath = temp.path() / "tester.vrd";
    varnel::testing::RecordingLauncher launcher;
    std::unique_ptr<MonitorSettings> settings;
    std::unique_ptr<SimulatedRemoteAccessService> service;
    QStringList failures;
    QStringList startupErrors;
    std::vector<int> icons;
};

// The auto-update choice is a setting the engine reads, not a window's check
// mark: a silent update check at each connection only while it is on.
TEST_F(Engine, LogsEachConnectionOnceAndStartsTheUpdaterAsTheSettingSays) {
    for (const char* stored : {"0", "1"}) {
        SCOPED_TRACE(stored);
        const fs::path ini = temp.path() / (std::string("Varnel-") + stored + ".conf");
        varnel::testing::WriteFileBytes(ini, std::string("[General]\nautoupdate=") + stored + "\n");
        fs::remove(logPath);
        launcher.starts.clear();
        icons.clear();

        const auto engine = make(ini);
        engine->start();
        EXPECT_EQ(engine->autoUpdate(), stored[0] == '1');
        dial("Headless ISP");
        engine->tick();
        engine->tick();
        hangUp();
        engine->tick();

        EXPECT_EQ(loggedNames(), std::vector<std::string>{"Headless ISP"});
        EXPECT_EQ(icons, (std::vector<int>{1, 1, 0}));
        const std::vector<varnel::testing::RecordingLauncher::Start> silent{
            {"/opt/varnel", "Updater", {"silent"}}};
        EXPECT_EQ(launcher.starts, stored[0] == '1'
                                       ? silent
                                       : std::vector<varnel::testing::RecordingLauncher::Start>{});
        EXPECT_TRUE(failures.isEmpty());
        EXPECT_TRUE(startupErrors.isEmpty());
    }
}

TEST_F(Engine, Timer1TicksEveryFiveSecondsUntilAWindowShows) {
    const auto engine = make(temp.path() / "Varnel.conf");
    QTimer* timer = engine->timer();
    EXPECT_EQ(timer->objectName(), QStringLiteral("Timer1"));
    EXPECT_FALSE(timer->isActive());
    engine->start();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);
    engine->setTickInterval(kShownTickInterval);
    EXPECT_EQ(timer->interval(), 1000);
}

// Messages are emitted for whoever shows them (a window, or the standard
// error without one); the engine never waits for a reader.
TEST_F(Engine, UnstorableSettingsAndUnwritableLogAreReportedAndTheEngineGoesOn) {
    const fs::path blocker = temp.path() / "not-a-folder";
    varnel::testing::WriteFileBytes(blocker, "x");
    logPath = blocker / "tester.vrd";
    const auto blocked = make(blocker / "Varnel.conf");
    blocked->start();
    EXPECT_EQ(startupErrors, QStringList{QStringLiteral("Failed to set data for 'autoupdate'")});
    EXPECT_TRUE(blocked->autoUpdate());

    dial("Unlogged ISP");
    blocked->tick();
    hangUp();
    blocked->tick();
    EXPECT_EQ(failures, QStringList{QStringLiteral("The program could not write to file!\n") +
                                    QString::fromStdString(logPath.string()) +
                                    QStringLiteral(": Not a directory")});
    EXPECT_FALSE(blocked->tracker().IsConnected);
    dial("Next ISP");
    blocked->tick();
    EXPECT_TRUE(blocked->tracker().IsConnected);
}

// Without a window nor a notifier, the limit's warning still comes out, for
// main() to put on the standard error.
TEST_F(Engine, ALimitWarningWithoutANotifierIsEmitted) {
    const fs::path ini = temp.path() / "Varnel.conf";
    varnel::testing::WriteFileBytes(ini, "[General]\nautoupdate=0\nlimitbytes=5000\n");
    const auto engine = make(ini);
    QStringList titles;
    QObject::connect(engine.get(), &MonitorEngine::notice,
                     [&titles](const QString& title, const QString&) { titles << title; });
    engine->start();
    dial("Metered ISP");  // 9,700 bytes against 5,000
    engine->tick();
    EXPECT_EQ(titles, QStringList{QStringLiteral("Usage limit reached")});
}

}  // namespace
