/*
 * Keeps a picture of NetworkManager's active connections and devices over D-Bus and turns the
 * remote-access ones into NmConnection records. ensureBus connects, at most once per reconnect
 * interval, and watches who owns the service. ownerChanged raises a generation count and forgets
 * everything, so answers to questions put to an earlier owner are dropped in ask. Knowledge builds
 * up in a chain: askManager, then applyManager, then setActivePaths and setDevicePaths, then
 * askActive, askDevice and askSettings, while PropertiesChanged and StateChanged signals keep
 * known objects current. remoteConnections is the per-tick entry point; it retries failed
 * questions and reports only connections that are ready.
 */
#include "monitor/linux/NetworkManagerClient.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QVariantMap>
#include <algorithm>

namespace varnel {

namespace {

using NmSettings = QMap<QString, QVariantMap>;

// Object path and interface names of NetworkManager's bus API, used both for questions and for
// signal matches.
constexpr const char* kNmPath = "/org/freedesktop/NetworkManager";
constexpr const char* kNmInterface = "org.freedesktop.NetworkManager";
constexpr const char* kActiveInterface = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* kDeviceInterface = "org.freedesktop.NetworkManager.Device";
constexpr const char* kSettingsInterface = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// A late answer is still the service's word: it is waited for as long as the
// bus itself waits, while the tick goes on with what was last told. A call
// that times out is asked again at the next tick.
constexpr int kCallTimeoutMs = 25000;
// While the connection is disconnected, ensureBus makes a new one at most once per this interval;
// the very first connection is made at once.
constexpr std::int64_t kReconnectIntervalMs = 30000;
// The Active connection State value that sets NmConnection::activated; any other state leaves it
// false.
constexpr unsigned kActivated = 2;

// NetworkManager connection types that are dial-up, PPPoE, mobile broadband or VPN.
const char* DeviceTypeFor(const std::string& type, bool vpn) {
    // The type is checked before the Vpn flag, so a modem or PPPoE type wins even when vpn is set,
    // and "wireguard" is "vpn" even without it. nullptr means not remote access, which askActive
    // records as remote false.
    if (type == "gsm" || type == "cdma")
        return "modem";
    if (type == "pppoe" || type == "adsl")
        return "PPPoE";
    if (vpn || type == "vpn" || type == "wireguard")
        return "vpn";
    return nullptr;
}

// The value may still be a QDBusArgument (from a GetAll map or a signal) or already demarshalled;
// both are read. A value holding neither gives an empty list.
std::vector<std::string> ObjectPaths(const QVariant& value) {
    QList<QDBusObjectPath> list;
    if (value.canConvert<QDBusArgument>())
        list = qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
    else
        list = value.value<QList<QDBusObjectPath>>();
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(list.size()));
    for (const QDBusObjectPath& path : list)
        paths.push_back(path.path().toStdString());
    return paths;
}

// A value that is not an object path gives an empty string; callers treat "" and "/" alike as no
// object.
std::string ObjectPath(const QVariant& value) {
    return value.value<QDBusObjectPath>().path().toStdString();
}

// A missing key gives an empty string, which the settings merge in askSettings takes as not found
// yet.
std::string Text(const QVariantMap& map, const char* key) {
    return map.value(QString::fromLatin1(key)).toString().toStdString();
}

// Builds a Properties.GetAll call for one interface of one object on NetworkManager's service; the
// reply's first argument is the map that Properties reads.
QDBusMessage GetAll(const std::string& path, const char* interface) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kNetworkManagerService), QString::fromStdString(path),
        QString::fromLatin1(kPropertiesInterface), QStringLiteral("GetAll"));
    call << QString::fromLatin1(interface);
    return call;
}

// An error reply or one without arguments gives an empty map, so the apply functions change
// nothing.
QVariantMap Properties(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qdbus_cast<QVariantMap>(reply.arguments().at(0));
}

// A timeout or any error reply counts as not answered.
bool Answered(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

// The object is gone: asking again would only be told so again.
bool Gone(const QDBusMessage& reply) {
    // askActive and askDevice then leave askAgain false, so retryUnanswered does not ask such an
    // object again.
    return reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownObject") ||
           reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
}

}  // namespace

// The settings map type must be registered before qdbus_cast can read GetSettings' answers.
// Connecting here lets the first questions go out before the first tick.
NetworkManagerClient::NetworkManagerClient(std::function<QDBusConnection()> connect,
                                           std::function<std::int64_t()> monotonicMs)
    : m_connect(std::move(connect)), m_monotonicMs(std::move(monotonicMs)) {
    qDBusRegisterMetaType<NmSettings>();
    ensureBus();
}

NetworkManagerClient::~NetworkManagerClient() = default;

// Returns at once while the bus stays connected. A new connection replaces the old watch, the
// signal matches and everything known.
void NetworkManagerClient::ensureBus() {
    if (m_bus && m_bus->isConnected())
        return;
    const std::int64_t now = m_monotonicMs();
    if (m_bus && now < m_nextConnectMs)
        return;
    m_nextConnectMs = now + kReconnectIntervalMs;
    // The old owner watch was made on the connection being replaced, so it goes first.
    m_watcher.reset();
    m_bus = m_connect();
    // A fresh connection starts with NetworkManager taken as absent. If it was present, this
    // forgets everything and raises the generation, so late answers from the old connection are
    // ignored.
    ownerChanged(false);
    // A disconnected bus means no NetworkManager, and that is known at once; otherwise presence
    // stays unknown until NameHasOwner answers or the owner watch fires.
    m_presenceKnown = !m_bus->isConnected();
    if (m_presenceKnown)
        return;
    const QString service = QString::fromLatin1(kNetworkManagerService);
    m_watcher = std::make_unique<QDBusServiceWatcher>(service, *m_bus,
                                                      QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(m_watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
                     [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                         // A new owner straight after the old one is a restart:
                         // nothing the old one told holds.
                         if (!oldOwner.isEmpty() && !newOwner.isEmpty())
                             ownerChanged(false);
                         // An empty new owner makes NetworkManager absent; a non-empty one makes
                         // it present and asks for the manager's properties.
                         m_presenceKnown = true;
                         ownerChanged(!newOwner.isEmpty());
                     });
    // Every object of the service, the ones not known yet included: the match
    // is in place before the first question, so no change falls between. Only
    // the interfaces read here: a laptop's access points and statistics change
    // all the time, and the bus leaves those out.
    for (const char* interface : {kNmInterface, kActiveInterface, kDeviceInterface})
        m_bus->connect(service, QString(), QString::fromLatin1(kPropertiesInterface),
                       QStringLiteral("PropertiesChanged"), {QString::fromLatin1(interface)},
                       QString(), this, SLOT(onPropertiesChanged(QDBusMessage)));
    // StateChanged is matched for every active connection object; onStateChanged applies it only
    // to ones already known.
    m_bus->connect(service, QString(), QString::fromLatin1(kActiveInterface),
                   QStringLiteral("StateChanged"), this, SLOT(onStateChanged(QDBusMessage)));
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner << service;
    // If the owner changes before the answer, it is not acted on, though the pending count and
    // presence flag are still updated.
    const std::uint64_t generation = m_generation;
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(hasOwner, kCallTimeoutMs), this);
    // Each outstanding call adds one here and its finished handler takes one off; settled() is
    // true only at zero.
    ++m_pending;
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
            // The watcher is emitting finished, so it is deleted later, not here.
            watcher->deleteLater();
            --m_pending;
            m_presenceKnown = true;
            const QDBusMessage reply = watcher->reply();
            // The owner watch may have told it first.
            if (generation == m_generation && Answered(reply) && reply.arguments().at(0).toBool())
                ownerChanged(true);
        });
}

// Does nothing when presence is unchanged, so repeated false calls keep what is known. Each real
// change raises m_generation, so every outstanding ask drops its answer; all known state is
// cleared, and on becoming present everything is learnt again from the manager's properties.
void NetworkManagerClient::ownerChanged(bool owned) {
    if (owned == m_present)
        return;
    m_present = owned;
    ++m_generation;
    forget();
    if (owned)
        askManager();
}

// Presence and the generation are left as they are; ownerChanged handles them.
void NetworkManagerClient::forget() {
    m_managerKnown = false;
    m_askingManager = false;
    m_askManagerAgain = false;
    m_activePaths.clear();
    m_active.clear();
    m_managerDevices.clear();
    m_devices.clear();
}

// Each call may reconnect through ensureBus. False both while NetworkManager is absent and while
// its presence is still being asked.
bool NetworkManagerClient::present() {
    ensureBus();
    return m_present;
}

bool NetworkManagerClient::settled() const {
    return m_pending == 0;
}

// The answer callback is not called at all once the generation has moved on; a question that
// failed is put again only by retryUnanswered.
void NetworkManagerClient::ask(const QDBusMessage& call,
                               std::function<void(const QDBusMessage&)> answer) {
    const std::uint64_t generation = m_generation;
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call, kCallTimeoutMs), this);
    ++m_pending;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this, watcher, generation, answer = std::move(answer)] {
                         watcher->deleteLater();
                         --m_pending;
                         if (generation == m_generation)
                             answer(watcher->reply());
                     });
}

// Only one manager question is in flight at a time. A failed answer sets m_askManagerAgain for the
// next retry; a good one sets m_managerKnown, which onPropertiesChanged needs before it applies
// changes.
void NetworkManagerClient::askManager() {
    if (m_askingManager)
        return;
    m_askingManager = true;
    m_askManagerAgain = false;
    ask(GetAll(kNmPath, kNmInterface), [this](const QDBusMessage& reply) {
        m_askingManager = false;
        if (!Answered(reply)) {
            m_askManagerAgain = true;
            return;
        }
        m_managerKnown = true;
        applyManager(Properties(reply));
    });
}

// Only the properties in the map are applied, so a PropertiesChanged carrying just one list leaves
// the other untouched.
void NetworkManagerClient::applyManager(const QVariantMap& properties) {
    if (properties.contains(QStringLiteral("ActiveConnections")))
        setActivePaths(ObjectPaths(properties.value(QStringLiteral("ActiveConnections"))));
    if (properties.contains(QStringLiteral("Devices")))
        setDevicePaths(ObjectPaths(properties.value(QStringLiteral("Devices"))));
}

// A connection no longer listed has ended, as NetworkManager says; one newly
// listed is asked about.
void NetworkManagerClient::setActivePaths(const std::vector<std::string>& paths) {
    // Known entries move over with all their state, in-flight question flags included; unlisted
    // ones are dropped, so their late answers find nothing. Example: known A and B, new list [B,
    // C]: A is dropped, B kept, C asked about.
    m_activePaths = paths;
    std::map<std::string, Active> active;
    for (const std::string& path : paths) {
        auto known = m_active.find(path);
        if (known != m_active.end())
            active.insert(std::move(*known));
        else
            active[path];
    }
    m_active = std::move(active);
    for (const std::string& path : paths) {
        if (!m_active[path].known)
            askActive(path);
    }
}

// Devices an active connection names are kept even when the manager no longer lists them; only
// listed devices are asked about here, ensureDevices asks for the rest.
void NetworkManagerClient::setDevicePaths(const std::vector<std::string>& paths) {
    m_managerDevices = paths;
    std::map<std::string, Device> devices;
    const auto keep = [&](const std::string& path) {
        auto known = m_devices.find(path);
        if (known != m_devices.end())
            devices.insert(std::move(*known));
    };
    for (const std::string& path : paths)
        keep(path);
    for (const auto& [path, active] : m_active)
        for (const std::string& device : active.devices)
            keep(device);
    m_devices = std::move(devices);
    for (const std::string& path : paths) {
        // operator[] adds a default, unknown entry for a newly listed device.
        if (!m_devices[path].known)
            askDevice(path);
    }
}

// A second call while one question is in flight does nothing. A failed answer marks askAgain
// unless the object is gone.
void NetworkManagerClient::askActive(const std::string& path) {
    Active& active = m_active[path];
    if (active.asking)
        return;
    active.asking = true;
    active.askAgain = false;
    ask(GetAll(path, kActiveInterface), [this, path](const QDBusMessage& reply) {
        const auto it = m_active.find(path);
        if (it == m_active.end())
            return;  // no longer listed
        Active& active = it->second;
        active.asking = false;
        if (!Answered(reply)) {
            active.askAgain = !Gone(reply);
            return;
        }
        const QVariantMap properties = Properties(reply);
        // Id, type, Vpn flag and settings path are taken from the first answer only; later
        // answers, after an invalidation, refresh only what applyActive reads.
        if (!active.known) {
            active.id = Text(properties, "Id");
            active.type = Text(properties, "Type");
            active.vpn = properties.value(QStringLiteral("Vpn")).toBool();
            active.remote = DeviceTypeFor(active.type, active.vpn) != nullptr;
            active.settingsPath = ObjectPath(properties.value(QStringLiteral("Connection")));
            active.known = true;
        }
        applyActive(active, properties);
        // Settings are read only for remote-access connections; ready() waits on them.
        if (active.remote && !active.settingsRead)
            askSettings(path);
    });
}

// A remote connection's devices are asked about as soon as they are named, including any the
// manager does not list.
void NetworkManagerClient::applyActive(Active& active, const QVariantMap& properties) {
    if (properties.contains(QStringLiteral("State")))
        active.state = properties.value(QStringLiteral("State")).toUInt();
    if (properties.contains(QStringLiteral("Devices")))
        active.devices = ObjectPaths(properties.value(QStringLiteral("Devices")));
    if (properties.contains(QStringLiteral("Ip4Config")))
        active.ip4Config = ObjectPath(properties.value(QStringLiteral("Ip4Config")));
    if (properties.contains(QStringLiteral("Ip6Config")))
        active.ip6Config = ObjectPath(properties.value(QStringLiteral("Ip6Config")));
    if (active.remote)
        ensureDevices(active);
}

// operator[] adds an empty entry for a new path, which askDevice then marks as asked.
void NetworkManagerClient::ensureDevices(const Active& active) {
    for (const std::string& path : active.devices) {
        if (!m_devices[path].known)
            askDevice(path);
    }
}

// known is set only after an answered reply; a device dropped from m_devices meanwhile drops its
// answer.
void NetworkManagerClient::askDevice(const std::string& path) {
    Device& device = m_devices[path];
    if (device.asking)
        return;
    device.asking = true;
    device.askAgain = false;
    ask(GetAll(path, kDeviceInterface), [this, path](const QDBusMessage& reply) {
        const auto it = m_devices.find(path);
        if (it == m_devices.end())
            return;
        Device& device = it->second;
        device.asking = false;
        if (!Answered(reply)) {
            device.askAgain = !Gone(reply);
            return;
        }
        applyDevice(device, Properties(reply));
        device.known = true;
    });
}

// Interface and IpInterface are kept apart: remoteConnections names the connection by one and
// takes counters from the other.
void NetworkManagerClient::applyDevice(Device& device, const QVariantMap& properties) {
    if (properties.contains(QStringLiteral("Interface")))
        device.interface = Text(properties, "Interface");
    if (properties.contains(QStringLiteral("IpInterface")))
        device.ipInterface = Text(properties, "IpInterface");
    if (properties.contains(QStringLiteral("Ip4Config")))
        device.ip4Config = ObjectPath(properties.value(QStringLiteral("Ip4Config")));
    if (properties.contains(QStringLiteral("Ip6Config")))
        device.ip6Config = ObjectPath(properties.value(QStringLiteral("Ip6Config")));
}

// A connection without a settings object ("" or "/") is taken as read with empty names, so ready()
// does not wait for it.
void NetworkManagerClient::askSettings(const std::string& path) {
    Active& active = m_active[path];
    if (active.askingSettings || active.settingsRead)
        return;
    if (active.settingsPath.empty() || active.settingsPath == "/") {
        active.settingsRead = true;
        return;
    }
    active.askingSettings = true;
    // GetSettings leaves secrets out; GetSecrets is never called.
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kNetworkManagerService), QString::fromStdString(active.settingsPath),
        QString::fromLatin1(kSettingsInterface), QStringLiteral("GetSettings"));
    ask(call, [this, path](const QDBusMessage& reply) {
        const auto it = m_active.find(path);
        if (it == m_active.end())
            return;
        Active& active = it->second;
        active.askingSettings = false;
        // A late answer is asked for again; one refused leaves the names
        // NetworkManager would not give empty.
        if (!Answered(reply)) {
            // NoReply is the bus's timeout: only then does retryUnanswered ask again. Any other
            // error marks the settings read with empty names.
            if (reply.errorName() != QStringLiteral("org.freedesktop.DBus.Error.NoReply"))
                active.settingsRead = true;
            return;
        }
        active.settingsRead = true;
        const NmSettings settings = qdbus_cast<NmSettings>(reply.arguments().at(0));
        // The first non-empty value wins: gsm before cdma, then pppoe's username, then vpn's
        // user-name. Example: an empty gsm username and a pppoe username "u" give userName "u".
        for (const char* group : {"gsm", "cdma"}) {
            const QVariantMap values = settings.value(QString::fromLatin1(group));
            if (active.phoneNumber.empty())
                active.phoneNumber = Text(values, "number");
            if (active.userName.empty())
                active.userName = Text(values, "username");
        }
        if (active.userName.empty())
            active.userName = Text(settings.value(QStringLiteral("pppoe")), "username");
        if (active.userName.empty())
            active.userName = Text(settings.value(QStringLiteral("vpn")), "user-name");
    });
}

// The arguments are the interface, the changed map and the invalidated names. Invalidated
// properties are not in the map, so a full GetAll is asked for instead.
void NetworkManagerClient::onPropertiesChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QString interface = arguments.at(0).toString();
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments.at(1));
    const bool invalidated =
        arguments.size() > 2 && !qdbus_cast<QStringList>(arguments.at(2)).isEmpty();
    const std::string path = message.path().toStdString();
    if (path == kNmPath && interface == QLatin1String(kNmInterface)) {
        // Only once the whole list is known: a change before it would be half of it.
        if (m_managerKnown)
            applyManager(changed);
        return;
    }
    if (interface == QLatin1String(kActiveInterface)) {
        const auto it = m_active.find(path);
        // Objects not known yet are skipped: the GetAll in flight for them brings the full set.
        if (it == m_active.end() || !it->second.known)
            return;
        applyActive(it->second, changed);
        if (invalidated)
            askActive(path);
        return;
    }
    if (interface == QLatin1String(kDeviceInterface)) {
        const auto it = m_devices.find(path);
        if (it == m_devices.end() || !it->second.known)
            return;
        applyDevice(it->second, changed);
        if (invalidated)
            askDevice(path);
    }
}

// The first argument is the new state. Objects not known yet are skipped, as in
// onPropertiesChanged.
void NetworkManagerClient::onStateChanged(const QDBusMessage& message) {
    const auto it = m_active.find(message.path().toStdString());
    if (it == m_active.end() || !it->second.known || message.arguments().isEmpty())
        return;
    it->second.state = message.arguments().at(0).toUInt();
}

// What could not be had (a service that did not answer in time) is asked
// again, one question at a time per object, at most once per tick.
void NetworkManagerClient::retryUnanswered() {
    // The manager comes first: until its lists are known, nothing else is retried and this tick
    // asks nothing more.
    if (!m_managerKnown || m_askManagerAgain) {
        askManager();
        return;
    }
    // An unknown connection marked askAgain is asked about again; a known remote one whose
    // settings are unread has its settings asked again, and askSettings keeps that to one question
    // at a time.
    for (auto& [path, active] : m_active) {
        if (!active.known && active.askAgain)
            askActive(path);
        else if (active.known && active.remote && !active.settingsRead)
            askSettings(path);
    }
    for (auto& [path, device] : m_devices) {
        if (!device.known && device.askAgain)
            askDevice(path);
    }
}

// NetworkManager names a plugin VPN's tunnel nowhere on the VPN connection; the
// tunnel device shares its IP configuration object with the VPN connection.
std::string NetworkManagerClient::tunnelWithIpConfig(const std::string& ipConfigPath,
                                                     bool ipv6) const {
    // Only listed, known devices are searched, in the manager's order, and the first whose
    // configuration path matches gives its IpInterface. Example: a VPN and the device tun0 holding
    // the same IPv4 configuration path give "tun0".
    for (const std::string& path : m_managerDevices) {
        const auto it = m_devices.find(path);
        if (it == m_devices.end() || !it->second.known)
            continue;
        const Device& device = it->second;
        if ((ipv6 ? device.ip6Config : device.ip4Config) == ipConfigPath)
            return device.ipInterface;
    }
    return {};
}

// A connection is shown once what names it is known: its device and its
// settings. From then on it stays as last told while the service is silent.
bool NetworkManagerClient::ready(const Active& active) const {
    if (!active.known || !active.settingsRead)
        return false;
    // A connection without any device is shown without one.
    if (active.devices.empty())
        return true;
    // Only the first device is checked; remoteConnections reads only that one, and its being found
    // known here is what lets the at() lookup below find it.
    const auto device = m_devices.find(active.devices.front());
    return device != m_devices.end() && device->second.known;
}

// nullopt means NetworkManager is absent or its presence is still unknown; an empty vector means
// it is present with nothing to show. Results follow the manager's order of active connections.
std::optional<std::vector<NmConnection>> NetworkManagerClient::remoteConnections() {
    if (!present())
        return std::nullopt;
    // Failed questions are put again once per call, and their answers come only on later
    // event-loop turns.
    retryUnanswered();

    std::vector<NmConnection> connections;
    for (const std::string& path : m_activePaths) {
        const auto it = m_active.find(path);
        if (it == m_active.end() || !it->second.remote || !ready(it->second))
            continue;
        const Active& active = it->second;
        NmConnection connection;
        connection.path = path;
        connection.id = active.id;
        connection.type = active.type;
        connection.deviceType = DeviceTypeFor(active.type, active.vpn);
        connection.phoneNumber = active.phoneNumber;
        connection.userName = active.userName;
        connection.activated = active.state == kActivated;
        // WireGuard's device is its own tunnel, so it is not treated as a plugin VPN and its
        // counters come from that device.
        connection.pluginVpn = active.vpn && active.type != "wireguard";

        // The interface whose counters are the connection's: a device's own,
        // or for a plugin VPN the tunnel found by its IP configuration.
        if (!active.devices.empty()) {
            const Device& device = m_devices.at(active.devices.front());
            // The name prefers Interface and the counters prefer IpInterface. Example: a modem
            // whose Interface is "ttyUSB0" and IpInterface "wwan0" is named ttyUSB0 and counted on
            // wwan0.
            connection.deviceName =
                device.interface.empty() ? device.ipInterface : device.interface;
            // A plugin VPN's device is the one it runs over; its traffic is
            // not the VPN's, so no counters are taken from it.
            if (!connection.pluginVpn)
                connection.dataInterface =
                    device.ipInterface.empty() ? device.interface : device.ipInterface;
        }
        // Only an activated plugin VPN is looked up by IP configuration; one still connecting is
        // shown with an empty dataInterface.
        if (connection.pluginVpn && connection.activated) {
            // IPv4 first; a VPN that carries IPv6 only has just the other one.
            for (const bool ipv6 : {false, true}) {
                const std::string& config = ipv6 ? active.ip6Config : active.ip4Config;
                if (config.empty() || config == "/")
                    continue;
                connection.dataInterface = tunnelWithIpConfig(config, ipv6);
                if (!connection.dataInterface.empty())
                    break;
            }
        }
        connections.push_back(std::move(connection));
    }
    return connections;
}

}  // namespace varnel
