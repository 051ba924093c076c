// How long the monitor's tick holds its thread while NetworkManager does not
// answer: a stand-in NetworkManager on a private dbus-daemon tells of one
// mobile broadband connection on a (fake) ppp0, then stalls (holds every call
// unanswered, as a daemon stopped by SIGSTOP) for a while mid-connection,
// telling of a change just before so that a question is outstanding.
//
//   monitor_stall_bench [--stall-ms=1500] [--ticks=60] [--tick-ms=100]
//
// With --stall-ms=0 NetworkManager answers throughout: the CPU time per tick
// is then the cost of following it.
//
// Prints each tick's duration as a histogram, the longest tick, and how many
// ticks saw the connection: a tick is one enumeration and sample of the Linux
// service, as the monitor's timer runs it, with the event loop turning in
// between.
#include <time.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/core/ConnectionSampler.h"
#include "monitor/linux/LinuxRemoteAccessService.h"
#include "tests/support/FakeLinks.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestApplication.h"

using namespace varnel;

namespace {

using NmSettings = QMap<QString, QVariantMap>;
using Paths = QList<QDBusObjectPath>;

const QString kNmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kNm = QStringLiteral("org.freedesktop.NetworkManager");
const QString kActivePath = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/1");
const QString kDevicePath = QStringLiteral("/org/freedesktop/NetworkManager/Devices/1");

class StandIn : public QDBusVirtualObject {
public:
    std::mutex lock;
    bool stalled = false;
    std::vector<QDBusMessage> held;
    std::map<QString, QVariantMap> properties{
        {kNmPath,
         {{QStringLiteral("ActiveConnections"),
           QVariant::fromValue(Paths{QDBusObjectPath(kActivePath)})},
          {QStringLiteral("Devices"), QVariant::fromValue(Paths{QDBusObjectPath(kDevicePath)})}}},
        {kActivePath,
         {{QStringLiteral("Id"), QStringLiteral("Mobile ISP")},
          {QStringLiteral("Type"), QStringLiteral("gsm")},
          {QStringLiteral("Vpn"), false},
          {QStringLiteral("State"), QVariant::fromValue(2u)},
          {QStringLiteral("Devices"), QVariant::fromValue(Paths{QDBusObjectPath(kDevicePath)})},
          {QStringLiteral("Connection"),
           QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))}}},
        {kDevicePath,
         {{QStringLiteral("Interface"), QStringLiteral("ttyUSB2")},
          {QStringLiteral("IpInterface"), QStringLiteral("ppp0")}}},
    };

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        std::lock_guard guard(lock);
        if (stalled)
            held.push_back(message);
        else
            answer(message, connection);
        return true;
    }
    void goOn(const QDBusConnection& connection) {
        std::lock_guard guard(lock);
        stalled = false;
        for (const QDBusMessage& message : held)
            answer(message, connection);
        held.clear();
    }

private:
    void answer(const QDBusMessage& message, const QDBusConnection& connection) {
        const QList<QVariant> arguments = message.arguments();
        const auto object = properties.find(message.path());
        QDBusMessage reply;
        if (object == properties.end())
            reply = message.createErrorReply(QDBusError::UnknownObject, message.path());
        else if (message.member() == QLatin1String("GetAll"))
            reply = message.createReply(QVariant::fromValue(object->second));
        else if (message.member() == QLatin1String("Get") && arguments.size() == 2 &&
                 object->second.contains(arguments[1].toString()))
            reply = message.createReply(
                QVariant::fromValue(QDBusVariant(object->second.value(arguments[1].toString()))));
        else
            reply = message.createErrorReply(QDBusError::UnknownMethod, message.member());
        connection.send(reply);
    }
};

double CpuMs(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

int Option(int argc, char** argv, const char* name, int fallback) {
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            return std::atoi(argv[i] + prefix.size());
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int stallMs = Option(argc, argv, "stall-ms", 1500);
    const int ticks = Option(argc, argv, "ticks", 60);
    const int tickMs = Option(argc, argv, "tick-ms", 100);
    varnel::testing::EnsureCoreApplication("monitor_stall_bench");
    qDBusRegisterMetaType<NmSettings>();

    varnel::testing::PrivateBus bus;
    if (!bus.isRunning()) {
        std::fprintf(stderr, "dbus-daemon could not be started\n");
        return 1;
    }
    varnel::testing::TempFolder tree;
    varnel::testing::WriteFakeLink(tree.path() / "sys/class/net", {.name = "ppp0"});

    QDBusConnection standInBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("nm"));
    StandIn standIn;
    QThread thread;
    standIn.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(
        &standIn,
        [&] {
            standInBus.registerVirtualObject(QStringLiteral("/org/freedesktop"), &standIn,
                                             QDBusConnection::SubPath);
        },
        Qt::BlockingQueuedConnection);
    standInBus.registerService(kNm);

    auto service = std::make_unique<LinuxRemoteAccessService>(
        LinuxRasRoots{(tree.path() / "sys").string(), (tree.path() / "run").string(),
                      (tree.path() / "proc").string(), (tree.path() / "etc/ppp").string()},
        [address = bus.address()] {
            return QDBusConnection::connectToBus(address, QStringLiteral("client"));
        });

    const int stallFrom = ticks / 6;
    const int stallTicks = stallMs / tickMs;
    std::vector<double> durations;
    int connected = 0;
    const double threadStart = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    const double processStart = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    std::uint64_t sent = 0;
    for (int i = 0; i < ticks; ++i) {
        // The monitor's timer: the event loop sleeps until the next tick.
        QEventLoop loop;
        QTimer::singleShot(tickMs, &loop, &QEventLoop::quit);
        loop.exec();
        if (i == stallFrom && stallTicks > 0) {
            std::lock_guard guard(standIn.lock);
            standIn.stalled = true;
            // A change told as it stops: the client has a question outstanding.
            QDBusMessage signal = QDBusMessage::createSignal(
                kNmPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"));
            signal << kNm
                   << QVariantMap{{QStringLiteral("Devices"),
                                   standIn.properties[kNmPath].value(QStringLiteral("Devices"))}}
                   << QStringList();
            standInBus.send(signal);
        }
        if (i == stallFrom + stallTicks)
            standIn.goOn(standInBus);
        varnel::testing::WriteFakeLink(tree.path() / "sys/class/net",
                                       {.name = "ppp0", .sent = sent += 1000});
        QElapsedTimer timer;
        timer.start();
        ConnectionRecord record;
        // Seen as NetworkManager's connection, not as a bare link after a
        // late answer (which the monitor would log as a connection of its own).
        if (SampleConnection(*service, record) && record.ConnectionName.text() == "Mobile ISP")
            ++connected;
        durations.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    // The process's figure includes the stand-in's thread answering.
    const double threadCpu = CpuMs(CLOCK_THREAD_CPUTIME_ID) - threadStart;
    const double processCpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    standIn.goOn(standInBus);

    const double bounds[] = {0.1, 1, 10, 100, 1000};
    int counts[6] = {};
    double longest = 0;
    for (double d : durations) {
        longest = std::max(longest, d);
        int b = 0;
        while (b < 5 && d >= bounds[b])
            ++b;
        ++counts[b];
    }
    std::printf("ticks %d every %d ms, NetworkManager stalled %d ms from tick %d\n", ticks, tickMs,
                stallMs, stallFrom);
    std::printf("tick duration: <0.1 ms %d, <1 ms %d, <10 ms %d, <100 ms %d, <1 s %d, >=1 s %d\n",
                counts[0], counts[1], counts[2], counts[3], counts[4], counts[5]);
    std::printf("CPU per tick: %.3f ms on the ticking thread, %.3f ms whole process\n",
                threadCpu / ticks, processCpu / ticks);
    std::vector<double> sorted = durations;
    std::sort(sorted.begin(), sorted.end());
    std::printf(
        "longest tick %.3f ms, median %.3f ms; NetworkManager's connection seen in %d of %d "
        "ticks\n",
        longest, sorted[sorted.size() / 2], connected, ticks);
    service.reset();
    QMetaObject::invokeMethod(
        &standIn,
        [&] {
            standInBus.unregisterObject(QStringLiteral("/org/freedesktop"),
                                        QDBusConnection::UnregisterTree);
        },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    return 0;
}
