/*
 * Keeps the rows of one load as record positions in the log file rather than as data. take streams
 * the reader's records, through an optional block test, into addRecords, which adds the totals,
 * hands each shown record to a visitor and, when filtered, notes runs of neighbouring shown
 * records. Afterwards placeOf maps a row to its record, and readRows turns row ranges into
 * positioned reads on the descriptor taken from the reader, which File holds and copies share.
 * record caches a few row blocks for views, while forEachRecord reads larger blocks of its own.
 * readAppended and then addAppended extend the rows as the file grows.
 */
#include "logs/LogFileRows.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#include "logs/LogTable.h"
#include "logs/LogTexts.h"
#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/NativeFile.h"
#include "platform/SmallFiles.h"

namespace varnel {

namespace {

// Rows read at a time when going through all of them: about 200 KB, a block
// size at which reads cost no more per byte than larger ones.
constexpr std::size_t kVisitRows = 256;

}  // namespace

// Holds the descriptor the rows read from, behind a pointer to const, so every copy of the rows
// reads the same open file.
class LogFileRows::File {
public:
    explicit File(FileDescriptor descriptor) : m_descriptor(std::move(descriptor)) {}

    NativeFile fd() const { return m_descriptor.get(); }

private:
    FileDescriptor m_descriptor;
};

LogFileRows::LogFileRows() = default;

LogFileRows LogFileRows::take(LogReader& reader, const RecordsTest& shows,
                              const RecordVisit& shown) {
    LogFileRows rows;
    // An empty test makes every record a row and keeps no runs, so placeOf maps row i straight to
    // record i.
    rows.m_filtered = static_cast<bool>(shows);
    std::unique_ptr<bool[]> passes;
    std::size_t passesSize = 0;
    std::size_t count = 0;
    while (const std::uint8_t* raw = reader.nextRawRecords(count)) {
        if (shows) {
            // One buffer of test results, replaced only when a block holds more records than any
            // block before it.
            if (count > passesSize) {
                passes = std::make_unique<bool[]>(count);
                passesSize = count;
            }
            shows(raw, count, passes.get());
        }
        rows.addRecords(raw, count, shows ? passes.get() : nullptr, shown);
    }
    // Returns spare capacity only when more than half of it is unused, which avoids copying the
    // runs in most loads.
    if (rows.m_runs.size() < rows.m_runs.capacity() / 2)
        rows.m_runs.shrink_to_fit();
    // From here the rows read cells through this descriptor, so they keep reading the file the
    // load opened even after another file takes its path; without a valid descriptor every row
    // reads as not whole.
    FileDescriptor descriptor = reader.releaseDescriptor();
    if (descriptor.valid())
        rows.m_file = std::make_shared<const File>(std::move(descriptor));
    return rows;
}

void LogFileRows::addRecords(const std::uint8_t* raw, std::size_t count, const bool* passes,
                             const RecordVisit& shown) {
    // Adds the count records from first as the next rows: the loop every
    // record of the file goes through.
    const auto addRows = [this, &shown](const std::uint8_t* first, std::size_t count) {
        // Totals are 32-bit and wrap; shown sees each record while its bytes still lie in the
        // block just read.
        for (std::size_t i = 0; i < count; ++i) {
            const RecordView record(first + i * kConnectionRecordSize);
            m_bytesSent += record.bytesSent();
            m_bytesReceived += record.bytesReceived();
            m_usedSeconds += DurationSeconds(record.duration());
            if (shown)
                shown(record);
        }
        m_count += count;
    };
    const std::uint64_t blockStart = m_records;  // the record number of the first record
    // Counted before any filtering, so m_records is always the file offset, in records, of the
    // next block, which is where readAppended starts.
    m_records += count;
    if (!m_filtered) {
        addRows(raw, count);
        return;
    }
    // A run keeps its row and record numbers in 32 bits; records after that
    // (3.5 TB into a file) get no row.
    constexpr std::uint64_t kRecordsNumbered = std::uint64_t{1} << 32;
    // Example: a block of 256 starting at record 2^32 - 100 gives numbered 100, and a block
    // starting at or past 2^32 gives 0, so the loop below is skipped while m_records still counts
    // the records.
    const std::size_t numbered = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, kRecordsNumbered - std::min(blockStart, kRecordsNumbered)));
    // The runs of passing records in the block, found a vector's width at a time.
    const bool* const end = passes + numbered;
    for (const bool* from = passes; from < end;) {
        // The search relies on each bool being one byte holding 1 or 0: the first 1 starts a run
        // of passing records and the next 0 ends it, so [first, last) is one run.
        const auto* first = static_cast<const bool*>(std::memchr(from, true, end - from));
        if (!first)
            break;
        const auto* last = static_cast<const bool*>(std::memchr(first, false, end - first));
        if (!last)
            last = end;
        const std::size_t i = first - passes;
        const std::uint64_t number = blockStart + i;
        // A run carries on across blocks when it starts at the record after the last run: records
        // 3 to 5 passing in a block from 0 push {row 0, record 3} and set m_runEnd to 6, and a
        // passing record 6 in the next block joins that run. The empty check covers a first run at
        // record 0, equal to m_runEnd's start value.
        if (number != m_runEnd || m_runs.empty()) {
            m_runs.push_back(
                {static_cast<std::uint32_t>(m_count), static_cast<std::uint32_t>(number)});
        }
        m_runEnd = blockStart + (last - passes);
        addRows(raw + i * kConnectionRecordSize, last - first);
        from = last;
    }
}

// Reads whole records after the m_records already taken until a read comes back short of a full
// block; the bytes of a torn last record are dropped, so the next call reads them again from the
// same offset.
LogFileRows::Appended LogFileRows::readAppended(const RecordsTest& shows) const {
    Appended appended;
    if (!m_file)
        return appended;
    std::vector<std::uint8_t> block(kVisitRows * kConnectionRecordSize);
    for (;;) {
        const std::size_t got =
            ReadAllAt(m_file->fd(), block.data(), block.size(),
                      kLogHeaderSize + (m_records + appended.records) * kConnectionRecordSize);
        const std::size_t whole = got / kConnectionRecordSize;
        appended.bytes.insert(appended.bytes.end(), block.begin(),
                              block.begin() + whole * kConnectionRecordSize);
        appended.records += whole;
        if (got < block.size())
            break;
    }
    const std::size_t count = static_cast<std::size_t>(appended.records);
    // Every record is a row unless the rows were filtered; an unfiltered load stays unfiltered
    // whatever shows is.
    appended.shows.assign(count, true);
    if (m_filtered && shows && count != 0) {
        const std::unique_ptr<bool[]> passes = std::make_unique<bool[]>(count);
        shows(appended.bytes.data(), count, passes.get());
        appended.shows.assign(passes.get(), passes.get() + count);
    }
    appended.rows =
        static_cast<std::size_t>(std::count(appended.shows.begin(), appended.shows.end(), true));
    return appended;
}

void LogFileRows::addAppended(const Appended& appended, const RecordVisit& shown) {
    const std::size_t count = static_cast<std::size_t>(appended.records);
    if (count == 0)
        return;
    // appended.shows is a std::vector<bool>, which packs bits, so it is copied into a plain bool
    // array for addRecords and its memchr search.
    const std::unique_ptr<bool[]> passes = std::make_unique<bool[]>(count);
    std::copy(appended.shows.begin(), appended.shows.end(), passes.get());
    // The last cached block may end where the rows ended; it is read again.
    for (Block& block : m_blocks)
        block.count = 0;
    addRecords(appended.bytes.data(), count, m_filtered ? passes.get() : nullptr, shown);
}

// Requires index < m_count; when filtered, m_runs is then not empty, since the first shown record
// always pushes a run.
LogFileRows::Place LogFileRows::placeOf(std::size_t index) const {
    if (!m_filtered)
        return {index, m_count - index};
    // The last run starting at or before the row; row 0 starts the first run.
    const auto after =
        std::upper_bound(m_runs.begin(), m_runs.end(), index,
                         [](std::size_t row, const Run& run) { return row < run.firstRow; });
    const Run& run = *std::prev(after);
    // Example: runs {row 0, record 3} and {row 3, record 10} with 5 rows: index 1 gives record 4
    // and following 2; index 4 finds no later run, so end is 5, giving record 11 and following 1.
    const std::size_t end = after == m_runs.end() ? m_count : after->firstRow;
    return {run.firstRecord + (index - run.firstRow), end - index};
}

void LogFileRows::readRows(std::size_t first, std::size_t count, std::uint8_t* bytes,
                           bool* whole) const {
    // Rows start as not whole, so an early return or a short read leaves them marked unreadable.
    std::fill(whole, whole + count, false);
    if (!m_file)
        return;
    std::size_t i = 0;
    while (i < count) {
        const Place place = placeOf(first + i);
        // following is at least 1 for a valid row, so each pass reads at least one record; a range
        // crossing run borders takes one read per run.
        const std::size_t run = std::min(count - i, place.following);
        const std::size_t got =
            ReadAllAt(m_file->fd(), bytes + i * kConnectionRecordSize, run * kConnectionRecordSize,
                      kLogHeaderSize + place.record * kConnectionRecordSize);
        // A read cut short by a truncated file marks only the records it fully covered.
        for (std::size_t k = 0; k < run && (k + 1) * kConnectionRecordSize <= got; ++k)
            whole[i + k] = true;
        i += run;
    }
}

const std::uint8_t* LogFileRows::record(std::size_t index) const {
    if (index >= m_count)
        return nullptr;
    // Blocks are aligned to kBlockRows, so each row has one block start: row 130 lies in the block
    // from 128.
    const std::size_t first = index - index % kBlockRows;
    const auto found = std::find_if(m_blocks.begin(), m_blocks.end(), [first](const Block& b) {
        return b.count != 0 && b.first == first;
    });
    Block* block = found != m_blocks.end() ? &*found : nullptr;
    if (!block) {
        // On a miss the slots are reused round-robin, which may replace the block behind a pointer
        // an earlier call returned.
        block = &m_blocks[m_nextBlock];
        m_nextBlock = (m_nextBlock + 1) % kCachedBlocks;
        block->first = first;
        // The last block is shorter when the rows end inside it, which is why addAppended empties
        // the cache.
        block->count = std::min(kBlockRows, m_count - first);
        block->bytes.resize(block->count * kConnectionRecordSize);
        readRows(first, block->count, block->bytes.data(), block->whole.data());
    }
    const std::size_t at = index - first;
    return block->whole[at] ? block->bytes.data() + at * kConnectionRecordSize : nullptr;
}

QString LogFileRows::cellText(std::size_t index, int column, bool hijriDates) const {
    if (index >= m_count)
        return {};
    // The row number needs no record, so it still shows when the file no longer holds the row.
    if (column == 0)
        return RowCellText(index, column, {}, hijriDates);
    const std::uint8_t* bytes = record(index);
    if (!bytes)
        return {};
    const RecordView r(bytes);
    return RowCellText(index, column,
                       {.startTime = r.startTime(),
                        .duration = r.duration(),
                        .bytesSent = r.bytesSent(),
                        .bytesReceived = r.bytesReceived(),
                        .speed = r.speed(),
                        .phoneNumber = r.phoneNumber().text(),
                        .deviceType = r.deviceType().text(),
                        .deviceName = r.deviceName().text(),
                        .connectionName = r.connectionName().text(),
                        .username = r.username().text()},
                       hijriDates);
}

void LogFileRows::forEachRecord(const RecordVisit& visit, std::size_t firstRow,
                                std::size_t endRow) const {
    std::vector<std::uint8_t> bytes(kVisitRows * kConnectionRecordSize);
    std::array<bool, kVisitRows> whole{};
    // Reads into a buffer of its own, leaving the cell cache to the view; an end past the rows is
    // clamped, and a firstRow at or past it visits nothing.
    const std::size_t end = std::min(endRow, m_count);
    for (std::size_t first = firstRow; first < end; first += kVisitRows) {
        const std::size_t count = std::min(kVisitRows, end - first);
        readRows(first, count, bytes.data(), whole.data());
        for (std::size_t i = 0; i < count; ++i) {
            if (whole[i])
                visit(RecordView(bytes.data() + i * kConnectionRecordSize));
        }
    }
}

std::optional<FileStamp> LogFileRows::stamp() const {
    if (!m_file)
        return std::nullopt;
    // Uses the held descriptor, so the stamp is of the loaded file even when the path now names
    // another.
    const std::optional<FileStatus> status = StatusOf(m_file->fd());
    if (!status)
        return std::nullopt;
    return StampOf(*status);
}

LogTable LogFileRows::readTable() const {
    LogTable table;
    // Rows that cannot be read now are skipped, so the table may have fewer rows than these and
    // its row numbers may not line up with theirs.
    forEachRecord([&table](const RecordView& record) { table.append(record); });
    return table;
}

}  // namespace varnel
