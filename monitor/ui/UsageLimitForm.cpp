#include "monitor/ui/UsageLimitForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <cmath>

#include "gui/FormStyle.h"

namespace {

// Gigabytes as the suite shows byte counts: 1024³ bytes.
constexpr double kBytesPerGigabyte = 1024.0 * 1024.0 * 1024.0;

}  // namespace

TUsageLimitForm::TUsageLimitForm(QWidget* parent) : QDialog(parent) {
    varnel::UseDesignedFaces();
    setupUi(this);
    // The largest limits are the stored format's, not the design's.
    VolumeGigabytes->setMaximum(static_cast<double>(varnel::kMaxLimitBytes) / kBytesPerGigabyte);
    TimeHours->setMaximum(static_cast<int>(varnel::kMaxLimitHours));

    NoLimitButton = ButtonBox->addButton(tr("&No Limit"), QDialogButtonBox::ResetRole);
    NoLimitButton->setObjectName(QStringLiteral("NoLimitButton"));
    ButtonBox->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    ButtonBox->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));

    connect(VolumeLimit, &QCheckBox::toggled, this, &TUsageLimitForm::enableFields);
    connect(TimeLimit, &QCheckBox::toggled, this, &TUsageLimitForm::enableFields);
    connect(NoLimitButton, &QPushButton::clicked, this, &TUsageLimitForm::NoLimitButtonClick);
    connect(ButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    enableFields();
}

void TUsageLimitForm::enableFields() {
    VolumeGigabytes->setEnabled(VolumeLimit->isChecked());
    VolumeCounts->setEnabled(VolumeLimit->isChecked());
    TimeHours->setEnabled(TimeLimit->isChecked());
    const bool any = VolumeLimit->isChecked() || TimeLimit->isChecked();
    BillingDay->setEnabled(any);
    MonthCalendar->setEnabled(any);
}

void TUsageLimitForm::setLimit(const varnel::UsageLimit& limit) {
    VolumeLimit->setChecked(limit.bytes != 0);
    if (limit.bytes != 0)
        VolumeGigabytes->setValue(static_cast<double>(limit.bytes) / kBytesPerGigabyte);
    VolumeCounts->setCurrentIndex(limit.receivedOnly ? 1 : 0);
    TimeLimit->setChecked(limit.hours != 0);
    if (limit.hours != 0)
        TimeHours->setValue(static_cast<int>(limit.hours));
    BillingDay->setValue(limit.billingDay);
    MonthCalendar->setCurrentIndex(limit.calendar == varnel::Calendar::SolarHijri ? 1 : 0);
    enableFields();
}

varnel::UsageLimit TUsageLimitForm::limit() const {
    varnel::UsageLimit limit;
    if (!VolumeLimit->isChecked() && !TimeLimit->isChecked())
        return limit;
    if (VolumeLimit->isChecked()) {
        limit.bytes =
            static_cast<std::uint64_t>(std::llround(VolumeGigabytes->value() * kBytesPerGigabyte));
        limit.receivedOnly = VolumeCounts->currentIndex() == 1;
    }
    if (TimeLimit->isChecked())
        limit.hours = static_cast<std::uint32_t>(TimeHours->value());
    limit.billingDay = BillingDay->value();
    limit.calendar = MonthCalendar->currentIndex() == 1 ? varnel::Calendar::SolarHijri
                                                        : varnel::Calendar::Gregorian;
    return limit;
}

void TUsageLimitForm::NoLimitButtonClick() {
    VolumeLimit->setChecked(false);
    TimeLimit->setChecked(false);
    accept();
}
