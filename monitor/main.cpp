// Varnel: the connection monitor. Sits in the notification area from login to
// logout and logs every remote-access connection of the user.
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "common/ConnectionLog.h"
#include "gui/RightToLeft.h"
#include "gui/Translations.h"
#include "monitor/SystemServices.h"
#include "monitor/core/DesktopNotifier.h"
#include "monitor/core/MonitorEngine.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/ui/MainForm.h"
#include "monitor/ui/Pictures.h"
#include "platform/ProcessInfo.h"
#include "platform/SingleInstance.h"

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

void Tell(const QString& text) {
    std::fprintf(stderr, "%s: %s\n", varnel::kApplicationTitle, qPrintable(text));
}

// A message box with a display; the standard error without one, where nobody
// could see a box, let alone press its OK.
void Say(bool headless, QMessageBox::Icon icon, const QString& text) {
    if (headless) {
        Tell(text);
        return;
    }
    QMessageBox box(icon, QCoreApplication::translate("TForm1", "Varnel"), text, QMessageBox::Ok);
    box.exec();
}

// Without a display (a server, a service manager, ssh, a session after
// logout) the monitor still logs: it runs without windows, and its messages
// go to the standard error. Qt would end the process on a display that is
// named but does not answer, so that is asked first.
bool StartsWithoutWindows() {
    const std::string problem = varnel::WindowSystemProblem();
    if (!problem.empty() &&
        (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM")))
        std::fprintf(stderr, "%s: running without windows: %s\n", varnel::kApplicationTitle,
                     problem.c_str());
    return !problem.empty();
}

// Said on the standard error also with a display: the file is edited by hand,
// often from a terminal. The Usage Limit dialog shows them as well.
void TellRefusedSettings(const QStringList& values) {
    for (const QString& value : values)
        Tell(QStringLiteral("a usage limit setting not understood, taken as missing: ") + value);
}

}  // namespace

int main(int argc, char* argv[]) {
    // The setup program prepares the shared log folder with its access list
    // through the one place that knows the list, and ends there.
    if (argc == 2 && std::strcmp(argv[1], "--prepare-log-folder") == 0) {
        varnel::EnsureLogFolder(varnel::LogFolder());
        return 0;
    }
    const bool headless = StartsWithoutWindows();
    std::unique_ptr<QCoreApplication> app;
    if (headless) {
        app = std::make_unique<QCoreApplication>(argc, argv);
        varnel::InstallProgramTranslation(QStringLiteral("varnel"));
    } else {
        app = std::make_unique<QApplication>(argc, argv);
        varnel::UseUserLanguage(QStringLiteral("varnel"));
    }

    // Held until the process ends; the kernel drops it even after a crash.
    varnel::SingleInstance instance(varnel::kMonitorInstanceName);
    if (!instance.isFirst() && !instance.problem().empty()) {
        // Running without the lock could log every connection twice.
        Say(headless, QMessageBox::Critical,
            QCoreApplication::translate("TForm1",
                                        "Varnel cannot make sure that it runs only once, and "
                                        "does not start: %1")
                .arg(QString::fromLocal8Bit(instance.problem())));
        return 1;
    }
    if (!instance.isFirst()) {
        Say(headless, QMessageBox::Warning,
            QCoreApplication::translate("TForm1", varnel::kAlreadyStartedMessage));
        return 0;
    }

    // The application's title; a display name would be appended to every window title.
    QCoreApplication::setApplicationName(QLatin1String(varnel::kApplicationTitle));
    if (!headless) {
        QGuiApplication::setDesktopFileName(QStringLiteral("varnel"));
        QGuiApplication::setWindowIcon(varnel::ApplicationIcon());
        // The status window is hidden most of the time and a desktop may have no
        // notification area at all: only the Close command ends the monitor.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    try {
        varnel::MonitorSettings settings;
        varnel::SystemServices system = varnel::CreateSystemServices(settings.readTunnelLinks());

        varnel::MonitorServices services;
        services.remoteAccess = system.remoteAccess.get();
        services.launcher = system.launcher.get();
        services.settings = &settings;
        services.paths = varnel::PrepareMonitorPaths();
        services.programFolder = varnel::ExecutableFolder();
        services.isOnActiveConsole = system.isOnActiveConsole;
        // Nobody could see a notification either.
        varnel::FunctionNotifier toStandardError([](const QString& title, const QString& text) {
            Tell(title + QStringLiteral(": ") + text);
        });
        if (headless)
            services.notifier = &toStandardError;

        varnel::MonitorEngine engine(std::move(services));
        std::optional<varnel::TForm1> form;
        QObject::connect(&engine, &varnel::MonitorEngine::settingsRefused, &engine,
                         TellRefusedSettings);
        if (headless) {
            QObject::connect(&engine, &varnel::MonitorEngine::startupError, &engine, Tell);
            QObject::connect(&engine, &varnel::MonitorEngine::appendFailed, &engine, Tell);
        } else {
            form.emplace(engine, varnel::MonitorWindowServices{
                                     .showMessage = {},
                                     .desktopNotifier = system.desktopNotifier.get(),
                                 });
        }
        // Ended from outside, the connection in progress is kept for the next
        // start, which goes on with it or logs it; nothing is lost or logged twice.
        bool endRequested = false;
        varnel::WatchEndRequests(&engine, [&engine, &endRequested] {
            engine.saveCheckpoint();
            endRequested = true;
            QCoreApplication::quit();
        });
        engine.start();
        // A request that came while a start-up message waited had no loop to end.
        if (endRequested)
            return 0;
        // The Close command can come while a start-up message box is open, before
        // the event loop runs: quitting then has no loop to end.
        if (form && form->ShutdownRequested)
            return 0;
        return QCoreApplication::exec();
    } catch (const std::exception& error) {
        Say(headless, QMessageBox::Critical, QString::fromLocal8Bit(error.what()));
        return 0;
    }
}
