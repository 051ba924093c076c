// Varnel: the connection monitor. Sits in the notification area from login to
// logout and logs every remote-access connection of the user.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "gui/RightToLeft.h"
#include "monitor/core/DesktopNotifier.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/core/ProgramLauncher.h"
#include "monitor/core/RemoteAccessService.h"
#include "monitor/ui/MainForm.h"
#include "monitor/ui/Pictures.h"
#include "platform/ProcessInfo.h"
#include "platform/SingleInstance.h"

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

int main(int argc, char* argv[]) {
    // With no display at all (a server, a service manager, ssh) the monitor
    // still logs: it runs offscreen, and its messages go to the standard error.
    const bool headless =
        !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM");
    if (headless)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    varnel::UseUserLanguage(QStringLiteral("varnel"));
    const auto tell = [](const QString& text) {
        std::fprintf(stderr, "%s: %s\n", varnel::kApplicationTitle, qPrintable(text));
    };

    // Held until the process ends; the kernel drops it even after a crash.
    varnel::SingleInstance instance(varnel::kMonitorInstanceName);
    if (!instance.isFirst()) {
        if (headless)
            tell(TForm1::tr(varnel::kAlreadyStartedMessage));
        else
            QMessageBox::warning(nullptr, TForm1::tr("Varnel"),
                                 TForm1::tr(varnel::kAlreadyStartedMessage));
        return 0;
    }

    // The application's title; a display name would be appended to every window title.
    QApplication::setApplicationName(QLatin1String(varnel::kApplicationTitle));
    QApplication::setDesktopFileName(QStringLiteral("varnel"));
    QApplication::setWindowIcon(varnel::applicationIcon());
    // The status window is hidden most of the time and a desktop may have no
    // notification area at all: only the Close command ends the monitor.
    QApplication::setQuitOnLastWindowClosed(false);

    try {
        varnel::MonitorSettings settings;
        std::unique_ptr<varnel::RemoteAccessService> remoteAccess =
            varnel::CreateRemoteAccessService(settings.readTunnelLinks());
        varnel::ProcessLauncher launcher;

        MonitorServices services;
        services.remoteAccess = remoteAccess.get();
        services.launcher = &launcher;
        services.settings = &settings;
        services.paths = varnel::PrepareMonitorPaths();
        services.programFolder = varnel::executableFolder();
        // Nobody could see a box, let alone press its OK, or a notification.
        varnel::FunctionNotifier toStandardError([tell](const QString& title, const QString& text) {
            tell(title + QStringLiteral(": ") + text);
        });
        if (headless) {
            services.showMessage = [tell](QMessageBox::Icon, const QString& text) { tell(text); };
            services.notifier = &toStandardError;
        }

        TForm1 form(std::move(services));
        // The Close command can come while a start-up message box is open, before
        // the event loop runs: quitting then has no loop to end.
        if (form.ShutdownRequested)
            return 0;
        return QApplication::exec();
    } catch (const std::exception& error) {
        if (headless) {
            tell(QString::fromLocal8Bit(error.what()));
            return 0;
        }
        QMessageBox::critical(nullptr, TForm1::tr("Varnel"), QString::fromLocal8Bit(error.what()));
        return 0;
    }
}
