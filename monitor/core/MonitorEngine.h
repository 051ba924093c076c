#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "monitor/core/ConnectionCheckpoint.h"
#include "monitor/core/ConnectionSet.h"
#include "monitor/core/ConnectionTracker.h"
#include "monitor/core/MonitorSettings.h"

class QTimer;

namespace varnel {

class DesktopNotifier;
class FunctionNotifier;
class ProgramLauncher;
class RemoteAccessService;
struct UsageLimit;
class UsageLimitWatch;

// Timer1's designed intervals: every 5 s while the status window is hidden,
// every second while it shows (its live values change by the second).
inline constexpr int kHiddenTickInterval = 5000;
inline constexpr int kShownTickInterval = 1000;
// How often the connection in progress is written to its checkpoint.
inline constexpr int kCheckpointInterval = 60'000;

// What the monitor works with. main() hands in the real ones; tests hand in a
// scripted service, a recording launcher and temporary files.
struct MonitorServices {
    RemoteAccessService* remoteAccess = nullptr;  // not owned
    ProgramLauncher* launcher = nullptr;          // not owned
    MonitorSettings* settings = nullptr;          // not owned
    MonitorPaths paths;
    std::string programFolder;  // where Updater and Varscan are started from
    // Local date and time; varnel::Now when empty.
    std::function<DateTime()> now;
    // Whether this process's session is the one at the console; a record of a
    // session in the background is dropped. Every session counts when empty.
    std::function<bool()> isOnActiveConsole;
    // The usage limit's warnings. When null, a window may hand in its own;
    // without one they come out as notice(). Not owned.
    DesktopNotifier* notifier = nullptr;
};

// The monitor without its window: Timer1 and its ticks, the tracker, the log
// append, the usage limit, the settings and the silent updater start. A window
// shows what it emits; without a display it runs alone on a QCoreApplication.
class MonitorEngine : public QObject {
    Q_OBJECT

public:
    explicit MonitorEngine(MonitorServices services, QObject* parent = nullptr);
    ~MonitorEngine() override;

    // The usage limit's warnings go here from now on; for a window whose tray
    // shows them. Null: they come out as notice(). Not owned.
    void setNotifier(DesktopNotifier* notifier);
    DesktopNotifier* notifier() const { return m_services.notifier; }

    // Takes up the connections the last run left in progress, starts Timer1,
    // then reads the settings and the usage limit. A window connects to the
    // signals first: start-up errors are emitted from here.
    void start();

    // The connections in progress to their checkpoint now, as the monitor is
    // ended from outside (logout, shutdown, the updater): the next start goes
    // on with each, or logs each that is gone meanwhile.
    void saveCheckpoint();
    // The user's Close: a connection still up is not logged, so the next start
    // must not log it either.
    void discardCheckpoint();

    // One tick of Timer1: every connection's sample, then the usage limit.
    void tick();
    QTimer* timer() const { return m_timer; }
    void setTickInterval(int milliseconds);

    // The "autoupdate" setting: a silent update check at every connection.
    bool autoUpdate() const { return m_autoUpdate; }
    // In force at once; false when it could not be stored.
    bool setAutoUpdate(bool on);

    // Null before start().
    const UsageLimitWatch* usageLimit() const { return m_usageLimit.get(); }
    // In force at once; false when it could not be stored.
    bool setUsageLimit(const UsageLimit& limit);
    // The limit's values in the settings that were not understood at start-up
    // ("limitbytes=1e6"), each taken as missing; none once the user chose a limit.
    const QStringList& refusedSettings() const { return m_refusedSettings; }
    // The month's use with the live connection; warns when a threshold is due.
    void refreshUsageLimit();

    // The connection the status window and the tray show: the one that came
    // up last.
    const ConnectionTracker& tracker() const { return m_connections.shown(); }
    const ConnectionSet& connections() const { return m_connections; }
    DateTime now() const { return m_services.now(); }

    bool startUpdater();
    bool startViewer();

signals:
    // The tracker's hand-overs, in its order within a tick.
    void connectionFieldsChanged();
    void iconIndexChanged(int index);
    void liveValuesChanged();
    // After start-up, each tick and each limit refresh: the month's use and
    // the connection's hint may have changed.
    void usageChanged();
    void autoUpdateChanged(bool on);
    // A settings value that could not be repaired at start-up.
    void startupError(const QString& text);
    // At start-up, when some of the limit's values were not understood.
    void settingsRefused(const QStringList& values);
    // A record that could not be written; a tick must not wait for its reader.
    void appendFailed(const QString& text);
    // A usage limit warning with no notifier to show it.
    void notice(const QString& title, const QString& text);

private:
    void appendRecord(const ConnectionRecord& record);
    void keepCheckpoint(bool wasConnected);

    MonitorServices m_services;
    ConnectionCheckpoint m_checkpoint;
    QElapsedTimer m_sinceCheckpoint;
    ConnectionSet m_connections;
    QTimer* m_timer = nullptr;
    bool m_autoUpdate = true;
    QStringList m_refusedSettings;
    std::unique_ptr<FunctionNotifier> m_forwarder;
    std::unique_ptr<UsageLimitWatch> m_usageLimit;
};

}  // namespace varnel
