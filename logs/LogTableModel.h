#pragma once

#include <QAbstractTableModel>

#include "logs/LogTable.h"

namespace varnel {

// The viewer's table as a model: column 0 holds the row numbers, the column
// titles are the header. Before the first load the header is blank; with no
// rows shown there is still one empty row, as in the window's design.
class LogTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit LogTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The titles over one empty row; drops the rows of an earlier load.
    void showTitlesOnly();
    // The rows of a load, with their dates in the calendar given.
    void setTable(LogFileRows table, bool hijriDates);
    // The records appended to the rows' file since they were read, those that
    // shows passes (the load's query; empty for all), as rows inserted after
    // the others: views keep their selection and scroll position. Each new row
    // is handed to shown; returns the number of rows added.
    std::size_t appendRows(const LogFileRows::RecordsTest& shows,
                           const LogFileRows::RecordVisit& shown = {});
    // The same rows with their dates in the calendar given; views keep their
    // selection and scroll position.
    void setHijriDates(bool hijriDates);

    // A cell as the grid numbers them: row 0 the titles, row 1 the first record.
    QString cell(int column, int gridRow) const;
    bool titled() const { return m_titled; }
    const LogFileRows& table() const { return m_table; }

private:
    LogFileRows m_table;
    bool m_titled = false;
    bool m_hijriDates = false;
};

}  // namespace varnel
