/*
 * A table view whose columns grow to fit their contents but keep a width the user dragged them to.
 * It can save and restore the current cell, the selection and the scroll positions, copies the
 * selection as text, and shows cell hints wrapped to fit the screen. fitColumnTo collects the
 * wanted widths and queues a single fitColumns call that applies them. Presses and releases on the
 * header mark a drag, so only a resize made while the mouse is held counts as one made by hand.
 * Copy builds the text right here unless the selection is larger than kLargeCopyRows and
 * largeCopyAsked has a listener, which then takes the copy on.
 */
#include "viewer/ui/StringGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMimeData>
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
    // The width limit is 80 average characters, narrowed to the screen less a margin on each side,
    // but never below 10 characters. With an average width of 7 this gives 560; a screen 400 wide
    // makes it 368.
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
    // Each line is laid out at the limit and gives back the slice of the text it holds, so the
    // lines joined make the whole text again.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(limit);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // A single line that does not look like markup is passed on unchanged. Otherwise each line is
    // escaped and the lines are joined with breaks inside a paragraph that keeps white space, so
    // the text shows exactly as it is.
    if (lines.size() <= 1 && !Qt::mightBeRichText(text))
        return text;
    for (QString& line : lines)
        line = line.toHtmlEscaped();
    return QStringLiteral("<p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

}  // namespace

TStringGrid::TStringGrid(QWidget* parent) : QTableView(parent) {
    // A column the user drags to a width stays as the user left it.
    horizontalHeader()->viewport()->installEventFilter(this);
    // The header also reports the resizes made by fitColumns; m_fitting leaves those out, and
    // m_dragging keeps only the resizes made while a mouse button is held on the header.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        if (m_dragging && !m_fitting)
            m_sizedByHand.insert(column);
    });
}

bool TStringGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress)
            m_dragging = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            m_dragging = false;
    }
    return QTableView::eventFilter(watched, event);
}

void TStringGrid::fitColumnTo(int column, int width) {
    if (m_sizedByHand.count(column) != 0)
        return;
    // Between two fits, each column keeps the largest width asked for, and only one queued call is
    // pending at a time.
    int& wanted = m_wantedWidths[column];
    wanted = std::max(wanted, width);
    if (!m_fitQueued) {
        m_fitQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { fitColumns(); }, Qt::QueuedConnection);
    }
}

void TStringGrid::fitColumns() {
    m_fitQueued = false;
    // Takes the collected widths and empties the map, so a request that arrives later starts a new
    // round. Columns already at least as wide are left as they are.
    const std::map<int, int> wanted = std::move(m_wantedWidths);
    m_wantedWidths.clear();
    m_fitting = true;
    for (const auto& [column, width] : wanted) {
        if (columnWidth(column) < width && m_sizedByHand.count(column) == 0)
            horizontalHeader()->resizeSection(column, width);
    }
    m_fitting = false;
}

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
    // The place may have been saved with a different number of rows. The current cell is kept only
    // if its row still exists; a range that starts past the end is dropped and the rest are
    // clamped, so with 5 rows a range from 3 to 9 becomes 3 to 4.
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

std::vector<CellRange> TStringGrid::selectedRanges() const {
    std::vector<CellRange> ranges;
    const int columns = model()->columnCount();
    // Whole columns of fixed cells (the row numbers) are never part of a copy.
    std::vector<bool> selectable(static_cast<std::size_t>(std::max(columns, 0)));
    for (int column = 0; column < columns; ++column)
        selectable[static_cast<std::size_t>(column)] =
            (model()->flags(model()->index(0, column)) & Qt::ItemIsSelectable) != 0;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        int left = range.left();
        int right = range.right();
        // Trims fixed columns off both ends of each range, and drops a range made only of fixed
        // columns: columns 0 to 3 with column 0 fixed become 1 to 3.
        while (left <= right && !selectable[static_cast<std::size_t>(left)])
            ++left;
        while (right >= left && !selectable[static_cast<std::size_t>(right)])
            --right;
        if (left > right)
            continue;
        ranges.push_back({static_cast<std::size_t>(range.top()),
                          static_cast<std::size_t>(range.bottom()), left, right});
    }
    return ranges;
}

QString TStringGrid::selectedText() const {
    const QAbstractItemModel* cells = model();
    const std::optional<QByteArray> text =
        SelectionText(selectedRanges(), [cells](std::size_t row, int column) {
            return cells->index(static_cast<int>(row), column).data().toString();
        });
    return text ? QString::fromUtf8(*text) : QString();
}

void TStringGrid::PutOnClipboard(const QByteArray& text) {
    // The clipboard takes ownership of the mime data.
    auto* mime = new QMimeData;
    // The same bytes under both names: plain text as Qt and the window
    // system look for it, and the one that says its encoding.
    mime->setData(QStringLiteral("text/plain"), text);
    mime->setData(QStringLiteral("text/plain;charset=utf-8"), text);
    QGuiApplication::clipboard()->setMimeData(mime);
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        const std::vector<CellRange> ranges = selectedRanges();
        // Without a listener, even a large selection is copied here on the window's thread.
        if (SelectionRowCount(ranges) > kLargeCopyRows &&
            isSignalConnected(QMetaMethod::fromSignal(&TStringGrid::largeCopyAsked))) {
            emit largeCopyAsked(ranges);
            return;
        }
        const QAbstractItemModel* cells = model();
        const std::optional<QByteArray> text =
            SelectionText(ranges, [cells](std::size_t row, int column) {
                return cells->index(static_cast<int>(row), column).data().toString();
            });
        // When SelectionText gives no text, the clipboard is set to empty bytes.
        PutOnClipboard(text.value_or(QByteArray()));
        return;
    }
    QTableView::keyPressEvent(event);
}

bool TStringGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // An empty hint hides any hint that is showing. Returning true keeps the table view from
        // showing a tooltip of its own for the item.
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
