#include "viewer/core/QueryCriteria.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "common/SolarHijri.h"

namespace varnel {

namespace {

constexpr std::array<unsigned char, 256> makeFoldTable() {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<unsigned char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
    return table;
}
constexpr std::array<unsigned char, 256> kFold = makeFoldTable();

unsigned char fold(char c) {
    return kFold[static_cast<unsigned char>(c)];
}

std::string foldedKey(std::string_view value) {
    std::string key(value);
    for (char& c : key)
        c = static_cast<char>(fold(c));
    return key;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

std::uint64_t loadWord(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// a-z to A-Z in every byte of a word at once; bytes above 127 stay as they are.
// No byte's sum reaches 0x100, so no carry crosses into the next byte.
std::uint64_t foldWord(std::uint64_t word) {
    const std::uint64_t low7 = word & ~kHighBits;
    const std::uint64_t atLeastA = low7 + kOnes * (0x80 - 'a');
    const std::uint64_t aboveZ = low7 + kOnes * (0x80 - 'z' - 1);
    const std::uint64_t lower = atLeastA & ~aboveZ & ~word & kHighBits;
    return word - (lower >> 2);  // 0x80 >> 2 is the 0x20 between the cases
}

bool hasZeroByte(std::uint64_t word) {
    return ((word - kOnes) & ~word & kHighBits) != 0;
}

// The first length bytes of a and b agree after folding, and b holds no zero
// byte among them.
bool foldedEqualWithoutZero(const char* a, const char* b, std::size_t length) {
    const auto wordsEqual = [a, b](std::size_t at) {
        const std::uint64_t wanted = loadWord(b + at);
        return !hasZeroByte(wanted) && foldWord(loadWord(a + at)) == foldWord(wanted);
    };
    if (length >= 8) {
        for (std::size_t i = 0; i + 8 <= length; i += 8) {
            if (!wordsEqual(i))
                return false;
        }
        // The last word overlaps the ones before; comparing bytes twice is harmless.
        return length % 8 == 0 || wordsEqual(length - 8);
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (fold(a[i]) != fold(b[i]) || b[i] == '\0')
            return false;
    }
    return true;
}

// The field's text (up to its first zero byte) equals wanted, ASCII letters
// folded. Reads no more than wanted's length plus one byte of the field, so a
// test costs the length of the wanted text, not that of the 257-byte field. A
// zero byte in wanted could only meet the end of the field's text, which is
// then shorter than wanted: no match.
//
// Neither test reads past the first byte that differs from wanted, and a zero
// byte of the field always differs from wanted's byte there; so what follows the
// field's zero (cleared in a decoded record, the file's bytes in a record read
// in place) never changes the answer.
template <std::size_t N>
bool fieldEquals(TextFieldView<N> field, std::string_view wanted) {
    const std::size_t length = wanted.size();
    if (length > N || (length < N && field.bytes[length] != '\0'))
        return false;
    return foldedEqualWithoutZero(field.bytes, wanted.data(), length);
}

template <std::size_t N>
bool fieldStartsWith(TextFieldView<N> field, std::string_view prefix) {
    if (prefix.empty() || prefix.size() > N)
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (field.bytes[i] != prefix[i] || prefix[i] == '\0')
            return false;
    }
    return true;
}

template <std::size_t N>
constexpr std::size_t widthOf(TextFieldView<N> (RecordView::*)() const) {
    return N;
}

// The fields the tests read, from a decoded record or one read in place.
struct TestedFields {
    DateTime startTime;
    TextFieldView<129> phoneNumber;
    TextFieldView<17> deviceType;
    TextFieldView<129> deviceName;
    TextFieldView<257> connectionName;
    TextFieldView<257> username;
};

bool matches(const TestedFields& record, const QueryCriteria& criteria) {
    if (criteria.UsePeriod) {
        // Written so that a NaN start time fails both comparisons.
        if (!(record.startTime >= criteria.PeriodStart && record.startTime <= criteria.PeriodEnd))
            return false;
    }
    if (criteria.UseUsername && !fieldEquals(record.username, criteria.Username))
        return false;
    if (criteria.UseConnectionName && !fieldEquals(record.connectionName, criteria.ConnectionName))
        return false;
    if (criteria.UseDeviceName && !fieldEquals(record.deviceName, criteria.DeviceName))
        return false;
    if (criteria.UseDeviceType && !fieldEquals(record.deviceType, criteria.DeviceType))
        return false;
    if (criteria.UsePhoneNumber && !fieldEquals(record.phoneNumber, criteria.PhoneNumber))
        return false;
    if (criteria.UsePhonePrefix && !fieldStartsWith(record.phoneNumber, criteria.PhonePrefix))
        return false;
    return true;
}

}  // namespace

bool MatchesCriteria(const ConnectionRecord& record, const QueryCriteria& criteria) {
    return matches(
        {record.StartTime, ViewOf(record.PhoneNumber), ViewOf(record.DeviceType),
         ViewOf(record.DeviceName), ViewOf(record.ConnectionName), ViewOf(record.Username)},
        criteria);
}

bool MatchesCriteria(const RecordView& record, const QueryCriteria& criteria) {
    return matches({record.startTime(), record.phoneNumber(), record.deviceType(),
                    record.deviceName(), record.connectionName(), record.username()},
                   criteria);
}

CriteriaMatcher::Text CriteriaMatcher::prepare(bool use, std::string_view wanted, std::size_t width,
                                               bool whole) {
    Text text;
    text.use = use;
    text.whole = whole;
    text.length = wanted.size();
    // A zero byte in wanted could only meet the end of the field's text; an
    // empty prefix starts nothing.
    text.never = wanted.size() > width || wanted.find('\0') != std::string_view::npos ||
                 (!whole && wanted.empty());
    if (!use || text.never)
        return text;
    const auto word = [&](std::size_t at, std::size_t count) {
        char bytes[8] = {};
        std::memcpy(bytes, wanted.data() + at, count);
        char letters[8] = {};
        for (std::size_t i = 0; i < count && whole; ++i) {
            const char c = bytes[i];
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                letters[i] = 0x20;
        }
        const std::uint64_t letterBits = loadWord(letters);
        text.letters.push_back(letterBits);
        text.words.push_back(loadWord(bytes) | letterBits);
    };
    if (wanted.size() < 8) {
        word(0, wanted.size());
        // The first wanted.size() bytes of a word as loadWord reads them.
        const std::size_t bits = 8 * wanted.size();
        if (bits == 0)
            text.mask = 0;
        else if constexpr (std::endian::native == std::endian::little)
            text.mask = ~std::uint64_t{0} >> (64 - bits);
        else
            text.mask = ~(~std::uint64_t{0} >> bits);
        return text;
    }
    for (std::size_t at = 0; at + 8 <= wanted.size(); at += 8)
        word(at, 8);
    word(wanted.size() - 8, 8);  // the last 8, overlapping
    return text;
}

// fieldEquals (whole) or fieldStartsWith, with the wanted bytes prepared:
// the same bytes of the field are read, a word at a time. Inlined, since a
// call costs about as much as the test itself.
[[gnu::always_inline]] inline bool CriteriaMatcher::passes(const Text& text, const char* field,
                                                           std::size_t width) {
    if (!text.use)
        return true;
    if (text.never)
        return false;
    const std::size_t length = text.length;
    if (text.whole && length < width && field[length] != '\0')
        return false;
    const std::uint64_t* words = text.words.data();
    const std::uint64_t* letters = text.letters.data();
    if (length < 8)  // every field is wider than 8 bytes
        return ((loadWord(field) | letters[0]) & text.mask) == words[0];
    const std::size_t full = length / 8;
    for (std::size_t i = 0; i < full; ++i) {
        if ((loadWord(field + 8 * i) | letters[i]) != words[i])
            return false;
    }
    return (loadWord(field + length - 8) | letters[full]) == words[full];
}

CriteriaMatcher::CriteriaMatcher(const QueryCriteria& criteria)
    : m_usePeriod(criteria.UsePeriod),
      m_periodStart(criteria.PeriodStart),
      m_periodEnd(criteria.PeriodEnd),
      m_username(
          prepare(criteria.UseUsername, criteria.Username, widthOf(&RecordView::username), true)),
      m_connectionName(prepare(criteria.UseConnectionName, criteria.ConnectionName,
                               widthOf(&RecordView::connectionName), true)),
      m_deviceName(prepare(criteria.UseDeviceName, criteria.DeviceName,
                           widthOf(&RecordView::deviceName), true)),
      m_deviceType(prepare(criteria.UseDeviceType, criteria.DeviceType,
                           widthOf(&RecordView::deviceType), true)),
      m_phoneNumber(prepare(criteria.UsePhoneNumber, criteria.PhoneNumber,
                            widthOf(&RecordView::phoneNumber), true)),
      m_phonePrefix(prepare(criteria.UsePhonePrefix, criteria.PhonePrefix,
                            widthOf(&RecordView::phoneNumber), false)) {}

bool CriteriaMatcher::operator()(const RecordView& record) const {
    if (m_usePeriod) {
        // Written so that a NaN start time fails both comparisons.
        const DateTime start = record.startTime();
        if (!(start >= m_periodStart && start <= m_periodEnd))
            return false;
    }
    const auto test = [](const Text& text, auto field) {
        return passes(text, field.bytes, field.width);
    };
    return test(m_username, record.username()) && test(m_connectionName, record.connectionName()) &&
           test(m_deviceName, record.deviceName()) && test(m_deviceType, record.deviceType()) &&
           test(m_phoneNumber, record.phoneNumber()) && test(m_phonePrefix, record.phoneNumber());
}

InvalidIntegerError::InvalidIntegerError(std::string_view text)
    : std::runtime_error("'" + std::string(text) + "' is not a valid integer value") {}

bool TextToInteger(std::string_view text, std::int32_t& value) {
    std::string_view digits = text;
    // from_chars takes a minus sign but no plus sign.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-')
            return false;
    }
    if (digits.empty())
        return false;
    std::int32_t parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    if (error != std::errc() || end != digits.data() + digits.size())
        return false;
    value = parsed;
    return true;
}

DateTime HijriFieldsToDate(std::string_view year, std::string_view month, std::string_view day) {
    const auto convert = [](std::string_view text) {
        std::int32_t value = 0;
        if (!TextToInteger(text, value))
            throw InvalidIntegerError(text);
        return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
    };
    const std::uint16_t d = convert(day);
    const std::uint16_t m = convert(month);
    const std::uint16_t y = convert(year);
    return EncodeHijriDate(y, m, d);
}

bool DistinctTextList::add(std::string_view value) {
    if (!m_foldedKeys.insert(foldedKey(value)).second)
        return false;
    m_values.emplace_back(value);
    return true;
}

bool DistinctTextList::contains(std::string_view value) const {
    return m_foldedKeys.count(foldedKey(value)) != 0;
}

}  // namespace varnel
