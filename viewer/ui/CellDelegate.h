#pragma once

#include <QFontMetrics>
#include <QString>
#include <QStyledItemDelegate>

#include <map>
#include <utility>

namespace varnel {

class TStringGrid;

// Draws the table's cells so that nothing is cut unseen. A text too long for
// its column ends in a visible "…". A number (row number, start time,
// duration, size, speed) loses no digit: its column is widened to fit it, and
// until then, or where the user made the column narrower, it shows "…" in
// place of its leading digits, never dropping its last ones. Fixed cells (the
// row numbers) look like the title row.
class TCellDelegate : public QStyledItemDelegate {
public:
    explicit TCellDelegate(TStringGrid* grid);

    // The columns of numbers.
    static bool IsNumberColumn(int column);
    // text as a cell of width pixels (inside its margins) shows it. An elided
    // text is isolated in its own direction (a number left to right), so the
    // mark stays on the cut side in a right-to-left table.
    static QString FittedText(const QString& text, const QFontMetrics& metrics, int width,
                              bool number);
    // The text last drawn in the cell; empty when it was not drawn lately.
    QString drawnText(int row, int column) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    TStringGrid* m_grid;
    // Bounded: scrolling over a million rows keeps only the recent cells.
    mutable std::map<std::pair<int, int>, QString> m_drawn;
};

}  // namespace varnel
