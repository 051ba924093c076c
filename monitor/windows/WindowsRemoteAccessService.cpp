#include "monitor/windows/WindowsRemoteAccessService.h"

#include <windows.h>

#include <ras.h>
#include <raserror.h>

#include <cstdint>
#include <cwchar>
#include <optional>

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

template <std::size_t N>
bool copyInto(WCHAR (&field)[N], const std::string& text) {
    const std::wstring wide = WideFromUtf8(text);
    if (wide.empty() || wide.size() >= N)
        return false;
    std::wmemcpy(field, wide.c_str(), wide.size() + 1);
    return true;
}

}  // namespace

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
    return true;
}

bool WindowsRemoteAccessService::connectStatus(const RasConnection& connection,
                                               RasConnectionStatus& status) {
    status = {};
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
    const std::optional<HRASCONN> handle = handleOf(connection);
    if (!handle)
        return false;
    RAS_STATS answer{};
    answer.dwSize = sizeof answer;
    if (::RasGetConnectionStatistics(*handle, &answer) != ERROR_SUCCESS)
        return false;
    // 32-bit counters, as the record holds them: past 4 GiB they wrap.
    statistics.bytesSent = answer.dwBytesXmited;
    statistics.bytesReceived = answer.dwBytesRcved;
    statistics.bps = answer.dwBps;
    statistics.connectDurationMs = answer.dwConnectDuration;
    return true;
}

bool WindowsRemoteAccessService::entryUserName(const RasConnection& connection,
                                               std::string& userName) {
    userName.clear();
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
