#include "monitor/SystemServices.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <optional>

#include "monitor/core/SimulatedRemoteAccessService.h"
#include "monitor/windows/ProcessLauncher.h"
#include "monitor/windows/WindowsRemoteAccessService.h"
#include "platform/ActiveConsole.h"
#include "platform/Environment.h"

namespace varnel {

std::unique_ptr<RemoteAccessService> CreateRemoteAccessService(
    std::vector<std::string> tunnelLinks) {
    // From the wide environment: a simulation file's path may hold any letter.
    const std::optional<std::string> simulation = EnvironmentValue(kRasSimulationVariable);
    if (simulation && !simulation->empty())
        return std::make_unique<SimulatedRemoteAccessService>(*simulation);
    auto service = std::make_unique<WindowsRemoteAccessService>();
    // What tunnellinks names on Linux (a VPN's or a modem's link) is an
    // adapter's alias on Windows: the same patterns choose them.
    service->setAdapterPatterns(std::move(tunnelLinks));
    return service;
}

SystemServices CreateSystemServices(std::vector<std::string> tunnelLinks) {
    SystemServices services;
    services.remoteAccess = CreateRemoteAccessService(std::move(tunnelLinks));
    services.launcher = std::make_unique<ProcessLauncher>();
    // Windows shows notifications through the tray icon, which the window's
    // own notifier drives; without a window the message goes to the standard
    // error, as the monitor's other start-up messages do.
    services.desktopNotifier =
        std::make_unique<FunctionNotifier>([](const QString& title, const QString& text) {
            const QByteArray line = (title + QStringLiteral(": ") + text).toUtf8();
            std::fprintf(stderr, "%s\n", line.constData());
        });
    services.isOnActiveConsole = IsOnActiveConsole;
    return services;
}

}  // namespace varnel
