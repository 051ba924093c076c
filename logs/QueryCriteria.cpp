#include "logs/QueryCriteria.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/SolarHijri.h"

namespace varnel {

namespace {

constexpr std::array<unsigned char, 256> MakeFoldTable() {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<unsigned char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
    return table;
}
constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

unsigned char Fold(char c) {
    return kFold[static_cast<unsigned char>(c)];
}

std::string FoldedKey(std::string_view value) {
    std::string key(value);
    for (char& c : key)
        c = static_cast<char>(Fold(c));
    return key;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

std::uint64_t LoadWord(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// a-z to A-Z in every byte of a word at once; bytes above 127 stay as they are.
// No byte's sum reaches 0x100, so no carry crosses into the next byte.
std::uint64_t FoldWord(std::uint64_t word) {
    const std::uint64_t low7 = word & ~kHighBits;
    const std::uint64_t atLeastA = low7 + kOnes * (0x80 - 'a');
    const std::uint64_t aboveZ = low7 + kOnes * (0x80 - 'z' - 1);
    const std::uint64_t lower = atLeastA & ~aboveZ & ~word & kHighBits;
    return word - (lower >> 2);  // 0x80 >> 2 is the 0x20 between the cases
}

bool HasZeroByte(std::uint64_t word) {
    return ((word - kOnes) & ~word & kHighBits) != 0;
}

// The first length bytes of a and b agree after folding, and b holds no zero
// byte among them.
bool FoldedEqualWithoutZero(const char* a, const char* b, std::size_t length) {
    const auto wordsEqual = [a, b](std::size_t at) {
        const std::uint64_t wanted = LoadWord(b + at);
        return !HasZeroByte(wanted) && FoldWord(LoadWord(a + at)) == FoldWord(wanted);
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
        if (Fold(a[i]) != Fold(b[i]) || b[i] == '\0')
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
bool FieldEquals(TextFieldView<N> field, std::string_view wanted) {
    const std::size_t length = wanted.size();
    if (length > N || (length < N && field.bytes[length] != '\0'))
        return false;
    return FoldedEqualWithoutZero(field.bytes, wanted.data(), length);
}

template <std::size_t N>
bool FieldStartsWith(TextFieldView<N> field, std::string_view prefix) {
    if (prefix.empty() || prefix.size() > N)
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (field.bytes[i] != prefix[i] || prefix[i] == '\0')
            return false;
    }
    return true;
}

template <std::size_t N>
constexpr std::size_t WidthOf(TextFieldView<N> (RecordView::*)() const) {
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

bool Matches(const TestedFields& record, const QueryCriteria& criteria) {
    if (criteria.UsePeriod) {
        // Written so that a NaN start time fails both comparisons.
        const DateTime start = LinearTime(record.startTime);
        if (!(start >= criteria.PeriodStart && start <= criteria.PeriodEnd))
            return false;
    }
    if (criteria.UseUsername && !FieldEquals(record.username, criteria.Username))
        return false;
    if (criteria.UseConnectionName && !FieldEquals(record.connectionName, criteria.ConnectionName))
        return false;
    if (criteria.UseDeviceName && !FieldEquals(record.deviceName, criteria.DeviceName))
        return false;
    if (criteria.UseDeviceType && !FieldEquals(record.deviceType, criteria.DeviceType))
        return false;
    if (criteria.UsePhoneNumber && !FieldEquals(record.phoneNumber, criteria.PhoneNumber))
        return false;
    if (criteria.UsePhonePrefix && !FieldStartsWith(record.phoneNumber, criteria.PhonePrefix))
        return false;
    return true;
}

}  // namespace

bool MatchesCriteria(const ConnectionRecord& record, const QueryCriteria& criteria) {
    return Matches(
        {record.StartTime, ViewOf(record.PhoneNumber), ViewOf(record.DeviceType),
         ViewOf(record.DeviceName), ViewOf(record.ConnectionName), ViewOf(record.Username)},
        criteria);
}

bool MatchesCriteria(const RecordView& record, const QueryCriteria& criteria) {
    return Matches({record.startTime(), record.phoneNumber(), record.deviceType(),
                    record.deviceName(), record.connectionName(), record.username()},
                   criteria);
}

// A text test looks at the field's bytes up to the wanted length, plus the byte
// after them when the whole text must match and the field is wider: that byte
// must be the field's zero, so it is tested as a wanted zero. A field's zero
// before the wanted length differs from the wanted byte there (a wanted text
// holding a zero never passes), so bytes after the field's zero never change the
// answer, as with MatchesCriteria.
void CriteriaMatcher::addTest(ByteTests& tests, std::string_view wanted, std::size_t offset,
                              std::size_t width, bool whole) {
    if (wanted.size() > width || wanted.find('\0') != std::string_view::npos ||
        (!whole && wanted.empty())) {
        m_never = true;
        return;
    }
    const std::size_t compared = wanted.size() + (whole && wanted.size() < width ? 1 : 0);
    for (std::size_t k = 0; k < compared; ++k) {
        const char c = k < wanted.size() ? wanted[k] : '\0';
        const bool letter = whole && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        require(tests[offset + k], c, letter);
    }
}

// The phone number and its prefix test the same bytes: a byte passes both when
// it passes the stricter, and no byte passes two tests that disagree.
void CriteriaMatcher::require(ByteTest& test, char wanted, bool folded) {
    const auto byte = static_cast<std::uint8_t>(wanted);
    const auto value = static_cast<std::uint8_t>(folded ? byte | 0x20 : byte);
    if (!test.tested) {
        test = {true, folded, value};
        return;
    }
    const auto loose = [](std::uint8_t b) { return static_cast<std::uint8_t>(b | 0x20); };
    if (test.folded == folded) {
        m_never = m_never || test.value != value;
    } else if (test.folded) {  // the new test wants this very byte
        m_never = m_never || test.value != loose(value);
        test = {true, false, value};
    } else {
        m_never = m_never || loose(test.value) != value;
    }
}

CriteriaMatcher::CriteriaMatcher(const QueryCriteria& criteria)
    : m_usePeriod(criteria.UsePeriod),
      m_periodStart(criteria.PeriodStart),
      m_periodEnd(criteria.PeriodEnd) {
    namespace at = record_layout;
    const struct {
        bool use;
        const std::string& wanted;
        std::size_t offset;
        std::size_t width;
        bool whole;
    } tests[] = {
        {criteria.UseUsername, criteria.Username, at::kUsernameOffset,
         WidthOf(&RecordView::username), true},
        {criteria.UseConnectionName, criteria.ConnectionName, at::kConnectionNameOffset,
         WidthOf(&RecordView::connectionName), true},
        {criteria.UseDeviceName, criteria.DeviceName, at::kDeviceNameOffset,
         WidthOf(&RecordView::deviceName), true},
        {criteria.UseDeviceType, criteria.DeviceType, at::kDeviceTypeOffset,
         WidthOf(&RecordView::deviceType), true},
        {criteria.UsePhoneNumber, criteria.PhoneNumber, at::kPhoneNumberOffset,
         WidthOf(&RecordView::phoneNumber), true},
        {criteria.UsePhonePrefix, criteria.PhonePrefix, at::kPhoneNumberOffset,
         WidthOf(&RecordView::phoneNumber), false},
    };
    ByteTests bytes{};
    for (const auto& test : tests) {
        if (test.use)
            addTest(bytes, test.wanted, test.offset, test.width, test.whole);
    }
    // The fewest 16-byte windows that hold every tested byte: each starts at
    // the first tested byte the ones before leave out. Neighbouring short
    // fields share one; a window may reach past a field, into bytes it lets pass.
    constexpr std::size_t kWidth = sizeof(Chunk::wanted);
    for (std::size_t first = 0; first < bytes.size(); ++first) {
        if (!bytes[first].tested)
            continue;
        Chunk chunk;
        chunk.offset = std::min(first, bytes.size() - kWidth);
        for (std::size_t i = 0; i < kWidth; ++i) {
            const ByteTest& test = bytes[chunk.offset + i];
            chunk.letters[i] = !test.tested ? 0xFF : test.folded ? 0x20 : 0;
            chunk.wanted[i] = !test.tested ? 0xFF : test.value;
        }
        m_chunks.push_back(chunk);
        first = chunk.offset + kWidth - 1;
    }
}

// Every chunk is compared and the answers combined, then looked at once: most
// records of a log pass, so stopping early rarely saves anything and its
// branches would cost more than the compares.
inline bool CriteriaMatcher::chunksPass(const std::uint8_t* record, const Chunk* chunks,
                                        std::size_t count) {
#if defined(__SSE2__)
    const auto load = [](const std::array<std::uint8_t, 16>& a) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(a.data()));
    };
    __m128i equal = _mm_set1_epi8(-1);
    for (std::size_t i = 0; i < count; ++i) {
        const Chunk& chunk = chunks[i];
        const __m128i field =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + chunk.offset));
        equal = _mm_and_si128(
            equal, _mm_cmpeq_epi8(_mm_or_si128(field, load(chunk.letters)), load(chunk.wanted)));
    }
    return _mm_movemask_epi8(equal) == 0xFFFF;
#else
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Chunk& chunk = chunks[i];
        for (std::size_t half = 0; half < 16; half += 8) {
            const auto word = [half](const std::uint8_t* from) {
                std::uint64_t value;
                std::memcpy(&value, from + half, sizeof value);
                return value;
            };
            differ |= (word(record + chunk.offset) | word(chunk.letters.data())) ^
                      word(chunk.wanted.data());
        }
    }
    return differ == 0;
#endif
}

bool CriteriaMatcher::operator()(const RecordView& record) const {
    if (m_never)
        return false;
    if (m_usePeriod) {
        // Written so that a NaN start time fails both comparisons.
        const DateTime start = LinearTime(record.startTime());
        if (!(start >= m_periodStart && start <= m_periodEnd))
            return false;
    }
    return chunksPass(record.data(), m_chunks.data(), m_chunks.size());
}

template <std::size_t ChunkCount>
void CriteriaMatcher::matchRecordsWith(const std::uint8_t* records, std::size_t count,
                                       bool* passes) const {
    const std::size_t chunkCount = ChunkCount == kAnyChunkCount ? m_chunks.size() : ChunkCount;
    const Chunk* const chunks = m_chunks.data();
    // A copy the compiler may keep in registers: it cannot tell that storing
    // an answer leaves the chunks unchanged.
    std::array<Chunk, ChunkCount == kAnyChunkCount ? 0 : ChunkCount> unrolled;
    if constexpr (ChunkCount != kAnyChunkCount)
        std::copy(chunks, chunks + ChunkCount, unrolled.begin());
    const Chunk* const tested = ChunkCount == kAnyChunkCount ? chunks : unrolled.data();
    const bool usePeriod = m_usePeriod;
    const DateTime periodStart = m_periodStart;
    const DateTime periodEnd = m_periodEnd;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* record = records + i * kConnectionRecordSize;
        bool pass = true;
        if (usePeriod) {
            // Written so that a NaN start time fails both comparisons.
            const DateTime start = LinearTime(RecordView(record).startTime());
            pass = start >= periodStart && start <= periodEnd;
        }
        passes[i] = pass && chunksPass(record, tested, chunkCount);
    }
}

void CriteriaMatcher::matchRecords(const std::uint8_t* records, std::size_t count,
                                   bool* passes) const {
    if (m_never) {
        std::fill(passes, passes + count, false);
        return;
    }
    // A query switches on at most a few short texts: one chunk each, two for
    // a long name. Their count known, the compiler lays the tests out flat.
    using Match = void (CriteriaMatcher::*)(const std::uint8_t*, std::size_t, bool*) const;
    static constexpr std::array<Match, 11> kUnrolled = {
        &CriteriaMatcher::matchRecordsWith<0>, &CriteriaMatcher::matchRecordsWith<1>,
        &CriteriaMatcher::matchRecordsWith<2>, &CriteriaMatcher::matchRecordsWith<3>,
        &CriteriaMatcher::matchRecordsWith<4>, &CriteriaMatcher::matchRecordsWith<5>,
        &CriteriaMatcher::matchRecordsWith<6>, &CriteriaMatcher::matchRecordsWith<7>,
        &CriteriaMatcher::matchRecordsWith<8>, &CriteriaMatcher::matchRecordsWith<9>,
        &CriteriaMatcher::matchRecordsWith<10>};
    const Match match = m_chunks.size() < kUnrolled.size()
                            ? kUnrolled[m_chunks.size()]
                            : &CriteriaMatcher::matchRecordsWith<kAnyChunkCount>;
    (this->*match)(records, count, passes);
}

InvalidIntegerError::InvalidIntegerError(std::string_view text)
    : std::runtime_error("'" + std::string(text) + "' is not a valid integer value"),
      m_field(text) {}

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
    if (!m_foldedKeys.insert(FoldedKey(value)).second)
        return false;
    m_values.emplace_back(value);
    return true;
}

bool DistinctTextList::contains(std::string_view value) const {
    return m_foldedKeys.count(FoldedKey(value)) != 0;
}

}  // namespace varnel
