#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDBusMessage;
class QDBusPendingCallWatcher;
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

// NetworkManager's active remote-access connections as the service last told
// them, on a D-Bus connection. Every question is asked without waiting for its
// answer, and what changes afterwards is followed through the service's own
// signals (PropertiesChanged, StateChanged), so that a NetworkManager that is
// busy, stopped or swapping never holds the monitor's thread: until it
// answers, its connections stay as they were. Only reads; never asks for
// secrets. Answers arrive through the thread's event loop.
class NetworkManagerClient : public QObject {
    Q_OBJECT

public:
    // `connect` gives the bus to use; it is asked again (at most every 30 s)
    // while the connection it gave is not connected.
    explicit NetworkManagerClient(std::function<QDBusConnection()> connect,
                                  std::function<std::int64_t()> monotonicMs);
    ~NetworkManagerClient() override;
    NetworkManagerClient(const NetworkManagerClient&) = delete;
    NetworkManagerClient& operator=(const NetworkManagerClient&) = delete;

    // Whether the service's name has an owner, as last told by the bus.
    bool present();
    // The remote-access connections as last told; nothing when NetworkManager
    // does not run (the caller then works without it). Never waits on the bus.
    std::optional<std::vector<NmConnection>> remoteConnections();
    // Every question asked has had its answer (or its error).
    bool settled() const;
    // Whether NetworkManager runs is not known yet, or it runs and has not
    // yet told which connections it has.
    bool untold() const { return !m_presenceKnown || (m_present && !m_managerKnown); }

private slots:
    void onPropertiesChanged(const QDBusMessage& message);
    void onStateChanged(const QDBusMessage& message);

private:
    struct Active {
        bool known = false;  // its properties have been told
        bool asking = false;
        bool askAgain = false;
        std::string id;
        std::string type;
        bool vpn = false;
        bool remote = false;
        unsigned state = 0;
        std::vector<std::string> devices;
        std::string ip4Config;
        std::string ip6Config;
        std::string settingsPath;
        bool settingsRead = false;
        bool askingSettings = false;
        std::string phoneNumber;
        std::string userName;
    };
    struct Device {
        bool known = false;
        bool asking = false;
        bool askAgain = false;
        std::string interface;
        std::string ipInterface;
        std::string ip4Config;
        std::string ip6Config;
    };

    void ensureBus();
    void ownerChanged(bool owned);
    void forget();
    void askManager();
    void askActive(const std::string& path);
    void askDevice(const std::string& path);
    void askSettings(const std::string& path);
    void retryUnanswered();
    void applyManager(const QVariantMap& properties);
    void setActivePaths(const std::vector<std::string>& paths);
    void setDevicePaths(const std::vector<std::string>& paths);
    void applyActive(Active& active, const QVariantMap& properties);
    static void applyDevice(Device& device, const QVariantMap& properties);
    void ensureDevices(const Active& active);
    // Calls `answer` with the reply when it comes, unless the service's
    // owner changed meanwhile (an answer of the old one is no longer true).
    void ask(const QDBusMessage& call, std::function<void(const QDBusMessage&)> answer);
    std::string tunnelWithIpConfig(const std::string& ipConfigPath, bool ipv6) const;
    bool ready(const Active& active) const;

    std::function<QDBusConnection()> m_connect;
    std::function<std::int64_t()> m_monotonicMs;
    std::optional<QDBusConnection> m_bus;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    bool m_present = false;
    bool m_presenceKnown = false;  // the bus has answered whether it runs
    std::int64_t m_nextConnectMs = 0;
    std::uint64_t m_generation = 0;  // one per owner of the service's name
    int m_pending = 0;

    bool m_managerKnown = false;
    bool m_askingManager = false;
    bool m_askManagerAgain = false;
    std::vector<std::string> m_activePaths;  // in NetworkManager's order
    std::map<std::string, Active> m_active;
    std::vector<std::string> m_managerDevices;
    std::map<std::string, Device> m_devices;
};

}  // namespace varnel
