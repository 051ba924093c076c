#pragma once

#include <QString>
#include <QTableView>

#include <map>
#include <set>
#include <vector>

#include "logs/SelectionText.h"

namespace varnel {

// The table: hints show the grid's own tool tip (the last selected cell's text)
// wherever the mouse rests over it; the copy key puts the selected cells on the
// clipboard, a tab between cells and a line break between rows.
class TStringGrid : public QTableView {
    Q_OBJECT

public:
    // Selections of more rows than this are handed to largeCopyAsked, when
    // connected, to be copied away from the window's thread.
    static constexpr std::size_t kLargeCopyRows = 20000;

    explicit TStringGrid(QWidget* parent = nullptr);

    QString selectedText() const;
    // The selection as rectangles of selectable cells.
    std::vector<CellRange> selectedRanges() const;
    // Puts text (UTF-8) on the clipboard as plain text, held as bytes: a
    // million rows are not held a second time as UTF-16.
    static void PutOnClipboard(const QByteArray& text);

    // Where the user is in the table: the current cell, the selected cells and
    // the scroll position, by row and column numbers so they outlast a reload.
    struct Place {
        int currentRow = -1;
        int currentColumn = -1;
        struct Range {
            int top, left, bottom, right;
        };
        std::vector<Range> selection;
        int horizontalScroll = 0;
        int verticalScroll = 0;
    };
    Place place() const;
    // Takes up place again as far as the rows shown now reach.
    void setPlace(const Place& place);

    // Widens column to width pixels soon (after the paint that found a number
    // too wide for it), unless the user has sized it by hand: then its
    // numbers show "…" where digits give way.
    void fitColumnTo(int column, int width);

signals:
    void largeCopyAsked(const std::vector<CellRange>& ranges);

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::map<int, int> m_wantedWidths;
    std::set<int> m_sizedByHand;
    bool m_dragging = false;
    bool m_fitting = false;
    bool m_fitQueued = false;
    void fitColumns();
};

}  // namespace varnel
