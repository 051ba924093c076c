/*
 * Presents a LogFileRows table to Qt views and keeps them in step as it changes. showTitlesOnly
 * and setTable replace the whole table with a model reset. appendRows grows it in place with row
 * inserts, so views keep their selection and scroll position. setHijriDates only re-announces the
 * start-time column. m_titled decides whether column titles appear in the header and in row 0 of
 * cell's numbering.
 */
#include "logs/LogTableModel.h"

#include <algorithm>
#include <limits>

namespace varnel {

LogTableModel::LogTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int LogTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    // Views count rows in an int; rows beyond that cannot be shown.
    const std::size_t rows =
        std::min<std::size_t>(m_table.rowCount(), std::numeric_limits<int>::max());
    // An empty table still reports one blank row; appendRows resets rather than inserts when the
    // first rows arrive, because of this row.
    return rows == 0 ? 1 : static_cast<int>(rows);
}

int LogTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kLogColumnCount;
}

QVariant LogTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return m_table.cellText(static_cast<std::size_t>(index.row()), index.column(),
                                m_hijriDates);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    // Row numbers live in column 0, so the vertical header stays blank.
    if (orientation == Qt::Vertical)
        return QString();
    return m_titled ? LogTable::columnTitle(section) : QString();
}

Qt::ItemFlags LogTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The row-number column is fixed, like the title row: never selected.
    if (index.column() == 0)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void LogTableModel::showTitlesOnly() {
    beginResetModel();
    m_table = LogFileRows();
    m_titled = true;
    endResetModel();
}

void LogTableModel::setTable(LogFileRows table, bool hijriDates) {
    beginResetModel();
    m_table = std::move(table);
    m_hijriDates = hijriDates;
    m_titled = true;
    endResetModel();
}

std::size_t LogTableModel::appendRows(const LogFileRows::RecordsTest& shows,
                                      const LogFileRows::RecordVisit& shown) {
    const LogFileRows::Appended appended = m_table.readAppended(shows);
    const std::size_t before = m_table.rowCount();
    // Nothing new passed shows, yet addAppended still runs; no rows change, so views are not told.
    if (appended.rows == 0) {
        m_table.addAppended(appended, shown);
        return 0;
    }
    // Gives the index of the last row a view can reach for a count, clamped like rowCount: 5 rows
    // give 4.
    const auto last = [](std::size_t rows) {
        return static_cast<int>(std::min<std::size_t>(rows, std::numeric_limits<int>::max())) - 1;
    };
    if (before == 0) {
        // The empty row of a table without rows: nothing to keep a place in.
        beginResetModel();
        m_table.addAppended(appended, shown);
        endResetModel();
        return appended.rows;
    }
    const std::size_t after = before + appended.rows;
    // With 5 rows before and 3 appended, rows 5 to 7 are inserted. At the int limit both ends are
    // equal, so the rows are added without notice because views cannot show them.
    if (last(after) > last(before)) {
        beginInsertRows({}, last(before) + 1, last(after));
        m_table.addAppended(appended, shown);
        endInsertRows();
    } else {
        m_table.addAppended(appended, shown);
    }
    return appended.rows;
}

void LogTableModel::setHijriDates(bool hijriDates) {
    if (m_hijriDates == hijriDates)
        return;
    m_hijriDates = hijriDates;
    // Only the start times change; views ask again for the cells they show.
    constexpr int kStartTimeColumn = 1;
    emit dataChanged(index(0, kStartTimeColumn), index(rowCount() - 1, kStartTimeColumn),
                     {Qt::DisplayRole});
}

QString LogTableModel::cell(int column, int gridRow) const {
    if (gridRow == 0)
        return m_titled ? LogTable::columnTitle(column) : QString();
    // Grid row 1 is record 0, because the titles row shifts every record down by one.
    return m_table.cellText(static_cast<std::size_t>(gridRow - 1), column, m_hijriDates);
}

}  // namespace varnel
