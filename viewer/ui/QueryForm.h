#pragma once

#include <QDateTimeEdit>
#include <QDialog>
#include <QLineEdit>

#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "viewer/core/QueryCriteria.h"
#include "viewer/ui/ViewerServices.h"

// A date picker that shows and edits the date only and keeps a fixed time of
// day of its own, so setting its date never changes that time.
class QueryDatePicker : public QDateTimeEdit {
    Q_OBJECT

public:
    explicit QueryDatePicker(QWidget* parent = nullptr);

    // The time of day value() adds to the date shown; midnight until set.
    void setTimeOfDay(varnel::DateTime timeOfDay) { m_timeOfDay = timeOfDay; }
    // Date and the picker's own time of day.
    varnel::DateTime value() const;
    // Takes the calendar date of value; false (and nothing changed) when the
    // date lies outside the picker's range.
    bool setDateOf(varnel::DateTime value);

signals:
    void enterPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    varnel::DateTime m_timeOfDay = 0;
};

// A Solar Hijri year, month or day field that hands the focus on once it holds
// `hopLength` characters and a further character key arrives.
class QueryFieldEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int hopLength READ hopLength WRITE setHopLength)

public:
    explicit QueryFieldEdit(QWidget* parent = nullptr);

    int hopLength() const { return m_hopLength; }
    void setHopLength(int length) { m_hopLength = length; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_hopLength = 0;
};

// Generated from QueryForm.ui next to this file. It builds the two controls
// above, so it comes after them.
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

// Raised when a date picker is asked to show a date outside its range.
class PickerRangeError : public std::runtime_error {
public:
    PickerRangeError()
        : std::runtime_error(
              QT_TRANSLATE_NOOP("TQueryForm", "Failed to set calendar date or time")) {}
};

extern TQueryForm* QueryForm;
