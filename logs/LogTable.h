#pragma once

#include <QString>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "logs/LogFileRows.h"

namespace varnel {

class CriteriaMatcher;

inline constexpr int kLogColumnCount = 11;

// Texts of the shown records. A million-record log repeats a handful of names
// and numbers, so each text is stored once where that is cheap to find; texts
// never move once stored, so the views handed out stay valid.
class TextPool {
public:
    TextPool();
    TextPool(TextPool&&) noexcept = default;
    TextPool& operator=(TextPool&&) noexcept = default;

    std::uint32_t add(std::string_view text);
    std::string_view at(std::uint32_t id) const { return m_texts[id]; }
    std::size_t size() const { return m_texts.size(); }

private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_blockUsed = 0;
    std::size_t m_blockSize = 0;
    std::vector<std::string_view> m_texts;
    // Bounded, so a file of random bytes cannot grow the index without end;
    // past the bound new texts are stored again instead of being looked up.
    std::unordered_map<std::string_view, std::uint32_t> m_index;
};

// The values a row's cells show, wherever its record is kept.
struct RowCells {
    DateTime startTime = 0;
    std::uint32_t duration = 0;
    std::uint32_t bytesSent = 0;
    std::uint32_t bytesReceived = 0;
    std::uint32_t speed = 0;
    std::string_view phoneNumber;
    std::string_view deviceType;
    std::string_view deviceName;
    std::string_view connectionName;
    std::string_view username;
};

// Text of a column (0 to 10) of the row at index (0 for the first shown record).
QString RowCellText(std::size_t index, int column, const RowCells& row, bool hijriDates);

// One shown record: the numbers as read and its texts as pool ids. Left
// uninitialised on purpose: rows are allocated a chunk at a time and every
// field is written before a row is counted.
struct LogRow {
    DateTime StartTime;
    std::uint32_t Duration;
    std::uint32_t BytesSent;
    std::uint32_t BytesReceived;
    std::uint32_t Speed;
    std::uint32_t PhoneNumber;
    std::uint32_t DeviceType;
    std::uint32_t DeviceName;
    std::uint32_t ConnectionName;
    std::uint32_t Username;
};

// The rows of one load and their totals. Cell texts are made when asked for,
// so the table costs a few dozen bytes per row, not eleven strings. Rows are
// kept in fixed-size chunks: growing never copies the rows already read.
class LogTable {
public:
    LogTable();

    // Adds a row and its bytes and used seconds to the totals (which wrap at 2^32).
    const LogRow& append(const ConnectionRecord& record);
    // The same for a record read in place; the row is the decoded record's.
    const LogRow& append(const RecordView& record);
    // The row record would get, its texts stored, without adding it to the
    // rows or the totals.
    LogRow rowOf(const RecordView& record);

    std::size_t rowCount() const { return m_count; }
    const LogRow& row(std::size_t index) const {
        return m_chunks[index / kChunkRows][index % kChunkRows];
    }
    std::string_view text(std::uint32_t id) const { return m_texts.at(id); }

    // Text of a column (0 to 10) of row index (0 for the first shown record).
    QString cellText(std::size_t index, int column, bool hijriDates) const;
    static QString columnTitle(int column);

    std::uint32_t usedSeconds() const { return m_usedSeconds; }
    std::uint32_t bytesSent() const { return m_bytesSent; }
    std::uint32_t bytesReceived() const { return m_bytesReceived; }

private:
    static constexpr std::size_t kChunkRows = 16384;
    static constexpr std::size_t kCachedTexts = 32;  // the top 5 bits of a hash pick one

    std::vector<std::unique_ptr<LogRow[]>> m_chunks;
    std::size_t m_count = 0;
    TextPool m_texts;
    // Per text field, a small cache of stored texts with one place per text
    // (chosen from its first bytes): a log repeats a few connections in turn,
    // so most texts are found here with a single comparison.
    struct CachedText {
        std::string_view text;
        std::uint64_t head = 0;  // its first 8 bytes as head() gives them
        std::uint32_t id = 0;
    };
    CachedText m_cache[5][kCachedTexts];
    std::uint32_t m_usedSeconds = 0;
    std::uint32_t m_bytesSent = 0;
    std::uint32_t m_bytesReceived = 0;

    const LogRow& add(DateTime startTime, std::uint32_t duration, std::uint32_t bytesSent,
                      std::uint32_t bytesReceived, std::uint32_t speed,
                      TextFieldView<129> phoneNumber, TextFieldView<17> deviceType,
                      TextFieldView<129> deviceName, TextFieldView<257> connectionName,
                      TextFieldView<257> username);
    void storeTexts(LogRow& row, TextFieldView<129> phoneNumber, TextFieldView<17> deviceType,
                    TextFieldView<129> deviceName, TextFieldView<257> connectionName,
                    TextFieldView<257> username);

    // The first 8 bytes of a text field, the first in the lowest byte, with the
    // bytes from its first zero on cleared: what follows the zero is left out,
    // so a field read in place gives what the decoded one gives. Text bytes are
    // never zero, so equal heads also mean texts of equal length up to 8 bytes.
    static std::uint64_t head(const char* field) {
        std::uint64_t bytes = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&bytes, field, sizeof bytes);
        } else {
            for (std::size_t i = 0; i < 8; ++i)
                bytes |= std::uint64_t{static_cast<unsigned char>(field[i])} << (8 * i);
        }
        // The lowest flagged byte of zeros is the first zero byte.
        const std::uint64_t zeros =
            (bytes - 0x0101010101010101ull) & ~bytes & 0x8080808080808080ull;
        if (zeros == 0)
            return bytes;
        return bytes & (((zeros & (~zeros + 1)) >> 7) - 1);
    }

    // The id of a text field's text. A cached text shorter than 8 bytes is
    // found by its head alone; a longer one when the field also holds its
    // remaining bytes followed by the terminating zero. Neither needs the
    // field's length nor a hash of all of it.
    template <std::size_t N>
    std::uint32_t store(int field, TextFieldView<N> value) {
        static_assert(N >= 8);
        const std::uint64_t first = head(value.bytes);
        CachedText& cached = m_cache[field][(first * 0x9E3779B97F4A7C15ull) >> 59];
        if (first == cached.head) {
            const std::size_t length = cached.text.size();
            if (length < 8 || (length < N && value.bytes[length] == '\0' &&
                               sameTail(value.bytes, cached.text.data(), length)))
                return cached.id;
        }
        return storeNew(cached, value.text(), first);
    }
    // Bytes 8 to length of a and b are equal (length at least 8); reads nothing
    // beyond length bytes of either.
    static bool sameTail(const char* a, const char* b, std::size_t length) {
        const auto word = [](const char* p) {
            std::uint64_t w;
            std::memcpy(&w, p, sizeof w);
            return w;
        };
        for (std::size_t i = 8; i + 8 <= length; i += 8) {
            if (word(a + i) != word(b + i))
                return false;
        }
        // The last word overlaps the ones before.
        return word(a + length - 8) == word(b + length - 8);
    }
    std::uint32_t storeNew(CachedText& cached, std::string_view text, std::uint64_t head);
};

// Passes a row to the query lists only when one of its five listed texts has
// not been offered before in this load: each list takes its own field's value,
// so a row made only of values offered already would change nothing. Texts
// are told apart by their table ids, which the table gives equal texts alike
// (a text it stored twice only costs a second, harmless offer).
class QueryListOffers {
public:
    bool isNew(const LogRow& row);
    // The same for a record read in place, its texts told apart by a table of
    // this object's own that keeps texts but no rows.
    bool isNew(const RecordView& record);

private:
    LogTable m_texts;
    // Per text id, bit f set when list f has been offered it: one place to grow
    // and one byte to look at per text, since this runs for every row.
    std::vector<std::uint8_t> m_offered;
};

using RecordTest = std::function<bool(const RecordView&)>;
using RecordSink = std::function<void(const ConnectionRecord&)>;

struct LogLoad {
    bool opened = false;     // false: the file could not be opened
    bool hasHeader = false;  // false: shorter than a header
    LogHeader header;
    LogFileRows table;
    FileStamp stamp;  // the file as it stood when the load opened it
};

// The stamp LoadLogFile would take of the file at path now; nothing when it
// could not open the file. A file whose stamp is unchanged since a load would
// load the same again.
std::optional<FileStamp> StampLogFile(const std::string& path);

// Reads the file at path: header, then records in file order. Records that fail
// shows (when given) get no row; the others get one and are handed, decoded, to
// offer (when given, once per distinct row as QueryListOffers decides). Only
// the records offered are decoded; the rest are read in place. The rows keep
// the file open to read their cells.
LogLoad LoadLogFile(const std::string& path, const RecordTest& shows, const RecordSink& offer);
// The same with the records that query passes, tested a block at a time.
LogLoad LoadLogFile(const std::string& path, const CriteriaMatcher& query, const RecordSink& offer);

// Hands offer the rows a load of rows with offer would have handed it, read
// from the file now: for filling the query lists when they are first needed
// rather than while a log opens.
void OfferListValues(const LogFileRows& rows, const RecordSink& offer);

}  // namespace varnel
