#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "common/ConnectionLog.h"
#include "common/Periods.h"

namespace varnel {

// Exact sums of connections: 64 bits each, so no log can make them wrap.
struct UsageTotals {
    std::uint64_t connections = 0;
    std::uint64_t durationMs = 0;
    std::uint64_t receivedBytes = 0;
    std::uint64_t sentBytes = 0;

    void add(std::uint32_t duration, std::uint32_t received, std::uint32_t sent) {
        ++connections;
        durationMs += duration;
        receivedBytes += received;
        sentBytes += sent;
    }
    void add(const UsageTotals& other) {
        connections += other.connections;
        durationMs += other.durationMs;
        receivedBytes += other.receivedBytes;
        sentBytes += other.sentBytes;
    }
    bool operator==(const UsageTotals&) const = default;
};

// Usage of one period; group tells apart the callers' sets (the log users of
// a report over several users' logs), 0 where there is one.
struct PeriodUsage {
    std::size_t group = 0;
    Period period;
    UsageTotals totals;
};

// Connections summed per period of a rule. Keeps one entry per period (and
// group) whatever the number of connections added, and finds the entry of the
// last connection again without a calendar conversion while connections come
// in order, as a log holds them.
class UsageSummary {
public:
    explicit UsageSummary(const PeriodRule& rule) : m_finder(rule) {}

    // A connection whose start is no date counts in undated() only.
    void add(DateTime start, std::uint32_t duration, std::uint32_t received, std::uint32_t sent,
             std::size_t group = 0) {
        if (m_current && group == m_currentGroup && m_current->period.contains(start)) {
            m_current->totals.add(duration, received, sent);
            return;
        }
        addSlow(start, duration, received, sent, group);
    }
    void add(const RecordView& record, std::size_t group = 0) {
        add(record.startTime(), record.duration(), record.bytesReceived(), record.bytesSent(),
            group);
    }

    // The same for count records read in place, one after the other, of which
    // those that pass test are added. The running sums stay in registers while
    // the records stay in one period, which a log's records mostly do.
    template <typename Test>
    void addRecords(const std::uint8_t* records, std::size_t count, std::size_t group,
                    const Test& test) {
        UsageTotals pending;
        Entry* current = group == m_currentGroup ? m_current : nullptr;
        Period period = current ? current->period : Period{};
        for (std::size_t i = 0; i < count; ++i) {
            const RecordView record(records + i * kConnectionRecordSize);
            if (!test(record))
                continue;
            const DateTime start = record.startTime();
            if (current && period.contains(start)) {
                pending.add(record.duration(), record.bytesReceived(), record.bytesSent());
                continue;
            }
            if (current)
                current->totals.add(pending);
            pending = {};
            add(record, group);
            // An undated record leaves the last entry as it was, maybe another group's.
            current = m_currentGroup == group ? m_current : nullptr;
            if (current)
                period = current->period;
        }
        if (current)
            current->totals.add(pending);
    }

    const PeriodRule& rule() const { return m_finder.rule(); }
    // Periods with connections, by group, then oldest first.
    std::vector<PeriodUsage> periods() const;
    // The usage of the period a date-time falls in (none: all zero), as a usage
    // limit asks for the running month.
    UsageTotals usageAt(DateTime when, std::size_t group = 0) const;
    // Sum of all periods; connections without a date are not in it.
    UsageTotals total() const;
    std::uint64_t undated() const { return m_undated; }

private:
    struct Entry {
        Period period;
        UsageTotals totals;
    };
    PeriodFinder m_finder;
    std::map<std::pair<std::size_t, DateTime>, Entry> m_entries;
    Entry* m_current = nullptr;
    std::size_t m_currentGroup = 0;
    std::uint64_t m_undated = 0;

    void addSlow(DateTime start, std::uint32_t duration, std::uint32_t received, std::uint32_t sent,
                 std::size_t group);
};

// The use a period will have reached at its end, at the pace it had so far
// (linear from its first day to now): nullopt when now is not inside it.
inline std::optional<double> ProjectedUse(double usedSoFar, const Period& period, DateTime now) {
    if (!(now >= period.first && now < period.next) || !(now > period.first))
        return std::nullopt;
    // At least an hour of the period counts, so a month's first minutes do
    // not project it a thousandfold.
    const double elapsed = std::max(now - period.first, 1.0 / 24);
    return usedSoFar * (period.next - period.first) / elapsed;
}

}  // namespace varnel
