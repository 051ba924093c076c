#include "monitor/core/ConnectionTracker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace varnel {

namespace {

constexpr std::uint64_t kRecordMax = std::numeric_limits<std::uint32_t>::max();
constexpr double kMillisecondsPerDay = 86'400'000.0;

ConnectionCounters CountersOf(const ConnectionRecord& record) {
    return {record.BytesSent, record.BytesReceived, record.Duration};
}

void SetCounters(ConnectionRecord& record, const ConnectionCounters& counters) {
    record.BytesSent = static_cast<std::uint32_t>(counters.bytesSent);
    record.BytesReceived = static_cast<std::uint32_t>(counters.bytesReceived);
    record.Duration = static_cast<std::uint32_t>(counters.durationMs);
}

bool SameNames(const ConnectionRecord& a, const ConnectionRecord& b) {
    return a.ConnectionName == b.ConnectionName && a.DeviceType == b.DeviceType &&
           a.DeviceName == b.DeviceName;
}

}  // namespace

bool ConnectionCounters::fitsRecord() const {
    return bytesSent <= kRecordMax && bytesReceived <= kRecordMax && durationMs <= kRecordMax;
}

ConnectionCounters ConnectionCounters::heldToRecord() const {
    return {std::min(bytesSent, kRecordMax), std::min(bytesReceived, kRecordMax),
            std::min(durationMs, kRecordMax)};
}

ConnectionCounters ConnectionCounters::after(const ConnectionCounters& other) const {
    const auto less = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; };
    return {less(bytesSent, other.bytesSent), less(bytesReceived, other.bytesReceived),
            less(durationMs, other.durationMs)};
}

ConnectionCounters& ConnectionCounters::operator+=(const ConnectionCounters& other) {
    bytesSent += other.bytesSent;
    bytesReceived += other.bytesReceived;
    durationMs += other.durationMs;
    return *this;
}

ConnectionTracker::ConnectionTracker(TrackerHooks hooks) : m_hooks(std::move(hooks)) {
    ClearConnectionRecord();
}

void ConnectionTracker::ClearConnectionRecord() {
    CurrentRecord = ConnectionRecord{};
    Counters = {};
    Logged = {};
    m_durationCarryMs = 0;
}

void ConnectionTracker::resume(const ConnectionRecord& record, const ConnectionCounters& counters,
                               const ConnectionCounters& logged, bool wholeInLog) {
    CurrentRecord = record;
    Counters = counters;
    Logged = logged;
    m_durationCarryMs = 0;
    IsConnected = true;
    m_resumed = true;
    m_resumedWholeInLog = wholeInLog;
}

bool ConnectionTracker::continuesResumed(const ConnectionRecord& sampled,
                                         const ConnectionCounters& counters) {
    // Byte counters never go back within one connection; a new connection under
    // the same name starts again from zero.
    if (!SameNames(sampled, CurrentRecord) || counters.bytesSent < Counters.bytesSent ||
        counters.bytesReceived < Counters.bytesReceived)
        return false;
    if (counters.durationMs < Counters.durationMs)
        m_durationCarryMs = Counters.durationMs - counters.durationMs;
    return true;
}

void ConnectionTracker::logFullParts() {
    for (;;) {
        const ConnectionCounters rest = Counters.after(Logged);
        if (rest.fitsRecord()) {
            SetCounters(CurrentRecord, rest);
            return;
        }
        // The part so far is what the last tick counted, which a record holds;
        // a jump past a record's limit within one tick is cut at the limit.
        ConnectionCounters part = CountersOf(CurrentRecord);
        if (part == ConnectionCounters{})
            part = rest.heldToRecord();
        part = {std::min(part.bytesSent, rest.bytesSent),
                std::min(part.bytesReceived, rest.bytesReceived),
                std::min(part.durationMs, rest.durationMs)};
        logPart(part);
    }
}

void ConnectionTracker::logPart(const ConnectionCounters& part) {
    ConnectionRecord record = CurrentRecord;
    SetCounters(record, part);
    Logged += part;
    // The next part starts where this one ends.
    CurrentRecord.StartTime += static_cast<double>(part.durationMs) / kMillisecondsPerDay;
    SetCounters(CurrentRecord, {});
    m_hooks.appendRecord(record);
}

void ConnectionTracker::logPartBeforeMonth() {
    if (!m_hooks.billingMonthStart)
        return;
    const DateTime start = CurrentRecord.StartTime;
    const std::optional<DateTime> monthStart = m_hooks.billingMonthStart(start, m_hooks.now());
    if (!monthStart || *monthStart <= start)
        return;
    // The bytes are the last tick's, the nearest count before the month began;
    // the time runs up to the month's first moment, so the next part starts
    // in the new month. The split rule stays that of a full record's: the
    // next part starts where this one ends.
    ConnectionCounters part = CountersOf(CurrentRecord);
    const double days = *monthStart - start;
    auto milliseconds = static_cast<std::uint64_t>(std::ceil(days * kMillisecondsPerDay));
    while (start + static_cast<double>(milliseconds) / kMillisecondsPerDay < *monthStart)
        ++milliseconds;
    // A part longer than a record holds (a checkpoint kept across months) is
    // cut at the record's limit; the next tick logs the rest.
    part.durationMs = std::min(milliseconds, kRecordMax);
    logPart(part);
}

void ConnectionTracker::tick() {
    WasConnected = IsConnected;
    ConnectionRecord sampled = CurrentRecord;
    ConnectionCounters counters = Counters;
    counters.durationMs -= std::min(counters.durationMs, m_durationCarryMs);
    IsConnected = m_hooks.sample(sampled, counters);
    if (m_resumed) {
        m_resumed = false;
        if (!IsConnected && m_resumedWholeInLog) {
            ClearConnectionRecord();
            WasConnected = false;
        } else if (IsConnected && !continuesResumed(sampled, counters)) {
            // The checkpointed connection ended while the monitor was away and
            // another is up now: the first is logged as the checkpoint kept it.
            const ConnectionRecord finished = CurrentRecord;
            ClearConnectionRecord();
            if (!m_resumedWholeInLog)
                m_hooks.appendRecord(finished);
            WasConnected = false;
        }
    }
    counters.durationMs += m_durationCarryMs;

    if (IsConnected) {
        CurrentRecord = sampled;
        Counters = counters;
        if (!WasConnected) {
            CurrentRecord.StartTime = m_hooks.now();
            SetCounters(CurrentRecord, {});
            Logged = {};
            if (m_hooks.isAutoUpdateChecked())
                m_hooks.startSilentUpdater();
            m_hooks.showConnectionFields();
        } else {
            logPartBeforeMonth();
        }
        logFullParts();
        m_hooks.setIconIndex(1);
    } else {
        if (WasConnected) {
            // Cleared before the append: a tick nested in the append's message box
            // may already be filling the record with a new connection.
            const ConnectionRecord finished = CurrentRecord;
            ClearConnectionRecord();
            m_hooks.appendRecord(finished);
            m_hooks.showConnectionFields();
        }
        // After a nested tick the latest sample may be true again.
        m_hooks.setIconIndex(IsConnected ? 1 : 0);
    }
    m_hooks.refreshLiveLabels();
}

}  // namespace varnel
