/*
 * Builds the in-memory rows of a log, gives cell and column texts, and runs the loads that fill
 * the file-backed rows. TextPool stores each distinct text once in blocks that never move and
 * hands out ids; LogTable writes rows into chunks and resolves each text field through a per-field
 * cache in front of the pool. RowCellText turns one row's values into a column's text for both
 * kinds of rows. A load opens the file, takes its stamp, reads the header, then lets
 * LogFileRows::take consume the records, while QueryListOffers uses its own table's ids to pick
 * the records that are decoded and offered.
 */
#include "logs/LogTable.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <QCoreApplication>

#include "common/ValueFormat.h"
#include "logs/LogTexts.h"
#include "logs/QueryCriteria.h"

namespace varnel {

namespace {

// Each new text block holds at least this many bytes, or one text when it is longer, so most texts
// share a block.
constexpr std::size_t kBlockSize = 256 * 1024;
constexpr std::size_t kIndexLimit = 1 << 16;

// Picks a field's row of LogTable's text cache.
enum TextFieldIndex { kPhone, kDeviceType, kDeviceName, kConnectionName, kUsername };

// Translated when asked for, so a table made before the translation was
// loaded still shows its titles in the user's language.
constexpr std::array<const char*, kLogColumnCount> kTitles = {
    "",
    QT_TRANSLATE_NOOP("LogTable", "Start Time"),
    QT_TRANSLATE_NOOP("LogTable", "Con. Name"),
    QT_TRANSLATE_NOOP("LogTable", "Username"),
    QT_TRANSLATE_NOOP("LogTable", "Phone #"),
    QT_TRANSLATE_NOOP("LogTable", "Duration"),
    QT_TRANSLATE_NOOP("LogTable", "Received"),
    QT_TRANSLATE_NOOP("LogTable", "Sent"),
    QT_TRANSLATE_NOOP("LogTable", "Speed"),
    QT_TRANSLATE_NOOP("LogTable", "Device"),
    QT_TRANSLATE_NOOP("LogTable", "Dev. Name"),
};

}  // namespace

TextPool::TextPool() {
    // Id 0 is the id of any field with no text.
    add({});  // id 0: the empty text
}

std::uint32_t TextPool::add(std::string_view text) {
    if (auto found = m_index.find(text); found != m_index.end())
        return found->second;
    std::string_view stored;
    // The empty text takes no block bytes; its stored view is empty.
    if (!text.empty()) {
        // When the rest of the current block is too small a new block starts and the remainder
        // stays unused; a text over 256 KB gets a block of exactly its size.
        if (m_blocks.empty() || m_blockSize - m_blockUsed < text.size()) {
            m_blockSize = std::max(kBlockSize, text.size());
            m_blocks.push_back(std::make_unique<char[]>(m_blockSize));
            m_blockUsed = 0;
        }
        char* place = m_blocks.back().get() + m_blockUsed;
        std::memcpy(place, text.data(), text.size());
        m_blockUsed += text.size();
        stored = {place, text.size()};
    }
    const auto id = static_cast<std::uint32_t>(m_texts.size());
    m_texts.push_back(stored);
    // Past kIndexLimit entries texts are still stored and given ids but not indexed, so an equal
    // text added later gets a new id and QueryListOffers offers it again.
    if (m_index.size() < kIndexLimit)
        m_index.emplace(stored, id);
    return id;
}

LogTable::LogTable() = default;

std::uint32_t LogTable::storeNew(CachedText& cached, std::string_view text, std::uint64_t head) {
    const std::uint32_t id = m_texts.add(text);
    // The cache keeps the pool's copy, not the field's bytes, since a field read in place may lie
    // in a block the reader reuses.
    cached = {m_texts.at(id), head, id};
    return id;
}

const LogRow& LogTable::append(const ConnectionRecord& record) {
    return add(record.StartTime, record.Duration, record.BytesSent, record.BytesReceived,
               record.Speed, ViewOf(record.PhoneNumber), ViewOf(record.DeviceType),
               ViewOf(record.DeviceName), ViewOf(record.ConnectionName), ViewOf(record.Username));
}

const LogRow& LogTable::append(const RecordView& record) {
    return add(record.startTime(), record.duration(), record.bytesSent(), record.bytesReceived(),
               record.speed(), record.phoneNumber(), record.deviceType(), record.deviceName(),
               record.connectionName(), record.username());
}

const LogRow& LogTable::add(DateTime startTime, std::uint32_t duration, std::uint32_t bytesSent,
                            std::uint32_t bytesReceived, std::uint32_t speed,
                            TextFieldView<129> phoneNumber, TextFieldView<17> deviceType,
                            TextFieldView<129> deviceName, TextFieldView<257> connectionName,
                            TextFieldView<257> username) {
    // A new chunk starts at row 0 and at each multiple of kChunkRows; its rows are uninitialised,
    // and every field is written below before the count grows.
    if (m_count % kChunkRows == 0)
        m_chunks.push_back(std::make_unique_for_overwrite<LogRow[]>(kChunkRows));
    LogRow& row = m_chunks.back()[m_count % kChunkRows];
    row.StartTime = startTime;
    row.Duration = duration;
    row.BytesSent = bytesSent;
    row.BytesReceived = bytesReceived;
    row.Speed = speed;
    storeTexts(row, phoneNumber, deviceType, deviceName, connectionName, username);
    ++m_count;
    m_bytesSent += bytesSent;
    m_bytesReceived += bytesReceived;
    m_usedSeconds += DurationSeconds(duration);
    return row;
}

void LogTable::storeTexts(LogRow& row, TextFieldView<129> phoneNumber, TextFieldView<17> deviceType,
                          TextFieldView<129> deviceName, TextFieldView<257> connectionName,
                          TextFieldView<257> username) {
    row.PhoneNumber = store(kPhone, phoneNumber);
    row.DeviceType = store(kDeviceType, deviceType);
    row.DeviceName = store(kDeviceName, deviceName);
    row.ConnectionName = store(kConnectionName, connectionName);
    row.Username = store(kUsername, username);
}

// Texts still enter the pool and the cache, which is how QueryListOffers gets ids for records it
// never keeps as rows.
LogRow LogTable::rowOf(const RecordView& record) {
    LogRow row;
    row.StartTime = record.startTime();
    row.Duration = record.duration();
    row.BytesSent = record.bytesSent();
    row.BytesReceived = record.bytesReceived();
    row.Speed = record.speed();
    storeTexts(row, record.phoneNumber(), record.deviceType(), record.deviceName(),
               record.connectionName(), record.username());
    return row;
}

QString LogTable::columnTitle(int column) {
    // Column 0, the row number, gets no title, like any column outside the table.
    if (column <= 0 || column >= kLogColumnCount)
        return {};
    return QCoreApplication::translate("LogTable", kTitles[static_cast<std::size_t>(column)]);
}

QString LogTable::cellText(std::size_t index, int column, bool hijriDates) const {
    if (index >= m_count)
        return {};
    const LogRow& r = row(index);
    return RowCellText(index, column,
                       {.startTime = r.StartTime,
                        .duration = r.Duration,
                        .bytesSent = r.BytesSent,
                        .bytesReceived = r.BytesReceived,
                        .speed = r.Speed,
                        .phoneNumber = text(r.PhoneNumber),
                        .deviceType = text(r.DeviceType),
                        .deviceName = text(r.DeviceName),
                        .connectionName = text(r.ConnectionName),
                        .username = text(r.Username)},
                       hijriDates);
}

QString RowCellText(std::size_t index, int column, const RowCells& row, bool hijriDates) {
    // Numbers in the digits of the dates (Persian ones under Persian), so a
    // row reads in one set of digits.
    switch (column) {
        case 0:
            // Rows are numbered from 1: index 0 shows as 1.
            return LocaleDigits(QString::number(static_cast<qulonglong>(index) + 1));
        case 1:
            return StartTimeText(row.startTime, hijriDates);
        case 2:
            return ShownText(row.connectionName);
        case 3:
            return ShownText(row.username);
        case 4:
            return ShownText(row.phoneNumber);
        case 5:
            return LocaleDigits(QString::fromStdString(FormatDuration(row.duration)));
        case 6:
            return LocaleDigits(QString::fromStdString(FormatByteSize(row.bytesReceived)));
        case 7:
            return LocaleDigits(QString::fromStdString(FormatByteSize(row.bytesSent)));
        case 8:
            return LocaleDigits(SpeedText(row.speed));
        case 9:
            return ShownText(row.deviceType);
        case 10:
            return ShownText(row.deviceName);
        default:
            return {};
    }
}

// Each id's byte holds one bit per list, in the order of ids below: bit 0 username, 1 connection
// name, 2 device name, 3 phone number, 4 device type.
bool QueryListOffers::isNew(const LogRow& row) {
    const std::uint32_t ids[5] = {row.Username, row.ConnectionName, row.DeviceName, row.PhoneNumber,
                                  row.DeviceType};
    const std::uint32_t top = std::max({ids[0], ids[1], ids[2], ids[3], ids[4]});
    // Grows to at least the largest id plus one, doubling to keep growth amortised, with new
    // entries holding no bits: 4 entries and a top id of 9 grow to 10.
    if (top >= m_offered.size())
        m_offered.resize(std::max<std::size_t>(std::size_t{top} + 1, m_offered.size() * 2));
    bool fresh = false;
    for (std::size_t field = 0; field < 5; ++field) {
        std::uint8_t& offered = m_offered[ids[field]];
        const auto bit = static_cast<std::uint8_t>(1u << field);
        // A row is new when any of its five values is new to its own list; all five bits are set
        // either way, so a value counts as offered after its first row.
        fresh |= (offered & bit) == 0;
        offered |= bit;
    }
    return fresh;
}

bool QueryListOffers::isNew(const RecordView& record) {
    return isNew(m_texts.rowOf(record));
}

namespace {

// The offer of a load or of OfferListValues, for a record read in place.
LogFileRows::RecordVisit OfferNewRows(QueryListOffers& offers, const RecordSink& offer) {
    // Both are captured by reference, so they must outlive every call; take and forEachRecord
    // finish before the callers' locals go.
    return [&offers, &offer](const RecordView& record) {
        // Only records that bring a new list value are decoded.
        if (offers.isNew(record))
            offer(DecodeRecord(record.data()));
    };
}

LogLoad LoadLogFileWith(const std::string& path, const LogFileRows::RecordsTest& shows,
                        const RecordSink& offer) {
    LogLoad load;
    LogReader reader;
    if (!reader.open(path))
        return load;
    load.opened = true;
    // Taken right after opening and before any read, the same way StampLogFile takes it, so the
    // two compare.
    load.stamp = reader.stamp();
    load.hasHeader = reader.readHeader(load.header);
    // A file shorter than a header gets no rows and no descriptor in the rows.
    if (!load.hasHeader)
        return load;
    QueryListOffers offers;
    // take moves the reader's descriptor into the rows, which read cells through it after this
    // returns.
    load.table = LogFileRows::take(reader, shows, offer ? OfferNewRows(offers, offer) : nullptr);
    return load;
}

}  // namespace

LogLoad LoadLogFile(const std::string& path, const RecordTest& shows, const RecordSink& offer) {
    // An empty shows leaves each empty, so the rows are unfiltered and keep no runs.
    LogFileRows::RecordsTest each;
    if (shows) {
        each = [&shows](const std::uint8_t* records, std::size_t count, bool* passes) {
            for (std::size_t i = 0; i < count; ++i)
                passes[i] = shows(RecordView(records + i * kConnectionRecordSize));
        };
    }
    return LoadLogFileWith(path, each, offer);
}

LogLoad LoadLogFile(const std::string& path, const CriteriaMatcher& query,
                    const RecordSink& offer) {
    // The block test is always given here, so these rows are filtered and keep runs even when the
    // query passes every record.
    return LoadLogFileWith(
        path,
        [&query](const std::uint8_t* records, std::size_t count, bool* passes) {
            query.matchRecords(records, count, passes);
        },
        offer);
}

void OfferListValues(const LogFileRows& rows, const RecordSink& offer) {
    // A fresh QueryListOffers, so every distinct value is offered again from the start; rows that
    // cannot be read now are skipped.
    QueryListOffers offers;
    rows.forEachRecord(OfferNewRows(offers, offer));
}

std::optional<FileStamp> StampLogFile(const std::string& path) {
    LogReader reader;
    // Opened as a load opens it, so a failed open here is one where LoadLogFile would leave opened
    // false.
    if (!reader.open(path))
        return std::nullopt;
    return reader.stamp();
}

}  // namespace varnel
