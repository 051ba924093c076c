#include <sys/socket.h>
#include <sys/un.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/SystemServices.h"
#include "platform/FileDescriptor.h"

namespace varnel {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Qt's xcb platform ends the process when it cannot connect; asking the
// server the same way first costs one short connection.
std::string X11Problem() {
    const std::string display = Environment("DISPLAY");
    if (display.empty())
        return "DISPLAY is not set";
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (error != 0)
        return "no X server accepts a connection on DISPLAY=" + display;
    return {};
}

// A compositor listens on a socket named by WAYLAND_DISPLAY, below
// XDG_RUNTIME_DIR unless the name is a path.
std::string WaylandProblem() {
    std::string name = Environment("WAYLAND_DISPLAY");
    if (name.empty())
        name = "wayland-0";
    std::string path = name;
    if (name.front() != '/') {
        const std::string runtime = Environment("XDG_RUNTIME_DIR");
        if (runtime.empty())
            return "XDG_RUNTIME_DIR is not set for WAYLAND_DISPLAY=" + name;
        path = runtime + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return "the Wayland socket path is too long: " + path;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid() ||
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return "no Wayland compositor accepts a connection on " + path;
    return {};
}

std::vector<std::string> PlatformsToTry() {
    std::vector<std::string> platforms;
    const std::string chosen = Environment("QT_QPA_PLATFORM");
    if (chosen.empty()) {
        // Qt tries Wayland first where a compositor is named, then X.
        if (!Environment("WAYLAND_DISPLAY").empty())
            platforms.emplace_back("wayland");
        if (!Environment("DISPLAY").empty())
            platforms.emplace_back("xcb");
        return platforms;
    }
    // "wayland;xcb" is a list to try in turn; ":" starts a platform's options.
    std::string_view rest = chosen;
    while (!rest.empty()) {
        const std::string_view entry = rest.substr(0, rest.find(';'));
        rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
        const std::string_view name = entry.substr(0, entry.find(':'));
        if (!name.empty())
            platforms.emplace_back(name);
    }
    return platforms;
}

}  // namespace

std::string WindowSystemProblem() {
    const std::vector<std::string> platforms = PlatformsToTry();
    if (platforms.empty())
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    std::string problems;
    for (const std::string& platform : platforms) {
        std::string problem;
        if (platform == "xcb")
            problem = X11Problem();
        else if (platform.rfind("wayland", 0) == 0)
            problem = WaylandProblem();
        // Any other platform (offscreen, vnc, eglfs) is Qt's to judge.
        if (problem.empty())
            return {};
        problems += (problems.empty() ? "" : "; ") + problem;
    }
    return problems;
}

}  // namespace varnel
