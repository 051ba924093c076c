/*
 * Paints each grid cell through the style after fitting its text to the cell's text width. Fixed
 * cells take the button colours. A number column that overflows asks the grid to widen by the
 * shortfall, and an over-long text is elided inside a direction isolate. Each drawn text is
 * remembered per cell for drawnText, in a map emptied once it reaches 4096 entries.
 */
#include "viewer/ui/CellDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "viewer/ui/StringGrid.h"

namespace varnel {

namespace {

constexpr char16_t kEllipsis = 0x2026;
constexpr char16_t kLeftToRightIsolate = 0x2066;
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopIsolate = 0x2069;
constexpr std::size_t kDrawnCells = 4096;

}  // namespace

TCellDelegate::TCellDelegate(TStringGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

bool TCellDelegate::IsNumberColumn(int column) {
    switch (column) {
        case 0:
        case 1:
        case 5:
        case 6:
        case 7:
        case 8:
            return true;
        default:
            return false;
    }
}

QString TCellDelegate::FittedText(const QString& text, const QFontMetrics& metrics, int width,
                                  bool number) {
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString ellipsis(QChar{kEllipsis});
    if (!number)
        return QChar{kFirstStrongIsolate} + metrics.elidedText(text, Qt::ElideRight, width) +
               QChar{kPopIsolate};
    // The least significant digits stay; the leading ones give way to the mark.
    qsizetype cut = 1;
    // cut starts at 1, so at least one leading character gives way. If "1234567" has room for only
    // five characters including the mark, cut ends at 3 and "…4567" is shown. When not even one
    // digit fits, cut reaches the text's length and only the mark remains.
    while (cut < text.size() && metrics.horizontalAdvance(ellipsis + text.mid(cut)) > width)
        ++cut;
    return QChar{kLeftToRightIsolate} + ellipsis + text.mid(cut) + QChar{kPopIsolate};
}

QString TCellDelegate::drawnText(int row, int column) const {
    const auto found = m_drawn.find({row, column});
    return found == m_drawn.end() ? QString() : found->second;
}

void TCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    if (!(index.flags() & Qt::ItemIsSelectable)) {
        cell.backgroundBrush = cell.palette.button();
        cell.palette.setColor(QPalette::Text, cell.palette.color(QPalette::ButtonText));
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The style draws the text inside this rectangle, less a margin each side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const int width =
        style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget).width() - 2 * margin;
    const bool number = IsNumberColumn(index.column());
    const int needed = cell.fontMetrics.horizontalAdvance(cell.text);
    if (number && needed > width)
        m_grid->fitColumnTo(index.column(), m_grid->columnWidth(index.column()) + (needed - width));
    cell.text = FittedText(cell.text, cell.fontMetrics, width, number);
    // The text is already fitted, so the style must not elide it a second time.
    cell.textElideMode = Qt::ElideNone;
    if (m_drawn.size() >= kDrawnCells)
        m_drawn.clear();
    m_drawn[{index.row(), index.column()}] = cell.text;
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
}

}  // namespace varnel
