#include "viewer/ui/QueryForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>

#include <algorithm>
#include <utility>

#include "common/SolarHijri.h"
#include "gui/FormStyle.h"
#include "logs/LogTexts.h"
#include "viewer/ui/ViewerTitle.h"

#include "ui_QueryForm.h"

namespace varnel {

TQueryForm* QueryForm = nullptr;

namespace {

// The lists show a value as the table does and keep its bytes with the entry,
// so a picked entry is matched exactly as it was stored, even where the bytes
// are not valid UTF-8 and two entries look alike. Anything else in the edit
// field is taken exactly as it stands.
std::string ComboBytes(const QComboBox* combo) {
    const QString text = combo->currentText();
    const int index = combo->currentIndex();
    const QByteArray bytes = index >= 0 && combo->itemText(index) == text
                                 ? combo->itemData(index).toByteArray()
                                 : text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string EditBytes(const QLineEdit* edit) {
    const QByteArray bytes = edit->text().toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void AppendEntry(QComboBox* combo, std::string_view bytes) {
    // A list that gets its first entry would select it and show it in the edit
    // field; what the field held stays, so an untouched list searches for nothing
    // it was not given.
    const int current = combo->currentIndex();
    const QString shown = combo->currentText();
    combo->addItem(ShownText(bytes),
                   QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (combo->currentIndex() != current) {
        combo->setCurrentIndex(current);
        combo->setEditText(shown);
    }
}

// The form was laid out for check marks of 13 pixels with 4 pixels before the
// caption. The platform's larger ones would cut the captions short and, in the
// 12-pixel-high "Period Selection" box, the mark itself.
class QueryCheckStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        constexpr int kMark = 13;
        switch (metric) {
            case PM_IndicatorWidth:
            case PM_IndicatorHeight:
                return widget ? std::min(kMark, widget->height()) : kMark;
            case PM_CheckBoxLabelSpacing:
                return 4;
            default:
                return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

}  // namespace

TQueryForm::TQueryForm(ViewerServices services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::TQueryForm>()),
      m_services(std::move(services)) {
    UseDesignedFaces();
    m_ui->setupUi(this);
    // "Until" takes in the whole of its last day.
    m_ui->DateTimePicker2->setTimeOfDay(EncodeTime(23, 59, 59, 0));
    // Typed values are wanted values, never new entries (the design's NoInsert),
    // and completion only ever extends what was typed, letter case as typed: a
    // list whose completer ignored case would, on leaving the field, replace the
    // text with an entry that differs from it in more than the letters a-z.
    for (QComboBox* combo :
         {m_ui->ComboBox7, m_ui->ComboBox1, m_ui->ComboBox3, m_ui->ComboBox4, m_ui->ComboBox2})
        combo->completer()->setCaseSensitivity(Qt::CaseSensitive);

    auto* checkStyle = new QueryCheckStyle;
    checkStyle->setParent(this);
    for (QCheckBox* box : {m_ui->CheckBox7, m_ui->CheckBox1, m_ui->CheckBox2, m_ui->CheckBox3,
                           m_ui->CheckBox4, m_ui->CheckBox5, m_ui->CheckBox6})
        box->setStyle(checkStyle);

    connect(m_ui->CheckBox7, &QCheckBox::toggled, this, &TQueryForm::CheckBox7Click);
    connect(m_ui->CheckBox1, &QCheckBox::toggled, this, &TQueryForm::CheckBox1Click);
    connect(m_ui->CheckBox2, &QCheckBox::toggled, this, &TQueryForm::CheckBox2Click);
    connect(m_ui->CheckBox3, &QCheckBox::toggled, this, &TQueryForm::CheckBox3Click);
    connect(m_ui->CheckBox4, &QCheckBox::toggled, this, &TQueryForm::CheckBox4Click);
    connect(m_ui->CheckBox5, &QCheckBox::toggled, this, &TQueryForm::CheckBox5Click);
    connect(m_ui->CheckBox6, &QCheckBox::toggled, this, &TQueryForm::CheckBox6Click);
    connect(m_ui->Button10, &QPushButton::clicked, this, &TQueryForm::Button10Click);
    connect(m_ui->Button1, &QPushButton::clicked, this, &TQueryForm::Button1Click);
    connect(m_ui->Button8, &QPushButton::clicked, this, &TQueryForm::Button8Click);
    connect(m_ui->DateTimePicker1, &QueryDatePicker::enterPressed, this, &TQueryForm::Button1Click);
    connect(m_ui->DateTimePicker2, &QueryDatePicker::enterPressed, this, &TQueryForm::Button1Click);

    m_hijriEntry = false;
    m_sinceDate = 0;
    m_untilDate = 0;
    m_criteria = QueryCriteria{};
    m_criteria.PeriodStart = Now();
    m_criteria.PeriodEnd = m_criteria.PeriodStart;

    FormCreate();
}

TQueryForm::~TQueryForm() {
    if (QueryForm == this)
        QueryForm = nullptr;
}

void TQueryForm::FormCreate() {
    m_ui->DateTimePicker2->setDateOf(Today());
    m_untilDate = m_ui->DateTimePicker2->value();
    m_sinceDate = m_untilDate;
    m_ui->DateTimePicker1->setDateOf(m_sinceDate);
    setHijriFields(m_sinceDate, m_ui->Year2, m_ui->Month2, m_ui->Day2);
    m_ui->Year1->setText(m_ui->Year2->text());
    m_ui->Month1->setText(m_ui->Month2->text());
    m_ui->Day1->setText(m_ui->Day2->text());
}

void TQueryForm::setHijriFields(DateTime date, QLineEdit* year, QLineEdit* month, QLineEdit* day) {
    const QString text = QString::fromStdString(HijriDateToStr(date));
    year->setText(text.mid(0, 4));
    month->setText(text.mid(5, 2));
    day->setText(text.mid(8, 2));
}

void TQueryForm::AddToQueryLists(const ConnectionRecord& record) {
    const std::string_view username = record.Username.text();
    if (!username.empty() && m_usernames.add(username))
        AppendEntry(m_ui->ComboBox7, username);
    if (m_connectionNames.add(record.ConnectionName.text()))
        AppendEntry(m_ui->ComboBox1, record.ConnectionName.text());
    if (m_deviceNames.add(record.DeviceName.text()))
        AppendEntry(m_ui->ComboBox2, record.DeviceName.text());
    if (m_phoneNumbers.add(record.PhoneNumber.text()))
        AppendEntry(m_ui->ComboBox3, record.PhoneNumber.text());
    if (m_deviceTypes.add(record.DeviceType.text()))
        AppendEntry(m_ui->ComboBox4, record.DeviceType.text());
}

void TQueryForm::CheckBox7Click() {
    m_ui->ComboBox7->setEnabled(m_ui->CheckBox7->isChecked());
}

void TQueryForm::CheckBox1Click() {
    m_ui->ComboBox1->setEnabled(m_ui->CheckBox1->isChecked());
}

void TQueryForm::CheckBox2Click() {
    m_ui->ComboBox3->setEnabled(m_ui->CheckBox2->isChecked());
    if (m_ui->CheckBox2->isChecked())
        m_ui->CheckBox3->setChecked(false);
}

void TQueryForm::CheckBox3Click() {
    m_ui->Edit3->setEnabled(m_ui->CheckBox3->isChecked());
    if (m_ui->CheckBox3->isChecked())
        m_ui->CheckBox2->setChecked(false);
}

void TQueryForm::CheckBox4Click() {
    m_ui->ComboBox4->setEnabled(m_ui->CheckBox4->isChecked());
}

void TQueryForm::CheckBox5Click() {
    m_ui->ComboBox2->setEnabled(m_ui->CheckBox5->isChecked());
}

void TQueryForm::CheckBox6Click() {
    const bool on = m_ui->CheckBox6->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_ui->Button10, m_ui->DateTimePicker1, m_ui->DateTimePicker2, m_ui->Year1, m_ui->Year2,
             m_ui->Month1, m_ui->Month2, m_ui->Day1, m_ui->Day2, m_ui->Label1, m_ui->Label2,
             m_ui->Label3, m_ui->Label4, m_ui->Label5, m_ui->Label6})
        w->setEnabled(on);
}

void TQueryForm::Button10Click() {
    m_hijriEntry = !m_hijriEntry;
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_ui->DateTimePicker1, m_ui->DateTimePicker2, m_ui->Year1, m_ui->Year2, m_ui->Month1,
             m_ui->Month2, m_ui->Day1, m_ui->Day2, m_ui->Label3, m_ui->Label4, m_ui->Label5,
             m_ui->Label6})
        w->setVisible(!w->isVisibleTo(this));
    m_ui->Button10->setText(m_hijriEntry ? tr("&Georgian Date") : tr("&Hijri Date"));
}

void TQueryForm::Button8Click() {
    reject();
}

bool TQueryForm::CheckPeriod() {
    if (m_hijriEntry) {
        const DateTime since =
            HijriFieldsToDate(m_ui->Year1->text().toStdString(), m_ui->Month1->text().toStdString(),
                              m_ui->Day1->text().toStdString());
        const DateTime until =
            HijriFieldsToDate(m_ui->Year2->text().toStdString(), m_ui->Month2->text().toStdString(),
                              m_ui->Day2->text().toStdString());
        if (!m_ui->DateTimePicker1->setDateOf(since))
            throw PickerRangeError();
        if (!m_ui->DateTimePicker2->setDateOf(until))
            throw PickerRangeError();
        m_sinceDate = since;
        m_untilDate = until + EncodeTime(23, 59, 59, 999);
    } else {
        m_sinceDate = m_ui->DateTimePicker1->value();
        m_untilDate = m_ui->DateTimePicker2->value();
        setHijriFields(m_sinceDate, m_ui->Year1, m_ui->Month1, m_ui->Day1);
        setHijriFields(m_untilDate, m_ui->Year2, m_ui->Month2, m_ui->Day2);
    }
    return m_sinceDate < m_untilDate;
}

// The core's errors keep their English texts; they are worded in the reader's
// language only here, where they are shown.
QString TQueryForm::ShownErrorText(const std::exception& error) {
    static constexpr const char* kDateEncodeText =
        QT_TRANSLATE_NOOP("varnel::TQueryForm", "Invalid argument to date encode");
    if (const auto* integer = dynamic_cast<const InvalidIntegerError*>(&error))
        return tr("'%1' is not a valid integer value")
            .arg(QString::fromStdString(integer->field()));
    if (dynamic_cast<const DateEncodeError*>(&error))
        return tr(kDateEncodeText);
    return tr(error.what());
}

void TQueryForm::showError(const QString& text) {
    ShowMessage(m_services, this, QMessageBox::Critical, tr("Error"), text);
}

void TQueryForm::Button1Click() {
    if (m_ui->CheckBox6->isChecked()) {
        bool ordered = false;
        try {
            ordered = CheckPeriod();
        } catch (const std::exception& error) {
            // The conversion's own box: the search ends here with the form open.
            // Its text quotes the field as typed, so it is never taken as markup.
            ShowMessage(m_services, this, QMessageBox::Critical, ViewerTitle(),
                        ShownErrorText(error), Qt::PlainText);
            return;
        }
        if (!ordered) {
            showError(tr("Use Correct Date!"));
            return;
        }
        m_criteria.UsePeriod = true;
        m_criteria.PeriodStart = m_sinceDate;
        m_criteria.PeriodEnd = m_untilDate;
    } else {
        m_criteria.UsePeriod = false;
    }
    m_criteria.UseConnectionName = m_ui->CheckBox1->isChecked();
    m_criteria.UsePhoneNumber = m_ui->CheckBox2->isChecked();
    m_criteria.UsePhonePrefix = m_ui->CheckBox3->isChecked();
    m_criteria.UseDeviceType = m_ui->CheckBox4->isChecked();
    m_criteria.UseDeviceName = m_ui->CheckBox5->isChecked();
    m_criteria.UseUsername = m_ui->CheckBox7->isChecked();

    m_criteria.ConnectionName = ComboBytes(m_ui->ComboBox1);
    m_criteria.PhoneNumber = ComboBytes(m_ui->ComboBox3);
    m_criteria.PhonePrefix = EditBytes(m_ui->Edit3);
    m_criteria.DeviceType = ComboBytes(m_ui->ComboBox4);
    m_criteria.DeviceName = ComboBytes(m_ui->ComboBox2);
    m_criteria.Username = ComboBytes(m_ui->ComboBox7);

    if (!(m_criteria.UseConnectionName || m_criteria.UsePhoneNumber || m_criteria.UsePhonePrefix ||
          m_criteria.UseDeviceType || m_criteria.UseDeviceName || m_criteria.UsePeriod ||
          m_criteria.UseUsername)) {
        showError(tr("Choose atleast one item for query!"));
        return;
    }

    emit searchAccepted(m_criteria);
    accept();
}

void TQueryForm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            // As "&Cancel" does: the entries stay for the next display.
            event->accept();
            Button8Click();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter presses the focused button and nothing else.
            if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
                button->click();
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void TQueryForm::showEvent(QShowEvent* event) {
    CentreOnScreen(this);
    QDialog::showEvent(event);
}

}  // namespace varnel
