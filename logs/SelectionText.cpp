#include "logs/SelectionText.h"

#include <algorithm>

namespace varnel {

std::size_t SelectionRowCount(const std::vector<CellRange>& ranges) {
    if (ranges.empty())
        return 0;
    std::size_t top = ranges.front().top;
    std::size_t bottom = ranges.front().bottom;
    for (const CellRange& range : ranges) {
        top = std::min(top, range.top);
        bottom = std::max(bottom, range.bottom);
    }
    return bottom - top + 1;
}

std::optional<QByteArray> SelectionText(const std::vector<CellRange>& ranges,
                                        const CellTextOf& cell, const RowsProgress& progress) {
    QByteArray text;
    if (ranges.empty())
        return text;
    std::size_t top = ranges.front().top;
    std::size_t bottom = ranges.front().bottom;
    int left = ranges.front().left;
    int right = ranges.front().right;
    // The rows where the set of ranges covering a row changes: between two of
    // them every row has the same selected columns, found once.
    std::vector<std::size_t> edges;
    for (const CellRange& range : ranges) {
        top = std::min(top, range.top);
        bottom = std::max(bottom, range.bottom);
        left = std::min(left, range.left);
        right = std::max(right, range.right);
        edges.push_back(range.top);
        edges.push_back(range.bottom + 1);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    const std::size_t total = bottom - top + 1;
    const auto width = static_cast<std::size_t>(right - left + 1);
    std::vector<bool> selected(width);
    constexpr std::size_t kRowsPerReport = 4096;
    constexpr std::size_t kRowsToEstimate = 1024;
    for (std::size_t edge = 0; edge + 1 < edges.size(); ++edge) {
        const std::size_t from = edges[edge];
        const std::size_t to = edges[edge + 1];
        std::fill(selected.begin(), selected.end(), false);
        for (const CellRange& range : ranges) {
            if (range.top <= from && from <= range.bottom) {
                for (int column = range.left; column <= range.right; ++column)
                    selected[static_cast<std::size_t>(column - left)] = true;
            }
        }
        for (std::size_t row = from; row < to; ++row) {
            if (row != top)
                text.append('\n');
            for (std::size_t i = 0; i < width; ++i) {
                if (i != 0)
                    text.append('\t');
                if (selected[i])
                    text.append(cell(row, left + static_cast<int>(i)).toUtf8());
            }
            const std::size_t done = row - top + 1;
            // Room for the whole text once its rows' size is known: a buffer
            // grown step by step can leave the old steps resident.
            if (done == kRowsToEstimate && total > done)
                text.reserve(static_cast<qsizetype>(static_cast<double>(text.size()) / done *
                                                    static_cast<double>(total) * 1.25));
            if (progress && done % kRowsPerReport == 0 && !progress(done, total))
                return std::nullopt;
        }
    }
    // A generous guess leaves unused room, which costs nothing until written.
    text.squeeze();
    return text;
}

}  // namespace varnel
