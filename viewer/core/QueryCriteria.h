#pragma once

#include <array>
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
    DateTime PeriodStart = 0;
    DateTime PeriodEnd = 0;

    bool operator==(const QueryCriteria&) const = default;
};

// True when every test switched on in criteria passes for record. Texts are
// equal when they have the same length and the same bytes once a-z are folded
// to A-Z; bytes above 127 are compared as they are, whatever letter they stand
// for in the code page. The phone prefix is compared byte for byte.
bool MatchesCriteria(const ConnectionRecord& record, const QueryCriteria& criteria);
// The same answer for the record's encoded bytes, read in place.
bool MatchesCriteria(const RecordView& record, const QueryCriteria& criteria);

// MatchesCriteria for many records against the same criteria: the wanted
// texts are prepared once and compared 16 bytes at a time, every test of a
// record without a branch. Gives the same answers.
class CriteriaMatcher {
public:
    explicit CriteriaMatcher(const QueryCriteria& criteria);
    bool operator()(const RecordView& record) const;

private:
    // 16 bytes of the record from offset pass when (bytes | letters) & keep
    // equals wanted. letters has 0x20 where the wanted text holds a letter
    // A-Z/a-z, so either case passes and every other kept byte must be equal;
    // keep drops the bytes past the compared part of a field.
    struct alignas(16) Chunk {
        std::array<std::uint8_t, 16> wanted{};
        std::array<std::uint8_t, 16> letters{};
        std::array<std::uint8_t, 16> keep{};
        std::size_t offset = 0;
    };
    void addTest(std::string_view wanted, std::size_t offset, std::size_t width, bool whole);

    bool m_usePeriod;
    bool m_never = false;  // a test no record can pass
    DateTime m_periodStart;
    DateTime m_periodEnd;
    std::vector<Chunk> m_chunks;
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
