/*
 * Gathers the usage of each log user and connection name while the logs are read, then writes it
 * as OpenMetrics counters. addRecord adds each record's duration and bytes to one UsageTotals per
 * pair of escaped label values. finish writes four families, each with a TYPE, an optional UNIT
 * and a HELP line and one sample per pair, and ends with # EOF. std::map keeps the pairs sorted,
 * so every family lists its series in the same order.
 */
#include "report/core/OpenMetricsWriter.h"

#include <cstdio>
#include <map>
#include <string_view>
#include <utility>

#include "logs/ExportText.h"
#include "logs/UsageSummary.h"

namespace varnel {

namespace {

class OpenMetricsWriter : public RecordWriter<OpenMetricsWriter> {
public:
    explicit OpenMetricsWriter(const WriterContext& context) : m_context(context) {}

    void addRecord(const RecordView& record, std::size_t source) {
        const std::string_view name = record.connectionName().text();
        // Runs of records with the same source and connection name reuse the last series and skip
        // both the escaping and the lookup. The pointer stays good because a std::map never moves
        // its elements when others are inserted.
        if (!m_last || source != m_lastSource || name != m_lastName) {
            // Labels are keyed as written, so names that escape alike share one series.
            std::pair<std::string, std::string> key;
            AppendLabelValue(key.first, m_context.sources[source].logUser);
            AppendLabelValue(key.second, name);
            m_last = &m_series[key];
            m_lastSource = source;
            m_lastName.assign(name);
        }
        m_last->add(record.duration(), record.bytesReceived(), record.bytesSent());
    }

    void finish() override {
        struct Family {
            const char* name;
            const char* unit;
            const char* help;
            void (*value)(std::string&, const UsageTotals&);
        };
        static const Family kFamilies[] = {
            {"varnel_connections", nullptr, "Finished connections in the log.",
             [](std::string& out, const UsageTotals& t) { out += std::to_string(t.connections); }},
            {"varnel_connected_seconds", "seconds", "Time the connections were up.",
             [](std::string& out, const UsageTotals& t) {
                 // Milliseconds become seconds with up to three decimals: 61005 gives "61.005",
                 // 2000 gives "2" and 50 gives "0.050".
                 out += std::to_string(t.durationMs / 1000);
                 const auto ms = static_cast<unsigned>(t.durationMs % 1000);
                 if (ms != 0) {
                     char digits[8];
                     std::snprintf(digits, sizeof digits, ".%03u", ms);
                     out += digits;
                 }
             }},
            {"varnel_received_bytes", "bytes", "Bytes received over the connections.",
             [](std::string& out, const UsageTotals& t) {
                 out += std::to_string(t.receivedBytes);
             }},
            {"varnel_sent_bytes", "bytes", "Bytes sent over the connections.",
             [](std::string& out, const UsageTotals& t) { out += std::to_string(t.sentBytes); }},
        };
        std::string& out = m_context.out.buffer();
        for (const Family& family : kFamilies) {
            out += std::string("# TYPE ") + family.name + " counter\n";
            if (family.unit)
                out += std::string("# UNIT ") + family.name + ' ' + family.unit + '\n';
            out += std::string("# HELP ") + family.name + ' ' + family.help + '\n';
            for (const auto& [key, totals] : m_series) {
                out += family.name;
                // Each sample is the family name with _total and the two labels, whose values were
                // already escaped when the key was made.
                out += "_total{log_user=\"" + key.first + "\",connection=\"" + key.second + "\"} ";
                family.value(out, totals);
                out += '\n';
                m_context.out.maybeFlush();
            }
        }
        // The EOF line closes the exposition after every family, even when no record came and the
        // families have no samples.
        out += "# EOF\n";
    }

private:
    WriterContext m_context;
    std::map<std::pair<std::string, std::string>, UsageTotals> m_series;
    UsageTotals* m_last = nullptr;
    std::size_t m_lastSource = 0;
    std::string m_lastName;
};

}  // namespace

std::unique_ptr<ReportWriter> MakeOpenMetricsWriter(const WriterContext& context) {
    return std::make_unique<OpenMetricsWriter>(context);
}

}  // namespace varnel
