#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "common/ConnectionLog.h"
#include "common/DateTime.h"

namespace varnel {

// A connection's counters as the service gives them, whole: they pass what a
// record's 32-bit fields hold (4 GiB, 49.7 days).
struct ConnectionCounters {
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    std::uint64_t durationMs = 0;

    bool fitsRecord() const;
    // Each counter held at the largest value a record takes.
    ConnectionCounters heldToRecord() const;
    // Each counter less other's, never below zero.
    ConnectionCounters after(const ConnectionCounters& other) const;
    ConnectionCounters& operator+=(const ConnectionCounters& other);
    bool operator==(const ConnectionCounters&) const = default;
};

// What the tracker needs from the form that owns it. Every hook must be set;
// the status-window hand-overs may be empty functions.
struct TrackerHooks {
    // SampleConnection: the names into the record, the counters whole.
    std::function<bool(ConnectionRecord&, ConnectionCounters&)> sample;
    std::function<DateTime()> now;                              // local date and time
    std::function<bool()> isAutoUpdateChecked;                  // AutoUpdate1's checked state
    std::function<void()> startSilentUpdater;                   // result not examined
    std::function<void(const ConnectionRecord&)> appendRecord;  // may show a message
    std::function<void()> showConnectionFields;                 // at each edge
    std::function<void(int)> setIconIndex;                      // 0 not connected, 1 connected
    std::function<void()> refreshLiveLabels;                    // at the end of every tick
    // The start of the billing month `now` is in, when the part in progress
    // began before it; none otherwise. The part up to there is then logged on
    // its own, so that its bytes count in the month they flowed in. Empty:
    // parts are cut only where a record cannot hold more.
    std::function<std::optional<DateTime>(DateTime partStart, DateTime now)> billingMonthStart = {};
};

// Notices connections coming up and ending from one sample per tick and writes
// one record per finished connection. TForm1 owns one and calls tick() from
// Timer1Timer (and from the Restore Status command).
//
// The append's failure message is shown without waiting for it, so the tick
// returns at once and the next one comes on time, with the box still open. A
// hook that did run an event loop would get no nested tick from Timer1 (Qt
// never runs a timer's handler inside itself), but a direct call such as
// Restore Status could nest: the record is therefore cleared before the append,
// which gets a copy, so a connection a nested tick sees come up is kept, and
// the outer tick shows the fields and sets the icon from the latest state.
class ConnectionTracker {
public:
    explicit ConnectionTracker(TrackerHooks hooks);

    // One tick of Timer1Timer.
    void tick();
    // Sets all 816 bytes of CurrentRecord to zero.
    void ClearConnectionRecord();

    // A connection that was in progress when the monitor last ended, as its
    // checkpoint kept it. The next tick decides: the same connection still up
    // goes on (same start, counters going on, logged once at its end); one
    // that is gone, or another in its place, is logged with these values.
    // `wholeInLog`: its records already hold all it counted (a kill came
    // right after its last one was written); it is logged no more.
    void resume(const ConnectionRecord& record, const ConnectionCounters& counters,
                const ConnectionCounters& logged, bool wholeInLog = false);

    const TrackerHooks& hooks() const { return m_hooks; }

    bool IsConnected = false;   // answer of the latest sample
    bool WasConnected = false;  // answer of the sample before
    // The part of the connection a record will hold: its names, its start and
    // its counters less those of the parts already logged.
    ConnectionRecord CurrentRecord;
    // The whole connection, and what earlier records of it already hold.
    ConnectionCounters Counters;
    ConnectionCounters Logged;

private:
    bool continuesResumed(const ConnectionRecord& sampled, const ConnectionCounters& counters);
    // Logs the parts a record cannot hold; CurrentRecord keeps the rest.
    void logFullParts();
    // Logs the part before a billing month's start once the month has begun.
    void logPartBeforeMonth();
    void logPart(const ConnectionCounters& part);

    TrackerHooks m_hooks;
    bool m_resumed = false;
    bool m_resumedWholeInLog = false;
    // Time the service no longer counts for a resumed connection (a service
    // that times from its own first sight).
    std::uint64_t m_durationCarryMs = 0;
};

}  // namespace varnel
