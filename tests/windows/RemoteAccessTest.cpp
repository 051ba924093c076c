#include <gtest/gtest.h>
// winsock2.h before windows.h.
#include <winsock2.h>

#include <windows.h>

// netioapi.h before iphlpapi.h, or mingw-w64 leaves out MIB_IF_ROW2.
#include <netioapi.h>

#include <iphlpapi.h>
#include <ras.h>
#include <raserror.h>

#include <algorithm>
#include <string>
#include <vector>

#include "monitor/windows/WindowsRemoteAccessService.h"
#include "platform/windows/WideText.h"
#include "tests/windows/rasapi32/StandInRasApi.h"

using namespace varnel;

namespace {

// The stand-in's controls. Missing when Wine's own rasapi32 was loaded (the
// test then fails at once instead of passing on "no connections").
struct StandIn {
    StandInRasResetFn reset = nullptr;
    StandInRasConnectFn connect = nullptr;
    StandInRasSetStateFn setState = nullptr;
    StandInRasSetCountersFn setCounters = nullptr;
    StandInRasHangUpFn hangUp = nullptr;
    StandInRasConnectDuringNextListingFn connectDuringNextListing = nullptr;

    bool load() {
        HMODULE module = ::GetModuleHandleW(L"rasapi32.dll");
        if (module == nullptr)
            return false;
        const auto find = [module](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                reinterpret_cast<void*>(::GetProcAddress(module, name)));
            return function != nullptr;
        };
        return find(reset, "StandInRasReset") && find(connect, "StandInRasConnect") &&
               find(setState, "StandInRasSetState") && find(setCounters, "StandInRasSetCounters") &&
               find(hangUp, "StandInRasHangUp") &&
               find(connectDuringNextListing, "StandInRasConnectDuringNextListing");
    }
};

// An entry name with letters outside every ANSI code page, as users name them.
const std::string kEntryName = "\xd8\xa7\xdb\x8c\xd9\x86\xd8\xaa\xd8\xb1\xd9\x86\xd8\xaa Dial-up";

class RemoteAccess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standIn.load()) << "the stand-in rasapi32.dll is not the one loaded";
        standIn.reset();
    }
    void TearDown() override {
        if (standIn.reset)
            standIn.reset();
    }
    HRASCONN connect(const std::string& entry, const wchar_t* dialled = L"0912345",
                     const wchar_t* user = L"dialer") {
        return standIn.connect(WideFromUtf8(entry).c_str(), L"modem", L"USR Courier", dialled,
                               L"0211111", user);
    }

    StandIn standIn;
    WindowsRemoteAccessService service;
};

TEST_F(RemoteAccess, ListsEveryConnectionWithItsEntryAndDevice) {
    std::vector<RasConnection> connections;
    ASSERT_TRUE(service.enumConnections(connections));
    EXPECT_TRUE(connections.empty());

    connect(kEntryName);
    standIn.connect(L"Office VPN", L"vpn", L"WAN Miniport (IKEv2)", L"vpn.example", L"", L"");
    ASSERT_TRUE(service.enumConnections(connections));
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[0].entryName, kEntryName);
    EXPECT_EQ(connections[0].deviceType, "modem");
    EXPECT_EQ(connections[0].deviceName, "USR Courier");
    EXPECT_EQ(connections[1].entryName, "Office VPN");
    EXPECT_EQ(connections[1].deviceType, "vpn");
    EXPECT_NE(connections[0].handle, connections[1].handle);
}

// Between the size query and the listing a connection may come up: the list
// is asked for again with a buffer that fits.
TEST_F(RemoteAccess, AConnectionComingUpBetweenTheTwoCallsIsListed) {
    connect("First");
    standIn.connectDuringNextListing(L"Second");
    std::vector<RasConnection> connections;
    ASSERT_TRUE(service.enumConnections(connections));
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[1].entryName, "Second");
}

TEST_F(RemoteAccess, StatusSaysConnectedOnlyOnceConnectedAndNamesTheNumber) {
    const HRASCONN handle = connect(kEntryName);
    const HRASCONN entryNumber = connect("Entry number", L"");
    std::vector<RasConnection> connections;
    ASSERT_TRUE(service.enumConnections(connections));
    ASSERT_EQ(connections.size(), 2u);
    RasConnectionStatus status;
    ASSERT_TRUE(service.connectStatus(connections[0], status));
    EXPECT_TRUE(status.connected);
    EXPECT_EQ(status.phoneNumber, "0912345");
    // Dialled without a number of its own: the entry's.
    ASSERT_TRUE(service.connectStatus(connections[1], status));
    EXPECT_EQ(status.phoneNumber, "0211111");
    (void)entryNumber;

    for (const RASCONNSTATE state : {RASCS_OpenPort, RASCS_Authenticate, RASCS_Disconnected}) {
        ASSERT_TRUE(standIn.setState(handle, state));
        ASSERT_TRUE(service.connectStatus(connections[0], status));
        EXPECT_FALSE(status.connected) << state;
    }
}

// A connection ends between the listing and the questions: its handle is stale.
TEST_F(RemoteAccess, AnEndedConnectionsHandleAnswersNothing) {
    const HRASCONN handle = connect("Gone");
    std::vector<RasConnection> connections;
    ASSERT_TRUE(service.enumConnections(connections));
    ASSERT_EQ(connections.size(), 1u);
    ASSERT_TRUE(standIn.hangUp(handle));
    RasConnectionStatus status;
    RasStatistics statistics;
    EXPECT_FALSE(service.connectStatus(connections[0], status));
    EXPECT_FALSE(service.connectionStatistics(connections[0], statistics));
    // A new connection of the same entry has a handle of its own.
    connect("Gone");
    std::vector<RasConnection> again;
    ASSERT_TRUE(service.enumConnections(again));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].handle, connections[0].handle);
    EXPECT_FALSE(service.connectStatus(connections[0], status));
    EXPECT_TRUE(service.connectStatus(again[0], status));

    for (const char* forged : {"", "0", "12abc", "99999999999999999999999"}) {
        RasConnection made = again[0];
        made.handle = forged;
        EXPECT_FALSE(service.connectStatus(made, status)) << forged;
    }
}

// RAS_STATS holds 32-bit counters: a connection past 4 GiB wraps, and the
// record holds the same 32 bits.
TEST_F(RemoteAccess, StatisticsAreTheSystemsThirtyTwoBitCounters) {
    const HRASCONN handle = connect("Big");
    ASSERT_TRUE(standIn.setCounters(handle, (1ull << 32) + 5, 0xFFFFFFFFull, 56000, 3600500));
    std::vector<RasConnection> connections;
    ASSERT_TRUE(service.enumConnections(connections));
    RasStatistics statistics;
    ASSERT_TRUE(service.connectionStatistics(connections[0], statistics));
    EXPECT_EQ(statistics.bytesSent, 5u);
    EXPECT_EQ(statistics.bytesReceived, 0xFFFFFFFFu);
    EXPECT_EQ(statistics.bps, 56000u);
    EXPECT_EQ(statistics.connectDurationMs, 3600500u);
}

TEST_F(RemoteAccess, TheUserNameComesFromTheEntryAndThePasswordNever) {
    connect(kEntryName, L"0912345", L"\x0639\x0644\x06cc@isp");
    std::vector<RasConnection> connections;
    ASSERT_TRUE(service.enumConnections(connections));
    std::string user;
    ASSERT_TRUE(service.entryUserName(connections[0], user));
    EXPECT_EQ(user, "\xd8\xb9\xd9\x84\xdb\x8c@isp");
    RasConnection unknown = connections[0];
    unknown.entryName = "No such entry";
    EXPECT_FALSE(service.entryUserName(unknown, user));
    EXPECT_TRUE(user.empty());
}

// The stand-in itself keeps to the documented checks, so the service is held
// to them too.
TEST_F(RemoteAccess, TheStandInChecksSizesAsDocumented) {
    connect("One");
    DWORD bytes = 0;
    DWORD count = 7;
    EXPECT_EQ(::RasEnumConnectionsW(nullptr, &bytes, &count), DWORD{ERROR_BUFFER_TOO_SMALL});
    EXPECT_EQ(bytes, sizeof(RASCONNW));
    RASCONNW entry{};
    entry.dwSize = sizeof(RASCONNW) - 8;  // an older version's size
    bytes = sizeof entry;
    EXPECT_EQ(::RasEnumConnectionsW(&entry, &bytes, &count), DWORD{ERROR_INVALID_SIZE});
    RAS_STATS statistics{};
    EXPECT_EQ(::RasGetConnectionStatistics(nullptr, &statistics), static_cast<DWORD>(E_INVALIDARG));
    RASDIALPARAMSW parameters{};
    BOOL saved = FALSE;
    EXPECT_EQ(::RasGetEntryDialParamsW(nullptr, &parameters, &saved), DWORD{ERROR_BUFFER_INVALID});
}

// The stand-in driven from outside the program, as scripts drive it: the
// state file the environment names, read again at every call.
class StateFile {
public:
    StateFile() {
        wchar_t folder[MAX_PATH + 1];
        const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
        m_path = std::wstring(folder, length) + L"varnel-ras-state-" +
                 std::to_wstring(::GetCurrentProcessId()) + L".txt";
        ::SetEnvironmentVariableW(kStateFileVariable, m_path.c_str());
    }
    ~StateFile() {
        ::SetEnvironmentVariableW(kStateFileVariable, nullptr);
        ::DeleteFileW(m_path.c_str());
    }
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    bool write(const std::string& text) const {
        const HANDLE file = ::CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        DWORD written = 0;
        const bool ok =
            ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size();
        ::CloseHandle(file);
        return ok;
    }
    void remove() const { ::DeleteFileW(m_path.c_str()); }

private:
    std::wstring m_path;
};

std::string stateOf(const std::string& handle, const std::string& state, const std::string& sent) {
    return "# written by the test\n[connection]\nhandle = " + handle + "\nname = " + kEntryName +
           "\ndevice-type = modem\ndevice-name = COM3\nphone = 5551234\nuser = alice\nstate = " +
           state + "\nsent = " + sent + "\nreceived = 90000\nspeed = 56000\nduration = 15000\n";
}

TEST_F(RemoteAccess, AStateFileOutsideTheProgramSaysWhatIsUpAtEachCall) {
    connect("Only in this process");
    const StateFile file;
    // The variable names a file that is not there yet: no line is up.
    std::vector<RasConnection> connections;
    ASSERT_TRUE(service.enumConnections(connections));
    EXPECT_TRUE(connections.empty());

    // Past 4 GiB sent, as a whole connection in the file; RAS_STATS holds 32 bits.
    ASSERT_TRUE(file.write(stateOf("4112", "connected", "4294967301")));
    ASSERT_TRUE(service.enumConnections(connections));
    ASSERT_EQ(connections.size(), 1u);
    const RasConnection first = connections[0];
    EXPECT_EQ(first.handle, "4112");
    EXPECT_EQ(first.entryName, kEntryName);
    EXPECT_EQ(first.deviceType, "modem");
    EXPECT_EQ(first.deviceName, "COM3");
    RasConnectionStatus status;
    ASSERT_TRUE(service.connectStatus(first, status));
    EXPECT_TRUE(status.connected);
    EXPECT_EQ(status.phoneNumber, "5551234");
    RasStatistics statistics;
    ASSERT_TRUE(service.connectionStatistics(first, statistics));
    EXPECT_EQ(statistics.bytesSent, 5u);
    EXPECT_EQ(statistics.bytesReceived, 90000u);
    EXPECT_EQ(statistics.bps, 56000u);
    EXPECT_EQ(statistics.connectDurationMs, 15000u);
    EXPECT_TRUE(statistics.wrapsAt32Bits);
    std::string user;
    ASSERT_TRUE(service.entryUserName(first, user));
    EXPECT_EQ(user, "alice");

    // Rewritten between the listing and the questions: each call reads it.
    ASSERT_TRUE(file.write(stateOf("4112", "authenticating", "10")));
    ASSERT_TRUE(service.connectStatus(first, status));
    EXPECT_FALSE(status.connected);

    // Hung up, then another connection of the same entry: the first handle is stale.
    ASSERT_TRUE(file.write(""));
    EXPECT_FALSE(service.connectStatus(first, status));
    EXPECT_FALSE(service.connectionStatistics(first, statistics));
    ASSERT_TRUE(file.write(stateOf("4128", "connected", "10")));
    ASSERT_TRUE(service.enumConnections(connections));
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].handle, "4128");
    EXPECT_FALSE(service.connectStatus(first, status));
    ASSERT_TRUE(service.connectionStatistics(connections[0], statistics));
    EXPECT_EQ(statistics.bytesSent, 10u);

    // Nonsense and a removed file are no connection.
    ASSERT_TRUE(file.write(std::string(70 * 1024, '[')));
    ASSERT_TRUE(service.enumConnections(connections));
    EXPECT_TRUE(connections.empty());
    file.remove();
    ASSERT_TRUE(service.enumConnections(connections));
    EXPECT_TRUE(connections.empty());
}

// Sends `bytes` bytes to itself over the loopback adapter.
bool sendOverLoopback(std::size_t bytes) {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    const SOCKET receiver = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const SOCKET sender = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bool ok = receiver != INVALID_SOCKET && sender != INVALID_SOCKET &&
              ::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    const std::string datagram(1024, 'x');
    for (std::size_t sent = 0; ok && sent < bytes; sent += datagram.size()) {
        ok = ::sendto(sender, datagram.data(), static_cast<int>(datagram.size()), 0,
                      reinterpret_cast<sockaddr*>(&address),
                      sizeof address) == static_cast<int>(datagram.size());
        char buffer[2048];
        ok = ok && ::recv(receiver, buffer, sizeof buffer, 0) == static_cast<int>(datagram.size());
    }
    ::closesocket(sender);
    ::closesocket(receiver);
    ::WSACleanup();
    return ok;
}

// An adapter the remote-access API does not see (here the loopback adapter,
// whose counters are real under Wine as on Windows) counts when its name
// matches, from the moment it is first seen.
TEST_F(RemoteAccess, AnAdapterOfThePatternsCountsFromWhenItWasFirstSeen) {
    std::vector<RasConnection> connections;
    service.setAdapterPatterns({"L?", "Loopback*"});
    ASSERT_TRUE(service.enumConnections(connections));
    const auto adapter =
        std::find_if(connections.begin(), connections.end(),
                     [](const RasConnection& c) { return c.handle.rfind("if:", 0) == 0; });
    ASSERT_NE(adapter, connections.end());
    EXPECT_EQ(adapter->deviceType, "vpn");
    RasConnectionStatus status;
    ASSERT_TRUE(service.connectStatus(*adapter, status));
    EXPECT_TRUE(status.connected);
    MIB_IF_ROW2 row{};
    row.InterfaceLuid.Value = std::stoull(adapter->handle.substr(3));
    ASSERT_EQ(::GetIfEntry2(&row), DWORD{NO_ERROR});
    RasStatistics before;
    ASSERT_TRUE(service.connectionStatistics(*adapter, before));
    // Counted from the listing, not over the adapter's life: its own total,
    // read just before, is larger (unless it never carried a byte).
    if (row.InOctets > 0) {
        EXPECT_LT(before.bytesReceived, row.InOctets);
    }

    constexpr std::size_t kBytes = 64 * 1024;
    ASSERT_TRUE(sendOverLoopback(kBytes));
    ASSERT_TRUE(service.enumConnections(connections));  // still the same connection
    RasStatistics after;
    ASSERT_TRUE(service.connectionStatistics(*adapter, after));
    // Other programs' loopback traffic only adds to it.
    EXPECT_GE(after.bytesReceived - before.bytesReceived, kBytes);
    EXPECT_GE(after.bytesSent - before.bytesSent, kBytes);
    EXPECT_GE(after.connectDurationMs, before.connectDurationMs);
    std::string user;
    EXPECT_FALSE(service.entryUserName(*adapter, user));

    service.setAdapterPatterns({"no-such-adapter*"});
    ASSERT_TRUE(service.enumConnections(connections));
    EXPECT_TRUE(connections.empty());
    EXPECT_FALSE(service.connectionStatistics(*adapter, after));
}

// Windows says when an adapter's IP interface comes up: the bytes between
// that moment and the listing count, as the first second's traffic of a
// VPN does.
TEST_F(RemoteAccess, AnAdapterCountsFromWhenWindowsSaidItCameUp) {
    service.setAdapterPatterns({"L?", "Loopback*"});
    std::vector<RasConnection> connections;
    // The loopback adapter's LUID, from a service of its own.
    WindowsRemoteAccessService finder;
    finder.setAdapterPatterns({"L?", "Loopback*"});
    ASSERT_TRUE(finder.enumConnections(connections));
    const auto adapter =
        std::find_if(connections.begin(), connections.end(),
                     [](const RasConnection& c) { return c.handle.rfind("if:", 0) == 0; });
    ASSERT_NE(adapter, connections.end());
    const std::uint64_t luid = std::stoull(adapter->handle.substr(3));

    service.adapterChanged(luid);
    constexpr std::size_t kBytes = 64 * 1024;
    ASSERT_TRUE(sendOverLoopback(kBytes));
    ASSERT_TRUE(service.enumConnections(connections));
    const auto found =
        std::find_if(connections.begin(), connections.end(),
                     [&](const RasConnection& c) { return c.handle == adapter->handle; });
    ASSERT_NE(found, connections.end());
    RasStatistics statistics;
    ASSERT_TRUE(service.connectionStatistics(*found, statistics));
    EXPECT_GE(statistics.bytesReceived, kBytes);
    EXPECT_GE(statistics.bytesSent, kBytes);
    EXPECT_FALSE(statistics.wrapsAt32Bits);

    // An adapter of no pattern is not counted, whatever Windows says of it.
    service.setAdapterPatterns({"no-such-adapter*"});
    service.adapterChanged(luid);
    ASSERT_TRUE(service.enumConnections(connections));
    EXPECT_TRUE(connections.empty());
}

}  // namespace
