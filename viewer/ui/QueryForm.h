#pragma once

#include <QDialog>

#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "viewer/core/QueryCriteria.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;

// The viewer's query dialog. Created once at start-up and only hidden between
// displays, so every entry survives to the next search.
class TQueryForm : public QDialog {
    Q_OBJECT

public:
    explicit TQueryForm(QWidget* parent = nullptr);

    // Offers the record's values in the drop-down lists (each value once).
    void AddToQueryLists(const varnel::ConnectionRecord& record);

    bool HijriEntry = false;
    varnel::DateTime SinceDate = 0;
    varnel::DateTime UntilDate = 0;
    // Collects the entries of each search; copied to the main window on success.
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
    QDateTimeEdit* DateTimePicker1 = nullptr;
    QDateTimeEdit* DateTimePicker2 = nullptr;
    QLineEdit* Year1 = nullptr;
    QLineEdit* Month1 = nullptr;
    QLineEdit* Day1 = nullptr;
    QLineEdit* Year2 = nullptr;
    QLineEdit* Month2 = nullptr;
    QLineEdit* Day2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button8 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;

private:
    varnel::DistinctTextList m_usernames;
    varnel::DistinctTextList m_connectionNames;
    varnel::DistinctTextList m_deviceNames;
    varnel::DistinctTextList m_phoneNumbers;
    varnel::DistinctTextList m_deviceTypes;
};

extern TQueryForm* QueryForm;
