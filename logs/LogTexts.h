#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string_view>

#include "common/DateTime.h"

namespace varnel {

// Seconds one record adds to the used time. The hours wrap at 24, as the
// duration column shows them, so a 25-hour record adds one hour: the whole
// seconds modulo a day, which is the column's hours, minutes and seconds.
constexpr std::uint32_t DurationSeconds(std::uint32_t ms) {
    return ms / 1000u % 86400u;
}

// "hh:mm:ss" of the used-time total. Hours have at least two digits and do not
// wrap at 24; they are counted in 16 bits.
QString UsedTimeText(std::uint32_t seconds);

// The start-time cell: Gregorian "date time" (date alone at midnight, time alone
// below 1.0) or Solar Hijri "year/MM/DD time", in the locale's short date and
// long time. Empty for a value no calendar date stands for (not finite, or
// outside the years 1 to 9999), which only a damaged file holds.
QString StartTimeText(DateTime value, bool hijri, const QLocale& locale = QLocale::system());
// The last-update part of Label3: like the cell but without the case below 1.0,
// and with two blanks after a Solar Hijri date.
QString LastUpdateText(DateTime value, bool hijri, const QLocale& locale = QLocale::system());

// "115200bps"
QString SpeedText(std::uint32_t bitsPerSecond);

// text with its ASCII digits in the locale's own (Persian ones under Persian),
// so that a number reads in the digits of the dates beside it. The decimal
// separator of the value texts already follows the locale.
QString LocaleDigits(QString text, const QLocale& locale = QLocale::system());

// A text field of the log as shown: its bytes as UTF-8, the system's encoding
// here; bytes that are not UTF-8 show as replacement characters.
QString TextFromBytes(std::string_view bytes);

// A text field of the log as a cell, a list entry or a label shows it: as
// TextFromBytes, with what would hide or reorder text made visible, in the
// report's escapes. Control characters (tab, line break, ESC, C1) show as
// \x09, directional and other invisible format characters (U+202E, U+200B,
// U+FEFF, the line and paragraph separators) as \u202e: a name
// "evil<U+202E>gnp.exe" cannot pass for "evilexe.png". The joiners U+200C and
// U+200D, which Persian and other scripts need, stay as they are.
QString ShownText(std::string_view bytes);

// The whole text after the program name, as one command line: the arguments
// joined by single blanks, quotes kept as given.
QString CommandLineText(const QStringList& arguments);

}  // namespace varnel
