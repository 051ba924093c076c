#include "report/core/StreamedColumns.h"

#include <algorithm>
#include <utility>

#include "logs/ExportText.h"

namespace varnel {

namespace {

constexpr std::size_t kGap = 2;

}  // namespace

StreamedColumns::StreamedColumns(ReportOutput& out, std::vector<std::string> titles,
                                 std::vector<Column> columns)
    : m_out(out), m_titles(std::move(titles)), m_columns(std::move(columns)) {
    m_block.reserve(kMeasuredRows);
}

void StreamedColumns::addRow(std::vector<std::string>& cells) {
    ++m_rows;
    if (m_laidOut) {
        writeLine(cells, true, true);
        return;
    }
    m_block.push_back(std::move(cells));
    // The caller fills the same cells again: emptied, not left moved from.
    cells.clear();
    cells.resize(m_columns.size());
    if (m_block.size() == kMeasuredRows)
        layOut(nullptr);
}

void StreamedColumns::finish(const std::vector<std::string>& totals) {
    // A list that fits in the measured block is laid out with its totals, so
    // a short list is as compact as a table of all its rows would be.
    if (!m_laidOut)
        layOut(&totals);
    if (m_rows > 0)
        writeRule();
    writeLine(totals, false, false);
}

void StreamedColumns::layOut(const std::vector<std::string>* totals) {
    const std::size_t columns = m_columns.size();
    m_widths.assign(columns, 0);
    std::vector<std::size_t> widest(columns, 0);
    const auto measure = [&](const std::vector<std::string>& cells) {
        for (std::size_t c = 0; c < columns; ++c)
            widest[c] = std::max(widest[c], TerminalWidth(cells[c]));
    };
    for (const std::vector<std::string>& row : m_block)
        measure(row);
    if (totals)
        measure(*totals);
    for (std::size_t c = 0; c < columns; ++c)
        m_widths[c] = std::max(std::min(widest[c], kWidestColumn), TerminalWidth(m_titles[c]));
    m_starts.assign(columns, 0);
    for (std::size_t c = 1; c < columns; ++c)
        m_starts[c] = m_starts[c - 1] + m_widths[c - 1] + kGap;
    m_laidOut = true;
    writeLine(m_titles, false, false);
    writeRule();
    for (const std::vector<std::string>& row : m_block)
        writeLine(row, true, true);
    m_block.clear();
    m_block.shrink_to_fit();
}

// Each cell begins where its column does (ends there, aligned right), or two
// blanks after the text before it where that ran on: the totals' label takes
// the room of the empty cells after it before it pushes the others. A row's
// number wider than its column widens the column for the rows after it, so
// they stay aligned with each other.
void StreamedColumns::writeLine(const std::vector<std::string>& cells, bool cut, bool widen) {
    std::string& buffer = m_out.buffer();
    std::size_t at = 0;  // terminal column after the text written so far
    bool any = false;
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        std::string_view text = cells[c];
        if (text.empty())
            continue;
        std::size_t width = TerminalWidth(text);
        std::string fitted;
        if (cut && width > m_widths[c] && !m_columns[c].whole) {
            fitted = FittedText(std::string(text), m_widths[c]);
            text = fitted;
            width = TerminalWidth(text);
        }
        if (widen && width > m_widths[c]) {
            // Only whole cells are wider than their column here.
            m_widths[c] = width;
            for (std::size_t next = c + 1; next < m_columns.size(); ++next)
                m_starts[next] = m_starts[next - 1] + m_widths[next - 1] + kGap;
        }
        std::size_t start = m_starts[c];
        if (m_columns[c].right && width < m_widths[c])
            start += m_widths[c] - width;
        if (any)
            start = std::max(start, at + kGap);
        buffer.append(start - at, ' ');
        buffer += text;
        at = start + width;
        any = true;
    }
    buffer += '\n';
    m_out.maybeFlush();
}

void StreamedColumns::writeRule() {
    std::vector<std::string> rule;
    rule.reserve(m_widths.size());
    for (const std::size_t width : m_widths)
        rule.emplace_back(width, '-');
    writeLine(rule, false, false);
}

}  // namespace varnel
