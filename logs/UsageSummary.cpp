/*
 * Implements the slow path of UsageSummary's add and the readers of its entries. addSlow finds a
 * start's period through the finder and creates or reuses the entry keyed by group and the
 * period's first day. It then leaves that entry as the current one, which the inline add reuses
 * while later starts stay in that period.
 */
#include "logs/UsageSummary.h"

namespace varnel {

void UsageSummary::addSlow(DateTime start, std::uint32_t duration, std::uint32_t received,
                           std::uint32_t sent, std::size_t group) {
    const Period* period = m_finder.find(start);
    if (!period) {
        ++m_undated;
        return;
    }
    // Periods of one rule never overlap, so the first day names a period.
    auto [place, added] = m_entries.try_emplace({group, period->first});
    if (added)
        place->second.period = *period;
    // A pointer into std::map stays valid when later entries are inserted, so m_current can be
    // kept across calls.
    m_current = &place->second;
    m_currentGroup = group;
    m_current->totals.add(duration, received, sent);
}

std::vector<PeriodUsage> UsageSummary::periods() const {
    std::vector<PeriodUsage> result;
    result.reserve(m_entries.size());
    // The map orders keys by group, then by first day, which is the order periods() promises.
    for (const auto& [key, entry] : m_entries)
        result.push_back({key.first, entry.period, entry.totals});
    return result;
}

UsageTotals UsageSummary::usageAt(DateTime when, std::size_t group) const {
    const std::optional<Period> period = PeriodOf(when, rule());
    if (!period)
        return {};
    const auto found = m_entries.find({group, period->first});
    return found == m_entries.end() ? UsageTotals{} : found->second.totals;
}

UsageTotals UsageSummary::total() const {
    UsageTotals sum;
    for (const auto& [key, entry] : m_entries)
        sum.add(entry.totals);
    return sum;
}

}  // namespace varnel
