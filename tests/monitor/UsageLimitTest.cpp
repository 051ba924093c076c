// The monthly usage limit: its settings, the month's use from the log and the
// live connection across billing days of both calendars (ICU names the days),
// and the threshold decisions.
#include "monitor/core/UsageLimitWatch.h"

#include <gtest/gtest.h>
#include <unicode/ucal.h>

#include <QSettings>
#include <fstream>
#include <memory>
#include <string>

#include "monitor/core/MonitorSettings.h"
#include "tests/support/RecordingNotifier.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestApplication.h"

using namespace varnel;
using varnel::testing::RecordingNotifier;
using varnel::testing::TempFolder;

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
constexpr double kUnixEpochDay = 25569;  // 1970-01-01 as a date-time
constexpr std::uint64_t kGigabyte = std::uint64_t{1} << 30;

// 00:00 of a day named in ICU's Gregorian or Persian calendar: the billing
// days below come from ICU, not from the code under test.
DateTime IcuDay(const char* locale, int year, int month, int day) {
    // Unset fields are zero after ucal_clear, and the month is zero-based for ICU. Errors collect
    // in status and are checked once at the end. Milliseconds from the Unix epoch become days plus
    // 25569, so 1970-01-01 gives 25569.
    UErrorCode status = U_ZERO_ERROR;
    static const UChar utc[] = {'U', 'T', 'C', 0};
    UCalendar* calendar = ucal_open(utc, -1, locale, UCAL_DEFAULT, &status);
    ucal_clear(calendar);
    ucal_set(calendar, UCAL_EXTENDED_YEAR, year);
    ucal_set(calendar, UCAL_MONTH, month - 1);
    ucal_set(calendar, UCAL_DATE, day);
    const UDate ms = ucal_getMillis(calendar, &status);
    ucal_close(calendar);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return ms / kMillisecondsPerDay + kUnixEpochDay;
}
DateTime Gregorian(int year, int month, int day) {
    return IcuDay("en@calendar=gregorian", year, month, day);
}
DateTime Hijri(int year, int month, int day) {
    return IcuDay("en@calendar=persian", year, month, day);
}

// Arguments run duration, received, sent, unlike the field order of the record.
ConnectionRecord Connection(DateTime start, std::uint32_t durationMs, std::uint32_t received,
                            std::uint32_t sent) {
    ConnectionRecord record;
    record.StartTime = start;
    record.ConnectionName.set("Mobile");
    record.Duration = durationMs;
    record.BytesReceived = received;
    record.BytesSent = sent;
    return record;
}

class LimitFolder : public ::testing::Test {
protected:
    static void SetUpTestSuite() { varnel::testing::EnsureCoreApplication("monitor_limit_tests"); }
    void SetUp() override {
        // Each test gets its own log path and settings file inside a fresh temporary folder.
        logPath = folder.file("tester.vrd");
        settings = std::make_unique<MonitorSettings>(iniPath());
    }

    QString iniPath() const { return QString::fromStdString(folder.file("Varnel.conf")); }
    void log(const ConnectionRecord& record) {
        // The environment reports the active console, gives time 0, and fails the test on any
        // message. The ASSERT requires the record to be written.
        const AppendEnvironment environment{[] { return true; }, [] { return 0.0; },
                                            [](const std::string& text) { FAIL() << text; }};
        ASSERT_EQ(AppendConnectionRecord(record, logPath, "tester", environment),
                  AppendResult::Written);
    }
    // A monitor's watch as it comes up: limit, warnings and log read afresh.
    std::unique_ptr<UsageLimitWatch> start() {
        // The decimal separator is set before load, the order a monitor uses as it comes up.
        auto watch = std::make_unique<UsageLimitWatch>(*settings, notifier, logPath);
        watch->setDecimalSeparator(".");
        watch->load();
        return watch;
    }

    TempFolder folder;
    std::string logPath;
    std::unique_ptr<MonitorSettings> settings;
    RecordingNotifier notifier;
};

TEST_F(LimitFolder, MonthUseAcrossBillingDaysOfBothCalendars) {
    struct Case {
        const char* title;
        Calendar calendar;
        int billingDay;
        DateTime firstDay;  // of the billing month
        DateTime nextDay;   // the first day of the next one
    };
    // A billing day past the month's end falls on its last day. Day 31 in a 30-day April starts on
    // April 30, day 30 in a leap February on the 29th, and day 31 in the 30-day Mehr on the 30th.
    const Case cases[] = {
        {"Gregorian, billing day 5", Calendar::Gregorian, 5, Gregorian(2026, 3, 5),
         Gregorian(2026, 4, 5)},
        {"Gregorian, billing day 31 in a 30-day month", Calendar::Gregorian, 31,
         Gregorian(2026, 4, 30), Gregorian(2026, 5, 31)},
        {"Gregorian, billing day 30 in a leap February", Calendar::Gregorian, 30,
         Gregorian(2028, 2, 29), Gregorian(2028, 3, 30)},
        {"Solar Hijri, over Nowruz", Calendar::SolarHijri, 1, Hijri(1405, 1, 1), Hijri(1405, 2, 1)},
        {"Solar Hijri, billing day 31 in Mehr", Calendar::SolarHijri, 31, Hijri(1405, 7, 30),
         Hijri(1405, 8, 30)},
        {"Solar Hijri, billing day 10", Calendar::SolarHijri, 10, Hijri(1405, 3, 10),
         Hijri(1405, 4, 10)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        logPath = folder.file("tester" + std::to_string(++n) + ".vrd");
        ASSERT_TRUE(settings->writeUsageLimit({kGigabyte, false, 0, c.billingDay, c.calendar}));
        const DateTime evening = 23.0 / 24;
        const DateTime lastDay = c.nextDay - 1;
        // Records sit the evening before the first day, at its 00:00, on the evening of its last
        // day, and at 00:00 of the next month. Only the middle two belong to the month.
        log(Connection(c.firstDay - 1 + evening, 1'000, 1'000'000, 1));  // the month before
        log(Connection(c.firstDay, 2'000, 300, 30));
        log(Connection(lastDay + evening, 4'000, 500, 50));
        log(Connection(c.nextDay, 8'000, 7'000, 70));  // the month after
        const auto watch = start();

        // Connections, milliseconds, received, sent: 2000 + 4000, 300 + 500 and 30 + 50 from the
        // two records inside the month.
        const UsageTotals logged{2, 6'000, 800, 80};
        EXPECT_EQ(watch->monthUseAt(c.firstDay + 0.5, nullptr), logged);
        EXPECT_EQ(watch->monthUseAt(lastDay + 0.999, nullptr), logged);
        EXPECT_EQ(watch->monthUseAt(c.nextDay, nullptr), (UsageTotals{1, 8'000, 7'000, 70}));

        // The live connection counts in the month it started in, where the log
        // will count it when it ends.
        const ConnectionRecord live = Connection(lastDay + 0.5, 10'000, 9, 1);
        // The live connection started on the last day, so it adds 1, 10 000 ms, 9 and 1 there. A
        // day and a half later it is left out of the next month.
        EXPECT_EQ(watch->monthUseAt(lastDay + 0.9, &live), (UsageTotals{2, 16'000, 809, 81}));
        EXPECT_EQ(watch->monthUseAt(lastDay + 1.5, &live), (UsageTotals{1, 8'000, 7'000, 70}));

        // A connection logged while the monitor runs joins its month.
        watch->recordLogged(live);
        // Once logged, the record counts even without a live one, as a third connection.
        EXPECT_EQ(watch->monthUseAt(lastDay + 0.9, nullptr), (UsageTotals{3, 16'000, 809, 81}));
        // Another billing day sums the same log into other months.
        ASSERT_TRUE(watch->setLimit({kGigabyte, false, 0, c.billingDay == 1 ? 2 : 1, c.calendar}));
        EXPECT_NE(watch->monthUseAt(c.firstDay + 0.5, nullptr), logged);
    }
}

TEST_F(LimitFolder, WithoutALimitTheLogIsNotReadAndNothingIsShown) {
    // Both counts fit 32 bits. No limit was written, so the watch has none to check against.
    log(Connection(Now() - 1, 1'000, 4'000'000'000, 4'000'000'000));
    const auto watch = start();
    EXPECT_FALSE(watch->limit().isSet());
    const ConnectionRecord live = Connection(Now(), 1'000, 4'000'000'000, 4'000'000'000);
    watch->update(Now(), &live);
    EXPECT_EQ(watch->monthUseAt(Now(), &live), UsageTotals{});
    EXPECT_TRUE(watch->useText().isEmpty());
    EXPECT_TRUE(notifier.notices.empty());
}

TEST_F(LimitFolder, SettingsReadBackAndBadValuesMeanNoLimit) {
    struct Case {
        const char* title;
        const char* content;
        UsageLimit limit;
    };
    // Values that cannot be read give the default, unset limit. Billing day 0 falls back to 1 but
    // keeps the byte limit. Hours alone are a limit, with billing day 1 and the Gregorian
    // calendar.
    const Case cases[] = {
        {"missing", "", {}},
        {"all set",
         "limitbytes=5368709120\nlimitreceivedonly=1\nlimithours=40\nlimitbillingday=31\n"
         "limitcalendar=hijri\n",
         {5368709120, true, 40, 31, Calendar::SolarHijri}},
        {"hours only", "limithours=12\n", {0, false, 12, 1, Calendar::Gregorian}},
        {"not numbers", "limitbytes=ten\nlimithours=1.5\nlimitbillingday=x\n", {}},
        {"negative", "limitbytes=-1\nlimithours=-40\n", {}},
        {"out of range",
         "limitbytes=1125899906842625\nlimithours=100001\nlimitbillingday=32\n"
         "limitcalendar=julian\nlimitreceivedonly=2\n",
         {}},
        {"billing day 0",
         "limitbytes=1000\nlimitbillingday=0\n",
         {1000, false, 0, 1, Calendar::Gregorian}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const QString path =
            QString::fromStdString(folder.file("limits" + std::to_string(++n) + ".conf"));
        std::ofstream(path.toStdString()) << "[General]\n" << c.content;
        MonitorSettings fromFile(path);
        EXPECT_EQ(fromFile.readUsageLimit(), c.limit);
        // Only set limits are written back, to a separate file, and must read back equal.
        if (!c.limit.isSet())
            continue;
        // Written back, the values read the same.
        MonitorSettings copy(path + QStringLiteral(".copy"));
        ASSERT_TRUE(copy.writeUsageLimit(c.limit));
        EXPECT_EQ(copy.readUsageLimit(), c.limit);
    }

    // The warnings: a Gregorian day and a threshold, anything else none.
    ASSERT_TRUE(settings->writeLimitWarnings({Gregorian(2026, 3, 21), 80}));
    EXPECT_EQ(settings->readLimitWarnings(), (LimitWarnings{Gregorian(2026, 3, 21), 80}));
    EXPECT_EQ(QSettings(iniPath(), QSettings::IniFormat).value("limitwarnedmonth").toString(),
              QStringLiteral("2026-03-21"));
    QSettings(iniPath(), QSettings::IniFormat)
        .setValue("limitwarnedmonth", QStringLiteral("2026-2-30"));
    EXPECT_EQ(settings->readLimitWarnings(), LimitWarnings{});
    ASSERT_TRUE(settings->writeLimitWarnings({}));
    EXPECT_EQ(settings->readLimitWarnings(), LimitWarnings{});
}

TEST(UsageLimitDecision, PercentAndWarningsByThreshold) {
    const Period month{2026, 3, 5, Gregorian(2026, 3, 5), Gregorian(2026, 4, 5)};
    const Period earlier{2026, 2, 5, Gregorian(2026, 2, 5), Gregorian(2026, 3, 5)};
    const UsageLimit volume{1000, false, 0, 1, Calendar::Gregorian};
    const UsageLimit received{1000, true, 0, 1, Calendar::Gregorian};
    const UsageLimit hours{0, false, 10, 1, Calendar::Gregorian};
    const UsageLimit both{1000, false, 10, 1, Calendar::Gregorian};
    constexpr std::uint64_t hour = 3'600'000;
    struct Case {
        const char* title;
        UsageLimit limit;
        UsageTotals used;  // connections, ms, received, sent
        LimitWarnings shown;
        std::uint64_t percent;
        int notify;
    };
    // The percent rounds down: 799 of 1000 is 79. A threshold is notified once per billing month,
    // and a warning from an earlier month does not count. Past both at once notifies only 100.
    // With hours and bytes the larger share wins. A use of ~0 bytes against a limit of 1 must give
    // the largest value, not wrap.
    const Case cases[] = {
        {"below 80", volume, {1, 0, 700, 99}, {}, 79, 0},
        {"80 exactly", volume, {1, 0, 700, 100}, {}, 80, 80},
        {"80 already shown", volume, {1, 0, 700, 250}, {month.first, 80}, 95, 0},
        {"100 after 80", volume, {1, 0, 700, 300}, {month.first, 80}, 100, 100},
        {"past both at once", volume, {1, 0, 3000, 0}, {}, 300, 100},
        {"100 already shown", volume, {1, 0, 3000, 0}, {month.first, 100}, 300, 0},
        {"last month's warning", volume, {1, 0, 900, 0}, {earlier.first, 100}, 90, 80},
        {"sent bytes not counted", received, {1, 0, 700, 900}, {}, 70, 0},
        {"received only at 80", received, {1, 0, 800, 0}, {}, 80, 80},
        {"hours", hours, {1, 8 * hour, 0, 0}, {}, 80, 80},
        {"hours just below", hours, {1, 8 * hour - 1, 0, 0}, {}, 79, 0},
        {"the larger share", both, {1, 10 * hour, 10, 0}, {}, 100, 100},
        {"a huge use of a tiny limit",
         UsageLimit{1, false, 0, 1, Calendar::Gregorian},
         {1, 0, ~std::uint64_t{0}, 0},
         {},
         ~std::uint64_t{0},
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const LimitCheck check = CheckLimit(c.limit, c.used, month, c.shown);
        EXPECT_EQ(check.percent, c.percent);
        EXPECT_EQ(check.notify, c.notify);
        // After notifying, the warnings hold this month's first day and the threshold. Otherwise
        // they come back as passed in.
        EXPECT_EQ(check.warnings, (c.notify != 0 ? LimitWarnings{month.first, c.notify} : c.shown));
    }
}

TEST(UsageLimitDecision, TextsOfTheUse) {
    // 3 connections, 30 h 1 min 30 s, 6 GiB received and 2 GiB sent. GB in the texts is kGigabyte,
    // 2^30 bytes.
    const UsageTotals used{3, 30 * 3'600'000ULL + 90'000, 6 * kGigabyte, 2 * kGigabyte};
    EXPECT_EQ(LimitUseText({10 * kGigabyte, false, 0, 1, Calendar::Gregorian}, used, "."),
              QStringLiteral("8.00GB of 10.00GB (80%)"));
    EXPECT_EQ(LimitUseText({10 * kGigabyte, true, 0, 1, Calendar::Gregorian}, used, ","),
              QStringLiteral("6,00GB of 10,00GB (60%)"));
    // Hours are 30.025 / 40 = 75% and bytes 8 / 10 = 80%; the text shows the larger.
    EXPECT_EQ(LimitUseText({10 * kGigabyte, false, 40, 1, Calendar::Gregorian}, used, "."),
              QStringLiteral("8.00GB of 10.00GB, 30:01:30 of 40:00:00 (80%)"));
    EXPECT_EQ(LimitNoticeText({0, false, 40, 1, Calendar::Gregorian}, used, "."),
              QStringLiteral("This month: 30:01:30 of 40:00:00 (75%)."));
    EXPECT_EQ(LimitNoticeTitle(80), QStringLiteral("80% of the usage limit used"));
    EXPECT_EQ(LimitNoticeTitle(100), QStringLiteral("Usage limit reached"));
}

}  // namespace
