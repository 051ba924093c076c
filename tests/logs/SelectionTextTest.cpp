#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

#include "logs/SelectionText.h"

namespace varnel {
namespace {

// Cell (row, column) reads "rRcC"; a break or tab in a cell would be a fault
// of the caller, so none is made here.
QString Cell(std::size_t row, int column) {
    return QStringLiteral("r%1c%2").arg(row).arg(column);
}

struct Case {
    const char* name;
    std::vector<CellRange> ranges;
    const char* text;
};

TEST(SelectionText, BoundingRectangleWithCellsOutsideEveryRangeEmpty) {
    const Case cases[] = {
        {"nothing selected", {}, ""},
        {"one cell", {{3, 3, 2, 2}}, "r3c2"},
        {"a block", {{0, 1, 1, 2}}, "r0c1\tr0c2\nr1c1\tr1c2"},
        // Two cells on a diagonal: the others of their rectangle stay empty.
        {"diagonal", {{0, 0, 1, 1}, {2, 2, 3, 3}}, "r0c1\t\t\n\t\t\n\t\tr2c3"},
        // Overlapping ranges give each cell once.
        {"overlap", {{0, 1, 1, 2}, {1, 2, 2, 3}}, "r0c1\tr0c2\t\nr1c1\tr1c2\tr1c3\n\tr2c2\tr2c3"},
        // Ranges given bottom first come out in row order.
        {"out of order", {{5, 5, 1, 1}, {4, 4, 1, 1}}, "r4c1\nr5c1"},
    };
    for (const Case& c : cases) {
        const std::optional<QByteArray> text = SelectionText(c.ranges, Cell);
        ASSERT_TRUE(text.has_value()) << c.name;
        EXPECT_EQ(text->toStdString(), std::string(c.text)) << c.name;
    }
}

TEST(SelectionText, CellsAreUtf8) {
    const std::optional<QByteArray> text =
        SelectionText({{0, 0, 0, 1}}, [](std::size_t, int column) {
            return column == 0 ? QStringLiteral("\u06F1\u06F2") : QStringLiteral("\u00E9");
        });
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QByteArray("\xDB\xB1\xDB\xB2\t\xC3\xA9"));
}

TEST(SelectionText, ProgressIsToldAndCanStopTheWork) {
    const std::vector<CellRange> ranges = {{0, 99999, 1, 2}};
    EXPECT_EQ(SelectionRowCount(ranges), 100000u);
    std::size_t lastDone = 0;
    std::size_t calls = 0;
    const std::optional<QByteArray> whole =
        SelectionText(ranges, Cell, [&](std::size_t done, std::size_t total) {
            EXPECT_EQ(total, 100000u);
            EXPECT_GT(done, lastDone);
            lastDone = done;
            ++calls;
            return true;
        });
    ASSERT_TRUE(whole.has_value());
    EXPECT_GT(calls, 10u);
    EXPECT_EQ(whole->count('\n'), 99999);

    std::size_t cellsAfterStop = 0;
    bool stopped = false;
    const std::optional<QByteArray> none = SelectionText(
        ranges,
        [&](std::size_t row, int column) {
            cellsAfterStop += stopped ? 1 : 0;
            return Cell(row, column);
        },
        [&](std::size_t, std::size_t) {
            stopped = true;
            return false;
        });
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(cellsAfterStop, 0u);
}

}  // namespace
}  // namespace varnel
