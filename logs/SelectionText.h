#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace varnel {

// A rectangle of selected cells, rows and columns counted from 0, both ends
// included.
struct CellRange {
    std::size_t top = 0;
    std::size_t bottom = 0;
    int left = 0;
    int right = 0;
};

using CellTextOf = std::function<QString(std::size_t row, int column)>;
// Told how many of the rows are written so far; false stops the work.
using RowsProgress = std::function<bool(std::size_t done, std::size_t total)>;

// The rows of the bounding rectangle of ranges.
std::size_t SelectionRowCount(const std::vector<CellRange>& ranges);

// The selected cells as tab-separated UTF-8 text, as pasted into a
// spreadsheet: the bounding rectangle of ranges, a line per row (no break
// after the last), cells outside every range left empty. The text is made
// row by row straight into its one buffer, so a copy of a million rows costs
// the text and no more. Nothing when progress stopped it.
std::optional<QByteArray> SelectionText(const std::vector<CellRange>& ranges,
                                        const CellTextOf& cell, const RowsProgress& progress = {});

}  // namespace varnel
