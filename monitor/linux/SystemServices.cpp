#include "monitor/SystemServices.h"

#include <unistd.h>

#include <QDBusConnection>
#include <cstdlib>
#include <memory>

#include "monitor/core/SimulatedRemoteAccessService.h"
#include "monitor/linux/ActiveSessionWatch.h"
#include "monitor/linux/FreedesktopNotifier.h"
#include "monitor/linux/LinuxRemoteAccessService.h"
#include "monitor/linux/ProcessLauncher.h"

namespace varnel {

namespace {

// The system bus may come up after the monitor (or never, in a container); each
// later try uses a connection of its own name, since Qt keeps a failed one.
QDBusConnection ConnectSystemBus() {
    static int attempt = 0;
    if (attempt++ == 0)
        return QDBusConnection::systemBus();
    const QString previous = QStringLiteral("varnel-system-%1").arg(attempt - 1);
    QDBusConnection::disconnectFromBus(previous);
    return QDBusConnection::connectToBus(QDBusConnection::SystemBus,
                                         QStringLiteral("varnel-system-%1").arg(attempt));
}

}  // namespace

std::unique_ptr<RemoteAccessService> CreateRemoteAccessService(
    std::vector<std::string> tunnelLinks) {
    const char* simulation = std::getenv(kRasSimulationVariable);
    if (simulation != nullptr && simulation[0] != '\0')
        return std::make_unique<SimulatedRemoteAccessService>(simulation);
    auto service = std::make_unique<LinuxRemoteAccessService>(LinuxRasRoots{}, ConnectSystemBus);
    service->setTunnelPatterns(std::move(tunnelLinks));
    return service;
}

SystemServices CreateSystemServices(std::vector<std::string> tunnelLinks) {
    SystemServices services;
    services.remoteAccess = CreateRemoteAccessService(std::move(tunnelLinks));
    services.launcher = std::make_unique<ProcessLauncher>();
    services.desktopNotifier = std::make_unique<FreedesktopNotifier>();
    // Asked at each append: logind's answer is kept at hand, never waited for.
    auto session = std::make_shared<ActiveSessionWatch>(QDBusConnection::systemBus(),
                                                        static_cast<quint32>(::getpid()),
                                                        static_cast<quint32>(::geteuid()));
    services.isOnActiveConsole = [session] { return session->active(); };
    return services;
}

}  // namespace varnel
