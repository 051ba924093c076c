#pragma once

#include <cstdint>
#include <functional>

#include "common/ConnectionLog.h"
#include "common/DateTime.h"

namespace varnel {

// What the tracker needs from the form that owns it. Every hook must be set;
// the status-window hand-overs may be empty functions.
struct TrackerHooks {
    std::function<bool(ConnectionRecord&)> sample;              // SampleConnection
    std::function<DateTime()> now;                              // local date and time
    std::function<bool()> isAutoUpdateChecked;                  // AutoUpdate1's checked state
    std::function<void()> startSilentUpdater;                   // result not examined
    std::function<void(const ConnectionRecord&)> appendRecord;  // may show a message
    std::function<void()> showConnectionFields;                 // at each edge
    std::function<void(int)> setIconIndex;                      // 0 not connected, 1 connected
    std::function<void()> refreshLiveLabels;                    // at the end of every tick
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

    const TrackerHooks& hooks() const { return m_hooks; }

    bool IsConnected = false;   // answer of the latest sample
    bool WasConnected = false;  // answer of the sample before
    ConnectionRecord CurrentRecord;

private:
    TrackerHooks m_hooks;
};

}  // namespace varnel
