#pragma once

#include <QDialog>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

#include "charts/UsageChart.h"
#include "logs/LogFileRows.h"
#include "logs/LogTable.h"
#include "logs/UsageSummary.h"
#include "viewer/ui/ViewerServices.h"

// Generated from UsageWindow.ui next to this file.
namespace Ui {
class TUsageForm;
}

namespace varnel {

class TPeriodModel;

// Usage at a glance: bars per day or per month of the bytes received and
// sent and of the connected time of the rows the main window shows, in its
// calendar, with a table of the same periods below. The periods come from
// varnel-report's summaries.
class TUsageForm : public QDialog {
    Q_OBJECT

public:
    explicit TUsageForm(ViewerServices services = {}, QWidget* parent = nullptr);
    ~TUsageForm() override;

    // Sums the rows per day and per month of the calendar and shows them.
    void ShowUsage(const LogTable& table, bool hijriDates);
    // The same for the rows of a load, read from the file a block at a time:
    // the window keeps the sums per period, never a copy of the rows.
    void ShowUsage(const LogFileRows& rows, bool hijriDates);
    // Adds the rows from firstRow on (those appended to the log) to the sums
    // shown, reading only them; the whole again when the calendar changed.
    void AddUsage(const LogFileRows& rows, std::size_t firstRow, bool hijriDates);
    // The day/month switch; months start on the 1st. With a usage limit set,
    // the Periods box also offers the months of its billing day.
    void SetMonthly(bool monthly);
    bool Monthly() const { return m_monthly; }
    // The periods shown, oldest first.
    const std::vector<PeriodUsage>& Periods() const;
    // The text of the tool tip of the bars of one period.
    QString BarToolTip(int period) const;
    // Both charts in one picture; PNG or SVG by the name's suffix. False when
    // it cannot be written.
    bool SaveChart(const QString& path);
    // PNG at a size of its own, the bytes taking a little more than half.
    bool SaveChart(const QString& path, QSize size);
    // Shows periods summed elsewhere (varnel-report's) by day or by month.
    void ShowPeriods(const std::vector<PeriodUsage>& periods, bool monthly);

    // The most bars in view at first: the latest periods; the scroll bar
    // under the charts reaches the others, the table has them all.
    static constexpr int kMostBars = kMostChartBars;

private:
    std::unique_ptr<Ui::TUsageForm> m_ui;
    ViewerServices m_services;
    TPeriodModel* m_periodModel = nullptr;
    bool m_hijri = false;
    bool m_monthly = false;
    bool m_billing = false;
    int m_billingDay = 1;
    std::vector<PeriodUsage> m_days;
    std::vector<PeriodUsage> m_months;
    std::vector<PeriodUsage> m_billingMonths;

    void offerBillingMonths();

    void redraw();
    void fillCharts(const std::vector<PeriodUsage>& periods);
    void fillTable(const std::vector<PeriodUsage>& periods);
    void saveClicked();
};

// The billing day of the monitor's usage limit, 1 when no limit is set.
int UsageLimitBillingDay();

// Opens the parent's usage window (made on first use, given the services) on
// the rows given.
void ShowUsageWindow(QWidget* parent, const LogTable& table, bool hijriDates,
                     const ViewerServices& services = {});
void ShowUsageWindow(QWidget* parent, const LogFileRows& rows, bool hijriDates,
                     const ViewerServices& services = {});

}  // namespace varnel
