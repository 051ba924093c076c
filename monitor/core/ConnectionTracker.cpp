#include "monitor/core/ConnectionTracker.h"

#include <utility>

namespace varnel {

ConnectionTracker::ConnectionTracker(TrackerHooks hooks) : m_hooks(std::move(hooks)) {
    ClearConnectionRecord();
}

void ConnectionTracker::ClearConnectionRecord() {
    CurrentRecord = ConnectionRecord{};
}

void ConnectionTracker::tick() {
    WasConnected = IsConnected;
    IsConnected = m_hooks.sample(CurrentRecord);

    if (IsConnected) {
        if (!WasConnected) {
            CurrentRecord.StartTime = m_hooks.now();
            if (m_hooks.isAutoUpdateChecked())
                m_hooks.startSilentUpdater();
            m_hooks.showConnectionFields();
        }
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
