#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

#include "monitor/core/UsageLimit.h"

class QPushButton;

// uic names the namespace of the generated classes.
namespace Ui {
class TUsageLimitForm;
}  // namespace Ui

namespace varnel {

// The small dialog behind the tray menu's "Usage Limit…": a monthly volume
// and/or number of connected hours, the billing day and the calendar of the
// billing month. Unticking both limits clears the limit.
class TUsageLimitForm : public QDialog {
    Q_OBJECT

public:
    explicit TUsageLimitForm(QWidget* parent = nullptr);
    ~TUsageLimitForm() override;

    void setLimit(const UsageLimit& limit);
    // The values of the settings file that were not understood ("limitbytes=1e6"),
    // shown below the fields; none hides the line.
    void setRefusedValues(const QStringList& values);
    // What the controls hold; all zero when neither limit is ticked.
    UsageLimit limit() const;

    // Clears the limit and closes the dialog as OK does.
    void NoLimitButtonClick();

private:
    void enableFields();

    std::unique_ptr<Ui::TUsageLimitForm> m_ui;
    // A button box holds only standard buttons in a design.
    QPushButton* NoLimitButton = nullptr;
};

}  // namespace varnel
