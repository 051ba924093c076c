#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/ConnectionLog.h"
#include "common/DateTime.h"

namespace varnel {

// The criteria of a query. Copied by value from the query form into the main
// window; a text stays here even while its test is off.
struct QueryCriteria {
    bool UseConnectionName = false;
    bool UsePhoneNumber = false;
    bool UsePhonePrefix = false;
    bool UseDeviceType = false;
    bool UseDeviceName = false;
    bool UsePeriod = false;
    bool UseUsername = false;
    std::string ConnectionName;
    std::string PhoneNumber;
    std::string PhonePrefix;
    std::string DeviceType;
    std::string DeviceName;
    std::string Username;
    // Instants on a line (LinearTime): a day's start plus its time of day,
    // which is what EncodeDate(...) + EncodeTime(...) gives on both sides of
    // 1899-12-30.
    DateTime PeriodStart = 0;
    DateTime PeriodEnd = 0;

    bool operator==(const QueryCriteria&) const = default;
};

// A start time as an instant on a line. Below zero a stored value counts its
// time of day the other way (-1.25 is 1899-12-29 06:00, after -1.0), so such a
// value is compared as its day plus its time of day; NaN stays NaN.
inline DateTime LinearTime(DateTime stored) {
    if (!(stored < 0))
        return stored;
    const DateTime day = std::trunc(stored);
    return day + (day - stored);
}

// True when every test switched on in criteria passes for record. Texts are
// equal when they have the same length and the same bytes once a-z are folded
// to A-Z; bytes above 127 are compared as they are, whatever letter they stand
// for in the code page. The phone prefix is compared byte for byte.
bool MatchesCriteria(const ConnectionRecord& record, const QueryCriteria& criteria);
// The same answer for the record's encoded bytes, read in place.
bool MatchesCriteria(const RecordView& record, const QueryCriteria& criteria);

// MatchesCriteria for many records against the same criteria: what the tests
// ask of each byte of a record is worked out once, and the bytes are compared
// 16 at a time, every test of a record without a branch. Gives the same answers.
class CriteriaMatcher {
public:
    explicit CriteriaMatcher(const QueryCriteria& criteria);
    bool operator()(const RecordView& record) const;
    // The answers for count encoded records stored one after another at
    // records: passes[i] for record i. A load tests every record of a file, and
    // a call per record would cost as much as the tests themselves.
    void matchRecords(const std::uint8_t* records, std::size_t count, bool* passes) const;

private:
    // 16 bytes of the record from offset pass when (bytes | letters) equals
    // wanted. letters has 0x20 where a whole-text test wants a letter A-Z/a-z,
    // so either case passes; 0xFF (wanted 0xFF) where no test looks, so any
    // byte passes; 0 where the byte must be equal.
    struct alignas(16) Chunk {
        std::array<std::uint8_t, 16> wanted{};
        std::array<std::uint8_t, 16> letters{};
        std::size_t offset = 0;
    };
    // What the text tests ask of one byte of a record.
    struct ByteTest {
        bool tested = false;
        bool folded = false;  // (byte | 0x20) == value, else byte == value
        std::uint8_t value = 0;
    };
    using ByteTests = std::array<ByteTest, kConnectionRecordSize>;
    void addTest(ByteTests& tests, std::string_view wanted, std::size_t offset, std::size_t width,
                 bool whole);
    void require(ByteTest& test, char wanted, bool folded);
    static bool chunksPass(const std::uint8_t* record, const Chunk* chunks, std::size_t count);
    // matchRecords with the chunk loop unrolled for a chunk count known when
    // compiling; kAnyChunkCount takes the count from m_chunks.
    static constexpr std::size_t kAnyChunkCount = ~std::size_t{0};
    template <std::size_t ChunkCount>
    void matchRecordsWith(const std::uint8_t* records, std::size_t count, bool* passes) const;

    bool m_usePeriod;
    bool m_never = false;  // a test no record can pass
    DateTime m_periodStart;
    DateTime m_periodEnd;
    std::vector<Chunk> m_chunks;  // in the order of their offsets
};

// Raised when a form field that must hold a whole number does not. Its text is
// the one users see.
class InvalidIntegerError : public std::runtime_error {
public:
    explicit InvalidIntegerError(std::string_view text);
    // The field as typed, for a window that words the message in its own language.
    const std::string& field() const { return m_field; }

private:
    std::string m_field;
};

// Strict conversion of a form field: an optional sign and decimal digits, nothing
// else (no blanks, no empty text), within the range of a 32-bit integer.
bool TextToInteger(std::string_view text, std::int32_t& value);

// The Solar Hijri day entered in three form fields, at 00:00. The fields are
// converted in the order day, month, year, and each is cut to its low 16 bits as
// the calendar takes it (a typed -1 becomes 65535). Throws InvalidIntegerError
// for the first field that is not a whole number and DateEncodeError where the
// calendar refuses the date (a month above 13, a day beyond the Gregorian 9999).
DateTime HijriFieldsToDate(std::string_view year, std::string_view month, std::string_view day);

// The values of one drop-down list of the query form: each value once, compared
// as MatchesCriteria compares texts, kept in order of first appearance.
class DistinctTextList {
public:
    // Adds value unless an equal one is listed; true when it was added.
    bool add(std::string_view value);
    bool contains(std::string_view value) const;
    const std::vector<std::string>& values() const { return m_values; }

private:
    std::vector<std::string> m_values;
    std::unordered_set<std::string> m_foldedKeys;
};

}  // namespace varnel
