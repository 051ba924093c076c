#include "viewer/ui/QueryDatePicker.h"

#include <QKeyEvent>
#include <QLocale>

namespace varnel {

QueryDatePicker::QueryDatePicker(QWidget* parent) : QDateTimeEdit(parent) {
    QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    // A two-digit year section would make every date of a century ambiguous to type.
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    setDisplayFormat(format);
    setCalendarPopup(true);
}

DateTime QueryDatePicker::value() const {
    const QDate d = date();
    return EncodeDate(d.year(), d.month(), d.day()) + m_timeOfDay;
}

bool QueryDatePicker::setDateOf(DateTime value) {
    const QDate first = minimumDate();
    const QDate last = maximumDate();
    // Checked on the date-time itself first, so values the calendar helpers do not
    // cover (NaN, far outside the years 1..9999) are never decoded.
    const DateTime low = EncodeDate(first.year(), first.month(), first.day());
    const DateTime high = EncodeDate(last.year(), last.month(), last.day()) + 1;
    if (!(value >= low && value < high))
        return false;
    const CalendarDate c = DecodeDate(value);
    const QDate wanted(c.year, c.month, c.day);
    if (!wanted.isValid() || wanted < first || wanted > last)
        return false;
    setDate(wanted);
    return true;
}

void QueryDatePicker::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QDateTimeEdit::keyPressEvent(event);
    if (enter) {
        event->accept();
        emit enterPressed();
    }
}

}  // namespace varnel
