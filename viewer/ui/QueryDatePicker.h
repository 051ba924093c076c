#pragma once

#include <QCoreApplication>
#include <QDateTimeEdit>

#include <stdexcept>

#include "common/DateTime.h"

namespace varnel {

// A date picker that shows and edits the date only and keeps a fixed time of
// day of its own, so setting its date never changes that time.
class QueryDatePicker : public QDateTimeEdit {
    Q_OBJECT

public:
    explicit QueryDatePicker(QWidget* parent = nullptr);

    // The time of day value() adds to the date shown; midnight until set.
    void setTimeOfDay(DateTime timeOfDay) { m_timeOfDay = timeOfDay; }
    // Date and the picker's own time of day.
    DateTime value() const;
    // Takes the calendar date of value; false (and nothing changed) when the
    // date lies outside the picker's range.
    bool setDateOf(DateTime value);

signals:
    void enterPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    DateTime m_timeOfDay = 0;
};

// Raised when a date picker is asked to show a date outside its range.
class PickerRangeError : public std::runtime_error {
public:
    PickerRangeError()
        : std::runtime_error(
              QT_TRANSLATE_NOOP("varnel::TQueryForm", "Failed to set calendar date or time")) {}
};

}  // namespace varnel
