/*
 * Checks UsageSummary, which adds connections into periods of a chosen kind and calendar, kept
 * apart by group. The tests cover exact sums past 32 bits and periods listed oldest first whatever
 * the order they were added in. They check that NaN starts are counted only as undated. They also
 * check that a block of encoded records gives the same periods as adding its records one at a
 * time, with or without a filter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "common/ConnectionLog.h"
#include "common/DateTime.h"
#include "common/Periods.h"
#include "logs/UsageSummary.h"

namespace varnel {
namespace {

constexpr Calendar kG = Calendar::Gregorian;
constexpr Calendar kH = Calendar::SolarHijri;

TEST(UsageSummaryTest, SumsExactlyPerPeriodOldestFirstWhateverTheOrder) {
    UsageSummary summary({PeriodKind::Month, kG});
    // Two of these in one month sum to 8,589,934,590, more than 32 bits hold, so the totals must
    // be wider than the counts added.
    const std::uint32_t most = 0xFFFFFFFFu;
    summary.add(EncodeDate(2024, 4, 2), most, most, 1);
    // 0.99 of a day after midnight is still March 31, so this entry lands in March although it is
    // added between April entries.
    summary.add(EncodeDate(2024, 3, 31) + 0.99, 1000, 5, 6);  // a late entry of an earlier month
    summary.add(EncodeDate(2024, 4, 30), most, most, 2);
    // A NaN start falls in no period: it shows only in undated(), and neither in the periods nor
    // in total(), whose count is 3.
    summary.add(std::numeric_limits<double>::quiet_NaN(), 7, 7, 7);

    const std::vector<PeriodUsage> periods = summary.periods();
    ASSERT_EQ(periods.size(), 2u);
    EXPECT_EQ(PeriodName(periods[0].period, PeriodKind::Month), "2024-03");
    EXPECT_EQ(periods[0].totals, (UsageTotals{1, 1000, 5, 6}));
    EXPECT_EQ(PeriodName(periods[1].period, PeriodKind::Month), "2024-04");
    EXPECT_EQ(periods[1].totals, (UsageTotals{2, 2ull * most, 2ull * most, 3}));
    EXPECT_EQ(summary.total(), (UsageTotals{3, 2ull * most + 1000, 2ull * most + 5, 9}));
    EXPECT_EQ(summary.undated(), 1u);
    EXPECT_EQ(summary.usageAt(EncodeDate(2024, 4, 15)).connections, 2u);
    // usageAt for a date in a month with no entries gives default totals.
    EXPECT_EQ(summary.usageAt(EncodeDate(2024, 5, 1)), UsageTotals{});
}

TEST(UsageSummaryTest, RecordsInABlockAddUpAsOneByOne) {
    const DateTime day = EncodeDate(2024, 3, 19);
    const DateTime nan = std::numeric_limits<double>::quiet_NaN();
    // Undated first: the block starts while the last entry is another group's.
    const DateTime starts[] = {nan,       day, day + 0.5, day + 1,  day - 40,
                               day + 1.5, nan, day + 2,   day - 1e6};
    // Each received count is near 2^32 so that sums overflow 32 bits, and sent is the record's
    // index, which the filter below reads.
    std::vector<std::uint8_t> block(std::size(starts) * kConnectionRecordSize);
    for (std::size_t i = 0; i < std::size(starts); ++i) {
        ConnectionRecord r;
        r.StartTime = starts[i];
        r.Duration = 1000u * static_cast<std::uint32_t>(i + 1);
        r.BytesReceived = 0xFFFFFFF0u + static_cast<std::uint32_t>(i);
        r.BytesSent = static_cast<std::uint32_t>(i);
        EncodeRecord(r, block.data() + i * kConnectionRecordSize);
    }
    // Keeps indexes 1, 3, 5 and 7, whose starts are day, day + 1, day + 1.5 and day + 2, so both
    // NaN starts and the far-past ones are filtered out.
    const auto odd = [](const RecordView& r) { return r.bytesSent() % 2 == 1; };
    for (const bool filtered : {false, true}) {
        UsageSummary oneByOne({PeriodKind::Day, kH});
        UsageSummary inBlock({PeriodKind::Day, kH});
        // Both summaries get an entry of group 3 first, so the block's records must not be folded
        // into that last entry's period.
        oneByOne.add(day, 5, 5, 5, 3);  // another group's connection came last
        inBlock.add(day, 5, 5, 5, 3);
        for (std::size_t i = 0; i < std::size(starts); ++i) {
            const RecordView r(block.data() + i * kConnectionRecordSize);
            if (!filtered || odd(r))
                oneByOne.add(r);
        }
        if (filtered)
            inBlock.addRecords(block.data(), std::size(starts), 0, odd);
        else
            inBlock.addRecords(block.data(), std::size(starts), 0,
                               [](const RecordView&) { return true; });
        const std::vector<PeriodUsage> expected = oneByOne.periods();
        const std::vector<PeriodUsage> actual = inBlock.periods();
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            EXPECT_EQ(actual[i].group, expected[i].group);
            EXPECT_EQ(actual[i].period.first, expected[i].period.first);
            EXPECT_EQ(actual[i].totals, expected[i].totals);
        }
        EXPECT_EQ(inBlock.undated(), oneByOne.undated());
    }
}

// Periods come sorted by group, then by period: group 0's day first, then group 1's two days, with
// its two entries on the same day summed into one.
TEST(UsageSummaryTest, GroupsStayApartAndComeInOrder) {
    UsageSummary summary({PeriodKind::Day, kH});
    const DateTime day = EncodeDate(2024, 3, 20);
    summary.add(day, 1, 1, 1, 1);
    summary.add(day, 1, 1, 1, 0);
    summary.add(day - 1, 1, 1, 1, 1);
    summary.add(day, 1, 1, 1, 1);
    const std::vector<PeriodUsage> periods = summary.periods();
    ASSERT_EQ(periods.size(), 3u);
    EXPECT_EQ(periods[0].group, 0u);
    EXPECT_EQ(periods[0].totals.connections, 1u);
    // 2024-03-20 is the first day of the Solar Hijri year 1403, so the day before it is
    // 1402-12-29.
    EXPECT_EQ(PeriodName(periods[1].period, PeriodKind::Day), "1402-12-29");
    EXPECT_EQ(periods[1].group, 1u);
    EXPECT_EQ(PeriodName(periods[2].period, PeriodKind::Day), "1403-01-01");
    EXPECT_EQ(periods[2].totals.connections, 2u);
    EXPECT_EQ(summary.usageAt(day, 1).connections, 2u);
}

}  // namespace
}  // namespace varnel
