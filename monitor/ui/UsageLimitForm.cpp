#include "monitor/ui/UsageLimitForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <cmath>

#include "gui/FormStyle.h"
#include "ui_UsageLimitForm.h"

namespace varnel {

namespace {

// Gigabytes as the suite shows byte counts: 1024³ bytes.
constexpr double kBytesPerGigabyte = 1024.0 * 1024.0 * 1024.0;

}  // namespace

TUsageLimitForm::TUsageLimitForm(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TUsageLimitForm>()) {
    UseDesignedFaces();
    m_ui->setupUi(this);
    // The largest limits are the stored format's, not the design's.
    m_ui->VolumeGigabytes->setMaximum(static_cast<double>(kMaxLimitBytes) / kBytesPerGigabyte);
    m_ui->TimeHours->setMaximum(static_cast<int>(kMaxLimitHours));

    NoLimitButton = m_ui->ButtonBox->addButton(tr("&No Limit"), QDialogButtonBox::ResetRole);
    NoLimitButton->setObjectName(QStringLiteral("NoLimitButton"));
    m_ui->ButtonBox->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    m_ui->ButtonBox->button(QDialogButtonBox::Cancel)
        ->setObjectName(QStringLiteral("CancelButton"));

    connect(m_ui->VolumeLimit, &QCheckBox::toggled, this, &TUsageLimitForm::enableFields);
    connect(m_ui->TimeLimit, &QCheckBox::toggled, this, &TUsageLimitForm::enableFields);
    connect(NoLimitButton, &QPushButton::clicked, this, &TUsageLimitForm::NoLimitButtonClick);
    connect(m_ui->ButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setRefusedValues({});
    enableFields();
}

TUsageLimitForm::~TUsageLimitForm() = default;

void TUsageLimitForm::setRefusedValues(const QStringList& values) {
    // The values come from a file: plain text, never markup.
    m_ui->RefusedValues->setTextFormat(Qt::PlainText);
    m_ui->RefusedValues->setText(
        values.isEmpty() ? QString()
                         : tr("Not understood in the settings file, taken as missing: %1")
                               .arg(values.join(QStringLiteral(", "))));
    m_ui->RefusedValues->setVisible(!values.isEmpty());
}

void TUsageLimitForm::enableFields() {
    m_ui->VolumeGigabytes->setEnabled(m_ui->VolumeLimit->isChecked());
    m_ui->VolumeCounts->setEnabled(m_ui->VolumeLimit->isChecked());
    m_ui->TimeHours->setEnabled(m_ui->TimeLimit->isChecked());
    const bool any = m_ui->VolumeLimit->isChecked() || m_ui->TimeLimit->isChecked();
    m_ui->BillingDay->setEnabled(any);
    m_ui->MonthCalendar->setEnabled(any);
}

void TUsageLimitForm::setLimit(const UsageLimit& limit) {
    m_ui->VolumeLimit->setChecked(limit.bytes != 0);
    if (limit.bytes != 0)
        m_ui->VolumeGigabytes->setValue(static_cast<double>(limit.bytes) / kBytesPerGigabyte);
    m_ui->VolumeCounts->setCurrentIndex(limit.receivedOnly ? 1 : 0);
    m_ui->TimeLimit->setChecked(limit.hours != 0);
    if (limit.hours != 0)
        m_ui->TimeHours->setValue(static_cast<int>(limit.hours));
    m_ui->BillingDay->setValue(limit.billingDay);
    m_ui->MonthCalendar->setCurrentIndex(limit.calendar == Calendar::SolarHijri ? 1 : 0);
    enableFields();
}

UsageLimit TUsageLimitForm::limit() const {
    UsageLimit limit;
    if (!m_ui->VolumeLimit->isChecked() && !m_ui->TimeLimit->isChecked())
        return limit;
    if (m_ui->VolumeLimit->isChecked()) {
        limit.bytes = static_cast<std::uint64_t>(
            std::llround(m_ui->VolumeGigabytes->value() * kBytesPerGigabyte));
        limit.receivedOnly = m_ui->VolumeCounts->currentIndex() == 1;
    }
    if (m_ui->TimeLimit->isChecked())
        limit.hours = static_cast<std::uint32_t>(m_ui->TimeHours->value());
    limit.billingDay = m_ui->BillingDay->value();
    limit.calendar =
        m_ui->MonthCalendar->currentIndex() == 1 ? Calendar::SolarHijri : Calendar::Gregorian;
    return limit;
}

void TUsageLimitForm::NoLimitButtonClick() {
    m_ui->VolumeLimit->setChecked(false);
    m_ui->TimeLimit->setChecked(false);
    accept();
}

}  // namespace varnel
