#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/core/ReportOutput.h"
#include "report/core/TextColumns.h"

namespace varnel {

// Aligned columns written while the rows still come: the widths are taken
// from the titles and a first block of rows, so a list of millions of rows is
// written as it is read, in memory that does not grow with it, and a reader
// that wants only its first lines gets them at once. A text wider than its
// column is cut with "…"; numbers, dates and phone numbers are never cut
// (a cut number reads as another number): a wider one widens its column from
// its row on.
class StreamedColumns {
public:
    struct Column {
        bool right = false;  // aligned to the right, as numbers are
        bool whole = false;  // never cut
    };
    // Rows measured before the first line is written.
    static constexpr std::size_t kMeasuredRows = 1000;
    // Terminal columns a column takes at most, unless its title or its
    // whole cells need more.
    static constexpr std::size_t kWidestColumn = kWidestName;

    StreamedColumns(ReportOutput& out, std::vector<std::string> titles,
                    std::vector<Column> columns);

    // One row, each cell's text already safe for a terminal. The cells may be
    // moved from.
    void addRow(std::vector<std::string>& cells);
    // The totals line after a rule, and the table's end.
    void finish(const std::vector<std::string>& totals);

private:
    ReportOutput& m_out;
    std::vector<std::string> m_titles;
    std::vector<Column> m_columns;
    std::vector<std::vector<std::string>> m_block;
    std::vector<std::size_t> m_widths;
    std::vector<std::size_t> m_starts;  // where each column begins on a line
    std::size_t m_rows = 0;
    bool m_laidOut = false;

    void layOut(const std::vector<std::string>* totals);
    void writeLine(const std::vector<std::string>& cells, bool cut, bool widen);
    void writeRule();
};

}  // namespace varnel
