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
#include "viewer/ui/MainForm.h"

using varnel::DateTime;

TQueryForm* QueryForm = nullptr;

namespace {

// The lists show a value as the table does and keep its bytes with the entry,
// so a picked entry is matched exactly as it was stored, even where the bytes
// are not valid UTF-8 and two entries look alike. Anything else in the edit
// field is taken exactly as it stands.
std::string comboBytes(const QComboBox* combo) {
    const QString text = combo->currentText();
    const int index = combo->currentIndex();
    const QByteArray bytes = index >= 0 && combo->itemText(index) == text
                                 ? combo->itemData(index).toByteArray()
                                 : text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string editBytes(const QLineEdit* edit) {
    const QByteArray bytes = edit->text().toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void appendEntry(QComboBox* combo, std::string_view bytes) {
    // A list that gets its first entry would select it and show it in the edit
    // field; what the field held stays, so an untouched list searches for nothing
    // it was not given.
    const int current = combo->currentIndex();
    const QString shown = combo->currentText();
    combo->addItem(varnel::TextFromBytes(bytes),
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
      m_services(std::move(services)) {
    varnel::UseDesignedFaces();
    setupUi(this);
    // "Until" takes in the whole of its last day.
    DateTimePicker2->setTimeOfDay(varnel::EncodeTime(23, 59, 59, 0));
    // Typed values are wanted values, never new entries (the design's NoInsert),
    // and completion only ever extends what was typed, letter case as typed: a
    // list whose completer ignored case would, on leaving the field, replace the
    // text with an entry that differs from it in more than the letters a-z.
    for (QComboBox* combo : {ComboBox7, ComboBox1, ComboBox3, ComboBox4, ComboBox2})
        combo->completer()->setCaseSensitivity(Qt::CaseSensitive);

    auto* checkStyle = new QueryCheckStyle;
    checkStyle->setParent(this);
    for (QCheckBox* box :
         {CheckBox7, CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6})
        box->setStyle(checkStyle);

    connect(CheckBox7, &QCheckBox::toggled, this, &TQueryForm::CheckBox7Click);
    connect(CheckBox1, &QCheckBox::toggled, this, &TQueryForm::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::toggled, this, &TQueryForm::CheckBox2Click);
    connect(CheckBox3, &QCheckBox::toggled, this, &TQueryForm::CheckBox3Click);
    connect(CheckBox4, &QCheckBox::toggled, this, &TQueryForm::CheckBox4Click);
    connect(CheckBox5, &QCheckBox::toggled, this, &TQueryForm::CheckBox5Click);
    connect(CheckBox6, &QCheckBox::toggled, this, &TQueryForm::CheckBox6Click);
    connect(Button10, &QPushButton::clicked, this, &TQueryForm::Button10Click);
    connect(Button1, &QPushButton::clicked, this, &TQueryForm::Button1Click);
    connect(Button8, &QPushButton::clicked, this, &TQueryForm::Button8Click);
    connect(DateTimePicker1, &QueryDatePicker::enterPressed, this, &TQueryForm::Button1Click);
    connect(DateTimePicker2, &QueryDatePicker::enterPressed, this, &TQueryForm::Button1Click);

    HijriEntry = false;
    SinceDate = 0;
    UntilDate = 0;
    Criteria = varnel::QueryCriteria{};
    Criteria.PeriodStart = varnel::Now();
    Criteria.PeriodEnd = Criteria.PeriodStart;

    FormCreate();
}

TQueryForm::~TQueryForm() {
    if (QueryForm == this)
        QueryForm = nullptr;
}

void TQueryForm::FormCreate() {
    DateTimePicker2->setDateOf(varnel::Today());
    UntilDate = DateTimePicker2->value();
    SinceDate = UntilDate;
    DateTimePicker1->setDateOf(SinceDate);
    setHijriFields(SinceDate, Year2, Month2, Day2);
    Year1->setText(Year2->text());
    Month1->setText(Month2->text());
    Day1->setText(Day2->text());
}

void TQueryForm::setHijriFields(DateTime date, QLineEdit* year, QLineEdit* month, QLineEdit* day) {
    const QString text = QString::fromStdString(varnel::HijriDateToStr(date));
    year->setText(text.mid(0, 4));
    month->setText(text.mid(5, 2));
    day->setText(text.mid(8, 2));
}

void TQueryForm::AddToQueryLists(const varnel::ConnectionRecord& record) {
    const std::string_view username = record.Username.text();
    if (!username.empty() && m_usernames.add(username))
        appendEntry(ComboBox7, username);
    if (m_connectionNames.add(record.ConnectionName.text()))
        appendEntry(ComboBox1, record.ConnectionName.text());
    if (m_deviceNames.add(record.DeviceName.text()))
        appendEntry(ComboBox2, record.DeviceName.text());
    if (m_phoneNumbers.add(record.PhoneNumber.text()))
        appendEntry(ComboBox3, record.PhoneNumber.text());
    if (m_deviceTypes.add(record.DeviceType.text()))
        appendEntry(ComboBox4, record.DeviceType.text());
}

void TQueryForm::CheckBox7Click() {
    ComboBox7->setEnabled(CheckBox7->isChecked());
}

void TQueryForm::CheckBox1Click() {
    ComboBox1->setEnabled(CheckBox1->isChecked());
}

void TQueryForm::CheckBox2Click() {
    ComboBox3->setEnabled(CheckBox2->isChecked());
    if (CheckBox2->isChecked())
        CheckBox3->setChecked(false);
}

void TQueryForm::CheckBox3Click() {
    Edit3->setEnabled(CheckBox3->isChecked());
    if (CheckBox3->isChecked())
        CheckBox2->setChecked(false);
}

void TQueryForm::CheckBox4Click() {
    ComboBox4->setEnabled(CheckBox4->isChecked());
}

void TQueryForm::CheckBox5Click() {
    ComboBox2->setEnabled(CheckBox5->isChecked());
}

void TQueryForm::CheckBox6Click() {
    const bool on = CheckBox6->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{
             Button10, DateTimePicker1, DateTimePicker2, Year1, Year2, Month1, Month2, Day1, Day2,
             Label1, Label2, Label3, Label4, Label5, Label6})
        w->setEnabled(on);
}

void TQueryForm::Button10Click() {
    HijriEntry = !HijriEntry;
    for (QWidget* w :
         std::initializer_list<QWidget*>{DateTimePicker1, DateTimePicker2, Year1, Year2, Month1,
                                         Month2, Day1, Day2, Label3, Label4, Label5, Label6})
        w->setVisible(!w->isVisibleTo(this));
    Button10->setText(HijriEntry ? tr("&Georgian Date") : tr("&Hijri Date"));
}

void TQueryForm::Button8Click() {
    reject();
}

bool TQueryForm::CheckPeriod() {
    if (HijriEntry) {
        const DateTime since = varnel::HijriFieldsToDate(
            Year1->text().toStdString(), Month1->text().toStdString(), Day1->text().toStdString());
        const DateTime until = varnel::HijriFieldsToDate(
            Year2->text().toStdString(), Month2->text().toStdString(), Day2->text().toStdString());
        if (!DateTimePicker1->setDateOf(since))
            throw PickerRangeError();
        if (!DateTimePicker2->setDateOf(until))
            throw PickerRangeError();
        SinceDate = since;
        UntilDate = until + varnel::EncodeTime(23, 59, 59, 999);
    } else {
        SinceDate = DateTimePicker1->value();
        UntilDate = DateTimePicker2->value();
        setHijriFields(SinceDate, Year1, Month1, Day1);
        setHijriFields(UntilDate, Year2, Month2, Day2);
    }
    return SinceDate < UntilDate;
}

// The core's errors keep their English texts; they are worded in the reader's
// language only here, where they are shown.
QString TQueryForm::ShownErrorText(const std::exception& error) {
    static constexpr const char* kDateEncodeText =
        QT_TRANSLATE_NOOP("TQueryForm", "Invalid argument to date encode");
    if (const auto* integer = dynamic_cast<const varnel::InvalidIntegerError*>(&error))
        return tr("'%1' is not a valid integer value")
            .arg(QString::fromStdString(integer->field()));
    if (dynamic_cast<const varnel::DateEncodeError*>(&error))
        return tr(kDateEncodeText);
    return tr(error.what());
}

void TQueryForm::showError(const QString& text) {
    ShowMessage(m_services, this, QMessageBox::Critical, tr("Error"), text);
}

void TQueryForm::Button1Click() {
    if (CheckBox6->isChecked()) {
        bool ordered = false;
        try {
            ordered = CheckPeriod();
        } catch (const std::exception& error) {
            // The conversion's own box: the search ends here with the form open.
            // Its text quotes the field as typed, so it is never taken as markup.
            ShowMessage(m_services, this, QMessageBox::Critical, TForm1::tr(kViewerTitle),
                        ShownErrorText(error), Qt::PlainText);
            return;
        }
        if (!ordered) {
            showError(tr("Use Correct Date!"));
            return;
        }
        Criteria.UsePeriod = true;
        Criteria.PeriodStart = SinceDate;
        Criteria.PeriodEnd = UntilDate;
    } else {
        Criteria.UsePeriod = false;
    }
    Criteria.UseConnectionName = CheckBox1->isChecked();
    Criteria.UsePhoneNumber = CheckBox2->isChecked();
    Criteria.UsePhonePrefix = CheckBox3->isChecked();
    Criteria.UseDeviceType = CheckBox4->isChecked();
    Criteria.UseDeviceName = CheckBox5->isChecked();
    Criteria.UseUsername = CheckBox7->isChecked();

    Criteria.ConnectionName = comboBytes(ComboBox1);
    Criteria.PhoneNumber = comboBytes(ComboBox3);
    Criteria.PhonePrefix = editBytes(Edit3);
    Criteria.DeviceType = comboBytes(ComboBox4);
    Criteria.DeviceName = comboBytes(ComboBox2);
    Criteria.Username = comboBytes(ComboBox7);

    if (!(Criteria.UseConnectionName || Criteria.UsePhoneNumber || Criteria.UsePhonePrefix ||
          Criteria.UseDeviceType || Criteria.UseDeviceName || Criteria.UsePeriod ||
          Criteria.UseUsername)) {
        showError(tr("Choose atleast one item for query!"));
        return;
    }

    emit searchAccepted(Criteria);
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
    varnel::CentreOnScreen(this);
    QDialog::showEvent(event);
}
