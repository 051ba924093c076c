#pragma once

#include <QLocale>
#include <QString>

#include "common/DateTime.h"

namespace varnel {

// The date-time texts of DateTime.h for a given locale, so they can be checked
// in any regional setting; the std::string forms use QLocale::system().

// The locale's long time format with its time zone part ("t" runs, and brackets
// or blanks around them) taken out: the suite's times carry no zone.
QString ZoneFreeTimeFormat(const QLocale& locale);
// The same for a Qt time format text.
QString ZoneFreeTimeFormat(const QString& format);
// Short date format; empty for a value that is no date of the years 1..9999.
QString DateText(DateTime value, const QLocale& locale);
// Zone-free long time format.
QString TimeText(DateTime value, const QLocale& locale);
QString DateTimeText(DateTime value, const QLocale& locale);

}  // namespace varnel
