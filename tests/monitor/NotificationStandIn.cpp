// The notification stand-in as a program of its own, for the end-to-end
// tests: serves org.freedesktop.Notifications on the session bus named by
// DBUS_SESSION_BUS_ADDRESS, prints "ready" once it owns the name and then one
// line per notification: "notify", the application, the summary and the body,
// separated by tabs. Runs until it is ended.
#include <QCoreApplication>
#include <cstdio>

#include "tests/monitor/NotificationServer.h"

using varnel::testing::NotificationServer;

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    NotificationServer server;
    server.onNotice = [](const NotificationServer::Notice& notice) {
        std::printf("notify\t%s\t%s\t%s\n", qPrintable(notice.appName), qPrintable(notice.summary),
                    qPrintable(notice.body));
        std::fflush(stdout);
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(NotificationServer::kPath, &server) ||
        !bus.registerService(NotificationServer::kService)) {
        std::fprintf(stderr, "cannot serve %s\n", qPrintable(NotificationServer::kService));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
