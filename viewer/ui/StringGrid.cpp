#include "viewer/ui/StringGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

namespace varnel {

namespace {

// Room kept between a hint and the screen's edges.
constexpr int kHintScreenMargin = 16;

// The hint of a cell: its text exactly, broken into lines that fit on the
// screen (between words where it can, anywhere in a long word), and never
// taken as markup. A short plain text is handed over as it is.
QString HintText(const QString& text, const QPoint& globalPos) {
    if (text.isEmpty())
        return {};
    const QFont font = QToolTip::font();
    const QFontMetrics metrics(font);
    int limit = 80 * metrics.averageCharWidth();
    const QScreen* screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        limit = std::min(limit, screen->availableGeometry().width() - 2 * kHintScreenMargin);
    limit = std::max(limit, 10 * metrics.averageCharWidth());

    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(limit);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (lines.size() <= 1 && !Qt::mightBeRichText(text))
        return text;
    for (QString& line : lines)
        line = line.toHtmlEscaped();
    return QStringLiteral("<p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

}  // namespace

TStringGrid::TStringGrid(QWidget* parent) : QTableView(parent) {}

TStringGrid::Place TStringGrid::place() const {
    Place p;
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        p.currentRow = current.row();
        p.currentColumn = current.column();
    }
    for (const QItemSelectionRange& range : selectionModel()->selection())
        p.selection.push_back({range.top(), range.left(), range.bottom(), range.right()});
    p.horizontalScroll = horizontalScrollBar()->value();
    p.verticalScroll = verticalScrollBar()->value();
    return p;
}

void TStringGrid::setPlace(const Place& p) {
    // The scroll ranges follow the new rows only once they are laid out.
    executeDelayedItemsLayout();
    const int rows = model()->rowCount();
    if (p.currentRow >= 0 && p.currentRow < rows)
        selectionModel()->setCurrentIndex(model()->index(p.currentRow, p.currentColumn),
                                          QItemSelectionModel::NoUpdate);
    QItemSelection selection;
    for (const Place::Range& range : p.selection) {
        if (range.top < rows)
            selection.select(model()->index(range.top, range.left),
                             model()->index(std::min(range.bottom, rows - 1), range.right));
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    horizontalScrollBar()->setValue(p.horizontalScroll);
    verticalScrollBar()->setValue(p.verticalScroll);
}

QString TStringGrid::selectedText() const {
    QModelIndexList cells = selectionModel()->selectedIndexes();
    if (cells.isEmpty())
        return {};
    std::sort(cells.begin(), cells.end());
    int top = cells.constFirst().row();
    int bottom = top;
    int left = cells.constFirst().column();
    int right = left;
    for (const QModelIndex& cell : cells) {
        bottom = std::max(bottom, cell.row());
        left = std::min(left, cell.column());
        right = std::max(right, cell.column());
    }
    // The bounding rectangle of the selection, cells outside it left empty.
    QStringList lines;
    for (int row = top; row <= bottom; ++row) {
        QStringList fields;
        for (int column = left; column <= right; ++column) {
            const QModelIndex cell = model()->index(row, column);
            fields << (selectionModel()->isSelected(cell) ? cell.data().toString() : QString());
        }
        lines << fields.join(u'\t');
    }
    return lines.join(u'\n');
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(selectedText());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool TStringGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = HintText(toolTip(), help->globalPos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QTableView::viewportEvent(event);
}

}  // namespace varnel
