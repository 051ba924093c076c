/*
 * Follows several remote-access connections at once, each through its own ConnectionTracker held
 * in a Slot and keyed by the service's identity or handle. A tick lists the connections once and
 * binds each to a slot: first by key, then to an unkeyed slot kept from a checkpoint by names, and
 * otherwise to a new slot. Every tracker then ticks, sampling only its own slot's connection, and
 * slots whose tracker is no longer connected are dropped. Trackers only raise m_changed; the set
 * alone updates the status window, icon and labels, once per tick.
 */
#include "monitor/core/ConnectionSet.h"

#include <algorithm>
#include <utility>

namespace varnel {

// Held through unique_ptr so that the Slot address captured by its tracker's sample hook stays the
// same while m_slots grows or has other slots erased.
struct ConnectionSet::Slot {
    std::string key;
    LiveConnection live;
    bool seen = false;  // listed as up by this tick's listing
    std::unique_ptr<ConnectionTracker> tracker;
};

namespace {

bool SameNames(const ConnectionRecord& a, const ConnectionRecord& b) {
    return a.ConnectionName == b.ConnectionName && a.DeviceType == b.DeviceType &&
           a.DeviceName == b.DeviceName;
}

}  // namespace

// m_idle's hooks do nothing and its sample always answers false, so shown() still has a tracker
// with a cleared record to return while no slot exists.
ConnectionSet::ConnectionSet(ConnectionSetHooks hooks)
    : m_hooks(std::move(hooks)),
      m_idle(std::make_unique<ConnectionTracker>(TrackerHooks{
          .sample = [](ConnectionRecord&, ConnectionCounters&) { return false; },
          .now = [] { return DateTime{0}; },
          .isAutoUpdateChecked = [] { return false; },
          .startSilentUpdater = [] {},
          .appendRecord = [](const ConnectionRecord&) {},
          .showConnectionFields = [] {},
          .setIconIndex = [](int) {},
          .refreshLiveLabels = [] {},
      })) {}

ConnectionSet::~ConnectionSet() = default;

ConnectionSet::Slot& ConnectionSet::addSlot(std::string key) {
    auto slot = std::make_unique<Slot>();
    slot->key = std::move(key);
    Slot* self = slot.get();
    // The window hears of the whole set once per tick; a tracker only tells
    // the set that something changed.
    slot->tracker = std::make_unique<ConnectionTracker>(TrackerHooks{
        .sample =
            [this, self](ConnectionRecord& record, ConnectionCounters& counters) {
                // A slot that this tick's listing did not mark answers not connected, so its
                // tracker logs and ends its connection; the service is asked only about
                // connections the listing found up.
                if (!self->seen)
                    return false;
                m_hooks.sample(self->live, record, counters);
                return true;
            },
        .now = m_hooks.now,
        .isAutoUpdateChecked = m_hooks.isAutoUpdateChecked,
        .startSilentUpdater = m_hooks.startSilentUpdater,
        .appendRecord =
            [this](const ConnectionRecord& record) {
                m_changed = true;
                m_hooks.appendRecord(record);
            },
        .showConnectionFields = [this] { m_changed = true; },
        .setIconIndex = [](int) {},
        .refreshLiveLabels = [] {},
        .billingMonthStart = m_hooks.billingMonthStart,
    });
    m_slots.push_back(std::move(slot));
    return *m_slots.back();
}

void ConnectionSet::resume(const std::vector<TrackedConnection>& connections) {
    for (const TrackedConnection& connection : connections)
        addSlot(connection.key)
            .tracker->resume(connection.record, connection.counters, connection.logged,
                             connection.wholeInLog);
}

std::vector<TrackedConnection> ConnectionSet::connections() const {
    std::vector<TrackedConnection> kept;
    kept.reserve(m_slots.size());
    for (const auto& slot : m_slots) {
        const ConnectionTracker& tracker = *slot->tracker;
        kept.push_back({slot->key, tracker.CurrentRecord, tracker.Counters, tracker.Logged});
    }
    return kept;
}

std::vector<const ConnectionRecord*> ConnectionSet::liveRecords() const {
    std::vector<const ConnectionRecord*> records;
    records.reserve(m_slots.size());
    for (const auto& slot : m_slots)
        records.push_back(&slot->tracker->CurrentRecord);
    return records;
}

const ConnectionTracker& ConnectionSet::shown() const {
    return m_slots.empty() ? *m_idle : *m_slots.back()->tracker;
}

// A connection kept without its key is the one now up under its names: the
// same connection to a user, and what the one-connection monitor continued.
void ConnectionSet::adoptUnkeyed(std::vector<LiveConnection>& live, std::vector<bool>& matched) {
    for (const auto& slot : m_slots) {
        if (!slot->key.empty())
            continue;
        for (std::size_t i = 0; i < live.size(); ++i) {
            if (matched[i])
                continue;
            // The sample goes into copies, so trying a candidate leaves the tracker's record and
            // counters as they were; only a match on names binds the slot.
            ConnectionRecord sampled = slot->tracker->CurrentRecord;
            ConnectionCounters counters = slot->tracker->Counters;
            m_hooks.sample(live[i], sampled, counters);
            if (!SameNames(sampled, slot->tracker->CurrentRecord))
                continue;
            slot->key = live[i].key();
            slot->seen = true;
            slot->live = live[i];
            matched[i] = true;
            break;
        }
    }
}

void ConnectionSet::tick() {
    // A call nested inside a hook returns here without listing, and the outer tick finishes the
    // work.
    if (m_ticking)
        return;
    m_ticking = true;
    m_changed = false;
    const ConnectionTracker* shownBefore = &shown();

    std::vector<LiveConnection> live;
    // A failed listing counts as none up: every slot goes unseen, and each tracker ends its
    // connection this tick.
    if (!m_hooks.list(live))
        live.clear();
    for (const auto& slot : m_slots)
        slot->seen = false;
    std::vector<bool> matched(live.size(), false);
    for (std::size_t i = 0; i < live.size(); ++i) {
        const std::string& key = live[i].key();
        for (const auto& slot : m_slots) {
            // Each slot takes at most one listed connection, and a connection goes to the first
            // unseen slot with its key, so two listed under one key fill two slots.
            if (!slot->seen && !slot->key.empty() && slot->key == key) {
                slot->seen = true;
                slot->live = std::move(live[i]);
                matched[i] = true;
                break;
            }
        }
    }
    adoptUnkeyed(live, matched);
    for (std::size_t i = 0; i < live.size(); ++i) {
        if (matched[i])
            continue;
        Slot& slot = addSlot(live[i].key());
        slot.seen = true;
        slot.live = std::move(live[i]);
    }

    // Each connection on its own: its start, its counters, its parts and its
    // end are its tracker's, and no tracker sees another's bytes.
    for (const auto& slot : m_slots)
        slot->tracker->tick();
    // A tracker whose connection ended has already logged it during its tick, so its slot goes;
    // this also drops slots that matched no listed connection.
    m_slots.erase(std::remove_if(m_slots.begin(), m_slots.end(),
                                 [](const auto& slot) { return !slot->tracker->IsConnected; }),
                  m_slots.end());

    // The window is told again when a tracker logged a part or saw an edge, or when the shown
    // tracker changed, as when a slot was added at the back or the last one went.
    if (m_changed || &shown() != shownBefore)
        m_hooks.showConnectionFields();
    m_hooks.setIconIndex(isConnected() ? 1 : 0);
    m_hooks.refreshLiveLabels();
    m_ticking = false;
}

}  // namespace varnel
