#include "monitor/linux/NetworkManagerClient.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QVariantMap>

namespace varnel {

namespace {

using NmSettings = QMap<QString, QVariantMap>;

constexpr const char* kNmPath = "/org/freedesktop/NetworkManager";
constexpr const char* kNmInterface = "org.freedesktop.NetworkManager";
constexpr const char* kActiveInterface = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* kDeviceInterface = "org.freedesktop.NetworkManager.Device";
constexpr const char* kSettingsInterface = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr int kCallTimeoutMs = 500;
constexpr std::int64_t kReconnectIntervalMs = 30000;
constexpr std::int64_t kQuietAfterTimeoutMs = 30000;
constexpr unsigned kActivated = 2;

// NetworkManager connection types that are dial-up, PPPoE, mobile broadband or VPN.
const char* DeviceTypeFor(const std::string& type, bool vpn) {
    if (type == "gsm" || type == "cdma")
        return "modem";
    if (type == "pppoe" || type == "adsl")
        return "PPPoE";
    if (vpn || type == "vpn" || type == "wireguard")
        return "vpn";
    return nullptr;
}

QList<QDBusObjectPath> ObjectPaths(const QVariant& value) {
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
    return value.value<QList<QDBusObjectPath>>();
}

std::string Text(const QVariantMap& map, const char* key) {
    return map.value(QString::fromLatin1(key)).toString().toStdString();
}

}  // namespace

NetworkManagerClient::NetworkManagerClient(std::function<QDBusConnection()> connect,
                                           std::function<std::int64_t()> monotonicMs)
    : m_connect(std::move(connect)), m_monotonicMs(std::move(monotonicMs)) {
    qDBusRegisterMetaType<NmSettings>();
    ensureBus();
}

NetworkManagerClient::~NetworkManagerClient() = default;

void NetworkManagerClient::ensureBus() {
    if (m_bus && m_bus->isConnected())
        return;
    const std::int64_t now = m_monotonicMs();
    if (m_bus && now < m_nextConnectMs)
        return;
    m_nextConnectMs = now + kReconnectIntervalMs;
    m_watcher.reset();
    m_bus = m_connect();
    m_present = false;
    if (!m_bus->isConnected())
        return;
    m_watcher =
        std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(kNetworkManagerService), *m_bus,
                                              QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(m_watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged,
                     [this](const QString&, const QString&, const QString& newOwner) {
                         m_present = !newOwner.isEmpty();
                         m_cache.clear();
                         m_quietUntilMs = 0;
                     });
    const QDBusReply<bool> registered =
        m_bus->interface()->isServiceRegistered(QString::fromLatin1(kNetworkManagerService));
    m_present = registered.isValid() && registered.value();
}

bool NetworkManagerClient::present() {
    ensureBus();
    return m_present;
}

std::optional<QVariantMap> NetworkManagerClient::getAll(const QString& path,
                                                        const char* interface) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kNetworkManagerService), path,
        QString::fromLatin1(kPropertiesInterface), QStringLiteral("GetAll"));
    call << QString::fromLatin1(interface);
    const QDBusMessage reply = m_bus->call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return qdbus_cast<QVariantMap>(reply.arguments().at(0));
}

std::optional<QVariant> NetworkManagerClient::get(const QString& path, const char* interface,
                                                  const char* name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kNetworkManagerService), path,
        QString::fromLatin1(kPropertiesInterface), QStringLiteral("Get"));
    call << QString::fromLatin1(interface) << QString::fromLatin1(name);
    const QDBusMessage reply = m_bus->call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().at(0).value<QDBusVariant>().variant();
}

// NetworkManager names a plugin VPN's tunnel nowhere on the VPN connection; the
// tunnel device shares its IP configuration object with the VPN connection.
std::string NetworkManagerClient::interfaceWithIpConfig(const std::string& ipConfigPath,
                                                        const char* property) {
    const auto devices = get(QString::fromLatin1(kNmPath), kNmInterface, "Devices");
    if (!devices)
        return {};
    for (const QDBusObjectPath& device : ObjectPaths(*devices)) {
        const auto config = get(device.path(), kDeviceInterface, property);
        if (!config || config->value<QDBusObjectPath>().path().toStdString() != ipConfigPath)
            continue;
        if (const auto ip = get(device.path(), kDeviceInterface, "IpInterface"))
            return ip->toString().toStdString();
    }
    return {};
}

void NetworkManagerClient::readSettings(Cached& cached) {
    cached.settingsRead = true;
    if (cached.settingsPath.empty() || cached.settingsPath == "/")
        return;
    // GetSettings leaves secrets out; GetSecrets is never called.
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kNetworkManagerService), QString::fromStdString(cached.settingsPath),
        QString::fromLatin1(kSettingsInterface), QStringLiteral("GetSettings"));
    const QDBusMessage reply = m_bus->call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    const NmSettings settings = qdbus_cast<NmSettings>(reply.arguments().at(0));
    for (const char* group : {"gsm", "cdma"}) {
        const QVariantMap values = settings.value(QString::fromLatin1(group));
        if (cached.phoneNumber.empty())
            cached.phoneNumber = Text(values, "number");
        if (cached.userName.empty())
            cached.userName = Text(values, "username");
    }
    if (cached.userName.empty())
        cached.userName = Text(settings.value(QStringLiteral("pppoe")), "username");
    if (cached.userName.empty())
        cached.userName = Text(settings.value(QStringLiteral("vpn")), "user-name");
}

std::optional<QList<QDBusObjectPath>> NetworkManagerClient::activeConnectionPaths() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kNetworkManagerService), QString::fromLatin1(kNmPath),
        QString::fromLatin1(kPropertiesInterface), QStringLiteral("Get"));
    call << QString::fromLatin1(kNmInterface) << QStringLiteral("ActiveConnections");
    const QDBusMessage reply = m_bus->call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // A service that hangs would stall every tick; leave it alone a while.
        if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply"))
            m_quietUntilMs = m_monotonicMs() + kQuietAfterTimeoutMs;
        return std::nullopt;
    }
    return ObjectPaths(reply.arguments().at(0).value<QDBusVariant>().variant());
}

// The interface whose counters are the connection's: a device's own, or for a
// plugin VPN the tunnel found by its IP configuration.
void NetworkManagerClient::findDataInterface(const QVariantMap& active, Cached& cached,
                                             NmConnection& connection) {
    const QList<QDBusObjectPath> devices = ObjectPaths(active.value(QStringLiteral("Devices")));
    if (!devices.isEmpty()) {
        if (const auto device = getAll(devices.front().path(), kDeviceInterface)) {
            const std::string control = Text(*device, "Interface");
            const std::string ip = Text(*device, "IpInterface");
            connection.deviceName = control.empty() ? ip : control;
            // A plugin VPN's device is the one it runs over; its traffic is
            // not the VPN's, so no counters are taken from it.
            if (!cached.vpn || cached.type == "wireguard")
                connection.dataInterface = ip.empty() ? control : ip;
        }
    }
    if (cached.vpn && cached.type != "wireguard" && connection.activated) {
        // IPv4 first; a VPN that carries IPv6 only has just the other one.
        for (const char* property : {"Ip4Config", "Ip6Config"}) {
            const std::string config =
                active.value(QLatin1String(property)).value<QDBusObjectPath>().path().toStdString();
            if (config.empty() || config == "/")
                continue;
            if (config != cached.ipConfigPath || cached.tunnelInterface.empty()) {
                cached.ipConfigPath = config;
                cached.tunnelInterface = interfaceWithIpConfig(config, property);
            }
            if (!cached.tunnelInterface.empty())
                break;
        }
        connection.dataInterface = cached.tunnelInterface;
    }
}

std::optional<std::vector<NmConnection>> NetworkManagerClient::remoteConnections() {
    if (!present() || m_monotonicMs() < m_quietUntilMs)
        return std::nullopt;
    const std::optional<QList<QDBusObjectPath>> paths = activeConnectionPaths();
    if (!paths)
        return std::nullopt;

    std::map<std::string, Cached> cache;
    std::vector<NmConnection> connections;
    for (const QDBusObjectPath& objectPath : *paths) {
        const std::string path = objectPath.path().toStdString();
        const auto known = m_cache.find(path);
        // Ethernet and Wi-Fi connections are looked at once; their kind never changes.
        if (known != m_cache.end() && !known->second.remote) {
            cache.insert(*known);
            continue;
        }
        // State and devices change during activation: asked every time.
        const auto active = getAll(objectPath.path(), kActiveInterface);
        if (!active)
            continue;  // gone between the two questions
        Cached cached;
        if (known != m_cache.end()) {
            cached = known->second;
        } else {
            cached.id = Text(*active, "Id");
            cached.type = Text(*active, "Type");
            cached.vpn = active->value(QStringLiteral("Vpn")).toBool();
            cached.remote = DeviceTypeFor(cached.type, cached.vpn) != nullptr;
            cached.settingsPath = active->value(QStringLiteral("Connection"))
                                      .value<QDBusObjectPath>()
                                      .path()
                                      .toStdString();
        }
        if (cached.remote && !cached.settingsRead)
            readSettings(cached);
        cache[path] = cached;
        if (!cached.remote)
            continue;

        NmConnection connection;
        connection.path = path;
        connection.id = cached.id;
        connection.type = cached.type;
        connection.deviceType = DeviceTypeFor(cached.type, cached.vpn);
        connection.phoneNumber = cached.phoneNumber;
        connection.userName = cached.userName;
        connection.activated = active->value(QStringLiteral("State")).toUInt() == kActivated;
        connection.pluginVpn = cached.vpn && cached.type != "wireguard";

        findDataInterface(*active, cached, connection);
        cache[path] = cached;
        connections.push_back(std::move(connection));
    }
    m_cache = std::move(cache);
    return connections;
}

}  // namespace varnel
