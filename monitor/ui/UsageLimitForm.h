#pragma once

#include <QDialog>

#include "monitor/core/UsageLimit.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;

// The small dialog behind the tray menu's "Usage Limit…": a monthly volume
// and/or number of connected hours, the billing day and the calendar of the
// billing month. Unticking both limits clears the limit.
class TUsageLimitForm : public QDialog {
    Q_OBJECT

public:
    explicit TUsageLimitForm(QWidget* parent = nullptr);

    void setLimit(const varnel::UsageLimit& limit);
    // What the controls hold; all zero when neither limit is ticked.
    varnel::UsageLimit limit() const;

    // Clears the limit and closes the dialog as OK does.
    void NoLimitButtonClick();

private:
    void enableFields();

    QCheckBox* VolumeLimit = nullptr;
    QDoubleSpinBox* VolumeGigabytes = nullptr;
    QComboBox* VolumeCounts = nullptr;
    QCheckBox* TimeLimit = nullptr;
    QSpinBox* TimeHours = nullptr;
    QSpinBox* BillingDay = nullptr;
    QComboBox* MonthCalendar = nullptr;
    QPushButton* NoLimitButton = nullptr;
};
