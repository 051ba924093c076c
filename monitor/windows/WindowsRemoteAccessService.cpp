#include "monitor/windows/WindowsRemoteAccessService.h"

// winsock2.h before windows.h, as the IP helper headers need.
#include <winsock2.h>

#include <windows.h>

// netioapi.h before iphlpapi.h: in the other order mingw-w64 leaves out
// MIB_IF_ROW2 and GetIfTable2.
#include <netioapi.h>

#include <iphlpapi.h>
#include <ras.h>
#include <raserror.h>

#include <cstdint>
#include <cwchar>
#include <optional>

#include "platform/TextCompare.h"
#include "platform/windows/WideText.h"

namespace varnel {

namespace {

// A connection that appears between the size query and the listing makes the
// buffer too small again; a few rounds settle any real machine.
constexpr int kListAttempts = 4;

// A fixed-width field of a structure the system filled: the text up to its
// first zero, never past the field.
template <std::size_t N>
std::string textOf(const WCHAR (&field)[N]) {
    return Utf8FromWide(std::wstring_view(field, ::wcsnlen(field, N)));
}

std::string handleText(HRASCONN handle) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

// The handle a listing gave; nullopt for a text this service did not make.
std::optional<HRASCONN> handleOf(const RasConnection& connection) {
    if (connection.handle.empty() || connection.handle.size() > 20)
        return std::nullopt;
    std::uintptr_t value = 0;
    for (const char c : connection.handle) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uintptr_t>(c - '0');
    }
    if (value == 0)
        return std::nullopt;
    return reinterpret_cast<HRASCONN>(value);
}

// Handles of adapters are "if:" and the adapter's LUID; the API's handles are numbers.
constexpr std::string_view kAdapterPrefix = "if:";

std::optional<std::uint64_t> adapterOf(const RasConnection& connection) {
    const std::string_view handle = connection.handle;
    if (handle.substr(0, kAdapterPrefix.size()) != kAdapterPrefix ||
        handle.size() == kAdapterPrefix.size() || handle.size() > kAdapterPrefix.size() + 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : handle.substr(kAdapterPrefix.size())) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Shell wildcards on bytes, a-z folded to A-Z as CompareText folds them.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || SameText(pattern.substr(p, 1), text.substr(t, 1)))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::optional<MIB_IF_ROW2> adapterRow(std::uint64_t luid) {
    MIB_IF_ROW2 row{};
    row.InterfaceLuid.Value = luid;
    if (::GetIfEntry2(&row) != NO_ERROR)
        return std::nullopt;
    return row;
}

template <std::size_t N>
bool copyInto(WCHAR (&field)[N], const std::string& text) {
    const std::wstring wide = WideFromUtf8(text);
    if (wide.empty() || wide.size() >= N)
        return false;
    std::wmemcpy(field, wide.c_str(), wide.size() + 1);
    return true;
}

void NETIOAPI_API_ OnIpInterfaceChange(PVOID context, PMIB_IPINTERFACE_ROW row,
                                       MIB_NOTIFICATION_TYPE type) {
    if (row != nullptr && type != MibInitialNotification)
        static_cast<WindowsRemoteAccessService*>(context)->adapterChanged(row->InterfaceLuid.Value);
}

}  // namespace

WindowsRemoteAccessService::~WindowsRemoteAccessService() {
    // Waits for a notification in progress, which uses this object.
    if (m_notification != nullptr)
        ::CancelMibChangeNotify2(m_notification);
}

bool WindowsRemoteAccessService::enumConnections(std::vector<RasConnection>& connections) {
    connections.clear();
    std::vector<RASCONNW> entries;
    DWORD bytes = 0;
    DWORD count = 0;
    // The documented way: ask for the size with no buffer, then list.
    DWORD result = ::RasEnumConnectionsW(nullptr, &bytes, &count);
    for (int attempt = 0; attempt < kListAttempts && result == ERROR_BUFFER_TOO_SMALL; ++attempt) {
        entries.assign((bytes + sizeof(RASCONNW) - 1) / sizeof(RASCONNW), tagRASCONNW{});
        if (entries.empty())
            entries.resize(1);
        entries[0].dwSize = sizeof(RASCONNW);
        bytes = static_cast<DWORD>(entries.size() * sizeof(RASCONNW));
        count = 0;
        result = ::RasEnumConnectionsW(entries.data(), &bytes, &count);
    }
    if (result != ERROR_SUCCESS)
        return false;
    if (count > entries.size())
        return false;  // a count the buffer cannot hold is no answer to trust
    m_phonebooks.clear();
    for (DWORD i = 0; i < count; ++i) {
        const RASCONNW& entry = entries[i];
        RasConnection connection;
        connection.handle = handleText(entry.hrasconn);
        connection.entryName = textOf(entry.szEntryName);
        connection.deviceType = textOf(entry.szDeviceType);
        connection.deviceName = textOf(entry.szDeviceName);
        m_phonebooks[connection.handle] =
            std::wstring(entry.szPhonebook, ::wcsnlen(entry.szPhonebook, MAX_PATH));
        connections.push_back(std::move(connection));
    }
    listAdapters(connections);
    return true;
}

void WindowsRemoteAccessService::setAdapterPatterns(std::vector<std::string> patterns) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_adapterPatterns = std::move(patterns);
        m_cameUp.clear();
        if (m_adapterPatterns.empty())
            return;
    }
    m_adapters.clear();
    // Without the notification (a system that refuses it) adapters count
    // from the listing that first sees them up.
    HANDLE notification = nullptr;
    if (m_notification == nullptr && ::NotifyIpInterfaceChange(AF_UNSPEC, OnIpInterfaceChange, this,
                                                               FALSE, &notification) == NO_ERROR)
        m_notification = notification;
}

void WindowsRemoteAccessService::adapterChanged(std::uint64_t luid) {
    const std::optional<MIB_IF_ROW2> row = adapterRow(luid);
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!row || row->OperStatus != IfOperStatusUp) {
        m_cameUp.erase(luid);
        return;
    }
    if (m_cameUp.count(luid) != 0 || !matchesAdapterPattern(textOf(row->Alias)))
        return;
    m_cameUp[luid] = {row->InOctets, row->OutOctets, ::GetTickCount64()};
}

bool WindowsRemoteAccessService::matchesAdapterPattern(const std::string& alias) const {
    for (const std::string& pattern : m_adapterPatterns)
        if (wildcardMatch(pattern, alias))
            return true;
    return false;
}

void WindowsRemoteAccessService::listAdapters(std::vector<RasConnection>& connections) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_adapterPatterns.empty())
        return;
    MIB_IF_TABLE2* table = nullptr;
    if (::GetIfTable2(&table) != NO_ERROR)
        return;
    std::map<std::uint64_t, AdapterStart> seen;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IF_ROW2& row = table->Table[i];
        const std::string alias = textOf(row.Alias);
        if (row.OperStatus != IfOperStatusUp || !matchesAdapterPattern(alias))
            continue;
        const std::uint64_t luid = row.InterfaceLuid.Value;
        const auto known = m_adapters.find(luid);
        const auto cameUp = m_cameUp.find(luid);
        // An adapter that went down and up again starts a new connection, at
        // the moment Windows said it came up when it did.
        if (known != m_adapters.end())
            seen[luid] = known->second;
        else if (cameUp != m_cameUp.end() && cameUp->second.inOctets <= row.InOctets &&
                 cameUp->second.outOctets <= row.OutOctets)
            seen[luid] = cameUp->second;
        else
            seen[luid] = AdapterStart{row.InOctets, row.OutOctets, ::GetTickCount64()};
        RasConnection connection;
        connection.handle = std::string(kAdapterPrefix) + std::to_string(luid);
        connection.entryName = alias;
        connection.deviceType = "vpn";
        connection.deviceName = textOf(row.Description);
        connections.push_back(std::move(connection));
    }
    ::FreeMibTable(table);
    m_adapters = std::move(seen);
    // What came up is counted now, or has gone down again.
    m_cameUp.clear();
}

bool WindowsRemoteAccessService::connectStatus(const RasConnection& connection,
                                               RasConnectionStatus& status) {
    status = {};
    if (const std::optional<std::uint64_t> luid = adapterOf(connection)) {
        const std::optional<MIB_IF_ROW2> row = adapterRow(*luid);
        if (!row || m_adapters.count(*luid) == 0)
            return false;
        status.connected = row->OperStatus == IfOperStatusUp;
        return true;
    }
    const std::optional<HRASCONN> handle = handleOf(connection);
    if (!handle)
        return false;
    RASCONNSTATUSW answer{};
    answer.dwSize = sizeof answer;
    if (::RasGetConnectStatusW(*handle, &answer) != ERROR_SUCCESS)
        return false;
    status.connected = answer.rasconnstate == RASCS_Connected;
    status.phoneNumber = textOf(answer.szPhoneNumber);
    if (!status.phoneNumber.empty())
        return true;
    // A connection made without a number in the dial parameters dialled the
    // entry's own.
    RASENTRYW entry{};
    entry.dwSize = sizeof entry;
    DWORD size = sizeof entry;
    const std::wstring entryName = WideFromUtf8(connection.entryName);
    const auto phonebook = m_phonebooks.find(connection.handle);
    if (!entryName.empty() &&
        ::RasGetEntryPropertiesW(phonebook == m_phonebooks.end() || phonebook->second.empty()
                                     ? nullptr
                                     : phonebook->second.c_str(),
                                 entryName.c_str(), &entry, &size, nullptr,
                                 nullptr) == ERROR_SUCCESS)
        status.phoneNumber = textOf(entry.szLocalPhoneNumber);
    return true;
}

bool WindowsRemoteAccessService::connectionStatistics(const RasConnection& connection,
                                                      RasStatistics& statistics) {
    statistics = {};
    if (const std::optional<std::uint64_t> luid = adapterOf(connection)) {
        const std::optional<MIB_IF_ROW2> row = adapterRow(*luid);
        const auto start = m_adapters.find(*luid);
        if (!row || start == m_adapters.end())
            return false;
        // The adapter's counters are 64-bit: the whole connection's bytes.
        statistics.bytesSent = row->OutOctets - start->second.outOctets;
        statistics.bytesReceived = row->InOctets - start->second.inOctets;
        const std::uint64_t speed = row->ReceiveLinkSpeed;
        statistics.bps = speed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(speed);
        statistics.connectDurationMs = ::GetTickCount64() - start->second.upSinceMs;
        return true;
    }
    const std::optional<HRASCONN> handle = handleOf(connection);
    if (!handle)
        return false;
    RAS_STATS answer{};
    answer.dwSize = sizeof answer;
    if (::RasGetConnectionStatistics(*handle, &answer) != ERROR_SUCCESS)
        return false;
    // 32-bit counters: past 4 GiB (and 49.7 days) they wrap, and the sampler
    // carries them on.
    statistics.bytesSent = answer.dwBytesXmited;
    statistics.bytesReceived = answer.dwBytesRcved;
    statistics.bps = answer.dwBps;
    statistics.connectDurationMs = answer.dwConnectDuration;
    statistics.wrapsAt32Bits = true;
    return true;
}

bool WindowsRemoteAccessService::entryUserName(const RasConnection& connection,
                                               std::string& userName) {
    userName.clear();
    if (adapterOf(connection))
        return false;  // an adapter has no account of the remote-access API
    RASDIALPARAMSW parameters{};
    parameters.dwSize = sizeof parameters;
    if (!copyInto(parameters.szEntryName, connection.entryName))
        return false;
    const auto phonebook = m_phonebooks.find(connection.handle);
    BOOL passwordSaved = FALSE;
    const DWORD result = ::RasGetEntryDialParamsW(
        phonebook == m_phonebooks.end() || phonebook->second.empty() ? nullptr
                                                                     : phonebook->second.c_str(),
        &parameters, &passwordSaved);
    // What the system put in the password field (a handle to the saved
    // password, or the password itself on old systems) leaves no copy here.
    ::SecureZeroMemory(parameters.szPassword, sizeof parameters.szPassword);
    if (result != ERROR_SUCCESS)
        return false;
    userName = textOf(parameters.szUserName);
    return true;
}

}  // namespace varnel
