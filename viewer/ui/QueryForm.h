#pragma once

#include <QDialog>
#include <QLineEdit>

#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "logs/QueryCriteria.h"
#include "viewer/ui/QueryDatePicker.h"
#include "viewer/ui/QueryFieldEdit.h"
#include "viewer/ui/ViewerServices.h"

// Generated from QueryForm.ui next to this file.
#include "ui_QueryForm.h"

// The viewer's query dialog. Created once at start-up and only hidden between
// displays, so every entry survives to the next search. A search it accepts
// goes out as searchAccepted; it never reaches into the main window.
class TQueryForm : public QDialog, private Ui::TQueryForm {
    Q_OBJECT

public:
    // An error of the core or of the date pickers as the windows show it.
    static QString ShownErrorText(const std::exception& error);

    explicit TQueryForm(ViewerServices services = {}, QWidget* parent = nullptr);
    ~TQueryForm() override;

    // Offers the record's values in the drop-down lists (each value once).
    void AddToQueryLists(const varnel::ConnectionRecord& record);

    // Reads the visible period entry, brings the hidden one into line and sets
    // SinceDate and UntilDate; true when since is earlier than until. Throws
    // InvalidIntegerError or DateEncodeError for an unusable Solar Hijri entry
    // and PickerRangeError for a date the pickers cannot show.
    bool CheckPeriod();

    void Button1Click();
    void Button8Click();
    void Button10Click();
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox3Click();
    void CheckBox4Click();
    void CheckBox5Click();
    void CheckBox6Click();
    void CheckBox7Click();

    bool HijriEntry = false;
    varnel::DateTime SinceDate = 0;
    varnel::DateTime UntilDate = 0;
    // Collects the entries of each search; handed out by searchAccepted on success.
    varnel::QueryCriteria Criteria;

    // The design's controls, public like the handlers: tests drive the form
    // through them by their design names.
    using Ui::TQueryForm::Button1;
    using Ui::TQueryForm::Button10;
    using Ui::TQueryForm::Button8;
    using Ui::TQueryForm::CheckBox1;
    using Ui::TQueryForm::CheckBox2;
    using Ui::TQueryForm::CheckBox3;
    using Ui::TQueryForm::CheckBox4;
    using Ui::TQueryForm::CheckBox5;
    using Ui::TQueryForm::CheckBox6;
    using Ui::TQueryForm::CheckBox7;
    using Ui::TQueryForm::ComboBox1;
    using Ui::TQueryForm::ComboBox2;
    using Ui::TQueryForm::ComboBox3;
    using Ui::TQueryForm::ComboBox4;
    using Ui::TQueryForm::ComboBox7;
    using Ui::TQueryForm::DateTimePicker1;
    using Ui::TQueryForm::DateTimePicker2;
    using Ui::TQueryForm::Day1;
    using Ui::TQueryForm::Day2;
    using Ui::TQueryForm::Edit3;
    using Ui::TQueryForm::Label1;
    using Ui::TQueryForm::Label2;
    using Ui::TQueryForm::Label3;
    using Ui::TQueryForm::Label4;
    using Ui::TQueryForm::Label5;
    using Ui::TQueryForm::Label6;
    using Ui::TQueryForm::Month1;
    using Ui::TQueryForm::Month2;
    using Ui::TQueryForm::Year1;
    using Ui::TQueryForm::Year2;

signals:
    // Search was pressed on entries that make a query; the form closes after.
    void searchAccepted(const varnel::QueryCriteria& criteria);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void setHijriFields(varnel::DateTime date, QLineEdit* year, QLineEdit* month, QLineEdit* day);
    void showError(const QString& text);

    varnel::DistinctTextList m_usernames;
    varnel::DistinctTextList m_connectionNames;
    varnel::DistinctTextList m_deviceNames;
    varnel::DistinctTextList m_phoneNumbers;
    varnel::DistinctTextList m_deviceTypes;
    ViewerServices m_services;
};

extern TQueryForm* QueryForm;
