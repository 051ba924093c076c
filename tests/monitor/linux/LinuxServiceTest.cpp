/*
 * Drives LinuxRemoteAccessService over a fake sysfs, /run, /proc and /etc/ppp tree built under a
 * temporary folder, with clocks the tests move by hand. The FakeTree fixture writes interface
 * folders, pppd command lines, pid files of chosen age and peer or chat files. service() then
 * builds a service over those roots, and each test reads it back through SampleConnection,
 * enumConnections or ListConnectedConnections. Case loops call TearDown and SetUp themselves, so
 * each case starts from the lo and eth0 links alone. The free tests call the pppd option and
 * chat-script parsers directly, with file readers passed in as lambdas.
 */
#include "monitor/linux/LinuxRemoteAccessService.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "monitor/SystemServices.h"
#include "monitor/core/ConnectionSampler.h"
#include "monitor/core/SimulatedRemoteAccessService.h"
#include "monitor/linux/PppdRunFiles.h"
#include "tests/support/FakeLinks.h"
#include "tests/support/TempFolder.h"

using namespace varnel;
namespace fs = std::filesystem;

namespace {

// A fixed wall-clock time in milliseconds. pidFile dates files against this constant, not against
// the fixture's wallMs, so moving wallMs in a test leaves file times where they were.
constexpr std::int64_t kWallMs = 1'700'000'000'000;

// A fake /sys, /run, /proc and /etc/ppp below a temporary folder.
class FakeTree : public ::testing::Test {
public:
    void SetUp() override {
        // Creates the four roots that service() hands over, with the peers folder inside etc/ppp
        // for the tests that write peer files.
        for (const char* folder : {"sys/class/net", "run", "proc", "etc/ppp/peers"})
            fs::create_directories(root / folder);
        // lo and eth0 exist in every case; the cases that expect nothing listed show that neither
        // is taken for a remote-access link.
        link("lo", 772, 0x9, 1);
        link("eth0", 1, 0x1003, 2);
    }
    // Empties the tree; the folder itself goes with the fixture.
    void TearDown() override {
        // Removes only what lies below root. The folder itself belongs to tree and must outlive
        // these calls, because the case loops call TearDown then SetUp on the same folder.
        for (const fs::directory_entry& entry : fs::directory_iterator(root))
            fs::remove_all(entry.path());
    }

    static void write(const fs::path& path, const std::string& text) {
        varnel::testing::WriteFileBytes(path, text);
    }
    void link(const std::string& name, int type, unsigned flags, int index, std::uint64_t sent = 0,
              std::uint64_t received = 0) {
        varnel::testing::WriteFakeLink(root / "sys/class/net", {.name = name,
                                                                .type = type,
                                                                .flags = flags,
                                                                .index = index,
                                                                .sent = sent,
                                                                .received = received});
    }
    // Writes /proc/PID/cmdline the way the kernel lays it out: the program path, then each
    // argument, every one ended by a NUL. {"call","isp"} gives "/usr/sbin/pppd\0call\0isp\0". comm
    // defaults to pppd; a different comm stands for a pid now held by another program.
    void pppd(int pid, const std::vector<std::string>& arguments, const char* comm = "pppd") {
        std::string cmdline = "/usr/sbin/pppd";
        cmdline += '\0';
        for (const std::string& argument : arguments)
            cmdline += argument + '\0';
        write(root / "proc" / std::to_string(pid) / "cmdline", cmdline);
        write(root / "proc" / std::to_string(pid) / "comm", std::string(comm) + "\n");
    }
    // Writes a pid file under run and sets both its access and modification times ageMs before
    // kWallMs. The name may include a subfolder, as pppd/ppp0.pid does.
    void pidFile(const std::string& name, const std::string& content, std::int64_t ageMs) {
        const fs::path path = root / "run" / name;
        write(path, content);
        const std::int64_t ms = kWallMs - ageMs;
        // Milliseconds split into whole seconds and nanoseconds. With ageMs 65000, ms is
        // 1'699'999'935'000, which gives 1'699'999'935 s and 0 ns.
        const timespec times[2] = {{ms / 1000, (ms % 1000) * 1000000},
                                   {ms / 1000, (ms % 1000) * 1000000}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    // Roots go in the order sys, run, proc, etc/ppp. The clock lambdas capture this and read
    // wallMs and bootMs at each call, so a test can move either clock after the service exists.
    // The bus factory names a connection that this file never opens.
    LinuxRemoteAccessService service() {
        LinuxRasRoots roots{(root / "sys").string(), (root / "run").string(),
                            (root / "proc").string(), (root / "etc/ppp").string()};
        return LinuxRemoteAccessService(
            roots, [] { return QDBusConnection(QStringLiteral("no-bus")); },
            RasClocks{[this] { return wallMs; }, [this] { return bootMs; }});
    }

    // tree must stay declared before root: root is initialised from tree.path() in declaration
    // order.
    varnel::testing::TempFolder tree;
    fs::path root = tree.path();
    std::int64_t wallMs = kWallMs;
    // The tests only ever add to bootMs; the expectations depend on how far it moves, never on its
    // starting value.
    std::int64_t bootMs = 5'000'000;
};

TEST_F(FakeTree, PppLinkUpWithPppdMetadata) {
    // Index 7, with 1234 bytes sent and 5678 received, which the record must report unchanged.
    link("ppp0", 512, 0x1091, 7, 1234, 5678);
    // The trailing # text on the user line must be dropped. The number comes from the ATDT send
    // string of the chat connect line, and the tty and speed come from the first line.
    write(root / "etc/ppp/peers/isp",
          "/dev/ttyUSB0 115200\nuser bob   # the account\n"
          "connect \"/usr/sbin/chat -v ABORT BUSY '' ATZ OK ATDT5551234 CONNECT ''\"\n");
    pppd(4321, {"call", "isp", "nodetach"});
    // Two pid files for the same pppd with different ages. The expected Duration of 65000 is
    // ppp0.pid's age, not the 70000 of ppp-isp.pid.
    pidFile("ppp0.pid", "4321\n", 65000);
    pidFile("ppp-isp.pid", "4321\nppp0\n", 70000);

    LinuxRemoteAccessService ras = service();
    ConnectionRecord record;
    ASSERT_TRUE(SampleConnection(ras, record));
    EXPECT_EQ(record.ConnectionName.text(), "isp");
    EXPECT_EQ(record.Username.text(), "bob");
    EXPECT_EQ(record.PhoneNumber.text(), "5551234");
    EXPECT_EQ(record.DeviceType.text(), "modem");
    EXPECT_EQ(record.DeviceName.text(), "ttyUSB0");
    EXPECT_EQ(record.Speed, 115200u);
    EXPECT_EQ(record.Duration, 65000u);  // from the unit's pid file
    EXPECT_EQ(record.BytesSent, 1234u);
    EXPECT_EQ(record.BytesReceived, 5678u);
}

// The wall clock is stepped (an NTP step right after link-up, a user setting
// the time): the pid file's time places the start once, and from then on the
// duration runs on the boot-time clock alone.
TEST_F(FakeTree, AWallClockStepNeverChangesAPppdLinksDuration) {
    struct Step {
        std::int64_t wallStepMs;
        std::int64_t bootAdvanceMs;
    };
    // The steps are: wall forward an hour, wall back ten minutes, and wall back one second with no
    // boot time passing. wallMs is reset for each step, but bootMs keeps growing across steps;
    // only its advance after the first sample counts.
    for (const Step step : {Step{3'600'000, 3'000}, Step{-600'000, 3'000}, Step{-1'000, 0}}) {
        SCOPED_TRACE(step.wallStepMs);
        wallMs = kWallMs;
        link("ppp0", 512, 0x1091, 7);
        pppd(4321, {"call", "isp"});
        pidFile("ppp0.pid", "4321\n", 10'000);

        LinuxRemoteAccessService ras = service();
        ConnectionRecord record;
        ASSERT_TRUE(SampleConnection(ras, record));
        // At first sight the start is placed by the pid file: kWallMs minus the file's time gives
        // 10'000 ms.
        EXPECT_EQ(record.Duration, 10'000u);
        wallMs += step.wallStepMs;
        bootMs += step.bootAdvanceMs;
        ASSERT_TRUE(SampleConnection(ras, record));
        // For the first step this is 13'000: the hour added to the wall clock adds nothing, and
        // the 3'000 of boot time is all the duration gains.
        EXPECT_EQ(record.Duration, 10'000u + step.bootAdvanceMs);
        // The file's time touched again (a second pid file write) changes nothing either.
        pidFile("ppp0.pid", "4321\n", 0);
        // The file now claims a start at kWallMs, yet the duration grows by exactly this 1'000 of
        // boot time.
        bootMs += 1'000;
        ASSERT_TRUE(SampleConnection(ras, record));
        EXPECT_EQ(record.Duration, 11'000u + step.bootAdvanceMs);
    }
}

// The number kept in a chat script file (`chat -f FILE`) of the connect line.
TEST_F(FakeTree, PhoneNumberFromTheChatScriptFileOfTheConnectLine) {
    link("ppp0", 512, 0x1091, 7);
    // The chat script lies outside the etc/ppp root and is named by an absolute path. Its comment
    // line holds a different number that must not be taken.
    const fs::path chat = root / "etc/chatscripts/isp";
    write(chat,
          "# ATDT0000000 was the old number\nABORT BUSY\n'' ATZ\nOK ATDT5559876\n"
          "CONNECT ''\n");
    write(root / "etc/ppp/peers/isp",
          "/dev/ttyS0 57600\nconnect \"/usr/sbin/chat -v -f " + chat.string() + "\"\n");
    pppd(4400, {"call", "isp"});
    pidFile("ppp0.pid", "4400\n", 1000);

    LinuxRemoteAccessService ras = service();
    ConnectionRecord record;
    ASSERT_TRUE(SampleConnection(ras, record));
    EXPECT_EQ(record.PhoneNumber.text(), "5559876");
}

// pppd's `file OPTIONS` reads more options where it stands: the tty, speed,
// account and connect line of such a peer come from there.
TEST_F(FakeTree, OptionsFileNamedByThePeersFileIsFollowed) {
    link("ppp0", 512, 0x1091, 7);
    write(root / "etc/ppp/options.isp",
          "/dev/ttyACM0\n460800\nuser carol\n"
          "connect \"/usr/sbin/chat -v '' 'ATDT 555 0123' CONNECT\"\n");
    // The peers file names /etc/ppp/options.isp, yet every value expected below comes from the
    // copy written under the tree.
    write(root / "etc/ppp/peers/isp", "file /etc/ppp/options.isp\nnoauth\n");
    pppd(4500, {"call", "isp"});
    pidFile("ppp0.pid", "4500\n", 1000);

    LinuxRemoteAccessService ras = service();
    ConnectionRecord record;
    ASSERT_TRUE(SampleConnection(ras, record));
    EXPECT_EQ(record.ConnectionName.text(), "isp");
    EXPECT_EQ(record.Username.text(), "carol");
    EXPECT_EQ(record.PhoneNumber.text(), "555 0123");
    EXPECT_EQ(record.DeviceName.text(), "ttyACM0");
    EXPECT_EQ(record.Speed, 460800u);

    // On the command line too, and a file naming itself ends.
    write(root / "etc/ppp/loop", "file /etc/ppp/loop\nuser dave\n");
    // The same pid is given a new command line, and the service made earlier reads it. The options
    // file names itself, and the tty given on the command line is still taken.
    pppd(4500, {"file", "/etc/ppp/loop", "/dev/ttyS1"});
    ConnectionRecord looped;
    ASSERT_TRUE(SampleConnection(ras, looped));
    EXPECT_EQ(looped.Username.text(), "dave");
    EXPECT_EQ(looped.DeviceName.text(), "ttyS1");
}

TEST_F(FakeTree, PppoeAndCommandLineOptions) {
    link("ppp1", 512, 0x1091, 8);
    // Everything comes from the command line. The plugin and the word after it make a PPPoE device
    // named eth0, remotenumber fills the phone number and linkname fills the connection name.
    pppd(77, {"plugin", "rp-pppoe.so", "eth0", "user", "dsl@isp", "remotenumber", "dsl-line",
              "linkname", "dsl"});
    pidFile("ppp1.pid", "77\n", 1000);

    LinuxRemoteAccessService ras = service();
    ConnectionRecord record;
    ASSERT_TRUE(SampleConnection(ras, record));
    EXPECT_EQ(record.ConnectionName.text(), "dsl");
    EXPECT_EQ(record.DeviceType.text(), "PPPoE");
    EXPECT_EQ(record.DeviceName.text(), "eth0");
    EXPECT_EQ(record.Username.text(), "dsl@isp");
    EXPECT_EQ(record.PhoneNumber.text(), "dsl-line");
}

TEST_F(FakeTree, ConnectedOnlyWithExactlyOneLinkUp) {
    struct Case {
        const char* title;
        // A plain function pointer, so each case's lambda captures nothing and works on the
        // fixture it is handed.
        void (*setUp)(FakeTree&);
        std::size_t listed;
        bool sampled;
    };
    // listed counts enumConnections entries; sampled is whether SampleConnection finds a
    // connection. A running pppd without a link, and a link whose flags lack the low bit (0x1090
    // against 0x1091), are listed but not sampled. Two links up are both listed and neither is
    // sampled.
    const Case cases[] = {
        {"no remote-access link", [](FakeTree&) {}, 0, false},
        {"dialling: pppd running, no link yet",
         [](FakeTree& t) {
             t.pppd(10, {"call", "isp", "linkname", "isp"});
             t.pidFile("ppp-isp.pid", "10\n", 0);
         },
         1, false},
        {"negotiating: link there but down",
         [](FakeTree& t) {
             t.link("ppp0", 512, 0x1090, 5);
             t.pppd(10, {"call", "isp"});
             t.pidFile("ppp0.pid", "10\n", 0);
         },
         1, false},
        {"bare kernel link up", [](FakeTree& t) { t.link("ppp0", 512, 0x1091, 5); }, 1, true},
        {"two links up",
         [](FakeTree& t) {
             t.link("ppp0", 512, 0x1091, 5);
             t.link("ppp1", 512, 0x1091, 6);
         },
         2, false},
        {"stale pid file of an ended pppd",
         [](FakeTree& t) {
             t.link("ppp0", 512, 0x1091, 5);
             // The pid in ppp0.pid now belongs to a process whose comm is bash. The file is
             // disregarded, and ppp0 still counts as a bare link up.
             t.pppd(10, {"call", "isp"}, "bash");
             t.pidFile("ppp0.pid", "10\n", 0);
         },
         1, true},
        {"tun that is not PPP", [](FakeTree& t) { t.link("tun0", 65534, 0x1091, 5); }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Resets the tree so each case starts from lo and eth0 alone.
        TearDown();
        SetUp();
        c.setUp(*this);
        LinuxRemoteAccessService ras = service();
        std::vector<RasConnection> list;
        ASSERT_TRUE(ras.enumConnections(list));
        EXPECT_EQ(list.size(), c.listed);
        ConnectionRecord record;
        EXPECT_EQ(SampleConnection(ras, record), c.sampled);
    }
}

// The kernel's counters are 64-bit and come whole: the tracker, not the
// service, cuts a connection into records.
TEST_F(FakeTree, BareLinkCountersComeWholeAndDurationCountsFromFirstSight) {
    // Counters above 2^32: 4'294'967'313 sent and 21'474'836'483 received, which must not be cut
    // to 32 bits.
    link("ppp0", 512, 0x1091, 5, (1ull << 32) + 17, (5ull << 32) + 3);
    LinuxRemoteAccessService ras = service();
    ConnectionRecord record;
    ConnectionCounters counters;
    ASSERT_TRUE(SampleConnection(ras, record, counters));
    EXPECT_EQ(counters.bytesSent, (1ull << 32) + 17);
    EXPECT_EQ(counters.bytesReceived, (5ull << 32) + 3);
    // A bare link has no pid file to date it, so its duration is zero when it is first sampled.
    EXPECT_EQ(counters.durationMs, 0u);
    EXPECT_EQ(record.ConnectionName.text(), "ppp0");
    EXPECT_EQ(record.DeviceType.text(), "ppp");

    bootMs += 12000;
    ASSERT_TRUE(SampleConnection(ras, record));
    EXPECT_EQ(record.Duration, 12000u);

    // Taken down and up again: a new connection, counted from its own first sight.
    link("ppp0", 512, 0x1090, 5);
    EXPECT_FALSE(SampleConnection(ras, record));
    link("ppp0", 512, 0x1091, 5);
    // These 3'000 ms pass after the link came back but before it is sampled, so they are not
    // counted: the duration restarts at this sample.
    bootMs += 3000;
    ASSERT_TRUE(SampleConnection(ras, record));
    EXPECT_EQ(record.Duration, 0u);
}

TEST_F(FakeTree, Pppd25KeepsItsPidFilesInAFolderOfItsOwn) {
    link("ppp0", 512, 0x1091, 7);
    pppd(99, {"call", "work"});
    // The pid file sits inside run/pppd rather than directly in run; its 2000 ms age becomes the
    // duration.
    pidFile("pppd/ppp0.pid", "99\n", 2000);
    LinuxRemoteAccessService ras = service();
    ConnectionRecord record;
    ASSERT_TRUE(SampleConnection(ras, record));
    EXPECT_EQ(record.ConnectionName.text(), "work");
    EXPECT_EQ(record.Duration, 2000u);
}

TEST_F(FakeTree, InterfaceNamedByPppdsIfnameOption) {
    link("dsl", 512, 0x1091, 7);
    pppd(98, {"call", "provider", "ifname", "dsl"});
    pidFile("dsl.pid", "98\n", 3000);
    // eth0.pid is passed over because eth0 is not a PPP interface, so only the dsl link is listed,
    // carrying the peer name given after call.
    pidFile("eth0.pid", "1\n", 0);  // not a PPP interface: some other program's file
    LinuxRemoteAccessService ras = service();
    std::vector<RasConnection> list;
    ASSERT_TRUE(ras.enumConnections(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].entryName, "provider");
}

TEST(RemoteAccessFactory, SimulationWhenTheVariableIsSet) {
    ::setenv(kRasSimulationVariable, "/nonexistent/simulation.txt", 1);
    // The variable is set only around this factory call and cleared before any assertion runs, so
    // later tests in the process never see it.
    const auto simulated = CreateRemoteAccessService();
    ::unsetenv(kRasSimulationVariable);
    EXPECT_NE(dynamic_cast<SimulatedRemoteAccessService*>(simulated.get()), nullptr);
    std::vector<RasConnection> list;
    EXPECT_TRUE(simulated->enumConnections(list));
    // A simulation file that does not exist still enumerates successfully, with no connections.
    EXPECT_TRUE(list.empty());
}

TEST(PppdOptions, SplittingAndPhoneNumbers) {
    EXPECT_EQ(SplitPppdOptions("user \"John Smith\" # comment\n'it''s' a\\ b\n"),
              (std::vector<std::string>{"user", "John Smith", "its", "a b"}));

    // Pairs of connect line and expected number. -T gives the number even next to -f, and ATDT,
    // ATDP and ATD all lead a number. A -f alone yields empty text, since no reader is passed
    // here.
    const std::pair<const char*, const char*> scripts[] = {
        {"/usr/sbin/chat -v -T 0800123 -f /etc/chatscripts/isp", "0800123"},
        {"chat '' ATZ OK ATDT*99# CONNECT", "*99#"},
        {"chat '' atdp 555,123 CONNECT", ""},  // blank after ATDP: no number there
        {"chat '' ATDP5551234 CONNECT", "5551234"},
        {"chat '' ATZ OK ATD5550000 CONNECT", "5550000"},
        {"chat -f /etc/chatscripts/isp", ""},
        // As chat reads its words: a quoted send string keeps its blanks, and
        // escapes (delays, pauses, "no return") send no digit.
        {"chat '' 'ATDT 555 0123' CONNECT", "555 0123"},
        {"chat '' 'ATDT\\d5551000' CONNECT", "5551000"},
        {"chat '' 'ATDT\\p555\\d\\d1000\\c' CONNECT", "5551000"},
        {"chat '' \"ATX3 ATDP 0800 123\" CONNECT", "0800 123"},
    };
    for (const auto& [script, number] : scripts)
        EXPECT_EQ(PhoneNumberFromConnectScript(script), number) << script;

    // A script file is read only when the line itself has no number.
    const ChatScriptReader files = [](const std::string& path) -> std::optional<std::string> {
        if (path == "/etc/chatscripts/isp")
            return "#ATD1111\n'' ATZ OK ATDT*99***1# CONNECT\n";
        if (path == "/etc/chatscripts/empty")
            return "'' ATZ OK\n";
        if (path == "/etc/chatscripts/escaped")
            return "ABORT BUSY\n'' ATZ\nOK 'ATDT\\d\\d555 1000'\nCONNECT \\c\n";
        return std::nullopt;
    };
    // The reader answers three paths and gives nullopt for any other. A -T value or a dial command
    // on the line wins over the file. Inside a file, the #ATD1111 comment line is skipped. A file
    // without a dial command, or a missing file, gives empty text, and escapes in a file are
    // dropped as they are on the line.
    const std::pair<const char*, const char*> withFiles[] = {
        {"chat -v -f /etc/chatscripts/isp", "*99***1#"},
        {"chat -f /etc/chatscripts/isp -T 0800", "0800"},
        {"chat '' ATDT123 -f /etc/chatscripts/isp", "123"},
        {"chat -f /etc/chatscripts/empty", ""},
        {"chat -f /etc/chatscripts/missing", ""},
        {"chat -f /etc/chatscripts/escaped", "555 1000"},
    };
    for (const auto& [script, number] : withFiles)
        EXPECT_EQ(PhoneNumberFromConnectScript(script, files), number) << script;
    // A relative chat script path gives no value.
    EXPECT_FALSE(ReadChatScriptFile("relative/isp").has_value());
}

TEST(PppdOptions, CallLoopsEndAndPeerNamesStayInTheFolder) {
    PppdLink link;
    int reads = 0;
    // The reader makes peer a call b and set the user, and makes every other peer call a, so the
    // calls form a cycle. The cycle must end within five reads, and the name of the first call is
    // kept.
    ApplyPppdOptions(
        {"call", "a"}, link,
        [&](const std::string& name) -> std::optional<std::string> {
            ++reads;
            return name == "a" ? "call b\nuser x" : "call a";
        },
        [](const std::string&) { return false; });
    EXPECT_EQ(link.entryName, "a");
    EXPECT_EQ(link.userName, "x");
    EXPECT_LE(reads, 5);

    PppdLink outside;
    // A peer name that leads out of the peers folder must not be read at all; the reader fails the
    // test if it is called.
    ApplyPppdOptions(
        {"call", "../../etc/shadow"}, outside,
        [](const std::string&) -> std::optional<std::string> {
            ADD_FAILURE() << "read outside the peers folder";
            return std::nullopt;
        },
        [](const std::string&) { return false; });
}

}  // namespace

namespace {

// A dead pppd's pid file listed ahead of the live link must not hide it or lend
// it the dead one's names: one that ended but is not yet reaped (its comm
// still reads pppd), and a unit file left by an earlier pppd whose pid came
// round again to the pppd of another unit.
TEST_F(FakeTree, ADeadPppdsPidFileHidesNoLiveLink) {
    struct Case {
        const char* title;
        const char* stalePidFile;
        const char* staleContent;
        int stalePid;
        const char* staleStat;  // of the stale pid's process; null: none
    };
    // Case one: ppp-old.pid names pid 100 and the live interface ppp1, and process 100 still has
    // comm pppd but Z as the state field of its stat. Case two: ppp0.pid, for an interface that
    // does not exist, holds 200, the pid of the live pppd of another peer.
    const Case cases[] = {
        {"ended, not reaped", "ppp-old.pid", "100\nppp1\n", 100, "100 (pppd) Z 1 100 100 0 -1"},
        {"pid came round to the live pppd", "ppp0.pid", "200\n", 200, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TearDown();
        SetUp();
        // The live link ppp1 has 300 sent and 4000 received; the record must carry this link's
        // received count.
        link("ppp1", 512, 0x1091, 8, 300, 4000);
        if (c.staleStat) {
            pppd(c.stalePid, {"call", "old"});
            write(root / "proc" / std::to_string(c.stalePid) / "stat", c.staleStat);
        }
        // The stale file is 900'000 ms old and the live one 60'000 ms.
        pidFile(c.stalePidFile, c.staleContent, 900'000);
        pppd(200, {"call", "isp"});
        // The live pppd's stat shows state S.
        write(root / "proc/200/stat", "200 (pppd) S 1 200 200 0 -1");
        pidFile("ppp1.pid", "200\n", 60'000);

        LinuxRemoteAccessService ras = service();
        std::vector<LiveConnection> live;
        ASSERT_TRUE(ListConnectedConnections(ras, live));
        ASSERT_EQ(live.size(), 1u);
        ConnectionRecord record;
        ConnectionCounters counters;
        SampleLiveConnection(ras, live.front(), record, counters);
        EXPECT_EQ(record.ConnectionName.text(), "isp");
        EXPECT_EQ(record.DeviceName.text(), "ppp1");
        EXPECT_EQ(counters.bytesReceived, 4000u);
    }
}

// The monitor follows a link as one connection whether its pppd's pid file is
// there yet or not: the file often shows up a tick after the link.
TEST_F(FakeTree, ALinkKeepsItsIdentityWhenItsPppdsPidFileShowsUp) {
    link("ppp0", 512, 0x1091, 7, 10, 20);
    LinuxRemoteAccessService ras = service();
    std::vector<LiveConnection> live;
    ASSERT_TRUE(ListConnectedConnections(ras, live));
    ASSERT_EQ(live.size(), 1u);
    // The key of ppp0 seen bare, before any pid file exists.
    const std::string bare = live.front().key();

    pppd(4321, {"call", "isp"});
    pidFile("ppp0.pid", "4321\n", 1000);
    ASSERT_TRUE(ListConnectedConnections(ras, live));
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.front().connection.entryName, "isp");
    // The key is unchanged once the pid file names the peer, so the link is followed as one
    // connection rather than one ending and another starting.
    EXPECT_EQ(live.front().key(), bare);

    // The same name made again is another link, and another connection.
    link("ppp0", 512, 0x1091, 12, 0, 0);
    ASSERT_TRUE(ListConnectedConnections(ras, live));
    ASSERT_EQ(live.size(), 1u);
    EXPECT_NE(live.front().key(), bare);
}

}  // namespace
