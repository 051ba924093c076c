#pragma once

#include <QDateTimeEdit>
#include <QDialog>
#include <QLineEdit>

#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "viewer/core/QueryCriteria.h"
#include "viewer/ui/ViewerServices.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// A date picker that shows and edits the date only and keeps a fixed time of
// day of its own, so setting its date never changes that time.
class QueryDatePicker : public QDateTimeEdit {
    Q_OBJECT

public:
    QueryDatePicker(varnel::DateTime timeOfDay, QWidget* parent);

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
    varnel::DateTime m_timeOfDay;
};

// A Solar Hijri year, month or day field that hands the focus on once it holds
// `hopLength` characters and a further character key arrives.
class QueryFieldEdit : public QLineEdit {
    Q_OBJECT

public:
    QueryFieldEdit(int maxLength, int hopLength, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_hopLength;
};

// The viewer's query dialog. Created once at start-up and only hidden between
// displays, so every entry survives to the next search. A search it accepts
// goes out as searchAccepted; it never reaches into the main window.
class TQueryForm : public QDialog {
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

    QCheckBox* CheckBox7 = nullptr;
    QComboBox* ComboBox7 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QComboBox* ComboBox3 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QComboBox* ComboBox4 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QPushButton* Button10 = nullptr;
    QueryDatePicker* DateTimePicker1 = nullptr;
    QueryDatePicker* DateTimePicker2 = nullptr;
    QueryFieldEdit* Year1 = nullptr;
    QueryFieldEdit* Month1 = nullptr;
    QueryFieldEdit* Day1 = nullptr;
    QueryFieldEdit* Year2 = nullptr;
    QueryFieldEdit* Month2 = nullptr;
    QueryFieldEdit* Day2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button8 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;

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
