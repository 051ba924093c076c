#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <string>
#include <vector>

class QSettings;

namespace varnel {

inline constexpr const char* kMonitorInstanceName = "1k32SFGWjh23askjh5aksdlVarnelsdMutexkjsdf007";
inline constexpr const char* kAlreadyStartedMessage =
    QT_TRANSLATE_NOOP("TForm1", "Varnel has already been started.");
inline constexpr const char* kApplicationTitle = "Varnel";
inline constexpr const char* kCouldNotConfigureSettings =
    QT_TRANSLATE_NOOP("TForm1", "Could Not Configure Settings");
inline constexpr const char* kSettingsOrganization = "Brevane";
inline constexpr const char* kSettingsApplication = "Varnel";
inline constexpr const char* kAutoUpdateKey = "autoupdate";
inline constexpr const char* kTunnelLinksKey = "tunnellinks";

// The monitor's one persistent setting, "autoupdate" in QSettings("Brevane",
// "Varnel"): an integer, 0 = off, anything else = on.
class MonitorSettings {
public:
    // The user's own settings store.
    MonitorSettings();
    // An ini file at `path`, for tests.
    explicit MonitorSettings(const QString& iniPath);
    ~MonitorSettings();
    MonitorSettings(const MonitorSettings&) = delete;
    MonitorSettings& operator=(const MonitorSettings&) = delete;

    struct ReadResult {
        bool autoUpdate = true;
        // Set when a missing or unreadable value could not be written back as 1;
        // the caller shows it in the standard error box and goes on.
        QString error;
    };
    // At start-up: a missing value or one that is not an integer is written as 1
    // and taken as on.
    ReadResult readAutoUpdate();
    // At each toggle of AutoUpdate1. False when the value could not be stored;
    // the caller shows kCouldNotConfigureSettings and keeps the new state.
    bool writeAutoUpdate(bool on);
    // "tunnellinks": link name patterns ("tun*, wg0") whose links count as
    // remote-access connections beside PPP links; none when missing. Patterns
    // are separated by commas or blanks.
    std::vector<std::string> readTunnelLinks();

private:
    // A fresh store for each operation: QSettings keeps its first error for life,
    // which would make every later write look failed.
    std::unique_ptr<QSettings> open() const;
    QString m_iniPath;  // empty: the user's own store
};

// The parts of the monitor's state fixed at start-up.
struct MonitorPaths {
    std::string WindowsUsername;
    std::string LogFilePath;
};

// The logon name and the log file path; creates the log folder below
// ALLUSERSPROFILE when it is missing (failure ignored: appends report it).
MonitorPaths PrepareMonitorPaths();

}  // namespace varnel
