#pragma once

#include <QDialog>

#include "monitor/core/UsageLimit.h"
// Generated from UsageLimitForm.ui next to this file.
#include "ui_UsageLimitForm.h"

class QPushButton;

// The small dialog behind the tray menu's "Usage Limit…": a monthly volume
// and/or number of connected hours, the billing day and the calendar of the
// billing month. Unticking both limits clears the limit.
class TUsageLimitForm : public QDialog, private Ui::TUsageLimitForm {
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

    // A button box holds only standard buttons in a design.
    QPushButton* NoLimitButton = nullptr;
};
