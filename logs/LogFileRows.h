#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "common/ConnectionLog.h"

namespace varnel {

class LogTable;

// The rows of one load as places in the log file, which the rows keep open:
// row i is record i of the file, or the record a query's list of record
// numbers names. Nothing is kept per row: a query that leaves records out keeps
// each run of neighbouring records it shows as one entry; cells are read from the file when a view
// asks for them, a block of neighbouring rows at a time, and the totals are taken while the load
// reads the file. So opening a log costs little more than reading it.
//
// The file may change after the load. Records the monitor appends are shown
// once taken with readAppended and addAppended; a file put in the log's place is not read, since
// the descriptor still names the loaded one; a record that a truncation took
// away shows empty cells. Copies share the descriptor. The cell cache makes
// even the const functions unsafe to call from two threads at once.
class LogFileRows {
public:
    // Sets shows[i] for each record i of the count records stored one after
    // another at records that gets a row: a block at a time, as the file is read.
    using RecordsTest =
        std::function<void(const std::uint8_t* records, std::size_t count, bool* shows)>;
    using RecordVisit = std::function<void(const RecordView&)>;

    LogFileRows();

    // Takes the records of reader from where it stands to its end: a row for
    // each record that shows passes (every record when shows is empty), handed
    // to shown (when given) while its bytes are at hand. The reader's file then
    // belongs to the rows and the reader reads no further.
    static LogFileRows take(LogReader& reader, const RecordsTest& shows, const RecordVisit& shown);

    std::size_t rowCount() const { return m_count; }

    // The records appended to the file after those the rows took: read from
    // the rows' own descriptor, from the end of the last whole record taken,
    // without changing the rows; addAppended then makes them rows, so a view
    // can be told how many rows come before they are there. A torn last record
    // waits for its remaining bytes.
    struct Appended {
        std::uint64_t records = 0;  // whole records read, shown or not
        std::vector<std::uint8_t> bytes;
        std::vector<bool> shows;  // per record read
        std::size_t rows = 0;     // of them shown
    };
    Appended readAppended(const RecordsTest& shows) const;
    // Adds the shown records of appended as the next rows and to the totals,
    // each handed to shown (when given) while its bytes are at hand.
    void addAppended(const Appended& appended, const RecordVisit& shown = {});
    // Totals of the rows as the load read them; they wrap at 2^32.
    std::uint32_t usedSeconds() const { return m_usedSeconds; }
    std::uint32_t bytesSent() const { return m_bytesSent; }
    std::uint32_t bytesReceived() const { return m_bytesReceived; }

    // Text of a column (0 to 10) of row index (0 for the first shown record);
    // the row number stays when the record can no longer be read.
    QString cellText(std::size_t index, int column, bool hijriDates) const;
    // The record's bytes of row index; null when it cannot be read whole now.
    // Valid until the next call of a function of these rows.
    const std::uint8_t* record(std::size_t index) const;
    // Calls visit with each row's record in row order (from firstRow up to
    // endRow, or the last row), reading the file in large blocks; rows that
    // cannot be read whole now are passed over.
    void forEachRecord(const RecordVisit& visit, std::size_t firstRow = 0,
                       std::size_t endRow = std::numeric_limits<std::size_t>::max()) const;
    // The stamp of the file the rows read, as it stands now (one fstat of
    // their descriptor, whatever has the path since); nothing without a file.
    std::optional<FileStamp> stamp() const;
    // The rows that can be read now, in memory: for work that goes through
    // every row's texts, where a text pool beats reading the file row by row.
    LogTable readTable() const;

private:
    static constexpr std::size_t kBlockRows = 64;
    static constexpr std::size_t kCachedBlocks = 4;

    class File;
    std::shared_ptr<const File> m_file;
    std::size_t m_count = 0;
    bool m_filtered = false;
    // When filtered: the runs of neighbouring records shown, in row order. Most
    // queries show long runs (every record of one user or line), so a row costs
    // nothing, and a row's record is found by a binary search over the runs.
    struct Run {
        std::uint32_t firstRow;
        std::uint32_t firstRecord;
    };
    std::vector<Run> m_runs;
    std::uint64_t m_records = 0;  // whole records of the file taken, shown or not
    std::uint64_t m_runEnd = 0;   // the record after the last run
    std::uint32_t m_usedSeconds = 0;
    std::uint32_t m_bytesSent = 0;
    std::uint32_t m_bytesReceived = 0;

    // A few blocks of rows as last read: a view repaints the rows it shows cell
    // by cell, and scrolls back and forth over neighbouring ones.
    struct Block {
        std::size_t first = 0;
        std::size_t count = 0;  // 0: holds nothing
        std::vector<std::uint8_t> bytes;
        std::array<bool, kBlockRows> whole{};
    };
    mutable std::array<Block, kCachedBlocks> m_blocks;
    mutable std::size_t m_nextBlock = 0;

    struct Place {
        std::uint64_t record;   // the record number of the row
        std::size_t following;  // rows from it on that show the records after it
    };
    Place placeOf(std::size_t index) const;
    // Adds the count records from raw, the next records of the file, as rows
    // where passes (null: every one) says so.
    void addRecords(const std::uint8_t* raw, std::size_t count, const bool* passes,
                    const RecordVisit& shown);
    // Reads rows first to first + count - 1 into bytes, a run of neighbouring
    // records with one read; whole[i] tells whether row first + i was read in full.
    void readRows(std::size_t first, std::size_t count, std::uint8_t* bytes, bool* whole) const;
};

}  // namespace varnel
