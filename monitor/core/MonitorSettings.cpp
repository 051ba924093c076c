#include "monitor/core/MonitorSettings.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QVariant>

#include "common/ConnectionLog.h"

namespace varnel {

MonitorSettings::MonitorSettings() = default;

MonitorSettings::MonitorSettings(const QString& iniPath) : m_iniPath(iniPath) {}

MonitorSettings::~MonitorSettings() = default;

std::unique_ptr<QSettings> MonitorSettings::open() const {
    if (m_iniPath.isEmpty())
        return std::make_unique<QSettings>(kSettingsOrganization, kSettingsApplication);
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

MonitorPaths PrepareMonitorPaths() {
    MonitorPaths paths;
    paths.WindowsUsername = GetWindowsUsername();
    const std::string folder = LogFolder();
    EnsureLogFolder(folder);
    paths.LogFilePath = LogFilePathFor(folder, paths.WindowsUsername);
    return paths;
}

}  // namespace varnel
