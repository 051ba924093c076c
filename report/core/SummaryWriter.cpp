/*
 * Builds the daily, monthly and yearly usage views. add either hands whole blocks to the
 * UsageSummary keyed by log, or, with grouping, numbers each log-and-name pair through groupOf and
 * adds records one at a time. finish takes the summary's periods, orders them by group, sorts and
 * trims them by the options, and writes text, CSV or JSON. Group numbers map back to their log and
 * name through m_groups, so sourceOf and the writers rely on every group having been numbered
 * during add. Only the monthly view reads the clock, and it adds a projected byte count.
 */
#include "report/core/SummaryWriter.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "common/DateTime.h"
#include "common/ValueFormat.h"
#include "logs/ExportText.h"
#include "report/core/TextColumns.h"

namespace varnel {

namespace {

// Any view other than daily or yearly is summed by month.
PeriodKind PeriodKindOf(ReportView view) {
    switch (view) {
        case ReportView::Daily:
            return PeriodKind::Day;
        case ReportView::Yearly:
            return PeriodKind::Year;
        default:
            return PeriodKind::Month;
    }
}

// The largest first by the key; periods alike stay oldest first. Only the
// first `top` stay (0: all).
void OrderPeriods(std::vector<PeriodUsage>& periods, ReportSort sort, std::size_t top) {
    // A time sort leaves the order as it arrived, whether from the summary or from the group sort,
    // and only trims.
    if (sort != ReportSort::Time) {
        const auto key = [sort](const PeriodUsage& usage) -> std::uint64_t {
            const UsageTotals& t = usage.totals;
            switch (sort) {
                case ReportSort::Bytes:
                    // Bytes sorts on received plus sent. Any other non-time sort falls to the
                    // connection count.
                    return t.receivedBytes + t.sentBytes;
                case ReportSort::Duration:
                    return t.durationMs;
                default:
                    return t.connections;
            }
        };
        // A stable sort with a strict greater-than keeps equal keys in their earlier order; for
        // example, keys 5, 9, 5 become 9, 5, 5 with the two fives in their first order.
        std::stable_sort(
            periods.begin(), periods.end(),
            [&](const PeriodUsage& a, const PeriodUsage& b) { return key(a) > key(b); });
    }
    // The trim runs after the sort, so top keeps the largest. With top 3 and ten periods, the
    // first three after sorting remain.
    if (top != 0 && periods.size() > top)
        periods.resize(top);
}

}  // namespace

// m_kind is declared before m_summary and m_now, so it is set before both use it. environment.now,
// when given, replaces the system clock. Views other than monthly keep m_now at 0.
SummaryWriter::SummaryWriter(const WriterContext& context)
    : m_context(context),
      m_kind(PeriodKindOf(context.options.view)),
      m_summary(PeriodRule{m_kind, context.options.calendar, context.options.billingDay}),
      m_now(m_kind != PeriodKind::Month ? 0
            : context.environment.now   ? context.environment.now()
                                        : Now()) {}

// Received and sent are summed as doubles so the sum cannot wrap. ProjectedUse scales it to the
// period's end from m_now, and a nullopt from it is passed on.
std::optional<std::uint64_t> SummaryWriter::projected(const PeriodUsage& usage) const {
    if (m_kind != PeriodKind::Month)
        return std::nullopt;
    const double used = static_cast<double>(usage.totals.receivedBytes) +
                        static_cast<double>(usage.totals.sentBytes);
    const std::optional<double> end = ProjectedUse(used, usage.period, m_now);
    if (!end)
        return std::nullopt;
    // 2^64 as a double: past it no byte count is exact, nor plausible.
    constexpr double kPastLargest = 18446744073709551616.0;
    // Values below 2^64 are rounded to the nearest byte; anything at or above saturates at the
    // largest uint64 instead of overflowing the conversion.
    return *end >= kPastLargest ? std::numeric_limits<std::uint64_t>::max()
                                : static_cast<std::uint64_t>(std::llround(*end));
}

void SummaryWriter::add(const std::uint8_t* records, std::size_t count, std::size_t source,
                        const CriteriaMatcher* matcher) {
    // Logs are kept apart only with allUsers. Otherwise every log adds into group 0, so all the
    // files given sum into one set of periods.
    const std::size_t group = m_context.options.allUsers ? source : 0;
    if (m_context.options.group != ReportGroup::None) {
        const bool byUser = m_context.options.group == ReportGroup::User;
        // Grouping needs each record's name, so the block is walked here record by record instead
        // of being handed over whole.
        for (std::size_t i = 0; i < count; ++i) {
            const RecordView record(records + i * kConnectionRecordSize);
            if (matcher && !(*matcher)(record))
                continue;
            // The name is taken as the record's bytes; groupOf copies it into its own keys.
            const std::string_view name =
                byUser ? record.username().text() : record.connectionName().text();
            m_summary.add(record, groupOf(group, name));
        }
        return;
    }
    // Without grouping, the block goes to addRecords with the log index as its group. A lambda
    // that accepts every record is passed when there is no matcher.
    if (matcher)
        m_summary.addRecords(records, count, group, *matcher);
    else
        m_summary.addRecords(records, count, group, [](const RecordView&) { return true; });
}

std::size_t SummaryWriter::groupOf(std::size_t source, std::string_view name) {
    // Consecutive records with the same log and name as the most recently added group skip the map
    // lookup.
    if (!m_groups.empty() && m_groups.back().first == source && m_groups.back().second == name)
        return m_groups.size() - 1;
    // A new pair gets the next index and is appended to m_groups, so m_groups[i] is always the key
    // of group i.
    auto [place, added] = m_groupOf.try_emplace({source, std::string(name)}, m_groups.size());
    if (added)
        m_groups.push_back(place->first);
    return place->second;
}

std::size_t SummaryWriter::sourceOf(const PeriodUsage& usage) const {
    // Without grouping, the summary's group is the log index itself. With grouping, it indexes
    // m_groups, whose first member holds the log.
    return m_context.options.group == ReportGroup::None ? usage.group : m_groups[usage.group].first;
}

void SummaryWriter::finish() {
    std::vector<PeriodUsage> periods = m_summary.periods();
    if (m_context.options.group != ReportGroup::None) {
        // Groups by log, then by name as bytes, each oldest first.
        std::stable_sort(periods.begin(), periods.end(),
                         [this](const PeriodUsage& a, const PeriodUsage& b) {
                             // Comparing (log, name) pairs orders groups by log index, then by
                             // name bytewise. Being stable, the sort keeps each group's periods in
                             // their order.
                             return m_groups[a.group] < m_groups[b.group];
                         });
    }
    // This sort runs after the group sort, so a non-time sort mixes groups by size, with ties left
    // in group order. top then trims the whole list, not each group.
    OrderPeriods(periods, m_context.options.sort, m_context.options.top);
    switch (m_context.options.format) {
        case ReportFormat::Csv:
            writeCsv(periods);
            break;
        case ReportFormat::Json:
            writeJson(periods);
            break;
        default:
            writeText(periods);
            break;
    }
}

const std::string_view* SummaryWriter::logUser(const PeriodUsage& usage,
                                               std::string_view& holder) const {
    if (!m_context.options.allUsers)
        return nullptr;
    // holder views the source's string, and the returned pointer refers to holder, so it lives
    // only as long as the caller's holder. A null pointer means there is no log-user column.
    holder = m_context.sources[sourceOf(usage)].logUser;
    return &holder;
}

void SummaryWriter::writeCsv(const std::vector<PeriodUsage>& periods) {
    std::string& out = m_context.out.buffer();
    const bool grouped = m_context.options.group != ReportGroup::None;
    if (m_context.options.allUsers)
        out += "log_user,";
    if (grouped)
        out += m_context.options.group == ReportGroup::User ? "user," : "connection,";
    // The library's header ends with a two-byte line end. Inserting two bytes before the end
    // places projected_bytes just before it.
    AppendCsvPeriodHeader(out, false);
    const bool monthly = m_kind == PeriodKind::Month;
    // The projection is the monthly view's last field, after the library's
    // period fields and before their line end.
    if (monthly)
        out.insert(out.size() - 2, ",projected_bytes");
    for (const PeriodUsage& usage : periods) {
        std::string_view holder;
        if (const std::string_view* user = logUser(usage, holder)) {
            AppendCsvField(out, *user);
            out += ',';
        }
        if (grouped) {
            AppendCsvField(out, m_groups[usage.group].second);
            out += ',';
        }
        AppendCsvPeriodRow(out, usage, m_kind, nullptr);
        if (monthly) {
            const std::optional<std::uint64_t> end = projected(usage);
            // Each row gets the same insertion. A missing projection still adds the comma, leaving
            // an empty field, so every row has as many fields as the header.
            out.insert(out.size() - 2, end ? "," + std::to_string(*end) : std::string(","));
        }
    }
}

void SummaryWriter::writeJson(const std::vector<PeriodUsage>& periods) {
    std::string& out = m_context.out.buffer();
    out += "{\"periods\":[";
    bool first = true;
    for (const PeriodUsage& usage : periods) {
        // Each period object starts on its own line, with a comma before every one but the first.
        out += first ? "\n{" : ",\n{";
        first = false;
        std::string_view holder;
        if (const std::string_view* user = logUser(usage, holder)) {
            out += "\"log_user\":";
            AppendJsonString(out, *user);
            out += ',';
        }
        if (m_context.options.group != ReportGroup::None) {
            out += m_context.options.group == ReportGroup::User ? "\"user\":" : "\"connection\":";
            AppendJsonString(out, m_groups[usage.group].second);
            out += ',';
        }
        out += "\"period\":\"" + PeriodName(usage.period, m_kind) + "\",";
        AppendJsonTotals(out, usage.totals);
        if (m_kind == PeriodKind::Month) {
            const std::optional<std::uint64_t> end = projected(usage);
            out += ",\"projected_bytes\":";
            // JSON writes null for a missing projection, where CSV leaves the field empty.
            out += end ? std::to_string(*end) : std::string("null");
        }
        out += '}';
    }
    out += "\n],\n\"total\":{";
    // The total comes from the summary, not from the written periods, so it still covers the
    // periods that top cut.
    AppendJsonTotals(out, m_summary.total());
    out += "}}\n";
}

void SummaryWriter::writeText(const std::vector<PeriodUsage>& periods) {
    const bool withUser = m_context.options.allUsers;
    std::vector<std::string> titles;
    for (const char* title : {QT_TRANSLATE_NOOP("ReportCommand", "Period"),
                              QT_TRANSLATE_NOOP("ReportCommand", "Connections"),
                              QT_TRANSLATE_NOOP("ReportCommand", "Duration"),
                              QT_TRANSLATE_NOOP("ReportCommand", "Received"),
                              QT_TRANSLATE_NOOP("ReportCommand", "Sent")})
        titles.push_back(m_context.text("ReportCommand", title));
    // Titles are built from the base columns outward: the five base titles, Projected for the
    // month, then the group title and the log-user title inserted in front, each with its
    // alignment.
    std::vector<bool> right = {false, true, true, true, true};
    const bool monthly = m_kind == PeriodKind::Month;
    if (monthly) {
        titles.push_back(
            m_context.text("ReportCommand", QT_TRANSLATE_NOOP("ReportCommand", "Projected")));
        right.push_back(true);
    }
    const bool grouped = m_context.options.group != ReportGroup::None;
    if (grouped) {
        titles.insert(titles.begin(),
                      m_context.text("ReportCommand",
                                     m_context.options.group == ReportGroup::User
                                         ? QT_TRANSLATE_NOOP("ReportCommand", "User")
                                         : QT_TRANSLATE_NOOP("ReportCommand", "Connection")));
        right.insert(right.begin(), false);
    }
    if (withUser) {
        titles.insert(titles.begin(), m_context.text("ReportCommand", kLogUserTitle));
        right.insert(right.begin(), false);
    }
    // offset counts the columns before Period. For example, with allUsers and grouping, the log
    // user is column 0, the name is 1, Period is 2, the numbers are 3 to 6, and Projected is 7,
    // which is offset + 5.
    const std::size_t offset = (withUser ? 1 : 0) + (grouped ? 1 : 0);
    const ByteUnits units = m_context.options.units;
    const auto numbers = [units](const UsageTotals& t) {
        return std::array<std::string, 4>{
            std::to_string(t.connections), FormatDurationHours(t.durationMs),
            FormatBytes(t.receivedBytes, units), FormatBytes(t.sentBytes, units)};
    };
    // WriteColumns asks for each cell twice, once to measure and once to write, so the text is
    // built anew on each call.
    const auto cell = [&](std::size_t r, std::size_t c) -> std::string {
        const PeriodUsage& usage = periods[r];
        // A long name is cut, so that it does not widen every line.
        if (withUser && c == 0)
            return FittedText(TerminalText(m_context.sources[sourceOf(usage)].logUser));
        if (grouped && c + 1 == offset)
            return FittedText(TerminalText(m_groups[usage.group].second));
        if (c == offset)
            return PeriodName(usage.period, m_kind);
        // Column offset + 5 exists only in the monthly view; a missing projection leaves the cell
        // empty.
        if (c == offset + 5) {
            const std::optional<std::uint64_t> end = projected(usage);
            return end ? FormatBytes(*end, units) : std::string();
        }
        // Columns offset + 1 to offset + 4 map to indices 0 to 3 of numbers.
        return numbers(usage.totals)[c - offset - 1];
    };
    std::vector<std::string> totals(titles.size());
    // The Total label always goes in column 0, and the sums go to the same columns as in each row.
    // The Period, name and Projected cells of the totals row stay empty.
    totals[0] = m_context.text("ReportCommand", QT_TRANSLATE_NOOP("ReportCommand", "Total"));
    const auto sums = numbers(m_summary.total());
    std::copy(sums.begin(), sums.end(), totals.begin() + static_cast<long>(offset) + 1);
    WriteColumns(m_context.out, titles, right, periods.size(), cell, totals);
    // Records whose start is no date are counted apart. The note is written only when there are
    // any, in the singular for exactly one.
    if (const std::uint64_t undated = m_summary.undated()) {
        m_context.out.buffer() += ReplaceCount(
            m_context.text("ReportCommand",
                           undated == 1
                               ? QT_TRANSLATE_NOOP("ReportCommand",
                                                   "%1 connection has a start that is no date "
                                                   "and is left out of the periods.\n")
                               : QT_TRANSLATE_NOOP("ReportCommand",
                                                   "%1 connections have a start that is no "
                                                   "date and is left out of the periods.\n")),
            undated);
    }
}

}  // namespace varnel
