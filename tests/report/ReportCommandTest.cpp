#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QtGlobal>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "logs/ExportText.h"
#include "platform/FileOwner.h"
#include "platform/Files.h"
#include "platform/SystemError.h"
#include "report/core/ReportCommand.h"
#include "tests/support/LogFiles.h"
#include "tests/support/TempFolder.h"

namespace varnel {
namespace {

using testing::MakeHeader;
using testing::MakeRecord;
using testing::WriteLog;

// What the system says of a file that is not there, and of a folder named
// where a log was expected.
#ifdef _WIN32
const std::string kNoSuchFileText = SystemErrorText(ERROR_FILE_NOT_FOUND);
const std::string kFolderText = SystemErrorText(FolderNotFileError());
#else
const std::string kNoSuchFileText = "No such file or directory";
const std::string kFolderText = "Is a directory";
#endif

// Another user's account, as the system names accounts.
#ifdef _WIN32
const AccountId kOtherAccount = "S-1-5-21-1004336348-1177238915-682003330-4242";
#else
const AccountId kOtherAccount = "4242";
#endif

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
};

class ReportCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("LC_ALL", "C");  // fixed date and time texts
    }

    std::string path(const std::string& name) const { return PathInFolder(m_folder, name); }

    Outcome run(std::vector<std::string> arguments, const std::string& user = "alice") const {
        arguments.insert(arguments.begin(), "varnel-report");
        std::ostringstream out;
        std::ostringstream err;
        const std::string folder = m_folder;
        // The test's own logs stand for its users' logs: the names of
        // m_users belong to the user running the test.
        const std::set<std::string> users = m_users;
        const std::set<std::string> others = m_otherUsers;
        const ReportEnvironment environment{
            [folder] { return folder; },
            [user] { return user; },
            {},
            {},
            [users, others](const std::string& name) -> std::optional<AccountId> {
                if (users.count(name) != 0)
                    return CurrentAccount();
                if (others.count(name) != 0)
                    return kOtherAccount;
                return std::nullopt;
            },
            [now = m_now] { return now; },
            {}};
        Outcome result;
        result.status = ReportMain(arguments, out, err, environment);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // Four connections of two users' lines: in 1402 (Hijri) and 1403, across
    // Nowruz (2024-03-20) and the 15th of March.
    std::vector<ConnectionRecord> sampleRecords() const {
        std::vector<ConnectionRecord> records = {
            MakeRecord(EncodeDate(2024, 3, 14) + 0.5, 3600000, 100, 1000, 115200, "Office",
                       "9092123"),
            MakeRecord(EncodeDate(2024, 3, 19) + 0.25, 60000, 200, 2000, 56000, "Home", "5551234"),
            MakeRecord(EncodeDate(2024, 3, 20) + 0.75, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                       115200, "office", "90921"),
            MakeRecord(std::numeric_limits<double>::quiet_NaN(), 1000, 1, 1, 0, "Broken", "1"),
        };
        records[1].Username.set("reza");
        records[1].DeviceType.set("isdn");
        records[1].DeviceName.set("capi0");
        return records;
    }

    testing::TempFolder m_temp;
    std::string m_folder = m_temp.path().string();
    std::set<std::string> m_users = {"alice", "zoe"};
    // Users of the system who are not the one running the test.
    std::set<std::string> m_otherUsers;
    // Long after the sample's connections: no month of theirs is running.
    DateTime m_now = EncodeDate(2026, 12, 13) + 0.5;
};

TEST_F(ReportCommandTest, BadOptionsAndValuesAreUsageErrors) {
    const std::vector<std::vector<std::string>> refused = {
        {"--billing-day", "0"},
        {"monthly", "--billing-day", "32"},
        {"monthly", "--billing-day", "x"},
        {"daily", "--billing-day", "5"},
        {"--from", "1403-13-01", "--hijri"},
        {"--to", "2023-02-29"},
        {"--from", "2024-03-02", "--to", "2024-03-01"},
        {"--format", "xml"},
        {"monthly", "--format", "openmetrics"},
        {"--all-users", "a.vrd"},
        {"--hijri=yes"},
        {"--frobnicate"},
        {"-x"},
        {"--user"},
        {"list", "--png", "a.png"},
        {"yearly", "--png", "a.png"},
        {"daily", "--png", "a.png", "--width", "99"},
        {"daily", "--height", "400"},
    };
    for (const auto& arguments : refused) {
        SCOPED_TRACE(arguments.front());
        const Outcome r = run(arguments);
        EXPECT_EQ(r.status, kExitUsage);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Try 'varnel-report --help'"), std::string::npos);
    }
}

// The refusal is worded by the translation, with the user's values in its
// placeholders; the English text stays the parser's answer.
TEST_F(ReportCommandTest, UsageErrorsGoThroughTheTranslation) {
    ReportEnvironment environment{
        [this] { return m_folder; }, [] { return "alice"; }, {}, {}, {}, {}, {}};
    environment.translate = [](const char* context, const char* source) {
        return std::string(context) + "[" + source + "]";
    };
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(ReportMain({"varnel-report", "daily", "--png", "a.png", "--width", "%2"}, out, err,
                         environment),
              kExitUsage);
    EXPECT_EQ(err.str(),
              "varnel-report: ReportCommand[--width must be a whole number of pixels from 100 to "
              "10000, not '%2']\nReportCommand[Try 'varnel-report --help' for more "
              "information.]\n");
    EXPECT_EQ(ParseReportArguments({"--width", "%2"}).error,
              "--width must be a whole number of pixels from 100 to 10000, not '%2'");
}

// A chart module that cannot be loaded is said before any log is read, with
// the loader's reason, and nothing is drawn or listed.
TEST_F(ReportCommandTest, ChartModuleThatCannotLoadIsRefusedBeforeTheLogs) {
    int drawn = 0;
    ReportEnvironment environment{
        [this] { return m_folder; }, [] { return "alice"; }, {}, {}, {}, {}, {}};
    environment.drawChart = [&drawn](const UsageChartRequest&) { return ++drawn > 0; };
    environment.prepareChart = [](std::string& error) {
        error = "/opt/varnel/varnel-report-chart.so: cannot open shared object file\x1b[2J";
        return false;
    };
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(ReportMain({"varnel-report", "daily", "--png", path("a.png"), path("missing.vrd")},
                         out, err, environment),
              kExitFileError);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(),
              "varnel-report: --png cannot draw: the chart module cannot be loaded: "
              "/opt/varnel/varnel-report-chart.so: cannot open shared object file\\x1b[2J\n");
    EXPECT_EQ(drawn, 0);
    // Without --png the module is not wanted.
    environment.prepareChart = [](std::string&) -> bool { std::abort(); };
    EXPECT_EQ(ReportMain({"varnel-report", "--version"}, out, err, environment), kExitOk);
}

TEST_F(ReportCommandTest, HelpAndVersion) {
    const Outcome help = run({"monthly", "--help", "--billing-day", "0"});
    EXPECT_EQ(help.status, kExitOk);
    EXPECT_EQ(help.out.rfind("Usage: varnel-report [VIEW] [OPTIONS] [FILE...]", 0), 0u);
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, kExitOk);
    EXPECT_EQ(version.out, std::string("varnel-report ") + VARNEL_VERSION_TEXT + "\n");
}

TEST_F(ReportCommandTest, OptionsMayStandAnywhereAndTakeTheirValueEitherWay) {
    const ParsedArguments parsed = ParseReportArguments(
        {"monthly", "a.vrd", "--hijri", "--billing-day=31", "--from", "1403-01-01", "--to=1403-1-1",
         "--user", "", "--", "--phone", "daily"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const ReportOptions& o = *parsed.options;
    EXPECT_EQ(o.view, ReportView::Monthly);
    EXPECT_EQ(o.files, (std::vector<std::string>{"a.vrd", "--phone", "daily"}));
    EXPECT_EQ(o.calendar, Calendar::SolarHijri);
    EXPECT_EQ(o.billingDay, 31);
    EXPECT_TRUE(o.criteria.UsePeriod);
    EXPECT_EQ(o.criteria.PeriodStart, EncodeDate(2024, 3, 20));
    EXPECT_LT(o.criteria.PeriodEnd, EncodeDate(2024, 3, 21));
    EXPECT_GT(o.criteria.PeriodEnd, EncodeDate(2024, 3, 20) + EncodeTime(23, 59, 59, 999));
    EXPECT_TRUE(o.criteria.UseUsername);
    EXPECT_EQ(o.criteria.Username, "");

    // Only the first argument can be a view; later ones are files.
    const ParsedArguments files = ParseReportArguments({"x.vrd", "daily"});
    ASSERT_TRUE(files.options);
    EXPECT_EQ(files.options->view, ReportView::List);
    EXPECT_EQ(files.options->files, (std::vector<std::string>{"x.vrd", "daily"}));
}

TEST_F(ReportCommandTest, EachFilterMatchesAsTheViewerDoes) {
    WriteLog(path("alice.vrd"), MakeHeader(), sampleRecords());
    struct Case {
        std::vector<std::string> filter;
        std::string expectedNames;  // connection names of the rows, in order
    };
    const Case cases[] = {
        {{}, "Office,Home,office,Broken"},
        {{"--connection", "OFFICE"}, "Office,office"},
        {{"--user", "REZA"}, "Home"},
        {{"--phone", "9092"}, ""},
        {{"--phone", "90921"}, "office"},
        {{"--phone-prefix", "9092"}, "Office,office"},
        {{"--phone-prefix", ""}, ""},
        {{"--device-type", "ISDN"}, "Home"},
        {{"--device-name", "usr courier"}, "Office,office,Broken"},
        {{"--from", "2024-03-19"}, "Home,office"},
        {{"--to", "2024-03-19"}, "Office,Home"},
        {{"--from", "2024-03-20", "--to", "2024-03-20"}, "office"},
        {{"--hijri", "--from", "1402-12-29", "--to", "1402-12-29"}, "Home"},
        {{"--connection", "office", "--phone-prefix", "9092", "--to", "2024-03-19"}, "Office"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--format", "csv"};
        arguments.insert(arguments.end(), c.filter.begin(), c.filter.end());
        const Outcome r = run(arguments);
        ASSERT_EQ(r.status, kExitOk) << r.err;
        std::string names;
        std::istringstream lines(r.out);
        std::string line;
        std::getline(lines, line);  // header
        while (std::getline(lines, line)) {
            const std::size_t first = line.find(',');
            const std::string name = line.substr(first + 1, line.find(',', first + 1) - first - 1);
            names += (names.empty() ? "" : ",") + name;
        }
        EXPECT_EQ(names, c.expectedNames) << (c.filter.empty() ? "" : c.filter[0]);
    }
}

TEST_F(ReportCommandTest, TextListHasTheViewersColumnsAndExactTotals) {
    WriteLog(path("alice.vrd"), MakeHeader(), sampleRecords(), 100);
    const Outcome r = run({});  // the current user's log
    ASSERT_EQ(r.status, kExitOk) << r.err;
    std::istringstream lines(r.out);
    std::string header;
    std::getline(lines, header);
    EXPECT_EQ(header.rfind("Start Time", 0), 0u);
    for (const char* title : {"Con. Name", "Username", "Phone #", "Duration", "Received", "Sent",
                              "Speed", "Device", "Dev. Name"})
        EXPECT_NE(header.find(title), std::string::npos) << title;
    // A row of 2^32 - 1 ms, and the total past it: hours past 24, no wrap.
    EXPECT_NE(r.out.find("1193:02:47"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1194:03:48"), std::string::npos);
    EXPECT_NE(r.out.find("01:00:00"), std::string::npos);
    EXPECT_NE(r.out.find("Total: 4 connections"), std::string::npos);
    EXPECT_NE(r.out.find("4.00GiB"), std::string::npos);
    EXPECT_NE(r.out.find("115200bps"), std::string::npos);
    const std::size_t totalLine = r.out.find("Total:");
    // 4294967295 + 1000 + 2000 + 1 received; exact sum shown scaled.
    EXPECT_NE(r.out.find("4.00GiB", totalLine), std::string::npos);
}

TEST_F(ReportCommandTest, SummariesInBothCalendarsWithABillingDay) {
    WriteLog(path("alice.vrd"), MakeHeader(), sampleRecords());
    struct Case {
        std::vector<std::string> arguments;
        std::string csv;
    };
    const std::string head = "period,connections,duration_ms,received_bytes,sent_bytes\r\n";
    // The monthly view ends with the running month's projection, empty here.
    const std::string monthHead =
        "period,connections,duration_ms,received_bytes,sent_bytes,projected_bytes\r\n";
    const Case cases[] = {
        {{"daily"},
         head + "2024-03-14,1,3600000,1000,100\r\n2024-03-19,1,60000,2000,200\r\n"
                "2024-03-20,1,4294967295,4294967295,4294967295\r\n"},
        {{"monthly"}, monthHead + "2024-03,3,4298627295,4294970295,4294967595,\r\n"},
        {{"monthly", "--billing-day", "15"},
         monthHead +
             "2024-02,1,3600000,1000,100,\r\n2024-03,2,4295027295,4294969295,4294967495,\r\n"},
        {{"monthly", "--hijri"},
         monthHead +
             "1402-12,2,3660000,3000,300,\r\n1403-01,1,4294967295,4294967295,4294967295,\r\n"},
        {{"yearly", "--hijri"},
         head + "1402,2,3660000,3000,300\r\n1403,1,4294967295,4294967295,4294967295\r\n"},
        {{"monthly", "--hijri", "--billing-day", "30"},
         monthHead +
             "1402-11,1,3600000,1000,100,\r\n1402-12,2,4295027295,4294969295,4294967495,\r\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--format", "csv", path("alice.vrd")});
        const Outcome r = run(arguments);
        EXPECT_EQ(r.status, kExitOk);
        EXPECT_EQ(r.out, c.csv) << c.arguments.back();
    }

    const Outcome text = run({"monthly", "--hijri"});
    EXPECT_NE(text.out.find("1402-12"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("1 connection has a start that is no date"), std::string::npos);
    const Outcome json = run({"yearly", "--format", "json"});
    EXPECT_EQ(json.out,
              "{\"periods\":[\n{\"period\":\"2024\",\"connections\":3,\"duration_ms\":4298627295,"
              "\"received_bytes\":4294970295,\"sent_bytes\":4294967595}\n],\n\"total\":{"
              "\"connections\":3,\"duration_ms\":4298627295,\"received_bytes\":4294970295,"
              "\"sent_bytes\":4294967595}}\n");
}

TEST_F(ReportCommandTest, AFileThatCannotBeReadIsNamedAndTheOthersAreStillReported) {
    WriteLog(path("alice.vrd"), MakeHeader(), sampleRecords());
    testing::WriteFileBytes(path("short.vrd"), std::vector<std::uint8_t>(39, 1));
    std::filesystem::create_directory(path("folder.vrd"));
    const Outcome r = run({"monthly", "--format", "csv", path("missing.vrd"), path("short.vrd"),
                           path("folder.vrd"), path("alice.vrd")});
    EXPECT_EQ(r.status, kExitFileError);
    EXPECT_NE(r.out.find("2024-03,3,"), std::string::npos);
    EXPECT_NE(r.err.find(path("missing.vrd") + ": " + kNoSuchFileText), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(path("short.vrd") + ": not a log file"), std::string::npos);
    EXPECT_NE(r.err.find(path("folder.vrd") + ": " + kFolderText), std::string::npos) << r.err;

    // A hostile file name reaches the terminal escaped.
    const Outcome hostile = run({path("\x1b]0;owned\x07.vrd")});
    EXPECT_EQ(hostile.status, kExitFileError);
    EXPECT_EQ(hostile.err.find('\x1b'), std::string::npos);
    EXPECT_NE(hostile.err.find("\\x1b]0;owned\\x07.vrd"), std::string::npos);
}

TEST_F(ReportCommandTest, AllUsersReadsEveryLogOfTheFolderWithAUserColumn) {
    std::vector<ConnectionRecord> records = sampleRecords();
    WriteLog(path("zoe.vrd"), MakeHeader("zoe"), {records[0]});
    WriteLog(path("alice.vrd"), MakeHeader("alice"), {records[1], records[2]});
    WriteLog(path("notes.txt"), MakeHeader("x"), {records[0]});
    const Outcome list = run({"--all-users", "--format", "csv"});
    ASSERT_EQ(list.status, kExitOk) << list.err;
    std::istringstream lines(list.out);
    std::string line;
    std::vector<std::string> users;
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("log_user,start,", 0), 0u);
    while (std::getline(lines, line))
        users.push_back(line.substr(0, line.find(',')));
    EXPECT_EQ(users, (std::vector<std::string>{"alice", "alice", "zoe"}));

    const Outcome monthly = run({"monthly", "--all-users", "--format", "csv"});
    EXPECT_EQ(
        monthly.out,
        "log_user,period,connections,duration_ms,received_bytes,sent_bytes,projected_bytes\r\n"
        "alice,2024-03,2,4295027295,4294969295,4294967495,\r\n"
        "zoe,2024-03,1,3600000,1000,100,\r\n");

    const Outcome metrics = run({"--all-users", "--format", "openmetrics"});
    EXPECT_NE(
        metrics.out.find("varnel_connections_total{log_user=\"alice\",connection=\"Home\"} 1\n"),
        std::string::npos)
        << metrics.out;
    EXPECT_NE(metrics.out.find("varnel_connected_seconds_total{log_user=\"alice\",connection="
                               "\"office\"} 4294967.295\n"),
              std::string::npos);
    EXPECT_EQ(metrics.out.substr(metrics.out.size() - 6), "# EOF\n");
}

#ifndef _WIN32
// The log folder is shared (mode 1777): what other users plant there is
// skipped with a warning, and the run still succeeds on the real logs.
TEST_F(ReportCommandTest, AllUsersSkipsWhatOthersPlantInTheSharedFolder) {
    std::vector<ConnectionRecord> records = sampleRecords();
    WriteLog(path("alice.vrd"), MakeHeader("alice"), {records[0]});
    WriteLog(path("zoe.vrd"), MakeHeader("zoe"), {records[1]});
    ASSERT_EQ(::mkfifo(path("fifo.vrd").c_str(), 0644), 0);
    std::filesystem::create_directory(path("folder.vrd"));
    std::filesystem::create_symlink(path("alice.vrd"), path("link.vrd"));
    // Readable, but named after users who do not own them: a fake user, and a
    // short file that would fail the whole run. Run as root, the test hands
    // them to another user, as root's own files would count.
    WriteLog(path("mallory.vrd"), MakeHeader("mallory"), {records[2]});
    testing::WriteFileBytes(path("short.vrd"), std::string(12, 'x'));
    // A log named after a real user that another account made.
    WriteLog(path("planted.vrd"), MakeHeader("planted"), {records[2]});
    m_otherUsers.insert("planted");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path("mallory.vrd").c_str(), 4242, 4242), 0);
        ASSERT_EQ(::chown(path("short.vrd").c_str(), 4242, 4242), 0);
        ASSERT_EQ(::chown(path("planted.vrd").c_str(), 4343, 4343), 0);
    }
    const Outcome list = run({"--all-users", "--format", "csv"});
    EXPECT_EQ(list.status, kExitOk) << list.err;
    std::istringstream lines(list.out);
    std::string line;
    std::vector<std::string> users;
    std::getline(lines, line);
    while (std::getline(lines, line))
        users.push_back(line.substr(0, line.find(',')));
    EXPECT_EQ(users, (std::vector<std::string>{"alice", "zoe"}));
    for (const char* warning :
         {"fifo.vrd: skipped: not a regular file", "folder.vrd: skipped: not a regular file",
          "link.vrd: skipped: a symbolic link",
          "mallory.vrd: skipped: not owned by the user mallory or by root",
          "planted.vrd: skipped: not owned by the user planted or by root",
          "short.vrd: skipped: not owned by the user short or by root"})
        EXPECT_NE(list.err.find(warning), std::string::npos) << warning << "\n" << list.err;
    // The planted FIFO is never opened for a read that would wait for a writer.
    const Outcome monthly = run({"monthly", "--all-users"});
    EXPECT_EQ(monthly.status, kExitOk) << monthly.err;
}
#else
// Gives the file to the account whose SID is `sidText`, as another user's
// program or an administrator would have left it. False where the caller may
// not (a Windows user without SeRestorePrivilege).
bool GiveFileTo(const std::string& file, const wchar_t* sidText) {
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (::LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &privileges.Privileges[0].Luid))
            ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        ::CloseHandle(token);
    }
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidW(sidText, &sid))
        return false;
    std::wstring wide = std::filesystem::path(file).wstring();
    const DWORD result = ::SetNamedSecurityInfoW(
        wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, sid, nullptr, nullptr, nullptr);
    ::LocalFree(sid);
    return result == ERROR_SUCCESS;
}

// The log folder is shared (every user may add files, CreateSharedFolder): a
// log counts only when its owner SID is the user it is named after's or the
// system's; what other users plant there is skipped with a warning, and the
// run still succeeds on the real logs.
TEST_F(ReportCommandTest, AllUsersSkipsWhatOthersPlantInTheSharedFolder) {
    std::vector<ConnectionRecord> records = sampleRecords();
    WriteLog(path("alice.vrd"), MakeHeader("alice"), {records[0]});
    WriteLog(path("zoe.vrd"), MakeHeader("zoe"), {records[1]});
    // The system's own log counts, as root's does on Linux.
    WriteLog(path("system.vrd"), MakeHeader("system"), {records[1]});
    std::filesystem::create_directory(path("folder.vrd"));
    // Readable, but named after users who do not own them: a fake user, and a
    // short file that would fail the whole run.
    WriteLog(path("mallory.vrd"), MakeHeader("mallory"), {records[2]});
    testing::WriteFileBytes(path("short.vrd"), std::string(12, 'x'));
    // A log named after a real user that another account made.
    WriteLog(path("planted.vrd"), MakeHeader("planted"), {records[2]});
    m_otherUsers.insert("planted");
    // Giving a file away takes SeRestorePrivilege, and Wine keeps no owner
    // but the creator's: without that the system's log is left out.
    bool systemOwned = GiveFileTo(path("system.vrd"), L"S-1-5-18");
    {
        const FileDescriptor system = OpenToInspect(path("system.vrd"), false);
        systemOwned = systemOwned && OwnerOfFile(system.get()) == AccountId("S-1-5-18");
    }
    if (!systemOwned)
        std::filesystem::remove(path("system.vrd"));

    const Outcome list = run({"--all-users", "--format", "csv"});
    EXPECT_EQ(list.status, kExitOk) << list.err;
    std::istringstream lines(list.out);
    std::string line;
    std::vector<std::string> users;
    std::getline(lines, line);
    while (std::getline(lines, line))
        users.push_back(line.substr(0, line.find(',')));
    const std::vector<std::string> expected =
        systemOwned ? std::vector<std::string>{"alice", "system", "zoe"}
                    : std::vector<std::string>{"alice", "zoe"};
    EXPECT_EQ(users, expected);
    for (const char* warning : {"folder.vrd: skipped: not a regular file",
                                "mallory.vrd: skipped: not owned by the user mallory or by root",
                                "planted.vrd: skipped: not owned by the user planted or by root",
                                "short.vrd: skipped: not owned by the user short or by root"})
        EXPECT_NE(list.err.find(warning), std::string::npos) << warning << "\n" << list.err;
}
#endif

// Below 1899-12-30 a stored start counts its time of day the other way:
// -1.25 is 1899-12-29 06:00. --from and --to take whole days there too.
TEST_F(ReportCommandTest, FromAndToTakeWholeDaysBefore1899_12_30) {
    WriteLog(path("alice.vrd"), MakeHeader(),
             {MakeRecord(-1.25, 1000, 0, 0, 0, "Dec29Morning"),
              MakeRecord(-1.0, 1000, 0, 0, 0, "Dec29Midnight"),
              MakeRecord(-2.75, 1000, 0, 0, 0, "Dec28Evening"),
              MakeRecord(0.5, 1000, 0, 0, 0, "Dec30Noon")});
    const auto names = [this](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--format", "csv"});
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, kExitOk) << outcome.err;
        std::vector<std::string> found;
        for (const char* name : {"Dec29Morning", "Dec29Midnight", "Dec28Evening", "Dec30Noon"}) {
            if (outcome.out.find(name) != std::string::npos)
                found.push_back(name);
        }
        return found;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names({"--from", "1899-12-29", "--to", "1899-12-29"}),
              (Names{"Dec29Morning", "Dec29Midnight"}));
    EXPECT_EQ(names({"--to", "1899-12-28"}), (Names{"Dec28Evening"}));
    EXPECT_EQ(names({"--from", "1899-12-29"}),
              (Names{"Dec29Morning", "Dec29Midnight", "Dec30Noon"}));
    // The daily view puts each where the day filter does.
    const Outcome daily = run({"daily", "--format", "csv", "--to", "1899-12-29"});
    EXPECT_NE(daily.out.find("1899-12-29,2,"), std::string::npos) << daily.out;
    EXPECT_NE(daily.out.find("1899-12-28,1,"), std::string::npos) << daily.out;
}

// Sizes name their units honestly: IEC by default, SI on request; the
// machine formats stay in bytes whatever is asked.
TEST_F(ReportCommandTest, UnitsOfTheTextTablesAreIecOrSi) {
    WriteLog(path("alice.vrd"), MakeHeader(),
             {MakeRecord(EncodeDate(2024, 3, 1), 1000, 1536, 0xFFFFFFFFu, 0),
              MakeRecord(EncodeDate(2024, 3, 2), 1000, 999, 1500000, 0)});
    const Outcome iec = run({});
    EXPECT_NE(iec.out.find("4.00GiB"), std::string::npos) << iec.out;
    EXPECT_NE(iec.out.find("1.50KiB"), std::string::npos) << iec.out;
    EXPECT_NE(iec.out.find("1.43MiB"), std::string::npos) << iec.out;
    const Outcome si = run({"monthly", "--units", "si"});
    EXPECT_NE(si.out.find("4.30GB"), std::string::npos) << si.out;  // 4,296,467,295 bytes
    EXPECT_NE(si.out.find("2.54kB"), std::string::npos) << si.out;  // 2,535 bytes
    EXPECT_EQ(si.out.find("iB"), std::string::npos) << si.out;
    EXPECT_EQ(run({"monthly", "--units", "si", "--format", "csv"}).out,
              run({"monthly", "--format", "csv"}).out);
    const Outcome bad = run({"--units", "kb"});
    EXPECT_EQ(bad.status, kExitUsage);
    EXPECT_NE(bad.err.find("unknown units 'kb' (iec or si)"), std::string::npos) << bad.err;
}

// --top and --sort order the periods of a summary, the largest first, and
// keep the totals of every period.
TEST_F(ReportCommandTest, TopAndSortOrderThePeriodsLargestFirst) {
    WriteLog(path("alice.vrd"), MakeHeader(),
             {MakeRecord(EncodeDate(2024, 3, 1), 9000, 10, 10, 0),
              MakeRecord(EncodeDate(2024, 3, 2), 1000, 500, 500, 0),
              MakeRecord(EncodeDate(2024, 3, 3), 1000, 1, 1, 0),
              MakeRecord(EncodeDate(2024, 3, 3), 1000, 1, 1, 0),
              MakeRecord(EncodeDate(2024, 3, 4), 1000, 500, 500, 0)});
    const auto periods = [this](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"daily", "--format", "csv"});
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, kExitOk) << outcome.err;
        std::vector<std::string> days;
        std::istringstream lines(outcome.out);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line))
            days.push_back(line.substr(0, line.find(',')));
        return days;
    };
    using Days = std::vector<std::string>;
    // Ties keep the older first.
    EXPECT_EQ(periods({"--top", "2"}), (Days{"2024-03-02", "2024-03-04"}));
    EXPECT_EQ(periods({"--sort", "time", "--top", "1"}), (Days{"2024-03-01"}));
    EXPECT_EQ(periods({"--sort", "connections"}),
              (Days{"2024-03-03", "2024-03-01", "2024-03-02", "2024-03-04"}));
    EXPECT_EQ(periods({"--top", "10"}).size(), 4u);
    const Outcome text = run({"daily", "--top", "1"});
    EXPECT_NE(text.out.find("Total                 5  00:00:13     1012B  1012B"),
              std::string::npos)
        << text.out;
    const Outcome json = run({"daily", "--top", "1", "--format", "json"});
    EXPECT_NE(json.out.find("\"total\":{\"connections\":5,"), std::string::npos) << json.out;

    for (const std::vector<std::string>& refused : {std::vector<std::string>{"--top", "2"},
                                                    {"daily", "--top", "0"},
                                                    {"daily", "--top", "x"},
                                                    {"daily", "--sort", "size"},
                                                    {"list", "--sort", "bytes"}})
        EXPECT_EQ(run(refused).status, kExitUsage) << refused[1];
}

// --group keeps the connections of each name (or account user) apart inside
// the periods, with a column of it, by log first under --all-users.
TEST_F(ReportCommandTest, GroupKeepsConnectionsOrUsersApartInsidePeriods) {
    std::vector<ConnectionRecord> records = sampleRecords();  // Office, Home, office, Broken
    records.push_back(MakeRecord(EncodeDate(2024, 3, 14) + 0.75, 1000, 7, 7, 0, "Office"));
    WriteLog(path("alice.vrd"), MakeHeader(), records);
    WriteLog(path("zoe.vrd"), MakeHeader("zoe"), {records[1]});
    EXPECT_EQ(run({"monthly", "--group", "connection", "--format", "csv"}).out,
              "connection,period,connections,duration_ms,received_bytes,sent_bytes,"
              "projected_bytes\r\n"
              "Home,2024-03,1,60000,2000,200,\r\n"
              "Office,2024-03,2,3601000,1007,107,\r\n"
              "office,2024-03,1,4294967295,4294967295,4294967295,\r\n");
    EXPECT_EQ(run({"yearly", "--group", "user", "--format", "csv", "--all-users"}).out,
              "log_user,user,period,connections,duration_ms,received_bytes,sent_bytes\r\n"
              "alice,ali,2024,3,4298568295,4294968302,4294967402\r\n"
              "alice,reza,2024,1,60000,2000,200\r\n"
              "zoe,reza,2024,1,60000,2000,200\r\n");
    const Outcome text = run({"monthly", "--group", "connection", "--top", "1"});
    EXPECT_EQ(text.out.rfind("Connection  Period ", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("\noffice      2024-03  "), std::string::npos) << text.out;
    const Outcome json = run({"daily", "--group", "user", "--format", "json"});
    EXPECT_NE(json.out.find("{\"user\":\"reza\",\"period\":\"2024-03-19\","), std::string::npos)
        << json.out;
    EXPECT_EQ(run({"daily", "--group", "phone"}).status, kExitUsage);
    EXPECT_EQ(run({"--group", "user"}).status, kExitUsage);
}

// The CSV list is written by its own fast path; it must stay the library's
// rows byte for byte (which the viewer's export writes too), for every kind
// of text and start a log may hold, in both calendars and with a user column.
TEST_F(ReportCommandTest, CsvListIsTheLibrarysRowsByteForByte) {
    std::vector<ConnectionRecord> records = sampleRecords();
    const DateTime day = EncodeDate(2024, 3, 20);
    const double infinity = std::numeric_limits<double>::infinity();
    // Days revisited out of order, a start on midnight, the time of day that
    // counts the other way before 1899-12-30, and starts that are no date.
    for (const DateTime start :
         {day + 0.5, day + 0.75, day - 1 + 0.3, day + 0.1, day, -1.25, -1.0, -0.5, 0.25, 0.0,
          -700000.0, 2958466.0, infinity, -infinity, day + 0.99999999})
        records.push_back(MakeRecord(start, 1000, 1, 2, 3));
    // Numbers at each change of their count of digits, which the writer puts
    // down two at a time.
    for (const std::uint32_t number : {0u, 9u, 10u, 99u, 100u, 999u, 1000u, 99999u, 100000u,
                                       999999999u, 1000000000u, 4294967295u})
        records.push_back(MakeRecord(day + 0.4, number, number, number, number));
    // Short and long ones, with what needs escaping at each place of the
    // eight- and sixteen-byte steps the writer takes, and texts that fill
    // their fields.
    std::vector<std::string> texts = {
        "plain",     "a,b",         "say \"hi\"", "two\nlines", "cr\rlf",
        "tab\there", "\x1b[31mred", "del\x7f",    "caf\xe9",    "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85",
        "",          " spaced ",    "x\xc2\x9b",  "~}|{ `_^]"};
    for (const char odd : {',', '"', '\x7f', '\x1f', '\x80', '\xff', '\n'}) {
        for (const std::size_t at : {0, 7, 8, 15, 16, 23, 31, 32, 33}) {
            std::string text(40, 'p');
            text[at] = odd;
            texts.push_back(text);
        }
    }
    texts.push_back(std::string(256, 'L'));
    texts.push_back(std::string(128, '9'));
    texts.push_back(std::string(16, 'm'));
    for (const std::string& text : texts) {
        ConnectionRecord record = MakeRecord(day + 0.2, 5, 6, 7, 8, text.c_str(), text.c_str());
        record.Username.set(text);
        record.DeviceType.set(text);
        record.DeviceName.set(text);
        records.push_back(record);
    }
    WriteLog(path("alice.vrd"), MakeHeader(), records);
    WriteLog(path("a,b.vrd"), MakeHeader(), {records[0], records[5]});
    m_users.insert("a,b");

    for (const Calendar calendar : {Calendar::Gregorian, Calendar::SolarHijri}) {
        for (const bool allUsers : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(calendar)) + (allUsers ? " all" : ""));
            std::string expected;
            AppendCsvListHeader(expected, allUsers);
            const auto rows = [&](const std::vector<ConnectionRecord>& log, std::string_view user) {
                for (const ConnectionRecord& record : log) {
                    std::uint8_t bytes[kConnectionRecordSize];
                    EncodeRecord(record, bytes);
                    AppendCsvListRow(expected, FieldsOf(RecordView(bytes)), calendar,
                                     allUsers ? &user : nullptr);
                }
            };
            if (allUsers)
                rows({records[0], records[5]}, "a,b");
            rows(records, "alice");
            std::vector<std::string> arguments = {"--format", "csv"};
            if (calendar == Calendar::SolarHijri)
                arguments.push_back("--hijri");
            arguments.push_back(allUsers ? "--all-users" : path("alice.vrd"));
            const Outcome r = run(arguments);
            EXPECT_EQ(r.status, kExitOk) << r.err;
            EXPECT_EQ(r.out, expected);
        }
    }
}

// The text list takes its widths from its first rows, caps a text column at
// 32 terminal columns and cuts a longer text with "…", counting what a
// terminal shows (a Persian letter is two bytes and one column, a Chinese one
// three bytes and two columns). Numbers, dates and phone numbers are never
// cut: a wider one widens its column from its row on.
TEST_F(ReportCommandTest, TextListCutsLongTextsButNeverNumbers) {
    std::string persian;
    for (int i = 0; i < 40; ++i)
        persian += "\xd8\xb3";  // one column each
    std::string chinese;
    for (int i = 0; i < 20; ++i)
        chinese += "\xe6\x97\xa5";  // two columns each
    const std::string phone(60, '7');
    const DateTime day = EncodeDate(2024, 3, 20);
    std::vector<ConnectionRecord> records(1100, MakeRecord(day, 1000, 100, 200, 115200, "Office"));
    records[0] = MakeRecord(day, 1000, 100, 200, 115200, "Office", phone.c_str());
    records[0].Username.set(persian);
    records[0].DeviceName.set(chinese);
    // After the measured rows: a name longer than any of them, and numbers
    // wider than their columns.
    records.push_back(MakeRecord(day, 1000, 100, 200, 115200, "Provider with a long name"));
    records.push_back(MakeRecord(day, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu));
    records.push_back(MakeRecord(day, 1000, 100, 200, 115200, "Office"));
    WriteLog(path("alice.vrd"), MakeHeader(), records);
    const Outcome r = run({path("alice.vrd")});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    std::vector<std::string> lines;
    std::istringstream stream(r.out);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u + records.size() + 2u);
    const std::string& first = lines[2];
    const std::string ellipsis = "\xe2\x80\xa6";
    EXPECT_NE(first.find(persian.substr(0, 31 * 2) + ellipsis + "  "), std::string::npos) << first;
    EXPECT_EQ(first.find(persian.substr(0, 32 * 2)), std::string::npos);
    EXPECT_NE(first.find(phone), std::string::npos) << first;
    EXPECT_EQ(first.substr(first.size() - 15 * 3 - 3), chinese.substr(0, 15 * 3) + ellipsis);

    // Where a text begins on its line, in terminal columns.
    const auto column = [](const std::string& line, const char* text) {
        const std::size_t at = line.find(text);
        return at == std::string::npos ? at : TerminalWidth(line.substr(0, at));
    };
    // The long phone widened its column from the first row on: the rows stay
    // aligned with each other.
    const std::string& plain = lines[3];
    EXPECT_EQ(column(plain, "115200bps"), column(first, "115200bps"));
    // A name longer than the measured ones is cut to their column.
    const std::string& late = lines[2 + 1100];
    EXPECT_NE(late.find("  Provider" + ellipsis + "  "), std::string::npos) << late;
    const std::string& wide = lines[2 + 1101];
    for (const char* number : {"1193:02:47", "4.00GiB", "4294967295bps"})
        EXPECT_NE(wide.find(number), std::string::npos) << number << "\n" << wide;
    const std::string& after = lines[2 + 1102];
    EXPECT_GT(column(after, "bps"), column(plain, "bps"));
    EXPECT_EQ(column(after, "bps"), column(wide, "bps"));
    EXPECT_EQ(lines.back().rfind("Total: 1103 connections", 0), 0u) << lines.back();

    // A summary's name column is cut the same way.
    const std::string name(256, 'n');
    WriteLog(
        path("alice.vrd"), MakeHeader(),
        {MakeRecord(day, 1000, 1, 1, 0, name.c_str()), MakeRecord(day, 1000, 1, 1, 0, "Home")});
    const Outcome grouped = run({"daily", "--group", "connection", path("alice.vrd")});
    EXPECT_NE(grouped.out.find("\nHome      "), std::string::npos) << grouped.out;
    EXPECT_NE(grouped.out.find("\n" + name.substr(0, 31) + ellipsis + "  2024-03-20"),
              std::string::npos)
        << grouped.out;
}

// The monthly view projects the running billing month to its end at the pace
// of the month so far, received and sent together, as Varscan's usage window
// draws it; other months, and months when none is running, have none.
TEST_F(ReportCommandTest, MonthlyViewProjectsTheRunningMonthsEnd) {
    WriteLog(path("alice.vrd"), MakeHeader(),
             {MakeRecord(EncodeDate(2024, 2, 10), 1000, 500, 500),
              MakeRecord(EncodeDate(2024, 3, 1), 1000, 1000, 3000),
              MakeRecord(EncodeDate(2024, 3, 10) + 0.5, 1000, 2000, 4000)});
    m_now = EncodeDate(2024, 3, 11);  // 10,000 bytes so far in March
    struct Case {
        std::vector<std::string> arguments;
        std::string projections;  // the last field of each period, in order
    };
    const Case cases[] = {
        // 10 of March's 31 days.
        {{}, ",31000"},
        // 25 of the 29 days from 15 February to 15 March (a leap year).
        {{"--billing-day", "15"}, ",11600"},
        // Esfand 1402 began on 20 February: 20 of its 29 days.
        {{"--hijri"}, ",14500"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"monthly", "--format", "csv"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome r = run(arguments);
        ASSERT_EQ(r.status, kExitOk) << r.err;
        std::istringstream lines(r.out);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line,
                  "period,connections,duration_ms,received_bytes,sent_bytes,projected_bytes\r");
        std::string projections;
        while (std::getline(lines, line))
            projections += line.substr(line.rfind(',')) + (lines.peek() == EOF ? "" : ";");
        EXPECT_EQ(projections, std::string(",\r;") + c.projections + "\r") << r.out;
    }
    const Outcome json = run({"monthly", "--format", "json"});
    EXPECT_NE(json.out.find("\"period\":\"2024-02\",\"connections\":1,\"duration_ms\":1000,"
                            "\"received_bytes\":500,\"sent_bytes\":500,\"projected_bytes\":null}"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"sent_bytes\":3000,\"projected_bytes\":31000}"), std::string::npos)
        << json.out;
    const Outcome text = run({"monthly"});
    EXPECT_NE(text.out.find("Sent  Projected\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("2024-03            2  00:00:02   6.84KiB  2.93KiB   30.27KiB\n"),
              std::string::npos)
        << text.out;

    // A month later nothing of the log is running: no projection anywhere.
    m_now = EncodeDate(2024, 4, 11);
    EXPECT_EQ(run({"monthly", "--format", "json"}).out.find("\"projected_bytes\":3"),
              std::string::npos);
    // The daily and yearly views have no such column.
    EXPECT_EQ(run({"daily", "--format", "csv"}).out.find("projected"), std::string::npos);
}

TEST_F(ReportCommandTest, AnEmptyLogGivesHeadersAndZeroTotals) {
    WriteLog(path("alice.vrd"), MakeHeader(), {});
    EXPECT_EQ(run({"--format", "json"}).out, "{\"connections\":[\n]}\n");
    EXPECT_EQ(run({"daily", "--format", "csv"}).out,
              "period,connections,duration_ms,received_bytes,sent_bytes\r\n");
    EXPECT_EQ(run({"monthly"}).out,
              "Period  Connections  Duration  Received  Sent  Projected\n"
              "------  -----------  --------  --------  ----  ---------\n"
              "Total             0  00:00:00        0B    0B\n");
}

}  // namespace
}  // namespace varnel
