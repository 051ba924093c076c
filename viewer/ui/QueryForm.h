#pragma once

#include <QDialog>
#include <QLineEdit>

#include <memory>

#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "logs/QueryCriteria.h"
#include "viewer/ui/QueryDatePicker.h"
#include "viewer/ui/ViewerServices.h"

// Generated from QueryForm.ui next to this file.
namespace Ui {
class TQueryForm;
}

namespace varnel {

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
    void AddToQueryLists(const ConnectionRecord& record);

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

    // The period is entered in Solar Hijri fields, not in the date pickers.
    bool hijriEntry() const { return m_hijriEntry; }
    // The period CheckPeriod read last.
    DateTime sinceDate() const { return m_sinceDate; }
    DateTime untilDate() const { return m_untilDate; }
    // The entries of the last search; handed out by searchAccepted on success.
    const QueryCriteria& criteria() const { return m_criteria; }

signals:
    // Search was pressed on entries that make a query; the form closes after.
    void searchAccepted(const QueryCriteria& criteria);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TQueryForm> m_ui;
    bool m_hijriEntry = false;
    DateTime m_sinceDate = 0;
    DateTime m_untilDate = 0;
    QueryCriteria m_criteria;

    void FormCreate();
    void setHijriFields(DateTime date, QLineEdit* year, QLineEdit* month, QLineEdit* day);
    void showError(const QString& text);

    DistinctTextList m_usernames;
    DistinctTextList m_connectionNames;
    DistinctTextList m_deviceNames;
    DistinctTextList m_phoneNumbers;
    DistinctTextList m_deviceTypes;
    ViewerServices m_services;
};

extern TQueryForm* QueryForm;

}  // namespace varnel
