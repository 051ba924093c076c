#include "monitor/ui/UsageLimitForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <cmath>

namespace {

// Gigabytes as the suite shows byte counts: 1024³ bytes.
constexpr double kBytesPerGigabyte = 1024.0 * 1024.0 * 1024.0;
// What a newly ticked limit starts at: a common plan's size.
constexpr double kFirstGigabytes = 10;
constexpr int kFirstHours = 50;

}  // namespace

TUsageLimitForm::TUsageLimitForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("UsageLimitForm"));
    setWindowTitle(tr("Usage Limit"));

    VolumeLimit = new QCheckBox(tr("Limit the &volume per month to"), this);
    VolumeLimit->setObjectName(QStringLiteral("VolumeLimit"));
    VolumeGigabytes = new QDoubleSpinBox(this);
    VolumeGigabytes->setObjectName(QStringLiteral("VolumeGigabytes"));
    VolumeGigabytes->setDecimals(2);
    VolumeGigabytes->setRange(0.01,
                              static_cast<double>(varnel::kMaxLimitBytes) / kBytesPerGigabyte);
    VolumeGigabytes->setSuffix(tr(" GB"));
    VolumeGigabytes->setValue(kFirstGigabytes);
    VolumeCounts = new QComboBox(this);
    VolumeCounts->setObjectName(QStringLiteral("VolumeCounts"));
    VolumeCounts->addItems({tr("received and sent"), tr("received only")});

    TimeLimit = new QCheckBox(tr("Limit the connected &time per month to"), this);
    TimeLimit->setObjectName(QStringLiteral("TimeLimit"));
    TimeHours = new QSpinBox(this);
    TimeHours->setObjectName(QStringLiteral("TimeHours"));
    TimeHours->setRange(1, static_cast<int>(varnel::kMaxLimitHours));
    TimeHours->setSuffix(tr(" hours"));
    TimeHours->setValue(kFirstHours);

    BillingDay = new QSpinBox(this);
    BillingDay->setObjectName(QStringLiteral("BillingDay"));
    BillingDay->setRange(1, 31);
    auto* billingLabel = new QLabel(tr("The billing month starts on &day"), this);
    billingLabel->setBuddy(BillingDay);
    MonthCalendar = new QComboBox(this);
    MonthCalendar->setObjectName(QStringLiteral("MonthCalendar"));
    MonthCalendar->addItems({tr("Gregorian"), tr("Solar Hijri")});
    auto* calendarLabel = new QLabel(tr("in the &calendar"), this);
    calendarLabel->setBuddy(MonthCalendar);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    NoLimitButton = buttons->addButton(tr("&No Limit"), QDialogButtonBox::ResetRole);
    NoLimitButton->setObjectName(QStringLiteral("NoLimitButton"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(VolumeLimit, 0, 0);
    grid->addWidget(VolumeGigabytes, 0, 1);
    grid->addWidget(VolumeCounts, 1, 1);
    grid->addWidget(TimeLimit, 2, 0);
    grid->addWidget(TimeHours, 2, 1);
    grid->addWidget(billingLabel, 3, 0);
    grid->addWidget(BillingDay, 3, 1);
    grid->addWidget(calendarLabel, 4, 0);
    grid->addWidget(MonthCalendar, 4, 1);
    grid->addWidget(buttons, 5, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(VolumeLimit, &QCheckBox::toggled, this, &TUsageLimitForm::enableFields);
    connect(TimeLimit, &QCheckBox::toggled, this, &TUsageLimitForm::enableFields);
    connect(NoLimitButton, &QPushButton::clicked, this, &TUsageLimitForm::NoLimitButtonClick);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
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
