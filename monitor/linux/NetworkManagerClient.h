#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDBusServiceWatcher;

namespace varnel {

inline constexpr const char* kNetworkManagerService = "org.freedesktop.NetworkManager";

// One active NetworkManager connection of a remote-access kind.
struct NmConnection {
    std::string path;           // the active connection's object path
    std::string id;             // the connection's name
    std::string type;           // "gsm", "cdma", "pppoe", "adsl", "vpn", "wireguard"
    std::string deviceType;     // "modem", "PPPoE" or "vpn"
    std::string deviceName;     // control device ("ttyUSB2", "cdc-wdm0") or interface
    std::string dataInterface;  // the kernel interface carrying the traffic, if known
    // A plugin VPN (OpenVPN, vpnc, ...): its program, started for this
    // activation, normally makes the tunnel that `dataInterface` names.
    bool pluginVpn = false;
    std::string phoneNumber;
    std::string userName;
    bool activated = false;  // activating and deactivating count as not connected
};

// Reads the active remote-access connections from NetworkManager on a D-Bus
// connection, and follows the service's name so that NetworkManager may start
// or stop while the monitor runs. Only reads; never asks for secrets.
class NetworkManagerClient {
public:
    // `connect` gives the bus to use; it is asked again (at most every 30 s)
    // while the connection it gave is not connected.
    explicit NetworkManagerClient(std::function<QDBusConnection()> connect,
                                  std::function<std::int64_t()> monotonicMs);
    ~NetworkManagerClient();
    NetworkManagerClient(const NetworkManagerClient&) = delete;
    NetworkManagerClient& operator=(const NetworkManagerClient&) = delete;

    // Whether the service's name has an owner, as last told by the bus.
    bool present();
    // The remote-access connections, or nothing when NetworkManager is absent
    // or did not answer (the caller then works without it).
    std::optional<std::vector<NmConnection>> remoteConnections();

private:
    struct Cached {
        std::string id;
        std::string type;
        bool vpn = false;
        bool remote = false;
        std::string settingsPath;
        bool settingsRead = false;
        std::string phoneNumber;
        std::string userName;
        // A plugin VPN's tunnel, found by its IP configuration.
        std::string ipConfigPath;
        std::string tunnelInterface;
    };
    void ensureBus();
    std::optional<QVariantMap> getAll(const QString& path, const char* interface);
    std::optional<QVariant> get(const QString& path, const char* interface, const char* name);
    std::optional<QList<QDBusObjectPath>> activeConnectionPaths();
    void readSettings(Cached& cached);
    void findDataInterface(const QVariantMap& active, Cached& cached, NmConnection& connection);
    std::string interfaceWithIpConfig(const std::string& ipConfigPath, const char* property);

    std::function<QDBusConnection()> m_connect;
    std::function<std::int64_t()> m_monotonicMs;
    std::optional<QDBusConnection> m_bus;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    bool m_present = false;
    std::int64_t m_nextConnectMs = 0;
    std::int64_t m_quietUntilMs = 0;  // after a call timed out
    std::map<std::string, Cached> m_cache;
};

}  // namespace varnel
