#include "monitor/core/MonitorSettings.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QVariant>
#include <optional>

#include "common/ConnectionLog.h"

namespace varnel {

namespace {

// An integer value in [lowest, highest], or nullopt for a missing value, a
// list, a text that is not wholly an integer or a number out of range.
std::optional<std::uint64_t> integerIn(const QVariant& value, std::uint64_t lowest,
                                       std::uint64_t highest) {
    if (!value.isValid() || !value.canConvert<QString>())
        return std::nullopt;
    bool isInteger = false;
    const qulonglong number = value.toString().trimmed().toULongLong(&isInteger);
    if (!isInteger || number < lowest || number > highest)
        return std::nullopt;
    return number;
}

}  // namespace

MonitorSettings::MonitorSettings() = default;

MonitorSettings::MonitorSettings(const QString& iniPath) : m_iniPath(iniPath) {}

MonitorSettings::~MonitorSettings() = default;

std::unique_ptr<QSettings> MonitorSettings::open() const {
    if (m_iniPath.isEmpty())
        return std::make_unique<QSettings>(QLatin1String(kSettingsOrganization),
                                           QLatin1String(kSettingsApplication));
    return std::make_unique<QSettings>(m_iniPath, QSettings::IniFormat);
}

MonitorSettings::ReadResult MonitorSettings::readAutoUpdate() {
    ReadResult result;
    const QVariant value = open()->value(kAutoUpdateKey);
    bool isInteger = false;
    qlonglong number = 0;
    // A list (an ini value with commas) converts to nothing; anything else is
    // taken as an integer only when its whole text is one.
    if (value.isValid() && value.canConvert<QString>())
        number = value.toString().trimmed().toLongLong(&isInteger);
    if (isInteger) {
        result.autoUpdate = number != 0;
        return result;
    }
    if (!writeAutoUpdate(true))
        result.error = QCoreApplication::translate("TForm1", "Failed to set data for '%1'")
                           .arg(QLatin1String(kAutoUpdateKey));
    result.autoUpdate = true;
    return result;
}

bool MonitorSettings::writeAutoUpdate(bool on) {
    const std::unique_ptr<QSettings> settings = open();
    settings->setValue(kAutoUpdateKey, on ? 1 : 0);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

std::vector<std::string> MonitorSettings::readTunnelLinks() {
    const QVariant value = open()->value(kTunnelLinksKey);
    // An ini value with commas reads as a list, one without as a text.
    const QString text = value.typeId() == QMetaType::QStringList
                             ? value.toStringList().join(QLatin1Char(','))
                             : value.toString();
    std::vector<std::string> patterns;
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString& pattern : text.split(separators, Qt::SkipEmptyParts))
        patterns.push_back(pattern.toStdString());
    return patterns;
}

UsageLimit MonitorSettings::readUsageLimit() {
    const std::unique_ptr<QSettings> settings = open();
    UsageLimit limit;
    limit.bytes = integerIn(settings->value(kLimitBytesKey), 0, kMaxLimitBytes).value_or(0);
    limit.receivedOnly = integerIn(settings->value(kLimitReceivedOnlyKey), 0, 1).value_or(0) == 1;
    limit.hours = static_cast<std::uint32_t>(
        integerIn(settings->value(kLimitHoursKey), 0, kMaxLimitHours).value_or(0));
    limit.billingDay =
        static_cast<int>(integerIn(settings->value(kLimitBillingDayKey), 1, 31).value_or(1));
    if (settings->value(kLimitCalendarKey).toString() == QLatin1String(kSolarHijriName))
        limit.calendar = Calendar::SolarHijri;
    return limit;
}

bool MonitorSettings::writeUsageLimit(const UsageLimit& limit) {
    const std::unique_ptr<QSettings> settings = open();
    settings->setValue(kLimitBytesKey, static_cast<qulonglong>(limit.bytes));
    settings->setValue(kLimitReceivedOnlyKey, limit.receivedOnly ? 1 : 0);
    settings->setValue(kLimitHoursKey, limit.hours);
    settings->setValue(kLimitBillingDayKey, limit.billingDay);
    settings->setValue(
        kLimitCalendarKey,
        QLatin1String(limit.calendar == Calendar::SolarHijri ? kSolarHijriName : kGregorianName));
    settings->sync();
    return settings->status() == QSettings::NoError;
}

LimitWarnings MonitorSettings::readLimitWarnings() {
    const std::unique_ptr<QSettings> settings = open();
    const std::optional<DateTime> month = ParseCalendarDay(
        settings->value(kLimitWarnedMonthKey).toString().toStdString(), Calendar::Gregorian);
    const std::optional<std::uint64_t> percent =
        integerIn(settings->value(kLimitWarnedPercentKey), 0, kLimitReachedPercent);
    if (!month || !percent)
        return {};
    return {*month, static_cast<int>(*percent)};
}

bool MonitorSettings::writeLimitWarnings(const LimitWarnings& warnings) {
    const std::unique_ptr<QSettings> settings = open();
    if (warnings.percent == 0) {
        settings->remove(kLimitWarnedMonthKey);
        settings->remove(kLimitWarnedPercentKey);
    } else {
        // IsoDateTimeText gives "YYYY-MM-DDT00:00:00"; the day is enough.
        const std::string day = IsoDateTimeText(warnings.month, Calendar::Gregorian).substr(0, 10);
        settings->setValue(kLimitWarnedMonthKey, QString::fromStdString(day));
        settings->setValue(kLimitWarnedPercentKey, warnings.percent);
    }
    settings->sync();
    return settings->status() == QSettings::NoError;
}

MonitorPaths PrepareMonitorPaths() {
    MonitorPaths paths;
    paths.WindowsUsername = GetWindowsUsername();
    const std::string folder = LogFolder();
    EnsureLogFolder(folder);
    paths.LogFilePath = LogFilePathFor(folder, paths.WindowsUsername);
    return paths;
}

}  // namespace varnel
