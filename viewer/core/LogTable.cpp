/*
 * Turns connection records read from a log into a compact table of rows for display. Each row
 * keeps its numbers as they are and holds its five texts as ids into a TextPool, which copies each
 * distinct text once into large blocks. LogTable::store tries the field's previous id before
 * asking the pool. LoadLogFile drives the read: records failing the test are skipped, new text
 * combinations are offered through QueryListOffers, and the rest are appended, adding to the byte
 * and time totals.
 */
#include "viewer/core/LogTable.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/ValueFormat.h"
#include "viewer/core/LogTexts.h"

namespace varnel {

namespace {

// A new block holds 256 KiB, or the whole text when it is longer; the tail left unused in a full
// block is never filled.
constexpr std::size_t kBlockSize = 256 * 1024;
constexpr std::size_t kIndexLimit = 1 << 16;
constexpr std::size_t kOfferLimit = 1 << 16;

enum TextFieldIndex { kPhone, kDeviceType, kDeviceName, kConnectionName, kUsername };

const std::array<QString, kLogColumnCount>& Titles() {
    static const std::array<QString, kLogColumnCount> titles = {
        QString(),
        QStringLiteral("Start Time"),
        QStringLiteral("Con. Name"),
        QStringLiteral("Username"),
        QStringLiteral("Phone #"),
        QStringLiteral("Duration"),
        QStringLiteral("Received"),
        QStringLiteral("Sent"),
        QStringLiteral("Speed"),
        QStringLiteral("Device"),
        QStringLiteral("Dev. Name"),
    };
    return titles;
}

// Prefixes the text with its length in two bytes, low byte first, so field boundaries stay in the
// key: "ab","c" gives 02 00 a b 01 00 c and "a","bc" gives 01 00 a 02 00 b c.
void AppendField(std::string& key, std::string_view text) {
    const auto length = static_cast<std::uint16_t>(text.size());
    key.push_back(static_cast<char>(length & 0xFF));
    key.push_back(static_cast<char>(length >> 8));
    key.append(text);
}

}  // namespace

TextPool::TextPool() {
    add({});  // id 0: the empty text
}

std::uint32_t TextPool::add(std::string_view text) {
    if (auto found = m_index.find(text); found != m_index.end())
        return found->second;
    // An empty text takes no block space and keeps a default view.
    std::string_view stored;
    if (!text.empty()) {
        // Texts are never split: with 262140 of 262144 bytes used, a 10-byte text opens a fresh
        // block.
        if (m_blocks.empty() || m_blockSize - m_blockUsed < text.size()) {
            m_blockSize = std::max(kBlockSize, text.size());
            m_blocks.push_back(std::make_unique<char[]>(m_blockSize));
            m_blockUsed = 0;
        }
        // Blocks are never moved or freed, so this address, and the views kept in m_texts and
        // m_index, stay valid as blocks are added.
        char* place = m_blocks.back().get() + m_blockUsed;
        std::memcpy(place, text.data(), text.size());
        m_blockUsed += text.size();
        stored = {place, text.size()};
    }
    const auto id = static_cast<std::uint32_t>(m_texts.size());
    m_texts.push_back(stored);
    // Past 65536 indexed texts a new text still gets an id but is not indexed, so a later equal
    // text is copied again under another id.
    if (m_index.size() < kIndexLimit)
        m_index.emplace(stored, id);
    return id;
}

LogTable::LogTable() = default;

std::uint32_t LogTable::store(int field, std::string_view text) {
    // Consecutive connections mostly share their names, so the previous row's
    // text is tried before the index.
    const std::uint32_t last = m_lastText[field];
    if (m_texts.at(last) == text)
        return last;
    // On a miss the pool returns an existing id or adds the text; either way it becomes this
    // field's previous text.
    const std::uint32_t id = m_texts.add(text);
    m_lastText[field] = id;
    return id;
}

// The totals add every appended record, so they cover exactly the rows the table holds.
void LogTable::append(const ConnectionRecord& record) {
    LogRow row;
    row.StartTime = record.StartTime;
    row.Duration = record.Duration;
    row.BytesSent = record.BytesSent;
    row.BytesReceived = record.BytesReceived;
    row.Speed = record.Speed;
    row.PhoneNumber = store(kPhone, record.PhoneNumber.text());
    row.DeviceType = store(kDeviceType, record.DeviceType.text());
    row.DeviceName = store(kDeviceName, record.DeviceName.text());
    row.ConnectionName = store(kConnectionName, record.ConnectionName.text());
    row.Username = store(kUsername, record.Username.text());
    m_rows.push_back(row);
    m_bytesSent += record.BytesSent;
    m_bytesReceived += record.BytesReceived;
    m_usedSeconds += DurationSeconds(record.Duration);
}

QString LogTable::columnTitle(int column) {
    if (column < 0 || column >= kLogColumnCount)
        return {};
    return Titles()[static_cast<std::size_t>(column)];
}

// Column 0 is the 1-based row number; an index past the rows or an unknown column gives an empty
// text.
QString LogTable::cellText(std::size_t index, int column, bool hijriDates) const {
    if (index >= m_rows.size())
        return {};
    const LogRow& r = m_rows[index];
    switch (column) {
        case 0:
            return QString::number(static_cast<qulonglong>(index) + 1);
        case 1:
            return StartTimeText(r.StartTime, hijriDates);
        case 2:
            return TextFromBytes(text(r.ConnectionName));
        case 3:
            return TextFromBytes(text(r.Username));
        case 4:
            return TextFromBytes(text(r.PhoneNumber));
        case 5:
            return QString::fromStdString(FormatDuration(r.Duration));
        case 6:
            return QString::fromStdString(FormatByteSize(r.BytesReceived));
        case 7:
            return QString::fromStdString(FormatByteSize(r.BytesSent));
        case 8:
            return SpeedText(r.Speed);
        case 9:
            return TextFromBytes(text(r.DeviceType));
        case 10:
            return TextFromBytes(text(r.DeviceName));
        default:
            return {};
    }
}

// Checked against the last key first, so a run of records with the same five texts costs one
// string compare each and no set lookup.
bool QueryListOffers::isNew(const ConnectionRecord& record) {
    m_key.clear();
    AppendField(m_key, record.Username.text());
    AppendField(m_key, record.ConnectionName.text());
    AppendField(m_key, record.DeviceName.text());
    AppendField(m_key, record.PhoneNumber.text());
    AppendField(m_key, record.DeviceType.text());
    if (m_key == m_lastKey)
        return false;
    m_lastKey = m_key;
    if (m_seen.contains(m_key))
        return false;
    // Past the bound every record is offered; the lists ignore what they hold.
    if (m_seen.size() < kOfferLimit)
        m_seen.insert(m_key);
    return true;
}

// A file that cannot be opened returns with opened false, and without a header no record is read.
// Records failing shows are neither offered nor stored, so the query lists see only the rows
// shown.
LogLoad LoadLogFile(const std::string& path, const RecordTest& shows, const RecordSink& offer) {
    LogLoad load;
    LogReader reader;
    if (!reader.open(path))
        return load;
    load.opened = true;
    load.hasHeader = reader.readHeader(load.header);
    QueryListOffers offers;
    ConnectionRecord record;
    while (load.hasHeader && reader.next(record)) {
        if (shows && !shows(record))
            continue;
        if (offer && offers.isNew(record))
            offer(record);
        load.table.append(record);
    }
    reader.close();
    return load;
}

}  // namespace varnel
