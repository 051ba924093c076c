#include "report/core/ListWriters.h"

#include <QtGlobal>

#include <string_view>

#include "common/ValueFormat.h"
#include "logs/ExportText.h"
#include "logs/LogTable.h"
#include "logs/LogTexts.h"
#include "logs/UsageSummary.h"
#include "report/core/TextColumns.h"

namespace varnel {

namespace {

// One row per connection as the viewer's table shows it. The rows are kept as
// the viewer keeps them (a few dozen bytes each, texts stored once) until the
// column widths are known.
class ListTextWriter : public RecordWriter<ListTextWriter> {
public:
    explicit ListTextWriter(const WriterContext& context) : m_context(context) {}

    void addRecord(const RecordView& record, std::size_t source) {
        m_table.append(record);
        if (m_context.options.allUsers)
            m_sourceOfRow.push_back(static_cast<std::uint32_t>(source));
        m_totals.add(record.duration(), record.bytesReceived(), record.bytesSent());
    }

    void finish() override {
        const bool withUser = m_context.options.allUsers;
        const bool hijri = m_context.options.calendar == Calendar::SolarHijri;
        std::vector<std::string> titles;
        std::vector<bool> right;
        if (withUser) {
            titles.push_back(m_context.text("ReportCommand", kLogUserTitle));
            right.push_back(false);
        }
        for (int column = 1; column < kLogColumnCount; ++column) {
            titles.push_back(
                m_context.text("LogTable", LogTable::columnTitle(column).toUtf8().constData()));
            right.push_back(column >= 5 && column <= 8);  // the numbers
        }
        const std::size_t offset = withUser ? 1 : 0;
        const auto cell = [&](std::size_t r, std::size_t c) -> std::string {
            if (withUser && c == 0)
                return TerminalText(m_context.sources[m_sourceOfRow[r]].logUser);
            const LogRow& row = m_table.row(r);
            switch (static_cast<int>(c - offset) + 1) {
                case 1:
                    return StartTimeText(row.StartTime, hijri).toStdString();
                case 2:
                    return TerminalText(m_table.text(row.ConnectionName));
                case 3:
                    return TerminalText(m_table.text(row.Username));
                case 4:
                    return TerminalText(m_table.text(row.PhoneNumber));
                case 5:
                    return FormatDurationHours(row.Duration);
                case 6:
                    return FormatBytes(row.BytesReceived, m_context.options.units);
                case 7:
                    return FormatBytes(row.BytesSent, m_context.options.units);
                case 8:
                    return SpeedText(row.Speed).toStdString();
                case 9:
                    return TerminalText(m_table.text(row.DeviceType));
                default:
                    return TerminalText(m_table.text(row.DeviceName));
            }
        };
        std::vector<std::string> totals(titles.size());
        totals[0] = ReplaceCount(
            m_context.text("ReportCommand",
                           m_totals.connections == 1
                               ? QT_TRANSLATE_NOOP("ReportCommand", "Total: %1 connection")
                               : QT_TRANSLATE_NOOP("ReportCommand", "Total: %1 connections")),
            m_totals.connections);
        totals[offset + 4] = FormatDurationHours(m_totals.durationMs);
        totals[offset + 5] = FormatBytes(m_totals.receivedBytes, m_context.options.units);
        totals[offset + 6] = FormatBytes(m_totals.sentBytes, m_context.options.units);
        WriteColumns(m_context.out, titles, right, m_table.rowCount(), cell, totals);
    }

private:
    WriterContext m_context;
    LogTable m_table;
    std::vector<std::uint32_t> m_sourceOfRow;
    UsageTotals m_totals;
};

class ListCsvWriter : public RecordWriter<ListCsvWriter> {
public:
    explicit ListCsvWriter(const WriterContext& context) : m_context(context) {
        AppendCsvListHeader(m_context.out.buffer(), m_context.options.allUsers);
    }
    void addRecord(const RecordView& record, std::size_t source) {
        const std::string_view user = m_context.sources[source].logUser;
        AppendCsvListRow(m_context.out.buffer(), FieldsOf(record), m_context.options.calendar,
                         m_context.options.allUsers ? &user : nullptr);
        m_context.out.maybeFlush();
    }
    void finish() override {}

private:
    WriterContext m_context;
};

class ListJsonWriter : public RecordWriter<ListJsonWriter> {
public:
    explicit ListJsonWriter(const WriterContext& context) : m_context(context) {
        m_context.out.buffer() += "{\"connections\":[";
    }
    void addRecord(const RecordView& record, std::size_t source) {
        std::string& buffer = m_context.out.buffer();
        buffer += m_first ? "\n" : ",\n";
        m_first = false;
        const std::string_view user = m_context.sources[source].logUser;
        AppendJsonConnection(buffer, FieldsOf(record), m_context.options.calendar,
                             m_context.options.allUsers ? &user : nullptr);
        m_context.out.maybeFlush();
    }
    void finish() override { m_context.out.buffer() += "\n]}\n"; }

private:
    WriterContext m_context;
    bool m_first = true;
};

// Counters per log user and connection name in the OpenMetrics text, which

}  // namespace

std::unique_ptr<ReportWriter> MakeListTextWriter(const WriterContext& context) {
    return std::make_unique<ListTextWriter>(context);
}

std::unique_ptr<ReportWriter> MakeListCsvWriter(const WriterContext& context) {
    return std::make_unique<ListCsvWriter>(context);
}

std::unique_ptr<ReportWriter> MakeListJsonWriter(const WriterContext& context) {
    return std::make_unique<ListJsonWriter>(context);
}

}  // namespace varnel
