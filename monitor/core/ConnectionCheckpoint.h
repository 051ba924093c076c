#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/ConnectionLog.h"
#include "monitor/core/ConnectionSet.h"

namespace varnel {

// The connections in progress, as the checkpoint keeps them.
struct CheckpointState {
    // In the order they came up; each record is the part a record will hold,
    // with its start.
    std::vector<TrackedConnection> connections;
    // The log's size when these were its state: records past it were written
    // after, and may be parts of these. None: not known.
    std::optional<std::uint64_t> logSize;
    bool operator==(const CheckpointState&) const = default;
};

// The connections in progress, kept in a small file beside the log so that a
// crash, a kill, a logout or a reboot loses at most the last minute of them.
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
    // The checkpoint, when there is one of this user's that reads whole; also
    // the one-connection checkpoint of earlier versions (its key and the
    // log's size not known).
    std::optional<CheckpointState> read() const;
    // Once the connection is logged, or the user ended the monitor.
    void remove() const;

    const std::string& path() const { return m_path; }

    // The log's size now; none when it cannot be had (a missing log is 0).
    static std::optional<std::uint64_t> LogSize(const std::string& logPath);
    // The whole records of the log past `size`, where records written after
    // a checkpoint of that size are.
    static std::vector<ConnectionRecord> RecordsPast(const std::string& logPath,
                                                     std::uint64_t size);

private:
    std::string m_path;
};

// A kill between a record's write and the checkpoint's update leaves the record
// in the log and the checkpoint without it. Each record written after the
// checkpoint that is a part of one of its connections (its start and names) is
// taken as logged: the connection goes on after it, and one whose whole is
// then in the log is marked so, to be logged no more.
void SettleWithLog(CheckpointState& state, const std::vector<ConnectionRecord>& written);

}  // namespace varnel
