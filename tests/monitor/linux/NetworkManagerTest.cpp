// The Linux service against a stand-in NetworkManager on a private D-Bus daemon.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QThread>
#include <filesystem>
#include <map>
#include <mutex>

#include "monitor/core/ConnectionSampler.h"
#include "monitor/linux/LinuxRemoteAccessService.h"
#include "tests/support/FakeLinks.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestApplication.h"

using namespace varnel;
namespace fs = std::filesystem;

namespace {

using NmSettings = QMap<QString, QVariantMap>;
using Paths = QList<QDBusObjectPath>;

// kNm is both the bus name the tests register and the root object's interface; the three names key
// StandIn's property tables.
const QString kNm = QStringLiteral("org.freedesktop.NetworkManager");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");

// Serves Properties.Get/GetAll and Settings.Connection.GetSettings from tables,
// and tells of changes the way NetworkManager documents it: PropertiesChanged
// of org.freedesktop.DBus.Properties on the changed object, and StateChanged on
// an active connection. Lives on a thread of its own. While stalled (as a
// NetworkManager stopped by a signal or busy) it holds every call unanswered,
// and answers them in order when it goes on.
class StandIn : public QDBusVirtualObject {
public:
    // Guards every field below. The StandIn thread answers calls while the test thread fills
    // tables and sets stalled, so fixture helpers take this lock before touching properties,
    // settings or held.
    std::mutex lock;
    // Values by object path, then interface, then property name; Get and GetAll read from here.
    std::map<QString, std::map<QString, QVariantMap>> properties;  // path, interface
    // Settings maps by settings object path, each returned whole by GetSettings.
    std::map<QString, NmSettings> settings;
    // Member name of each call, recorded when it is answered, so held calls appear only after
    // goOn. The modem test checks it for GetSecrets.
    QStringList calls;
    bool stalled = false;
    // Calls that arrived while stalled, kept in arrival order for goOn.
    std::vector<QDBusMessage> held;

    QString introspect(const QString&) const override { return {}; }
    // Returns true for every message under /org/freedesktop, whether it is answered now or queued.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        std::lock_guard guard(lock);
        if (stalled) {
            held.push_back(message);
            return true;
        }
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
        const QString member = message.member();
        const QList<QVariant> arguments = message.arguments();
        calls << member;
        QDBusMessage reply;
        // GetAll with one argument returns that interface's map. An unknown path is an
        // UnknownObject error, while a known path with an unknown interface gives an empty map,
        // since operator[] adds one.
        if (member == QLatin1String("GetAll") && arguments.size() == 1) {
            auto object = properties.find(message.path());
            if (object == properties.end())
                reply = message.createErrorReply(QDBusError::UnknownObject, message.path());
            else
                reply = message.createReply(
                    QVariant::fromValue(object->second[arguments[0].toString()]));
        } else if (member == QLatin1String("Get") && arguments.size() == 2) {
            // Get with interface and name. operator[] adds empty entries for an unknown path or
            // interface, and a missing name gives an invalid QVariant, which becomes an
            // UnknownProperty error.
            const QVariant value =
                properties[message.path()][arguments[0].toString()].value(arguments[1].toString());
            // Properties.Get answers with a variant, hence the QDBusVariant wrapper.
            reply = value.isValid() ? message.createReply(QVariant::fromValue(QDBusVariant(value)))
                                    : message.createErrorReply(QDBusError::UnknownProperty, {});
        } else if (member == QLatin1String("GetSettings") && settings.count(message.path())) {
            reply = message.createReply(QVariant::fromValue(settings[message.path()]));
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, member);
        }
        connection.send(reply);
    }
};

class PrivateBus : public ::testing::Test {
public:
    // D-Bus delivery needs a core application. NmSettings is registered so the GetSettings reply
    // can carry the nested map.
    static void SetUpTestSuite() {
        varnel::testing::EnsureCoreApplication("monitor_nm_tests");
        qDBusRegisterMetaType<NmSettings>();
    }

    void SetUp() override {
        // Only sys/class/net is made here; the run, proc and etc/ppp roots given to the service
        // are left absent.
        fs::create_directories(folder / "sys/class/net");
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon could not be started";
        address = bus.address();

        standInBus = QDBusConnection::connectToBus(address, QStringLiteral("stand-in"));
        ASSERT_TRUE(standInBus.isConnected());
        // Moved to the thread before registering, so its calls are handled there while the test
        // thread sits in waitFor or settle.
        standIn.moveToThread(&thread);
        thread.start();
        bool registered = false;
        QMetaObject::invokeMethod(
            &standIn,
            [&] {
                // SubPath lets one object answer every path below /org/freedesktop, including all
                // the NetworkManager paths used here.
                registered = standInBus.registerVirtualObject(QStringLiteral("/org/freedesktop"),
                                                              &standIn, QDBusConnection::SubPath);
            },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(registered);
    }

    void TearDown() override {
        service.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        if (standInBus.isConnected()) {
            QMetaObject::invokeMethod(
                &standIn,
                [&] {
                    standInBus.unregisterObject(QStringLiteral("/org/freedesktop"),
                                                QDBusConnection::UnregisterTree);
                },
                Qt::BlockingQueuedConnection);
            QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
        }
        // The thread stops last, once nothing on the bus can reach standIn.
        thread.quit();
        thread.wait();
    }

    // Type defaults to 512, the type the PPP links of the file-based tests use.
    void kernelLink(const std::string& name, std::uint64_t sent, std::uint64_t received,
                    int type = 512) {
        varnel::testing::WriteFakeLink(
            folder / "sys/class/net",
            {.name = name, .type = type, .sent = sent, .received = received});
    }

    // One active connection with its device and settings.
    void activeConnection(int n, const QString& type, bool vpn, unsigned state, const QString& id,
                          const QString& interface, const QString& ipInterface,
                          const NmSettings& connectionSettings = {}) {
        std::lock_guard guard(standIn.lock);
        // The active connection, device and settings paths share n, so each test uses a distinct n
        // for each connection.
        const QString path =
            QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/%1").arg(n);
        const QString device = QStringLiteral("/org/freedesktop/NetworkManager/Devices/%1").arg(n);
        const QString settingsPath =
            QStringLiteral("/org/freedesktop/NetworkManager/Settings/%1").arg(n);
        // Appended to the fixture's list, which is then published whole as ActiveConnections and
        // announced.
        active << QDBusObjectPath(path);
        standIn.properties[QStringLiteral("/org/freedesktop/NetworkManager")][kNm]
                          [QStringLiteral("ActiveConnections")] = QVariant::fromValue(active);
        tellActiveConnections();
        // State values as these tests name them: 1 activating, 2 activated, 3 deactivating (from
        // the case titles), and 4 deactivated (from the stall test's comment).
        standIn.properties[path][kActive] = {
            {QStringLiteral("Id"), id},
            {QStringLiteral("Type"), type},
            {QStringLiteral("Vpn"), vpn},
            {QStringLiteral("State"), QVariant::fromValue(state)},
            {QStringLiteral("Devices"), QVariant::fromValue(Paths{QDBusObjectPath(device)})},
            {QStringLiteral("Connection"), QVariant::fromValue(QDBusObjectPath(settingsPath))}};
        // Interface is the device name the record reports (ttyUSB2, cdc-wdm0). IpInterface is the
        // kernel link whose counters the tests move.
        standIn.properties[device][kDevice] = {{QStringLiteral("Interface"), interface},
                                               {QStringLiteral("IpInterface"), ipInterface}};
        standIn.settings[settingsPath] = connectionSettings;
    }
    void setState(int n, unsigned state) {
        std::lock_guard guard(standIn.lock);
        const QString path =
            QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/%1").arg(n);
        standIn.properties[path][kActive][QStringLiteral("State")] = QVariant::fromValue(state);
        // StateChanged carries the new state and a reason of 0. PropertiesChanged on the same path
        // then reports the State change as well.
        QDBusMessage stateChanged =
            QDBusMessage::createSignal(path, kActive, QStringLiteral("StateChanged"));
        stateChanged << state << 0u;
        standInBus.send(stateChanged);
        tellChanged(path, kActive, {{QStringLiteral("State"), QVariant::fromValue(state)}});
    }
    // The list as it stands, told to whoever listens (the lock is held).
    void tellActiveConnections() {
        tellChanged(QStringLiteral("/org/freedesktop/NetworkManager"), kNm,
                    {{QStringLiteral("ActiveConnections"), QVariant::fromValue(active)}});
    }
    void tellChanged(const QString& path, const QString& interface, const QVariantMap& changed) {
        if (!standInBus.isConnected())
            return;
        QDBusMessage signal =
            QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("PropertiesChanged"));
        // PropertiesChanged arguments: the interface, the changed values, and an empty list of
        // invalidated names.
        signal << interface << changed << QStringList();
        standInBus.send(signal);
    }
    // Until every question the client asked has had its answer; a change
    // just told reaches the client first (signals take their time too).
    bool settle(LinuxRemoteAccessService& ras) {
        // 100 ms of event processing comes first, so a just-sent signal reaches the client before
        // settledness is checked; without it, the service could read as settled before hearing of
        // the change.
        QDeadlineTimer told(100);
        while (!told.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Each turn runs enumConnections before reading networkManagerSettled, for up to waitFor's
        // ten seconds.
        return waitFor([&] {
            std::vector<RasConnection> list;
            ras.enumConnections(list);
            return ras.networkManagerSettled();
        });
    }

    LinuxRemoteAccessService& makeService() {
        const QString bus = address;
        LinuxRasRoots roots{(folder / "sys").string(), (folder / "run").string(),
                            (folder / "proc").string(), (folder / "etc/ppp").string()};
        // No clocks argument is passed here, so durations follow real time; the VPN test sleeps 30
        // ms to see one grow.
        service = std::make_unique<LinuxRemoteAccessService>(
            roots, [bus] { return QDBusConnection::connectToBus(bus, QStringLiteral("client")); });
        return *service;
    }

    // Lets the client see name changes, which arrive as bus signals.
    template <typename Condition>
    static bool waitFor(Condition condition) {
        // At most ten seconds, in 50 ms slices of event processing. The condition is checked once
        // more at the end, so the result reflects the last state.
        QDeadlineTimer deadline(10000);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return condition();
    }

    varnel::testing::TempFolder tree;
    fs::path folder = tree.path();
    varnel::testing::PrivateBus bus;
    QString address;
    QDBusConnection standInBus{QStringLiteral("none")};
    // standIn is declared before thread, so the thread object is destroyed first; TearDown has
    // already stopped it.
    StandIn standIn;
    QThread thread;
    // ActiveConnections as last published; changed only under standIn.lock.
    Paths active;
    // Declared last, so it is destroyed first.
    std::unique_ptr<LinuxRemoteAccessService> service;
};

TEST_F(PrivateBus, RemoteAccessKindsAreConnectionsOthersNever) {
    struct Case {
        const char* title;
        QString type;
        bool vpn;
        unsigned state;
        bool counts;  // listed at all
        bool sampled;
    };
    // gsm, vpn and pppoe are listed in any state but sampled only when activated (2). Ethernet and
    // Wi-Fi are never listed, even when activated.
    const Case cases[] = {
        {"mobile broadband, activated", "gsm", false, 2, true, true},
        {"mobile broadband, activating", "gsm", false, 1, true, false},
        {"VPN, activated", "vpn", true, 2, true, true},
        {"PPPoE, deactivating", "pppoe", false, 3, true, false},
        {"Ethernet, activated", "802-3-ethernet", false, 2, false, false},
        {"Wi-Fi, activated", "802-11-wireless", false, 2, false, false},
    };
    ASSERT_TRUE(standInBus.registerService(kNm));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        {
            // Each case clears the list and properties and takes a new n, so its paths are fresh.
            // Settings left from earlier cases stay but are never asked for.
            std::lock_guard guard(standIn.lock);
            active.clear();
            standIn.properties.clear();
        }
        ++n;
        activeConnection(n, c.type, c.vpn, c.state, QStringLiteral("Conn %1").arg(n),
                         QStringLiteral("dev%1").arg(n), QStringLiteral("ppp%1").arg(n));
        LinuxRemoteAccessService& ras = makeService();
        ASSERT_TRUE(settle(ras));
        std::vector<RasConnection> list;
        ASSERT_TRUE(ras.enumConnections(list));
        EXPECT_EQ(list.size(), c.counts ? 1u : 0u);
        ConnectionRecord record;
        EXPECT_EQ(SampleConnection(ras, record), c.sampled);
        // Each case gets a fresh service and client connection, so nothing learnt in one case
        // carries into the next.
        service.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }
}

TEST_F(PrivateBus, ActivatedModemGivesNamesFromNetworkManagerAndCountersFromTheKernel) {
    // 4'294'967'306 bytes sent, which is past 32 bits.
    kernelLink("ppp0", (1ull << 32) + 10, 20);
    NmSettings settings;
    settings[QStringLiteral("gsm")] = {{QStringLiteral("number"), QStringLiteral("*99#")},
                                       {QStringLiteral("username"), QStringLiteral("web")},
                                       {QStringLiteral("apn"), QStringLiteral("internet")}};
    // IpInterface is the kernel link's name; the list check below expects this link and
    // NetworkManager's connection to count as one.
    activeConnection(1, QStringLiteral("gsm"), false, 2, QStringLiteral("Mobile ISP"),
                     QStringLiteral("ttyUSB2"), QStringLiteral("ppp0"), settings);
    ASSERT_TRUE(standInBus.registerService(kNm));

    LinuxRemoteAccessService& ras = makeService();
    ASSERT_TRUE(settle(ras));
    ConnectionRecord record;
    ConnectionCounters counters;
    ASSERT_TRUE(SampleConnection(ras, record, counters));
    EXPECT_EQ(record.ConnectionName.text(), "Mobile ISP");
    EXPECT_EQ(record.DeviceType.text(), "modem");
    EXPECT_EQ(record.DeviceName.text(), "ttyUSB2");
    EXPECT_EQ(record.PhoneNumber.text(), "*99#");
    EXPECT_EQ(record.Username.text(), "web");
    EXPECT_EQ(counters.bytesSent, (1ull << 32) + 10);  // whole, past 4 GiB
    EXPECT_EQ(counters.bytesReceived, 20u);

    // The kernel link is NetworkManager's connection, not a second one.
    std::vector<RasConnection> list;
    ASSERT_TRUE(ras.enumConnections(list));
    EXPECT_EQ(list.size(), 1u);

    // Hanging up through NetworkManager.
    setState(1, 3);
    // Deactivating (3) must end the connection. No GetSecrets call was ever answered, so the
    // number and user came from GetSettings alone.
    EXPECT_TRUE(waitFor([&] { return !SampleConnection(ras, record); }));
    EXPECT_FALSE(standIn.calls.contains(QStringLiteral("GetSecrets")));
}

TEST_F(PrivateBus, FollowsTheNameAppearingAndDisappearing) {
    kernelLink("ppp0", 5, 6);
    activeConnection(1, QStringLiteral("gsm"), false, 2, QStringLiteral("Mobile ISP"),
                     QStringLiteral("ttyUSB2"), QStringLiteral("ppp0"));
    LinuxRemoteAccessService& ras = makeService();

    // Not there yet: the kernel link alone, once the bus has said so.
    ConnectionRecord record;
    // Before the name is registered, the bare kernel link is reported under its own name once the
    // bus has answered.
    ASSERT_TRUE(waitFor([&] { return SampleConnection(ras, record); }));
    EXPECT_EQ(record.ConnectionName.text(), "ppp0");

    // Registering the name switches the same link to NetworkManager's name for it.
    ASSERT_TRUE(standInBus.registerService(kNm));
    EXPECT_TRUE(waitFor([&] {
        return SampleConnection(ras, record) && record.ConnectionName.text() == "Mobile ISP";
    }));

    // Dropping the name falls back to the bare link, whose counters are reported whole (BytesSent
    // 5).
    ASSERT_TRUE(standInBus.unregisterService(kNm));
    EXPECT_TRUE(waitFor(
        [&] { return SampleConnection(ras, record) && record.ConnectionName.text() == "ppp0"; }));
    EXPECT_EQ(record.BytesSent, 5u);
}

// A QMI/MBIM modem's wwan0 lives on between connections: a connection's bytes
// are what its counters gained since the connection was first seen.
TEST_F(PrivateBus, ModemOnAnInterfaceWithEarlierTrafficCountsOnlyItsOwnBytes) {
    // wwan0 has type 1 and already carries 1'000'000 sent and 7'000'000 received before the
    // connection is seen.
    kernelLink("wwan0", 1'000'000, 7'000'000, 1);
    activeConnection(1, QStringLiteral("gsm"), false, 2, QStringLiteral("Mobile ISP"),
                     QStringLiteral("cdc-wdm0"), QStringLiteral("wwan0"));
    ASSERT_TRUE(standInBus.registerService(kNm));

    LinuxRemoteAccessService& ras = makeService();
    ASSERT_TRUE(settle(ras));
    ConnectionRecord record;
    ASSERT_TRUE(SampleConnection(ras, record));
    EXPECT_EQ(record.DeviceName.text(), "cdc-wdm0");
    EXPECT_EQ(record.BytesSent, 0u);
    EXPECT_EQ(record.BytesReceived, 0u);
    // Gains of 1234 and 5678 over that baseline are all the connection reports.
    kernelLink("wwan0", 1'000'000 + 1234, 7'000'000 + 5678, 1);
    ASSERT_TRUE(SampleConnection(ras, record));
    EXPECT_EQ(record.BytesSent, 1234u);
    EXPECT_EQ(record.BytesReceived, 5678u);

    // The next connection over the same interface starts from its own baseline.
    setState(1, 3);
    EXPECT_TRUE(waitFor([&] { return !SampleConnection(ras, record); }));
    // A second active connection on the same interface. The first is then removed from the
    // published list and the change is announced.
    activeConnection(2, QStringLiteral("gsm"), false, 2, QStringLiteral("Mobile ISP"),
                     QStringLiteral("cdc-wdm0"), QStringLiteral("wwan0"));
    {
        std::lock_guard guard(standIn.lock);
        active.removeFirst();
        standIn.properties[QStringLiteral("/org/freedesktop/NetworkManager")][kNm]
                          [QStringLiteral("ActiveConnections")] = QVariant::fromValue(active);
        tellActiveConnections();
    }
    ASSERT_TRUE(settle(ras));
    ASSERT_TRUE(SampleConnection(ras, record));
    // The new baseline is the counters at this first sight, 1'001'234 sent and 7'005'678 received,
    // so only the later gains of 10 and 20 count.
    EXPECT_EQ(record.BytesSent, 0u);
    kernelLink("wwan0", 1'000'000 + 1234 + 10, 7'000'000 + 5678 + 20, 1);
    ASSERT_TRUE(SampleConnection(ras, record));
    EXPECT_EQ(record.BytesSent, 10u);
    EXPECT_EQ(record.BytesReceived, 20u);
}

// A plugin VPN lists only the device it runs over; its tunnel is the device
// whose IP configuration is the VPN's (as NetworkManager 1.42 shows it). The
// tun its program made for the activation counts from its creation (traffic
// sent before the monitor's tick is the connection's); a persistent tun
// (`openvpn --mktun`) outlives its connections and counts from first sight.
TEST_F(PrivateBus, PluginVpnCountsTheBytesOfItsTunnelAndItsTime) {
    struct Case {
        const char* tunFlags;
        std::uint32_t sent;
        std::uint32_t received;
    };
    // The 0x1001 case expects 4300 and 9400, the tun's whole counters 300+4000 and 400+9000,
    // counted from its creation. The 0x1801 case expects only the 4000 and 9000 gained after first
    // sight, which marks it as the persistent tun.
    for (const Case c : {Case{"0x1001\n", 4300, 9400}, Case{"0x1801\n", 4000, 9000}}) {
        SCOPED_TRACE(c.tunFlags);
        kernelLink("eth0", 50'000, 60'000, 1);
        kernelLink("tun0", 300, 400, 65534);
        varnel::testing::WriteFileBytes(folder / "sys/class/net/tun0/tun_flags", c.tunFlags);
        // The tables are built once, on the first case; the second case only rewrites the links
        // and tun_flags.
        if (active.isEmpty()) {
            activeConnection(1, QStringLiteral("vpn"), true, 2, QStringLiteral("Office VPN"),
                             QStringLiteral("eth0"), QStringLiteral("eth0"));
            activeConnection(2, QStringLiteral("tun"), false, 2, QStringLiteral("tun0"),
                             QStringLiteral("tun0"), QStringLiteral("tun0"));
            std::lock_guard guard(standIn.lock);
            const QString nm = QStringLiteral("/org/freedesktop/NetworkManager");
            const QString config = QStringLiteral("/org/freedesktop/NetworkManager/IP4Config/7");
            // The VPN's Ip4Config path equals that of Devices/2, while Devices/1 has its own. That
            // shared path ties the VPN to tun0 rather than to the eth0 it runs over.
            standIn.properties[nm][kNm][QStringLiteral("Devices")] =
                QVariant::fromValue(Paths{QDBusObjectPath(nm + QStringLiteral("/Devices/1")),
                                          QDBusObjectPath(nm + QStringLiteral("/Devices/2"))});
            standIn.properties[nm + QStringLiteral("/Devices/1")][kDevice]
                              [QStringLiteral("Ip4Config")] = QVariant::fromValue(
                QDBusObjectPath(QStringLiteral("/org/freedesktop/NetworkManager/IP4Config/1")));
            standIn.properties[nm + QStringLiteral("/Devices/2")][kDevice]
                              [QStringLiteral("Ip4Config")] =
                QVariant::fromValue(QDBusObjectPath(config));
            standIn.properties[nm + QStringLiteral("/ActiveConnection/1")][kActive]
                              [QStringLiteral("Ip4Config")] =
                QVariant::fromValue(QDBusObjectPath(config));
            ASSERT_TRUE(standInBus.registerService(kNm));
        }

        // A fresh service for each case, so tun0 is first seen at 300 and 400.
        service.reset();
        LinuxRemoteAccessService& ras = makeService();
        ASSERT_TRUE(settle(ras));
        ConnectionRecord record;
        ASSERT_TRUE(SampleConnection(ras, record));
        EXPECT_EQ(record.ConnectionName.text(), "Office VPN");
        EXPECT_EQ(record.DeviceType.text(), "vpn");
        kernelLink("tun0", 300 + 4000, 400 + 9000, 65534);
        // eth0's counters grow too, but none of that traffic belongs to the VPN.
        kernelLink("eth0", 90'000, 99'000, 1);
        // Real time must pass for Duration, which has to reach at least these 30 ms.
        QThread::msleep(30);
        ASSERT_TRUE(SampleConnection(ras, record));
        EXPECT_EQ(record.BytesSent, c.sent);
        EXPECT_EQ(record.BytesReceived, c.received);
        EXPECT_GE(record.Duration, 30u);
    }
}

}  // namespace

namespace {

// NetworkManager stopped by a signal, or too busy to answer, is no end of its
// connections: while every question hangs, each tick goes on with what it last
// told and keeps counting, and the connection ends only when NetworkManager
// says so (here by StateChanged to DEACTIVATED).
TEST_F(PrivateBus, StalledNetworkManagerNeitherEndsNorHoldsItsConnection) {
    kernelLink("ppp0", 1000, 2000);
    activeConnection(1, QStringLiteral("gsm"), false, 2, QStringLiteral("Mobile ISP"),
                     QStringLiteral("ttyUSB2"), QStringLiteral("ppp0"));
    ASSERT_TRUE(standInBus.registerService(kNm));
    LinuxRemoteAccessService& ras = makeService();
    ASSERT_TRUE(settle(ras));
    ConnectionRecord record;
    ASSERT_TRUE(SampleConnection(ras, record));

    {
        std::lock_guard guard(standIn.lock);
        standIn.stalled = true;
    }
    // A change told just before the stall leaves a question hanging.
    activeConnection(2, QStringLiteral("802-3-ethernet"), false, 2, QStringLiteral("Wired"),
                     QStringLiteral("eth0"), QStringLiteral("eth0"));
    // Announcing the Ethernet connection sets the client asking; wait until that question is held.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard guard(standIn.lock);
        return !standIn.held.empty();
    }));
    // Five ticks while NetworkManager hangs. The connection keeps its name and follows the whole
    // kernel counters, from 1100/2200 on the first tick to 1500/3000 on the fifth.
    for (std::uint32_t i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        kernelLink("ppp0", 1000 + 100 * i, 2000 + 200 * i);
        ASSERT_TRUE(SampleConnection(ras, record));
        EXPECT_EQ(record.ConnectionName.text(), "Mobile ISP");
        EXPECT_EQ(record.BytesSent, 1000 + 100 * i);
        EXPECT_EQ(record.BytesReceived, 2000 + 200 * i);
    }
    // The held question keeps the service unsettled.
    EXPECT_FALSE(ras.networkManagerSettled());

    // Answers the held calls in order. Afterwards the Ethernet connection is still not listed, so
    // the list holds one entry.
    standIn.goOn(standInBus);
    ASSERT_TRUE(settle(ras));
    std::vector<RasConnection> list;
    ASSERT_TRUE(ras.enumConnections(list));
    EXPECT_EQ(list.size(), 1u);
    ASSERT_TRUE(SampleConnection(ras, record));
    EXPECT_EQ(record.ConnectionName.text(), "Mobile ISP");

    // State 4 ends the connection.
    setState(1, 4);
    EXPECT_TRUE(waitFor([&] { return !SampleConnection(ras, record); }));
}

// Started while NetworkManager runs but does not answer yet: its PPP link is
// not taken for a connection of its own meanwhile, which would be logged the
// moment NetworkManager names it.
TEST_F(PrivateBus, LinkWaitsForNetworkManagerThatHasNotToldYet) {
    kernelLink("ppp0", 1000, 2000);
    activeConnection(1, QStringLiteral("gsm"), false, 2, QStringLiteral("Mobile ISP"),
                     QStringLiteral("ttyUSB2"), QStringLiteral("ppp0"));
    ASSERT_TRUE(standInBus.registerService(kNm));
    {
        std::lock_guard guard(standIn.lock);
        // Stalled before the service exists, so its very first questions go unanswered.
        standIn.stalled = true;
    }
    LinuxRemoteAccessService& ras = makeService();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard guard(standIn.lock);
        return !standIn.held.empty();
    }));
    ConnectionRecord record;
    // While NetworkManager has said nothing, the ppp0 link must not be sampled as a bare
    // connection.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(SampleConnection(ras, record)) << record.ConnectionName.text();
    standIn.goOn(standInBus);
    ASSERT_TRUE(settle(ras));
    ASSERT_TRUE(SampleConnection(ras, record));
    EXPECT_EQ(record.ConnectionName.text(), "Mobile ISP");
}

// Whatever a silent NetworkManager last said, a connection whose link is gone
// has ended, and is not begun again while the old word stands.
TEST_F(PrivateBus, ConnectionEndsWithItsLinkWhileNetworkManagerIsSilent) {
    kernelLink("ppp0", 1000, 2000);
    activeConnection(1, QStringLiteral("gsm"), false, 2, QStringLiteral("Mobile ISP"),
                     QStringLiteral("ttyUSB2"), QStringLiteral("ppp0"));
    ASSERT_TRUE(standInBus.registerService(kNm));
    LinuxRemoteAccessService& ras = makeService();
    ASSERT_TRUE(settle(ras));
    ConnectionRecord record;
    ASSERT_TRUE(SampleConnection(ras, record));
    {
        std::lock_guard guard(standIn.lock);
        standIn.stalled = true;
    }
    // The link vanishes while NetworkManager is stalled, and its last word still says activated.
    fs::remove_all(folder / "sys/class/net/ppp0");
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(SampleConnection(ras, record)) << i;
    // The same name again is another link: not this connection.
    varnel::testing::WriteFakeLink(folder / "sys/class/net",
                                   {.name = "ppp0", .index = 12, .sent = 5, .received = 6});
    // A new ppp0 with index 12 and fresh counters is not taken for the old connection.
    EXPECT_FALSE(SampleConnection(ras, record));
    // Answers the held calls before the fixture tears down.
    standIn.goOn(standInBus);
}

}  // namespace
