#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/core/DesktopNotifier.h"
#include "monitor/core/ProgramLauncher.h"
#include "monitor/core/RemoteAccessService.h"

class QObject;

// What the monitor needs of the operating system, made by the one
// implementation the build links (monitor/linux/ here; another system's
// beside it, file for file), so main() names no system of its own.
namespace varnel {

struct SystemServices {
    std::unique_ptr<RemoteAccessService> remoteAccess;
    std::unique_ptr<ProgramLauncher> launcher;
    // The desktop's own notifications, for warnings the tray cannot show.
    std::unique_ptr<DesktopNotifier> desktopNotifier;
    // Whether this process's session is the one at the console.
    std::function<bool()> isOnActiveConsole;
};

// The real services, counting links whose names match `tunnelLinks` as
// connections too.
SystemServices CreateSystemServices(std::vector<std::string> tunnelLinks);

// The simulated service when VARNEL_RAS_SIMULATION is set and not empty, else
// the system's own, counting links whose names match `tunnelLinks` too.
std::unique_ptr<RemoteAccessService> CreateRemoteAccessService(
    std::vector<std::string> tunnelLinks = {});

// Calls `handler` from owner's event loop when the system asks the monitor to
// end (logout, shutdown, a service manager's stop, the updater, the setup
// program): SIGTERM, SIGHUP and SIGINT on Linux; on Windows, closing the hidden
// window of class "Varnel.EndRequests" and the session's end. False when they
// cannot be watched.
bool WatchEndRequests(QObject* owner, std::function<void()> handler);

// Why no window can be shown: no display named, or a display named that
// nobody answers on (a stale DISPLAY after logout, WAYLAND_DISPLAY without a
// compositor). Empty when Qt's platform can start. Only where windows are built.
std::string WindowSystemProblem();

}  // namespace varnel
