/*
 * Tests how connection records are matched against query criteria, along with the helpers
 * TextToInteger, HijriFieldsToDate and DistinctTextList. Most match tests start from SampleRecord,
 * change it or the criteria, and call Matches. Matches takes the answer for the decoded record as
 * the reference. It then requires the same answer from the encoded bytes read through RecordView,
 * from a CriteriaMatcher, and from matchRecords over a block of three records. Text tests fold
 * ASCII letter case only and compare whole texts, while the phone prefix is compared exactly and
 * never matches when empty.
 */
#include "logs/QueryCriteria.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/DateTime.h"

namespace varnel {
namespace {

// Baseline record for every match case: AllOn's wanted texts are these fields in another letter
// case, so a case's single change decides its answer.
ConnectionRecord SampleRecord() {
    ConnectionRecord r;
    r.StartTime = 38675.5;  // 2005-11-19 12:00
    r.PhoneNumber.set("9092123");
    r.DeviceType.set("modem");
    r.DeviceName.set("USR Courier");
    r.ConnectionName.set("Office");
    r.Username.set("ali");
    return r;
}

// Criteria that the sample record meets with every test switched on.
QueryCriteria AllOn() {
    QueryCriteria c;
    c.UseConnectionName = c.UsePhoneNumber = c.UsePhonePrefix = c.UseDeviceType = c.UseDeviceName =
        c.UsePeriod = c.UseUsername = true;
    // Wanted texts differ from the sample only in ASCII letter case, so the all-on match shows
    // that each of these tests folds case; number and prefix are given exactly.
    c.ConnectionName = "OFFICE";
    c.PhoneNumber = "9092123";
    c.PhonePrefix = "9092";
    c.DeviceType = "Modem";
    c.DeviceName = "usr courier";
    c.Username = "ALI";
    c.PeriodStart = 38675.0;
    // With StartTime counted in days (the sample's .5 is noon), adding 86399/86400 puts the end
    // one second before the next day, so the sample's start lies inside the period.
    c.PeriodEnd = 38675.0 + 86399.0 / 86400.0;
    return c;
}

// MatchesCriteria of the decoded record, after checking that the record's
// encoded bytes read in place give the same answer, from MatchesCriteria and
// from a CriteriaMatcher, with bytes after each text's zero that a test
// reading past the zero would trip over.
bool Matches(const ConnectionRecord& record, const QueryCriteria& criteria) {
    // Reference answer: every byte-level path below must agree with it.
    const bool decoded = MatchesCriteria(record, criteria);
    // Offset and width of each fixed text field in the encoded record; a field may be filled to
    // its full width with no zero.
    const struct {
        std::size_t offset;
        std::size_t width;
    } fields[] = {{record_layout::kPhoneNumberOffset, 129},
                  {record_layout::kDeviceTypeOffset, 17},
                  {record_layout::kDeviceNameOffset, 129},
                  {record_layout::kConnectionNameOffset, 257},
                  {record_layout::kUsernameOffset, 257}};
    // The wanted texts of every test, repeated: what a comparison that went on
    // past a field's zero would most likely take for a match.
    const std::string wanted = criteria.ConnectionName + criteria.Username + criteria.DeviceName +
                               criteria.DeviceType + criteria.PhoneNumber + criteria.PhonePrefix;
    // Four fillings after each zero: zeros, 'A', 0xFF, and -1, which cycles through the wanted
    // texts, restarting at k = 0 in each field. For example, with ConnectionName "OFFICE" first in
    // wanted, the bytes after a zero read 'O', 'F', 'F' and so on.
    for (const int junk : {0, int{'A'}, 0xFF, -1}) {  // -1: the wanted texts
        std::array<std::uint8_t, kConnectionRecordSize> bytes{};
        EncodeRecord(record, bytes.data());
        for (const auto& f : fields) {
            std::uint8_t* field = &bytes[f.offset];
            // A field filled to its last byte has no zero and is left as encoded.
            const void* zero = std::memchr(field, 0, f.width);
            if (!zero)
                continue;
            std::size_t k = 0;
            // memchr returns a const pointer, but it points into the writable bytes array, so the
            // cast only restores write access.
            for (auto* b = static_cast<std::uint8_t*>(const_cast<void*>(zero)) + 1;
                 b < field + f.width; ++b, ++k)
                *b = static_cast<std::uint8_t>(
                    junk >= 0 ? junk : (wanted.empty() ? 0 : wanted[k % wanted.size()]));
        }
        // The same junked bytes go through both the free function and the matcher, so neither path
        // may read past a text's zero.
        EXPECT_EQ(MatchesCriteria(RecordView(bytes.data()), criteria), decoded)
            << "bytes after the zeros: " << junk;
        EXPECT_EQ(CriteriaMatcher(criteria)(RecordView(bytes.data())), decoded)
            << "matcher, bytes after the zeros: " << junk;

        // Among other records in a block: each gets its own answer.
        std::vector<std::uint8_t> block(3 * kConnectionRecordSize, 0xFF);
        std::fill_n(block.begin(), kConnectionRecordSize, 0);
        std::copy(bytes.begin(), bytes.end(), block.begin() + kConnectionRecordSize);
        bool passes[3] = {};
        const CriteriaMatcher matcher(criteria);
        matcher.matchRecords(block.data(), 3, passes);
        EXPECT_EQ(passes[1], decoded) << "block, bytes after the zeros: " << junk;
        // The neighbours' answers are not known here, so they are only checked against the
        // matcher's single-record call.
        for (const std::size_t k : {0u, 2u})
            EXPECT_EQ(passes[k], matcher(RecordView(block.data() + k * kConnectionRecordSize)));
    }
    return decoded;
}

// adjust edits a fresh SampleRecord and AllOn criteria in place; matches is the expected answer.
struct MatchCase {
    const char* name;
    void (*adjust)(ConnectionRecord&, QueryCriteria&);
    bool matches;
};

TEST(MatchesCriteria, Table) {
    const std::vector<MatchCase> cases = {
        {"no flag matches anything",
         [](ConnectionRecord&, QueryCriteria& c) { c = QueryCriteria{}; }, true},
        {"all seven together", [](ConnectionRecord&, QueryCriteria&) {}, true},
        {"all seven, one failing (device type)",
         [](ConnectionRecord&, QueryCriteria& c) { c.DeviceType = "isdn"; }, false},

        {"username alone, ASCII case differs",
         [](ConnectionRecord&, QueryCriteria& c) {
             // Assigning {} turns every test off, as the first table case shows, so only the flag
             // set next decides.
             c = {};
             c.UseUsername = true;
             c.Username = "Ali";
         },
         true},
        {"username alone, other name",
         [](ConnectionRecord&, QueryCriteria& c) {
             c = {};
             c.UseUsername = true;
             // One byte longer than the stored name: texts are compared whole, not as prefixes.
             c.Username = "alia";
         },
         false},
        {"username, byte above 127 differing in case",
         [](ConnectionRecord& r, QueryCriteria& c) {
             r.Username.set("\xe4li");  // a-umlaut in Latin-1
             c = {};
             c.UseUsername = true;
             // Bytes above 127 are not folded, so the two case forms differ.
             c.Username = "\xc4LI";  // A-umlaut
         },
         false},
        {"username, same byte above 127",
         [](ConnectionRecord& r, QueryCriteria& c) {
             r.Username.set("\xe4li");
             c = {};
             c.UseUsername = true;
             c.Username = "\xe4LI";
         },
         true},
        {"username, empty against empty",
         [](ConnectionRecord& r, QueryCriteria& c) {
             r.Username.set("");
             c = {};
             // Username stays empty: an empty wanted text matches an empty stored one, unlike the
             // empty phone prefix.
             c.UseUsername = true;
         },
         true},
        {"username, empty wanted against a name",
         [](ConnectionRecord&, QueryCriteria& c) {
             c = {};
             c.UseUsername = true;
         },
         false},
        {"folding is not applied to neighbours of the letters",
         [](ConnectionRecord& r, QueryCriteria& c) {
             // '@' and '[' lie just outside 'A'..'Z', and '`' and '{' just outside 'a'..'z', each
             // 0x20 from its pair. A fold that flipped bit 0x20 on any byte would match them.
             r.Username.set("a@[");
             c = {};
             c.UseUsername = true;
             c.Username = "A`{";
         },
         false},

        {"connection name alone",
         [](ConnectionRecord&, QueryCriteria& c) {
             c = {};
             c.UseConnectionName = true;
             c.ConnectionName = "office";
         },
         true},
        {"connection name alone, trailing blank counts",
         [](ConnectionRecord&, QueryCriteria& c) {
             c = {};
             c.UseConnectionName = true;
             // The trailing blank makes the wanted text one byte longer than the stored name, so
             // the match fails.
             c.ConnectionName = "Office ";
         },
         false},
        {"device name alone",
         [](ConnectionRecord&, QueryCriteria& c) {
             c = {};
             c.UseDeviceName = true;
             c.DeviceName = "USR COURIER";
         },
         true},
        {"device name alone, other",
         [](ConnectionRecord&, QueryCriteria& c) {
             c = {};
             c.UseDeviceName = true;
             c.DeviceName = "USR";
         },
         false},
        {"device type alone",
         [](ConnectionRecord&, QueryCriteria& c) {
             c = {};
             c.UseDeviceType = true;
             c.DeviceType = "MODEM";
         },
         true},
        {"device type alone, other",
         [](ConnectionRecord&, QueryCriteria& c) {
             c = {};
             c.UseDeviceType = true;
             c.DeviceType = "isdn";
         },
         false},

        {"whole number",
         [](ConnectionRecord&, QueryCriteria& c) {
             c = {};
             c.UsePhoneNumber = true;
             c.PhoneNumber = "9092123";
         },
         true},
        {"whole number given only its first digits",
         [](ConnectionRecord&, QueryCriteria& c) {
             // The phone number test is a whole-text test even though a prefix test exists.
             c = {};
             c.UsePhoneNumber = true;
             c.PhoneNumber = "9092";
         },
         false},
        {"prefix",
         [](ConnectionRecord&, QueryCriteria& c) {
             c = {};
             c.UsePhonePrefix = true;
             c.PhonePrefix = "9092";
         },
         true},
        {"prefix equal to the whole number",
         [](ConnectionRecord&, QueryCriteria& c) {
             c = {};
             c.UsePhonePrefix = true;
             c.PhonePrefix = "9092123";
         },
         true},
        {"prefix not at the start",
         [](ConnectionRecord&, QueryCriteria& c) {
             c = {};
             c.UsePhonePrefix = true;
             c.PhonePrefix = "092";
         },
         false},
        {"empty prefix never matches",
         [](ConnectionRecord&, QueryCriteria& c) {
             // PhonePrefix left empty: an empty prefix fails even against an empty number.
             c = {};
             c.UsePhonePrefix = true;
         },
         false},
        {"empty prefix against an empty number",
         [](ConnectionRecord& r, QueryCriteria& c) {
             r.PhoneNumber.set("");
             c = {};
             c.UsePhonePrefix = true;
         },
         false},
        {"prefix longer than the number",
         [](ConnectionRecord&, QueryCriteria& c) {
             c = {};
             c.UsePhonePrefix = true;
             c.PhonePrefix = "90921234";
         },
         false},
        {"prefix compares letter case",
         [](ConnectionRecord& r, QueryCriteria& c) {
             // Unlike the number test, the prefix test does not fold 'p' and 'P'.
             r.PhoneNumber.set("p9092");
             c = {};
             c.UsePhonePrefix = true;
             c.PhonePrefix = "P9";
         },
         false},

        {"period, start exactly at since",
         [](ConnectionRecord& r, QueryCriteria& c) {
             // The start time set to PeriodStart still passes, so the lower bound is inclusive.
             r.StartTime = c.PeriodStart;
             c.UseUsername = false;
         },
         true},
        {"period, start exactly at until",
         [](ConnectionRecord& r, QueryCriteria& c) { r.StartTime = c.PeriodEnd; }, true},
        {"period, just before since",
         [](ConnectionRecord& r, QueryCriteria& c) {
             // nextafter toward zero gives the largest double below the positive PeriodStart, so
             // any slack in the comparison would let it pass.
             r.StartTime = std::nextafter(c.PeriodStart, 0.0);
         },
         false},
        {"period, just after until",
         [](ConnectionRecord& r, QueryCriteria& c) {
             // The next double above PeriodEnd: the upper bound is inclusive but admits nothing
             // further.
             r.StartTime = std::nextafter(c.PeriodEnd, 1e9);
         },
         false},
        {"period, NaN start time",
         [](ConnectionRecord& r, QueryCriteria& c) {
             // NaN fails every ordered comparison, so it lies outside even this wide period.
             r.StartTime = std::numeric_limits<double>::quiet_NaN();
             c = {};
             c.UsePeriod = true;
             c.PeriodStart = -1e9;
             c.PeriodEnd = 1e9;
         },
         false},
        {"period off ignores a NaN start time",
         [](ConnectionRecord& r, QueryCriteria& c) {
             r.StartTime = std::numeric_limits<double>::quiet_NaN();
             // The other six tests stay on and still pass.
             c.UsePeriod = false;
         },
         true},
        {"texts of switched-off tests are ignored",
         [](ConnectionRecord&, QueryCriteria& c) {
             c.UseUsername = c.UseConnectionName = c.UseDeviceName = c.UseDeviceType = false;
             c.Username = c.ConnectionName = c.DeviceName = c.DeviceType = "nothing like it";
         },
         true},
    };
    for (const MatchCase& tc : cases) {
        ConnectionRecord record = SampleRecord();
        QueryCriteria criteria = AllOn();
        tc.adjust(record, criteria);
        // Each case gets a fresh record and criteria, so no adjustment leaks into the next case.
        EXPECT_EQ(Matches(record, criteria), tc.matches) << tc.name;
    }
}

TEST(MatchesCriteria, FullWidthFieldWithoutZeroByte) {
    // A text field filled to its last byte is read to its end, not beyond.
    ConnectionRecord record = SampleRecord();
    // fill writes all 17 bytes, bypassing set(), which keeps room for a zero; the field then has
    // no terminator.
    record.DeviceType.bytes.fill('A');
    QueryCriteria criteria;
    criteria.UseDeviceType = true;
    // All 17 bytes match after folding; 16 leave the last stored byte unmatched.
    criteria.DeviceType = std::string(17, 'a');
    EXPECT_TRUE(Matches(record, criteria));
    criteria.DeviceType = std::string(16, 'a');
    EXPECT_FALSE(Matches(record, criteria));
}

TEST(MatchesCriteria, LongTextsAndZeroBytes) {
    struct Case {
        const char* name;
        std::string stored;
        std::string wanted;
        bool matches;
    };
    // The lengths 24, 16 and 9 place the differing byte at various positions relative to
    // multi-byte comparisons. The zero-byte cases show that a wanted text's length counts its zero
    // bytes: "Office\0" is 7 bytes against 6 stored, so it fails.
    const std::vector<Case> cases = {
        {"24 bytes, case folded", "USR Courier V.Everything", "usr courier v.everythinG", true},
        {"24 bytes, last byte differs", "USR Courier V.Everything", "usr courier v.everythinh",
         false},
        {"9 bytes, last byte differs", "Office 12", "OFFICE 13", false},
        {"16 bytes", "abcdefghABCDEFGH", "ABCDEFGHabcdefgh", true},
        {"letters' neighbours are not folded", "a@[`{za@[`{z", "A@[`{ZA@[`{Z", true},
        {"letters' neighbours swapped", "a@[`{za@[`{z", "A`{@[ZA`{@[Z", false},
        {"byte above 127 in a long text",
         "USR Courier \xe1"
         "bc",
         "usr courier \xc1"
         "BC",
         false},
        {"same byte above 127 in a long text",
         "USR Courier \xe1"
         "bc",
         "usr courier \xe1"
         "BC",
         true},
        {"wanted ends in a zero byte", "Office", std::string("Office\0", 7), false},
        {"wanted with a zero byte inside", "Office dial-up", std::string("Office\0dial-up", 14),
         false},
        {"stored text longer than wanted", "Office dial-up", "Office dial", false},
    };
    for (const Case& c : cases) {
        ConnectionRecord record = SampleRecord();
        record.ConnectionName.set(c.stored);
        QueryCriteria criteria;
        criteria.UseConnectionName = true;
        criteria.ConnectionName = c.wanted;
        EXPECT_EQ(Matches(record, criteria), c.matches) << c.name;
    }
}

TEST(MatchesCriteria, PrefixesOfEveryLength) {
    // Shorter and longer than a word, compared byte for byte: letter case and
    // the last byte count.
    const std::string number = "9092abcdEFGH0123ijklMNOP4";
    ConnectionRecord record = SampleRecord();
    record.PhoneNumber.set(number);
    QueryCriteria criteria;
    criteria.UsePhonePrefix = true;
    for (std::size_t n = 1; n <= number.size(); ++n) {
        criteria.PhonePrefix = number.substr(0, n);
        EXPECT_TRUE(Matches(record, criteria)) << n;
        // Flipping bit 0x20 of the last byte changes it, so the prefix must then fail at every
        // length n.
        criteria.PhonePrefix.back() ^= 0x20;  // a letter in the other case, or another digit
        EXPECT_FALSE(Matches(record, criteria)) << n;
        // A zero in the last place never equals the stored number's nonzero byte there.
        criteria.PhonePrefix.back() = '\0';
        EXPECT_FALSE(Matches(record, criteria)) << n;
    }
    // One byte past the number's end.
    criteria.PhonePrefix = number + "5";
    EXPECT_FALSE(Matches(record, criteria));

    // A number filling its field: a prefix may be all of it, not more.
    record.PhoneNumber.bytes.fill('7');
    // 129 is the phone field's full width; 130 asks for a byte the field cannot hold.
    criteria.PhonePrefix = std::string(129, '7');
    EXPECT_TRUE(Matches(record, criteria));
    criteria.PhonePrefix = std::string(130, '7');
    EXPECT_FALSE(Matches(record, criteria));
}

TEST(MatchesCriteria, WholeTextsOfEveryLengthInEveryField) {
    // Texts are compared several bytes at a time: every length up to each
    // field's width, with the first, a middle and the last byte differing, one
    // byte short and one too many.
    // Written byte by byte: set() keeps room for a zero, and a text may fill
    // its field.
    const auto store = [](auto& field, const std::string& text) {
        // Zeroing first leaves a terminator after shorter texts; a text of full width gets none.
        field.bytes.fill('\0');
        std::memcpy(field.bytes.data(), text.data(), text.size());
    };
    struct Field {
        const char* name;
        std::size_t width;
        // Pointers to members let one loop switch on and fill the flag and text belonging to each
        // field row.
        bool QueryCriteria::*use;
        std::string QueryCriteria::*wanted;
        std::function<void(ConnectionRecord&, const std::string&)> store;
    };
    const Field fields[] = {
        {"phone number", 129, &QueryCriteria::UsePhoneNumber, &QueryCriteria::PhoneNumber,
         [&](ConnectionRecord& r, const std::string& t) { store(r.PhoneNumber, t); }},
        {"device type", 17, &QueryCriteria::UseDeviceType, &QueryCriteria::DeviceType,
         [&](ConnectionRecord& r, const std::string& t) { store(r.DeviceType, t); }},
        {"device name", 129, &QueryCriteria::UseDeviceName, &QueryCriteria::DeviceName,
         [&](ConnectionRecord& r, const std::string& t) { store(r.DeviceName, t); }},
        {"connection name", 257, &QueryCriteria::UseConnectionName, &QueryCriteria::ConnectionName,
         [&](ConnectionRecord& r, const std::string& t) { store(r.ConnectionName, t); }},
        {"username", 257, &QueryCriteria::UseUsername, &QueryCriteria::Username,
         [&](ConnectionRecord& r, const std::string& t) { store(r.Username, t); }},
    };
    for (const Field& f : fields) {
        for (std::size_t length = 0; length <= f.width; ++length) {
            std::string stored;
            for (std::size_t i = 0; i < length; ++i)
                stored += static_cast<char>("aB3-zY"[i % 6]);
            ConnectionRecord record = SampleRecord();
            f.store(record, stored);
            QueryCriteria criteria;
            criteria.*f.use = true;
            std::string& wanted = criteria.*f.wanted;
            wanted = stored;
            for (char& c : wanted)
                c = static_cast<char>(std::isalpha(static_cast<unsigned char>(c)) ? c ^ 0x20 : c);
            const std::string same = wanted;
            EXPECT_TRUE(Matches(record, criteria)) << f.name << ' ' << length;
            // When length is 0, the list holds a wrapped length - 1, and the break leaves the loop
            // before any index is used.
            for (const std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
                if (length == 0)
                    break;
                wanted = same;
                // '#' is no letter and not in the pattern, so it differs from the stored byte in
                // either case.
                wanted[at] = '#';
                EXPECT_FALSE(Matches(record, criteria)) << f.name << ' ' << length << " at " << at;
            }
            if (length > 0) {
                wanted = same.substr(0, length - 1);
                EXPECT_FALSE(Matches(record, criteria)) << f.name << ' ' << length << " short";
            }
            // At full width this also asks for one byte more than the field holds.
            wanted = same + "a";
            EXPECT_FALSE(Matches(record, criteria)) << f.name << ' ' << length << " long";
        }
    }
}

TEST(MatchesCriteria, PhoneNumberAndPrefixTogether) {
    // Both test the same bytes: a byte must pass the number's folded test and
    // the prefix's exact one.
    const char* const texts[] = {"", "a", "A", "b", "1", "@", "`", "ab", "aB", "Ab", "a1", "abc"};
    for (const char* stored : texts) {
        ConnectionRecord record = SampleRecord();
        record.PhoneNumber.set(stored);
        for (const char* number : texts) {
            for (const char* prefix : texts) {
                QueryCriteria criteria;
                criteria.UsePhoneNumber = criteria.UsePhonePrefix = true;
                criteria.PhoneNumber = number;
                criteria.PhonePrefix = prefix;
                const std::string s = stored;
                const auto folded = [](std::string t) {
                    for (char& c : t)
                        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
                    return t;
                };
                // The expectation repeats the two rules on their own: a folded whole-text equality
                // for the number, and a non-empty exact prefix.
                const bool expected = folded(s) == folded(number) && !std::string(prefix).empty() &&
                                      s.starts_with(prefix);
                EXPECT_EQ(Matches(record, criteria), expected)
                    << stored << " number " << number << " prefix " << prefix;
            }
        }
    }
}

TEST(MatchesCriteria, NeighbouringFieldsOfEveryLength) {
    // The device type ends where the device name begins, and texts are compared
    // 16 bytes at a time across field ends: every pair of lengths, with the
    // last byte of each text changed in turn.
    const auto text = [](std::size_t length) {
        std::string t;
        for (std::size_t i = 0; i < length; ++i)
            t += static_cast<char>("xY7."[i % 4]);
        return t;
    };
    // typeLength reaches 17, so the device type can fill its field, leaving no zero before the
    // device name's bytes. nameLength up to 40 crosses the 16- and 32-byte marks.
    for (std::size_t typeLength = 0; typeLength <= 17; ++typeLength) {
        for (std::size_t nameLength = 0; nameLength <= 40; ++nameLength) {
            ConnectionRecord record = SampleRecord();
            // Written byte by byte because set() keeps room for a zero.
            record.DeviceType.bytes.fill('\0');
            std::memcpy(record.DeviceType.bytes.data(), text(typeLength).data(), typeLength);
            record.DeviceName.set(text(nameLength));
            QueryCriteria criteria;
            criteria.UseDeviceType = criteria.UseDeviceName = true;
            criteria.DeviceType = text(typeLength);
            criteria.DeviceName = text(nameLength);
            const std::string where = std::to_string(typeLength) + "/" + std::to_string(nameLength);
            EXPECT_TRUE(Matches(record, criteria)) << where;
            // Each text in turn gets its last byte changed, then one byte added, and is restored,
            // while the other stays a match.
            for (std::string* wanted : {&criteria.DeviceType, &criteria.DeviceName}) {
                const std::string kept = *wanted;
                if (!kept.empty()) {
                    wanted->back() = '#';
                    EXPECT_FALSE(Matches(record, criteria)) << where;
                }
                *wanted = kept + "x";
                EXPECT_FALSE(Matches(record, criteria)) << where << " long";
                *wanted = kept;
            }
        }
    }
}

TEST(MatchesCriteria, EveryBytePairFoldsLikeTheByteRule) {
    // Only a-z and A-Z meet their other case; checked at several places of a
    // long text, where bytes are compared several at a time.
    const auto fold = [](int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
    for (const std::size_t at : {0u, 3u, 7u, 12u}) {
        // x and y start at 1, because a zero byte would end the text early.
        for (int x = 1; x < 256; ++x) {
            ConnectionRecord record;
            // 13 bytes with the odd byte at positions 0, 3, 7 and 12. This calls MatchesCriteria
            // and the matcher directly, without Matches' junk and block checks.
            std::string stored(13, 'k');
            stored[at] = static_cast<char>(x);
            record.DeviceName.set(stored);
            // Encoded once for each x and reused across all 255 values of y.
            std::array<std::uint8_t, kConnectionRecordSize> bytes{};
            EncodeRecord(record, bytes.data());
            for (int y = 1; y < 256; ++y) {
                QueryCriteria criteria;
                criteria.UseDeviceName = true;
                criteria.DeviceName = std::string(13, 'K');
                criteria.DeviceName[at] = static_cast<char>(y);
                // ASSERT stops at the first failing pair instead of reporting up to 255 × 255
                // failures per position.
                ASSERT_EQ(MatchesCriteria(record, criteria), fold(x) == fold(y))
                    << "at " << at << ": " << x << " against " << y;
                ASSERT_EQ(CriteriaMatcher(criteria)(RecordView(bytes.data())), fold(x) == fold(y))
                    << "matcher at " << at << ": " << x << " against " << y;
            }
        }
    }
}

// A copy holds its own texts and flags, so changing the original leaves the copy as it was.
TEST(QueryCriteria, CopiesOwnTheirTexts) {
    QueryCriteria a = AllOn();
    QueryCriteria b = a;
    a.Username = "changed";
    a.UsePeriod = false;
    EXPECT_EQ(b.Username, "ALI");
    EXPECT_TRUE(b.UsePeriod);
}

TEST(TextToInteger, Table) {
    struct Case {
        std::string text;
        bool ok;
        std::int32_t value;
    };
    // Accepted: an optional single sign followed by ASCII decimal digits only, filling the whole
    // text, within the int32 range. 2147483648 is one past that range.
    const std::vector<Case> cases = {
        {"1384", true, 1384},     {"08", true, 8},    {"-1", true, -1},
        {"+7", true, 7},          {"0", true, 0},     {"2147483647", true, 2147483647},
        {"", false, 0},           {" 8", false, 0},   {"8 ", false, 0},
        {"1a", false, 0},         {"0x10", false, 0}, {"-", false, 0},
        {"+", false, 0},          {"+-1", false, 0},  {"--1", false, 0},
        {"2147483648", false, 0}, {"1.5", false, 0},  {std::string("1\0", 2), false, 0},
        {"\xd9\xa1", false, 0},  // an Arabic-Indic digit is not a decimal digit here
    };
    for (const Case& c : cases) {
        // Sentinel: a failed parse must leave value unchanged, so a failure that still wrote a
        // value shows up.
        std::int32_t value = 12345;
        EXPECT_EQ(TextToInteger(c.text, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 12345) << '"' << c.text << '"';
    }
}

TEST(HijriFieldsToDate, ConvertsAndNamesTheFirstBadFieldInDayMonthYearOrder) {
    EXPECT_EQ(HijriFieldsToDate("1384", "08", "28"), EncodeDate(2005, 11, 19));

    struct Bad {
        const char* year;
        const char* month;
        const char* day;
        const char* message;
    };
    // Fields are checked day first, then month, then year. The first row fails on its empty day
    // even though all three fields are bad. The message quotes the offending text.
    const Bad bad[] = {
        {"13x4", "0y", "", "'' is not a valid integer value"},
        {"13x4", "0y", "28", "'0y' is not a valid integer value"},
        {"13x4", "08", "28", "'13x4' is not a valid integer value"},
    };
    for (const Bad& b : bad) {
        try {
            HijriFieldsToDate(b.year, b.month, b.day);
            // Reached only when no exception was thrown.
            ADD_FAILURE() << b.message;
        } catch (const InvalidIntegerError& error) {
            EXPECT_STREQ(error.what(), b.message);
        }
    }
}

// The rows include zeros, values too large for a month or day, negative texts and the 16-bit
// maximum.
TEST(HijriFieldsToDate, HostileFieldsEndInADateOrTheEncodeError) {
    // A typed minus one arrives as 65535; none of these may crash or hang.
    const char* const fields[][3] = {
        {"1384", "-1", "1"}, {"1384", "65535", "1"},      {"1384", "0", "1"}, {"1384", "99", "1"},
        {"1384", "1", "0"},  {"1384", "1", "99"},         {"0", "1", "1"},    {"9999", "1", "1"},
        {"-1", "-1", "-1"},  {"65535", "65535", "65535"},
    };
    for (const auto& f : fields) {
        try {
            // A row may either return a real number or throw DateEncodeError; any other exception
            // escapes and fails the test.
            const DateTime value = HijriFieldsToDate(f[0], f[1], f[2]);
            EXPECT_FALSE(std::isnan(value)) << f[0] << '/' << f[1] << '/' << f[2];
        } catch (const DateEncodeError&) {
        }
    }
    // Year 9999 must throw, not just may.
    EXPECT_THROW(HijriFieldsToDate("9999", "1", "1"), DateEncodeError);
    // Cut to 16 bits, as the calendar takes its arguments.
    EXPECT_EQ(HijriFieldsToDate("66920", "08", "28"), HijriFieldsToDate("1384", "08", "28"));
}

TEST(DistinctTextList, KeepsFirstSpellingInOrderAndFoldsAsciiOnly) {
    // add returns true only for a text not yet present after ASCII-only case folding, and keeps
    // the first spelling in insertion order. The empty text and a text with a trailing blank are
    // distinct entries.
    DistinctTextList list;
    const std::vector<std::pair<std::string, bool>> steps = {
        {"Modem", true}, {"ISDN", true}, {"MODEM", false}, {"modem", false}, {"", true},
        {"", false},     {"\xe4", true}, {"\xc4", true},   {"isdn", false},  {"Modem ", true},
    };
    for (const auto& [value, added] : steps)
        EXPECT_EQ(list.add(value), added) << '"' << value << '"';
    const std::vector<std::string> expected = {"Modem", "ISDN", "", "\xe4", "\xc4", "Modem "};
    EXPECT_EQ(list.values(), expected);
    // contains folds case the same way, but the whole text must match: "Mode" is not found.
    EXPECT_TRUE(list.contains("mOdEm"));
    EXPECT_FALSE(list.contains("Mode"));
}

}  // namespace
}  // namespace varnel
