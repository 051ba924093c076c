#include "monitor/core/MonitorSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QVariant>
#include <optional>

#include "common/ConnectionLog.h"

namespace varnel {

namespace {

// An integer value in [lowest, highest], or nullopt for a missing value, a
// list, a text that is not wholly an integer or a number out of range.
std::optional<std::uint64_t> IntegerIn(const QVariant& value, std::uint64_t lowest,
                                       std::uint64_t highest) {
    if (!value.isValid() || !value.canConvert<QString>())
        return std::nullopt;
    bool isInteger = false;
    const qulonglong number = value.toString().trimmed().toULongLong(&isInteger);
    if (!isInteger || number < lowest || number > highest)
        return std::nullopt;
    return number;
}

// A hand-edited value as its text: an ini value with commas reads as a list.
QString ValueText(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

// A number as people write one: digit groups of three after a first group
// ("1,000,000", "1 000 000", "1_000_000", "1'000'000"), and `unit` after it
// in any letter case ("1000000B"). Nothing for any other text, for a
// fraction, an exponent or a base prefix.
std::optional<std::uint64_t> SpelledNumber(QString text, QLatin1String unit) {
    text = text.trimmed();
    if (unit.size() > 0 && text.endsWith(unit, Qt::CaseInsensitive))
        text = text.chopped(unit.size()).trimmed();
    static const QRegularExpression grouped(
        QStringLiteral("^(\\d+|\\d{1,3}(,\\d{3})+|\\d{1,3}( \\d{3})+|\\d{1,3}(_\\d{3})+|"
                       "\\d{1,3}('\\d{3})+)$"));
    if (!grouped.match(text).hasMatch())
        return std::nullopt;
    text.remove(QRegularExpression(QStringLiteral("[, _']")));
    bool isNumber = false;
    const qulonglong number = text.toULongLong(&isNumber);
    if (!isNumber)
        return std::nullopt;
    return number;
}

// Reads the limit's values one by one, noting each one present but refused.
class LimitValues {
public:
    LimitValues(QSettings& settings, QStringList* refused)
        : m_settings(settings), m_refused(refused) {}

    std::uint64_t number(const char* key, std::uint64_t lowest, std::uint64_t highest,
                         std::uint64_t fallback, QLatin1String unit = QLatin1String()) {
        const std::optional<QString> text = this->text(key);
        if (!text)
            return fallback;
        const std::optional<std::uint64_t> number = SpelledNumber(*text, unit);
        if (!number || *number < lowest || *number > highest)
            return refuse(key, *text, fallback);
        return *number;
    }
    bool flag(const char* key) {
        const std::optional<QString> text = this->text(key);
        if (!text)
            return false;
        const QString word = text->trimmed().toLower();
        for (const char* on : {"1", "true", "yes", "on"})
            if (word == QLatin1String(on))
                return true;
        for (const char* off : {"0", "false", "no", "off"})
            if (word == QLatin1String(off))
                return false;
        return refuse(key, *text, false);
    }
    Calendar calendar(const char* key) {
        const std::optional<QString> text = this->text(key);
        if (!text)
            return Calendar::Gregorian;
        const QString word = text->simplified().toLower().remove(QLatin1Char(' '));
        if (word == QLatin1String(kSolarHijriName) || word == QLatin1String("solarhijri"))
            return Calendar::SolarHijri;
        if (word == QLatin1String(kGregorianName))
            return Calendar::Gregorian;
        return refuse(key, *text, Calendar::Gregorian);
    }

private:
    // Nothing for a missing value; an empty one is refused.
    std::optional<QString> text(const char* key) {
        const QVariant value = m_settings.value(QLatin1String(key));
        if (!value.isValid())
            return std::nullopt;
        return ValueText(value);
    }
    template <typename T>
    T refuse(const char* key, const QString& text, T fallback) {
        if (m_refused)
            *m_refused << QLatin1String(key) + QLatin1Char('=') + text;
        return fallback;
    }

    QSettings& m_settings;
    QStringList* m_refused;
};

// The file with `key`'s line set to `value`, or removed for a null value, in
// its section "[General]" (or before any section) where the line stands;
// every other line as it was.
QByteArray WithLine(const QByteArray& content, const QByteArray& key, const QByteArray& value) {
    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    bool inGeneral = true;
    qsizetype generalEnd = -1;  // after the general section's last line
    bool sawGeneralHeader = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.startsWith('[')) {
            inGeneral = line == "[General]";
            sawGeneralHeader = sawGeneralHeader || inGeneral;
            if (inGeneral)
                generalEnd = i + 1;
            continue;
        }
        if (!inGeneral)
            continue;
        if (!line.isEmpty())
            generalEnd = i + 1;
        const qsizetype equals = line.indexOf('=');
        if (equals > 0 && line.left(equals).trimmed() == key) {
            if (value.isNull())
                lines.removeAt(i);
            else
                lines[i] = key + '=' + value;
            return lines.join('\n') + '\n';
        }
    }
    if (value.isNull())
        return content;
    if (generalEnd < 0) {
        lines.prepend("[General]");
        generalEnd = 1;
        if (lines.size() > 1)
            lines.insert(1, QByteArray());
    }
    lines.insert(generalEnd, key + '=' + value);
    return lines.join('\n') + '\n';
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

UsageLimit MonitorSettings::readUsageLimit(QStringList* refused) {
    const std::unique_ptr<QSettings> settings = open();
    LimitValues values(*settings, refused);
    UsageLimit limit;
    limit.bytes = values.number(kLimitBytesKey, 0, kMaxLimitBytes, 0, QLatin1String("B"));
    limit.receivedOnly = values.flag(kLimitReceivedOnlyKey);
    limit.hours = static_cast<std::uint32_t>(values.number(kLimitHoursKey, 0, kMaxLimitHours, 0));
    limit.billingDay = static_cast<int>(values.number(kLimitBillingDayKey, 1, 31, 1));
    limit.calendar = values.calendar(kLimitCalendarKey);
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
        IntegerIn(settings->value(kLimitWarnedPercentKey), 0, kLimitReachedPercent);
    if (!month || !percent)
        return {};
    return {*month, static_cast<int>(*percent)};
}

bool MonitorSettings::writeLimitWarnings(const LimitWarnings& warnings) {
    const QString path = fileName();
    // Windows keeps the settings in the registry ("\\HKEY_CURRENT_USER\\..."):
    // no text written by hand to keep, and no file to edit.
    if (path.startsWith(QLatin1String("\\HKEY_"))) {
        const std::unique_ptr<QSettings> settings = open();
        if (warnings.percent == 0) {
            settings->remove(QLatin1String(kLimitWarnedMonthKey));
            settings->remove(QLatin1String(kLimitWarnedPercentKey));
        } else {
            settings->setValue(
                QLatin1String(kLimitWarnedMonthKey),
                QString::fromStdString(
                    IsoDateTimeText(warnings.month, Calendar::Gregorian).substr(0, 10)));
            settings->setValue(QLatin1String(kLimitWarnedPercentKey), warnings.percent);
        }
        settings->sync();
        return settings->status() == QSettings::NoError;
    }
    QFile existing(path);
    QByteArray content;
    if (existing.open(QIODevice::ReadOnly))
        content = existing.readAll();
    else if (existing.exists())
        return false;
    // Windows renames nothing over a file that is open, even our own reader.
    existing.close();
    QByteArray month;
    QByteArray percent;
    if (warnings.percent != 0) {
        // IsoDateTimeText gives "YYYY-MM-DDT00:00:00"; the day is enough.
        month = QByteArray::fromStdString(
            IsoDateTimeText(warnings.month, Calendar::Gregorian).substr(0, 10));
        percent = QByteArray::number(warnings.percent);
    }
    const QByteArray updated =
        WithLine(WithLine(content, kLimitWarnedMonthKey, month), kLimitWarnedPercentKey, percent);
    if (updated == content && existing.exists())
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A whole new file in place of the old, never half of one.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(updated) == updated.size() &&
           file.commit();
}

QString MonitorSettings::fileName() const {
    return m_iniPath.isEmpty() ? open()->fileName() : m_iniPath;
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
