/*
 * Turns the log's raw values into the texts the viewer shows: durations, start and last-update
 * times in the Gregorian or Solar Hijri calendar, speeds, command lines and text fields. Date
 * texts first check that the value has a calendar date, then are built from the locale's DateText
 * and TimeText. Hijri dates get the locale's digits to match the time beside them. ShownText
 * decodes UTF-8 and rewrites invisible or reordering characters as escapes, copying only when it
 * meets one.
 */
#include "logs/LogTexts.h"

#include <cmath>

#include "common/LocaleText.h"
#include "common/SolarHijri.h"

namespace varnel {

namespace {

// 0001-01-01 and the day after 9999-12-31 as date-times.
constexpr double kFirstDay = -693593.0;
constexpr double kPastLastDay = 2958466.0;

// isfinite comes first so that NaN and infinities are rejected before the range comparisons.
bool HasCalendarDate(DateTime value) {
    return std::isfinite(value) && value > kFirstDay - 1.0 && value < kPastLastDay;
}

QString Pad2(unsigned value) {
    return value < 10 ? QStringLiteral("0") + QString::number(value) : QString::number(value);
}

QString DateAndTime(DateTime value, const QLocale& locale) {
    const TimeOfDay t = DecodeTime(value);
    if (t.hour == 0 && t.minute == 0 && t.second == 0)
        return DateText(value, locale);
    return DateText(value, locale) + u' ' + TimeText(value, locale);
}

// The Solar Hijri date is made with ASCII digits; beside a time in the
// locale's own digits (Persian ones under Persian) it takes the same digits,
// so that a cell reads in one set.
QString HijriDateText(DateTime value, const QLocale& locale) {
    return LocaleDigits(QString::fromStdString(HijriDateToStr(value)), locale);
}

}  // namespace

QString UsedTimeText(std::uint32_t seconds) {
    // 90061 seconds give 25 hours, 1 minute and 1 second, which is "25:01:01". Pad2 pads only
    // single digits, so 100 hours stay "100".
    const auto hours = static_cast<std::uint16_t>(seconds / 3600u);
    const std::uint32_t minutes = (seconds % 3600u) / 60u;
    const std::uint32_t rest = (seconds % 3600u) % 60u;
    return Pad2(hours) + u':' + Pad2(minutes) + u':' + Pad2(rest);
}

QString StartTimeText(DateTime value, bool hijri, const QLocale& locale) {
    if (!HasCalendarDate(value))
        return {};
    if (hijri)
        return HijriDateText(value, locale) + u' ' + TimeText(value, locale);
    // Values below 1.0, negative ones included, show as a time alone.
    if (value < 1.0)
        return TimeText(value, locale);
    return DateAndTime(value, locale);
}

QString LastUpdateText(DateTime value, bool hijri, const QLocale& locale) {
    if (!HasCalendarDate(value))
        return {};
    if (hijri)
        return HijriDateText(value, locale) + QStringLiteral("  ") + TimeText(value, locale);
    return DateAndTime(value, locale);
}

QString SpeedText(std::uint32_t bitsPerSecond) {
    return QString::number(bitsPerSecond) + QStringLiteral("bps");
}

QString LocaleDigits(QString text, const QLocale& locale) {
    const QString zero = locale.zeroDigit();
    // A zero digit wider than one UTF-16 unit, or ASCII zero itself, leaves the text unchanged.
    // Otherwise each ASCII digit d becomes zero plus d, so under Persian '7' becomes U+06F7.
    if (zero.size() != 1 || zero == u"0")
        return text;
    for (QChar& c : text) {
        if (c >= u'0' && c <= u'9')
            c = QChar(static_cast<char16_t>(zero.front().unicode() + (c.unicode() - u'0')));
    }
    return text;
}

QString TextFromBytes(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

namespace {

bool HiddenInCell(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
        return true;
    // The joiners are format characters, so they are let through before the Other_Format test.
    if (cp == 0x200C || cp == 0x200D)
        return false;
    return cp == 0x2028 || cp == 0x2029 || QChar::category(cp) == QChar::Other_Format;
}

void AppendEscape(QString& out, char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
        out += QStringLiteral("\\x%1").arg(static_cast<uint>(cp), 2, 16, QLatin1Char('0'));
    else if (cp < 0x10000)
        out += QStringLiteral("\\u%1").arg(static_cast<uint>(cp), 4, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\U%1").arg(static_cast<uint>(cp), 8, 16, QLatin1Char('0'));
}

}  // namespace

QString ShownText(std::string_view bytes) {
    QString text = TextFromBytes(bytes);
    qsizetype first = 0;
    for (; first < text.size(); ++first) {
        const char16_t unit = text.at(first).unicode();
        // A surrogate stops the quick scan because only the paired code point can be tested. If
        // nothing stops it, the text is returned without a copy.
        if (QChar::isSurrogate(unit) || HiddenInCell(unit))
            break;
    }
    if (first == text.size())
        return text;
    QString shown = text.left(first);
    for (qsizetype i = first; i < text.size(); ++i) {
        char32_t cp = text.at(i).unicode();
        qsizetype units = 1;
        // A valid pair is combined and both units are consumed. A lone surrogate is tested by
        // itself and, not being hidden, is kept.
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(static_cast<char16_t>(cp), text.at(i + 1).unicode());
            units = 2;
        }
        if (HiddenInCell(cp))
            AppendEscape(shown, cp);
        else
            shown += text.mid(i, units);
        i += units - 1;
    }
    return shown;
}

QString CommandLineText(const QStringList& arguments) {
    // Drops the program name; with no other arguments the result is empty.
    return arguments.mid(1).join(u' ');
}

}  // namespace varnel
