#pragma once

#include <QString>
#include <QTableView>

#include <vector>

namespace varnel {

// The table: hints show the grid's own tool tip (the last selected cell's text)
// wherever the mouse rests over it; the copy key puts the selected cells on the
// clipboard, a tab between cells and a line break between rows.
class TStringGrid : public QTableView {
    Q_OBJECT

public:
    explicit TStringGrid(QWidget* parent = nullptr);

    QString selectedText() const;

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

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace varnel
