#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Periods.h"
#include "logs/UsageSummary.h"
#include "report/core/ReportWriter.h"

namespace varnel {

// The daily, monthly and yearly views: the usage per period, in text, CSV or
// JSON. Its summary also feeds --png's chart.
class SummaryWriter : public ReportWriter {
public:
    explicit SummaryWriter(const WriterContext& context);

    void add(const std::uint8_t* records, std::size_t count, std::size_t source,
             const CriteriaMatcher* matcher) override;
    void finish() override;

    const UsageSummary& summary() const { return m_summary; }
    PeriodKind kind() const { return m_kind; }

private:
    WriterContext m_context;
    PeriodKind m_kind;
    UsageSummary m_summary;
    // With --group: the summary's group of each log and name, and back.
    std::map<std::pair<std::size_t, std::string>, std::size_t> m_groupOf;
    std::vector<std::pair<std::size_t, std::string>> m_groups;

    std::size_t groupOf(std::size_t source, std::string_view name);
    std::size_t sourceOf(const PeriodUsage& usage) const;

    // Monthly view: the running month's received and sent bytes at its end,
    // at the pace of the month so far; nullopt for the other months (and
    // other views).
    DateTime m_now = 0;
    std::optional<std::uint64_t> projected(const PeriodUsage& usage) const;

    const std::string_view* logUser(const PeriodUsage& usage, std::string_view& holder) const;
    void writeCsv(const std::vector<PeriodUsage>& periods);
    void writeJson(const std::vector<PeriodUsage>& periods);
    void writeText(const std::vector<PeriodUsage>& periods);
};

}  // namespace varnel
