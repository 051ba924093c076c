// A stand-in for the system's rasapi32.dll, placed beside a program and
// loaded in place of Wine's (WINEDLLOVERRIDES=rasapi32=n), which sees no
// connections. It follows Microsoft's documentation of the remote-access API:
// the dwSize each structure must carry (ERROR_INVALID_SIZE, E_INVALIDARG or
// ERROR_BUFFER_INVALID as each function documents), the size query of
// RasEnumConnections and RasGetEntryProperties answered with
// ERROR_BUFFER_TOO_SMALL and the size needed, handles of ended connections
// answered with ERROR_INVALID_HANDLE, and 32-bit counters in RAS_STATS.
//
// Its connections come from the controls a test in the same process calls,
// or, when the environment names a state file (kStateFileVariable), from that
// file, read again at every call: a script outside the program brings a
// connection up, lets it count and hangs it up by rewriting the file, as a
// modem would appear to Windows.
#include "tests/windows/rasapi32/StandInRasApi.h"

#include <raserror.h>

#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Entry {
    std::wstring name;
    std::wstring phoneNumber;
    std::wstring deviceType;
    std::wstring deviceName;
    std::wstring userName;
};

struct Connection {
    HRASCONN handle = nullptr;
    std::wstring entry;
    std::wstring deviceType;
    std::wstring deviceName;
    std::wstring dialledNumber;
    RASCONNSTATE state = RASCS_Connected;
    ULONGLONG sent = 0;
    ULONGLONG received = 0;
    DWORD bps = 0;
    DWORD durationMs = 0;
};

SRWLOCK lock = SRWLOCK_INIT;
std::vector<Entry> entries;
std::vector<Connection> connections;
std::uintptr_t lastHandle = 0x1000;
std::wstring arrivingEntry;

class Locked {
public:
    Locked() { ::AcquireSRWLockExclusive(&lock); }
    ~Locked() { ::ReleaseSRWLockExclusive(&lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

template <std::size_t N>
void put(WCHAR (&field)[N], const std::wstring& text) {
    const std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
    std::wmemcpy(field, text.c_str(), length);
    field[length] = L'\0';
}

std::wstring textOr(const wchar_t* text) {
    return text ? std::wstring(text) : std::wstring();
}

Entry* findEntry(const wchar_t* name) {
    if (name == nullptr)
        return nullptr;
    for (Entry& entry : entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

Connection* findConnection(HRASCONN handle) {
    for (Connection& connection : connections)
        if (connection.handle == handle)
            return &connection;
    return nullptr;
}

// ---- The state file ------------------------------------------------------

// Larger files are no state a script writes; they are read as none.
constexpr DWORD kStateFileLimit = 64 * 1024;

std::wstring wideFromUtf8(std::string_view text) {
    if (text.empty())
        return {};
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                              length);
    return wide;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

ULONGLONG numberOf(std::string_view text) {
    ULONGLONG value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<ULONGLONG>(c - '0');
    }
    return value;
}

// RASCONNSTATE for the state's word: what RasGetConnectStatus reports while
// the device dials, while the server checks the account, once connected, and
// once the line dropped (the handle stays good until RasHangUp).
RASCONNSTATE stateOf(std::string_view word) {
    const std::string state = lowered(word);
    if (state == "dialling" || state == "dialing")
        return RASCS_ConnectDevice;
    if (state == "authenticating")
        return RASCS_Authenticate;
    if (state == "disconnecting" || state == "disconnected")
        return RASCS_Disconnected;
    return RASCS_Connected;
}

// The connections a state file describes, in its order. A connection without
// a handle of its own gets one from its place in the file.
void parseState(std::string_view text) {
    entries.clear();
    connections.clear();
    std::vector<std::wstring> entryNumbers;
    std::vector<std::wstring> users;
    std::vector<bool> ownEntryNumber;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (lowered(line) == "[connection]") {
            Connection connection;
            connection.handle = reinterpret_cast<HRASCONN>(std::uintptr_t{0x100000} +
                                                           0x10 * (connections.size() + 1));
            connections.push_back(connection);
            entryNumbers.emplace_back();
            users.emplace_back();
            ownEntryNumber.push_back(false);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (connections.empty() || equals == std::string_view::npos)
            continue;
        const std::string key = lowered(trimmed(line.substr(0, equals)));
        const std::string_view value = trimmed(line.substr(equals + 1));
        Connection& connection = connections.back();
        if (key == "handle" && numberOf(value) != 0)
            connection.handle =
                reinterpret_cast<HRASCONN>(static_cast<std::uintptr_t>(numberOf(value)));
        else if (key == "name")
            connection.entry = wideFromUtf8(value);
        else if (key == "device-type")
            connection.deviceType = wideFromUtf8(value);
        else if (key == "device-name")
            connection.deviceName = wideFromUtf8(value);
        else if (key == "phone")
            connection.dialledNumber = wideFromUtf8(value);
        else if (key == "entry-phone") {
            entryNumbers.back() = wideFromUtf8(value);
            ownEntryNumber.back() = true;
        } else if (key == "user")
            users.back() = wideFromUtf8(value);
        else if (key == "state")
            connection.state = stateOf(value);
        else if (key == "sent")
            connection.sent = numberOf(value);
        else if (key == "received")
            connection.received = numberOf(value);
        else if (key == "speed")
            connection.bps = static_cast<DWORD>(numberOf(value));
        else if (key == "duration")
            // Milliseconds in a DWORD, as RAS_STATS holds them.
            connection.durationMs = static_cast<DWORD>(numberOf(value));
    }
    // The phone book holds each connection's entry; without a number of its
    // own there, the entry's is the one dialled.
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const Connection& connection = connections[i];
        if (findEntry(connection.entry.c_str()) == nullptr)
            entries.push_back({connection.entry,
                               ownEntryNumber[i] ? entryNumbers[i] : connection.dialledNumber,
                               connection.deviceType, connection.deviceName, users[i]});
    }
}

// Reads the state file the environment names, if any: false when there is
// none, and the controls' connections stand. A file that is missing or cannot
// be read is no connection at all, as a machine with no line up.
bool readStateFile() {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = ::GetEnvironmentVariableW(kStateFileVariable, path, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return false;
    std::string text;
    // Shared for writing and deleting: the script replaces the file while a
    // program may be reading it.
    const HANDLE file =
        ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER size{};
        if (::GetFileSizeEx(file, &size) && size.QuadPart <= kStateFileLimit) {
            text.resize(static_cast<std::size_t>(size.QuadPart));
            DWORD read = 0;
            if (!text.empty() &&
                !::ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr))
                read = 0;
            text.resize(read);
        }
        ::CloseHandle(file);
    }
    parseState(text);
    arrivingEntry.clear();
    return true;
}

// Every answer starts from the state file when there is one.
class Current {
public:
    Current() { readStateFile(); }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

private:
    Locked m_locked;
};

HRASCONN connectLocked(const std::wstring& entryName, const std::wstring& deviceType,
                       const std::wstring& deviceName, const std::wstring& dialled,
                       const std::wstring& entryNumber, const std::wstring& user) {
    if (findEntry(entryName.c_str()) == nullptr)
        entries.push_back({entryName, entryNumber, deviceType, deviceName, user});
    Connection connection;
    lastHandle += 0x10;  // handles of ended connections are never given out again
    connection.handle = reinterpret_cast<HRASCONN>(lastHandle);
    connection.entry = entryName;
    connection.deviceType = deviceType;
    connection.deviceName = deviceName;
    connection.dialledNumber = dialled;
    connections.push_back(connection);
    return connection.handle;
}

}  // namespace

extern "C" {

__declspec(dllexport) void WINAPI StandInRasReset() {
    const Locked locked;
    entries.clear();
    connections.clear();
    arrivingEntry.clear();
}

__declspec(dllexport) HRASCONN WINAPI
    StandInRasConnect(const wchar_t* entry, const wchar_t* deviceType, const wchar_t* deviceName,
                      const wchar_t* dialledNumber, const wchar_t* entryNumber,
                      const wchar_t* user) {
    const Locked locked;
    return connectLocked(textOr(entry), textOr(deviceType), textOr(deviceName),
                         textOr(dialledNumber), textOr(entryNumber), textOr(user));
}

__declspec(dllexport) BOOL WINAPI StandInRasSetState(HRASCONN handle, RASCONNSTATE state) {
    const Locked locked;
    Connection* connection = findConnection(handle);
    if (connection == nullptr)
        return FALSE;
    connection->state = state;
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI
    StandInRasSetCounters(HRASCONN handle, ULONGLONG sent, ULONGLONG received, DWORD bps,
                          DWORD durationMs) {
    const Locked locked;
    Connection* connection = findConnection(handle);
    if (connection == nullptr)
        return FALSE;
    connection->sent = sent;
    connection->received = received;
    connection->bps = bps;
    connection->durationMs = durationMs;
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI StandInRasHangUp(HRASCONN handle) {
    const Locked locked;
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (it->handle == handle) {
            connections.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

__declspec(dllexport) void WINAPI StandInRasConnectDuringNextListing(const wchar_t* entry) {
    const Locked locked;
    arrivingEntry = textOr(entry);
}

// RasEnumConnections: the first RASCONN's dwSize names the structure's
// version; with no buffer (and *lpcb zero) the answer is ERROR_BUFFER_TOO_SMALL
// and the size needed; lpcConnections receives the number of structures written.
__declspec(dllexport) DWORD WINAPI
    RasEnumConnectionsW(LPRASCONNW buffer, LPDWORD bytes, LPDWORD count) {
    const Current current;
    if (bytes == nullptr || count == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (buffer != nullptr && buffer->dwSize != sizeof(RASCONNW))
        return ERROR_INVALID_SIZE;
    const DWORD needed = static_cast<DWORD>(connections.size() * sizeof(RASCONNW));
    if (buffer == nullptr || *bytes < needed) {
        *bytes = needed;
        *count = 0;
        if (needed == 0)
            return ERROR_SUCCESS;
        if (!arrivingEntry.empty()) {
            connectLocked(arrivingEntry, L"modem", L"Arriving Modem", L"", L"", L"");
            arrivingEntry.clear();
        }
        return ERROR_BUFFER_TOO_SMALL;
    }
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const Connection& connection = connections[i];
        RASCONNW& out = buffer[i];
        out = tagRASCONNW{};
        out.dwSize = sizeof(RASCONNW);
        out.hrasconn = connection.handle;
        put(out.szEntryName, connection.entry);
        put(out.szDeviceType, connection.deviceType);
        put(out.szDeviceName, connection.deviceName);
        put(out.szPhonebook,
            L"C:\\ProgramData\\Microsoft\\Network\\Connections\\Pbk\\rasphone.pbk");
    }
    *bytes = needed;
    *count = static_cast<DWORD>(connections.size());
    return ERROR_SUCCESS;
}

// RasGetConnectStatus: dwSize must be sizeof(RASCONNSTATUS); a handle that
// names no connection (any more) is ERROR_INVALID_HANDLE.
__declspec(dllexport) DWORD WINAPI RasGetConnectStatusW(HRASCONN handle, LPRASCONNSTATUSW status) {
    const Current current;
    if (status == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (status->dwSize != sizeof(RASCONNSTATUSW))
        return ERROR_INVALID_SIZE;
    const Connection* connection = findConnection(handle);
    if (connection == nullptr)
        return ERROR_INVALID_HANDLE;
    status->rasconnstate = connection->state;
    status->dwError = 0;
    put(status->szDeviceType, connection->deviceType);
    put(status->szDeviceName, connection->deviceName);
    put(status->szPhoneNumber, connection->dialledNumber);
    return ERROR_SUCCESS;
}

// RasGetConnectionStatistics: E_INVALIDARG for a zero handle, no structure or
// a dwSize of no supported version; the counters are DWORDs and wrap.
__declspec(dllexport) DWORD WINAPI
    RasGetConnectionStatistics(HRASCONN handle, RAS_STATS* statistics) {
    const Current current;
    if (handle == nullptr || statistics == nullptr || statistics->dwSize != sizeof(RAS_STATS))
        return static_cast<DWORD>(E_INVALIDARG);
    const Connection* connection = findConnection(handle);
    if (connection == nullptr)
        return ERROR_INVALID_HANDLE;
    const DWORD size = statistics->dwSize;
    *statistics = RAS_STATS{};
    statistics->dwSize = size;
    statistics->dwBytesXmited = static_cast<DWORD>(connection->sent);
    statistics->dwBytesRcved = static_cast<DWORD>(connection->received);
    statistics->dwBps = connection->bps;
    statistics->dwConnectDuration = connection->durationMs;
    return ERROR_SUCCESS;
}

// RasGetEntryProperties: with no structure, or a size too small, the answer is
// ERROR_BUFFER_TOO_SMALL and the size needed; dwSize names the version.
__declspec(dllexport) DWORD WINAPI
    RasGetEntryPropertiesW(LPCWSTR /*phonebook*/, LPCWSTR name, LPRASENTRYW entry,
                           LPDWORD entrySize, LPBYTE /*deviceInfo*/, LPDWORD deviceInfoSize) {
    const Current current;
    if (entrySize == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (entry == nullptr || *entrySize < sizeof(RASENTRYW)) {
        *entrySize = sizeof(RASENTRYW);
        return ERROR_BUFFER_TOO_SMALL;
    }
    if (entry->dwSize != sizeof(RASENTRYW))
        return ERROR_INVALID_SIZE;
    const Entry* found = findEntry(name);
    if (found == nullptr)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    *entry = tagRASENTRYW{};
    entry->dwSize = sizeof(RASENTRYW);
    put(entry->szLocalPhoneNumber, found->phoneNumber);
    put(entry->szDeviceType, found->deviceType);
    put(entry->szDeviceName, found->deviceName);
    if (deviceInfoSize != nullptr)
        *deviceInfoSize = 0;
    return ERROR_SUCCESS;
}

// RasGetEntryDialParams: ERROR_BUFFER_INVALID for a missing structure or flag
// or a structure of no known size; szPassword receives a handle to the saved
// password, never the password.
__declspec(dllexport) DWORD WINAPI
    RasGetEntryDialParamsW(LPCWSTR /*phonebook*/, LPRASDIALPARAMSW parameters,
                           LPBOOL passwordSaved) {
    const Current current;
    if (parameters == nullptr || passwordSaved == nullptr ||
        parameters->dwSize != sizeof(RASDIALPARAMSW))
        return ERROR_BUFFER_INVALID;
    const Entry* found = findEntry(parameters->szEntryName);
    if (found == nullptr)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    put(parameters->szUserName, found->userName);
    put(parameters->szPassword, L"****************");
    parameters->szPhoneNumber[0] = L'\0';
    *passwordSaved = TRUE;
    return ERROR_SUCCESS;
}

}  // extern "C"
