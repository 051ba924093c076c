#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "logs/ExportText.h"
#include "report/core/ReportOutput.h"

namespace varnel {

// Aligned columns: titles, a rule, the rows, a rule and the totals row; cells
// of the columns marked right are aligned to the right. cell(row, column)
// gives each cell's text already safe for a terminal; it is asked twice, once
// for the widths and once to write.
template <typename Cell>
void WriteColumns(ReportOutput& out, const std::vector<std::string>& titles,
                  const std::vector<bool>& right, std::size_t rows, Cell cell,
                  const std::vector<std::string>& totals) {
    const std::size_t columns = titles.size();
    std::vector<std::size_t> widths(columns, 0);
    const auto measure = [&](std::size_t column, const std::string& text) {
        widths[column] = std::max(widths[column], TerminalWidth(text));
    };
    for (std::size_t c = 0; c < columns; ++c) {
        measure(c, titles[c]);
        measure(c, totals[c]);
    }
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c)
            measure(c, cell(r, c));
    }
    const auto line = [&](auto text) {
        std::string& buffer = out.buffer();
        const std::size_t start = buffer.size();
        for (std::size_t c = 0; c < columns; ++c) {
            const std::string value = text(c);
            const std::size_t pad = widths[c] - TerminalWidth(value);
            if (c > 0)
                buffer += "  ";
            if (right[c])
                buffer.append(pad, ' ');
            buffer += value;
            if (!right[c] && c + 1 < columns)
                buffer.append(pad, ' ');
        }
        while (buffer.size() > start && buffer.back() == ' ')
            buffer.pop_back();
        buffer += '\n';
        out.maybeFlush();
    };
    const auto rule = [&] { line([&](std::size_t c) { return std::string(widths[c], '-'); }); };
    line([&](std::size_t c) { return titles[c]; });
    rule();
    for (std::size_t r = 0; r < rows; ++r)
        line([&](std::size_t c) { return cell(r, c); });
    if (rows > 0)
        rule();
    line([&](std::size_t c) { return totals[c]; });
}

// The bytes of a log field as text safe for a terminal.
std::string TerminalText(std::string_view bytes);

// Columns of the terminal a name takes at most in a text table.
inline constexpr std::size_t kWidestName = 32;

// The text as it fits in columns terminal columns: whole, or its start and
// "…" when it is wider.
std::string FittedText(std::string text, std::size_t columns = kWidestName);

}  // namespace varnel
