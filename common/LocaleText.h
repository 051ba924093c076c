#pragma once

#include <QLocale>
#include <QString>

#include "common/DateTime.h"

namespace varnel {

// Texts of date-times in the user's regional settings. The locale can be
// given, so the texts can be checked in any regional setting; the programs
// take the system's. They are QString because they are only ever shown.

// The locale's long time format with its time zone part ("t" runs, and brackets
// or blanks around them) taken out: the suite's times carry no zone.
QString ZoneFreeTimeFormat(const QLocale& locale);
// The same for a Qt time format text.
QString ZoneFreeTimeFormat(const QString& format);
// Short date format; empty for a value that is no date of the years 1..9999
// (NaN included).
QString DateText(DateTime value, const QLocale& locale = QLocale::system());
// Zone-free long time format.
QString TimeText(DateTime value, const QLocale& locale = QLocale::system());
// The short date format, then a blank and the zone-free long time format. At
// midnight (00:00:00 to the second) only the date is given; for a value whose
// whole part is 0 (a time without a date) only the time is given.
QString DateTimeText(DateTime value, const QLocale& locale = QLocale::system());

}  // namespace varnel
