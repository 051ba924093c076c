#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ConnectionLog.h"
#include "monitor/core/ConnectionSampler.h"
#include "monitor/core/ConnectionTracker.h"

namespace varnel {

// What the set needs from the engine that owns it. `list` and `sample` are the
// service's questions (ListConnectedConnections, SampleLiveConnection); the
// rest reach every connection's tracker as its TrackerHooks do, except the
// status-window hand-overs, which the set calls once per tick for all.
struct ConnectionSetHooks {
    std::function<bool(std::vector<LiveConnection>&)> list;
    std::function<void(const LiveConnection&, ConnectionRecord&, ConnectionCounters&)> sample;
    std::function<DateTime()> now;
    std::function<bool()> isAutoUpdateChecked;
    std::function<void()> startSilentUpdater;
    std::function<void(const ConnectionRecord&)> appendRecord;
    std::function<void()> showConnectionFields;
    std::function<void(int)> setIconIndex;
    std::function<void()> refreshLiveLabels;
    // As TrackerHooks::billingMonthStart.
    std::function<std::optional<DateTime>(DateTime partStart, DateTime now)> billingMonthStart = {};
};

// A connection in progress as the checkpoint keeps it.
struct TrackedConnection {
    std::string key;  // the service's identity of it; empty: not known (an older checkpoint)
    ConnectionRecord record;
    ConnectionCounters counters;
    ConnectionCounters logged;
    // Everything it counted is in the log already: once gone it is not logged.
    bool wholeInLog = false;
    bool operator==(const TrackedConnection&) const = default;
};

// Every connection that is up at once (a VPN over a PPP link, two modems),
// each followed by a tracker of its own under the service's identity of it:
// each is logged once, with its own counters, when it ends. The status window
// shows the one that came up last.
class ConnectionSet {
public:
    explicit ConnectionSet(ConnectionSetHooks hooks);
    ~ConnectionSet();

    // One tick of Timer1: one listing, then each connection's tracker. A tick
    // called from within one (a hook that runs an event loop) returns at once.
    void tick();

    // The connections the monitor last ended with. The next tick decides for
    // each: one still up goes on, one that is gone is logged as it was kept.
    // A connection without a key (an older checkpoint) goes on with the one
    // up now under the same names, if any.
    void resume(const std::vector<TrackedConnection>& connections);
    // The connections in progress, in the order they came up.
    std::vector<TrackedConnection> connections() const;

    // The part each connection in progress will log, in the order they came up.
    std::vector<const ConnectionRecord*> liveRecords() const;

    // The connection the status window shows: the one that came up last, or
    // an empty tracker while none is up.
    const ConnectionTracker& shown() const;
    bool isConnected() const { return !m_slots.empty(); }
    std::size_t size() const { return m_slots.size(); }
    // Whether the last tick saw a connection come up or end, or logged a part
    // of one: what a restart must know at once.
    bool changedInLastTick() const { return m_changed; }

private:
    struct Slot;
    Slot& addSlot(std::string key);
    void adoptUnkeyed(std::vector<LiveConnection>& live, std::vector<bool>& matched);

    ConnectionSetHooks m_hooks;
    std::vector<std::unique_ptr<Slot>> m_slots;  // in the order they came up
    std::unique_ptr<ConnectionTracker> m_idle;
    bool m_ticking = false;
    bool m_changed = false;
};

}  // namespace varnel
