#pragma once

#include <optional>
#include <string>

#include "common/ConnectionLog.h"
#include "monitor/core/ConnectionTracker.h"

namespace varnel {

// What the tracker knows of a connection in progress, as the checkpoint keeps it.
struct CheckpointState {
    ConnectionRecord record;      // the part a record will hold, with its start
    ConnectionCounters counters;  // the whole connection
    ConnectionCounters logged;    // what earlier records of it already hold
    bool operator==(const CheckpointState&) const = default;
};

// The connection in progress, kept in a small file beside the log so that a
// crash, a kill, a logout or a reboot loses at most the last minute of it.
//
// The log's folder may be shared by every user of the machine: the file is
// written under a name of our own (never following a link, refused when
// another user's) and renamed over the checkpoint, and a checkpoint that is
// not a plain file of this user's is neither read nor removed.
class ConnectionCheckpoint {
public:
    explicit ConnectionCheckpoint(std::string path);

    // Where the checkpoint of a log lives.
    static std::string PathFor(const std::string& logPath);

    // Replaces the checkpoint at once and whole: a reader finds the old one or
    // the new one, also after a power cut. False when it could not be written;
    // the old one then stays.
    bool write(const CheckpointState& state) const;
    // The checkpoint, when there is one of this user's that reads whole.
    std::optional<CheckpointState> read() const;
    // Once the connection is logged, or the user ended the monitor.
    void remove() const;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace varnel
