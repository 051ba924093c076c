#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <string>
#include <vector>

#include "monitor/core/UsageLimit.h"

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
// The monthly usage limit and the warnings already shown for it.
inline constexpr const char* kLimitBytesKey = "limitbytes";
inline constexpr const char* kLimitReceivedOnlyKey = "limitreceivedonly";
inline constexpr const char* kLimitHoursKey = "limithours";
inline constexpr const char* kLimitBillingDayKey = "limitbillingday";
inline constexpr const char* kLimitCalendarKey = "limitcalendar";
inline constexpr const char* kLimitWarnedMonthKey = "limitwarnedmonth";
inline constexpr const char* kLimitWarnedPercentKey = "limitwarnedpercent";
inline constexpr const char* kGregorianName = "gregorian";
inline constexpr const char* kSolarHijriName = "hijri";

// The monitor's persistent settings in QSettings("Brevane", "Varnel"):
// "autoupdate", an integer, 0 = off, anything else = on; the links counted
// as connections; the monthly usage limit.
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

    // The monthly usage limit: none when missing. Hand-edited values may be
    // spelled as people write them: any letter case ("Hijri", "TRUE"), digit
    // groups ("1,000,000", "1 000 000", "1_000_000") and a byte count's "B".
    // A value still not understood, or out of range, counts as missing (a
    // volume or time as no limit, the billing day as 1, the calendar as
    // Gregorian), so the file never stops the monitor; `refused` then gets
    // each such "key=value".
    UsageLimit readUsageLimit(QStringList* refused = nullptr);
    // False when the values could not be stored.
    bool writeUsageLimit(const UsageLimit& limit);
    // The warnings already shown: "limitwarnedmonth" is the first day of
    // their billing month as a Gregorian "YYYY-MM-DD", "limitwarnedpercent"
    // the highest threshold shown. Anything unreadable counts as none shown.
    // Written as two lines of the file, in place: the user's comments, order
    // and spellings stay as they are.
    LimitWarnings readLimitWarnings();
    bool writeLimitWarnings(const LimitWarnings& warnings);

private:
    // A fresh store for each operation: QSettings keeps its first error for life,
    // which would make every later write look failed.
    std::unique_ptr<QSettings> open() const;
    // The store's file, for the writes made line by line.
    QString fileName() const;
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
