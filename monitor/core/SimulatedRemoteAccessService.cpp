/*
 * Feeds the sampler a remote-access view read from a text file instead of the operating system.
 * Each enumConnections call rereads and parses the file, then gives every connection a handle made
 * from its name and its place among connections of that name. The status, statistics and user-name
 * questions look connections up by handle in the list that call kept, so they answer only about
 * the latest listing. Connected time that the file does not give is counted on the monotonic clock
 * from the listing that first saw a handle connected.
 */
#include "monitor/core/SimulatedRemoteAccessService.h"
#include "platform/TextParsing.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>

#include "platform/SmallFiles.h"

namespace varnel {

namespace {

// A file above this size makes the listing fail; it is never read in part.
constexpr std::size_t kMaxFileSize = 65536;

std::string Lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Decimal digits only: empty text, a sign, trailing characters such as "12k" or a value past
// 2^64-1 all give 0, because from_chars must succeed and consume every character.
std::uint64_t Counter(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return 0;
    return value;
}

// A connection's handle is its name and how many of that name come before it:
// it stays while connections listed before it come and go.
std::vector<std::string> HandlesFor(const std::vector<SimulatedConnection>& connections) {
    // Example: connections named Home, Work, Home get "0:Home", "0:Work", "1:Home"; if Work
    // disappears, both Home handles stay the same.
    std::vector<std::string> handles;
    std::map<std::string, int> seen;
    for (const SimulatedConnection& connection : connections)
        handles.push_back(std::to_string(seen[connection.name]++) + ":" + connection.name);
    return handles;
}

std::int64_t MonotonicNowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A '#' at the start of a line or after a blank starts a comment; one inside a
// value ("*99#") is part of it.
std::string_view WithoutComment(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
            return line.substr(0, i);
    }
    return line;
}

}  // namespace

std::vector<SimulatedConnection> ParseSimulationFile(std::string_view text) {
    std::vector<SimulatedConnection> connections;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // The comment is cut before trimming, so "name = Home # note" leaves "Home" once the
        // blanks are trimmed.
        const std::string_view line = Trimmed(WithoutComment(text.substr(0, end)));
        // With no newline left, the whole rest is consumed, so the loop ends after the last line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty())
            continue;
        if (Lowered(line) == "[connection]") {
            SimulatedConnection connection;
            // A section starts out connected; only a later "state" line with another value clears
            // it.
            connection.connected = true;
            connections.push_back(connection);
            continue;
        }
        const std::size_t equals = line.find('=');
        // Lines without '=' and key lines that come before the first section are dropped.
        if (equals == std::string_view::npos || connections.empty())
            continue;
        const std::string key = Lowered(Trimmed(line.substr(0, equals)));
        const std::string_view value = Trimmed(line.substr(equals + 1));
        SimulatedConnection& connection = connections.back();
        // A key given twice in one section keeps its last value. Only a "duration" line sets
        // durationMs; "duration = abc" gives 0, not a missing duration.
        if (key == "name")
            connection.name = value;
        else if (key == "device-type")
            connection.deviceType = value;
        else if (key == "device-name")
            connection.deviceName = value;
        else if (key == "phone")
            connection.phoneNumber = value;
        else if (key == "user")
            connection.userName = value;
        else if (key == "state")
            connection.connected = Lowered(value) == "connected";
        else if (key == "sent")
            connection.bytesSent = Counter(value);
        else if (key == "received")
            connection.bytesReceived = Counter(value);
        else if (key == "speed")
            connection.speed = static_cast<std::uint32_t>(Counter(value));
        else if (key == "duration")
            connection.durationMs = Counter(value);
    }
    return connections;
}

// An empty clock function falls back to CLOCK_MONOTONIC, so tests can pass their own clock.
SimulatedRemoteAccessService::SimulatedRemoteAccessService(
    std::string path, std::function<std::int64_t()> monotonicMs)
    : m_path(std::move(path)),
      m_monotonicMs(monotonicMs ? std::move(monotonicMs) : MonotonicNowMs) {}

bool SimulatedRemoteAccessService::enumConnections(std::vector<RasConnection>& connections) {
    // Both lists are emptied first, so a failure below leaves nothing to list and nothing to
    // answer about.
    connections.clear();
    m_connections.clear();
    struct stat info {};
    bool readable = true;
    // A stat failing with ENOENT means an empty but readable file. Any other stat error makes the
    // listing fail.
    if (::stat(m_path.c_str(), &info) != 0) {
        // No file: nothing is dialled.
        readable = errno == ENOENT;
    } else if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(kMaxFileSize)) {
        readable = false;
    } else if (const auto text = ReadSmallFile(m_path, kMaxFileSize)) {
        m_connections = ParseSimulationFile(*text);
    } else {
        readable = false;
    }

    // The map is rebuilt from nothing on each listing. A handle that is gone or not connected is
    // dropped, so a connection that drops and comes back counts its time from zero; a failed read
    // does this for all.
    std::map<std::string, std::int64_t> since;
    const std::int64_t now = m_monotonicMs();
    m_handles = HandlesFor(m_connections);
    for (std::size_t i = 0; i < m_connections.size(); ++i) {
        const SimulatedConnection& connection = m_connections[i];
        const std::string& handle = m_handles[i];
        connections.push_back(
            {handle, connection.name, connection.deviceType, connection.deviceName});
        if (connection.connected) {
            const auto known = m_connectedSinceMs.find(handle);
            // A handle that was already connected keeps its first time; a newly connected one
            // starts now.
            since[handle] = known != m_connectedSinceMs.end() ? known->second : now;
        }
    }
    m_connectedSinceMs = std::move(since);
    return readable;
}

const SimulatedConnection* SimulatedRemoteAccessService::find(
    const RasConnection& connection) const {
    // Linear search of the last listing; m_handles shares its indexes with m_connections.
    for (std::size_t i = 0; i < m_connections.size(); ++i) {
        if (m_handles[i] == connection.handle)
            return &m_connections[i];
    }
    return nullptr;
}

bool SimulatedRemoteAccessService::connectStatus(const RasConnection& connection,
                                                 RasConnectionStatus& status) {
    const SimulatedConnection* found = find(connection);
    if (found == nullptr)
        return false;
    status.connected = found->connected;
    status.phoneNumber = found->phoneNumber;
    return true;
}

bool SimulatedRemoteAccessService::connectionStatistics(const RasConnection& connection,
                                                        RasStatistics& statistics) {
    const SimulatedConnection* found = find(connection);
    if (found == nullptr)
        return false;
    statistics.bytesSent = found->bytesSent;
    statistics.bytesReceived = found->bytesReceived;
    statistics.bps = found->speed;
    // A duration in the file wins. Otherwise the time runs from the first listing that saw the
    // connection connected: seen at 10000 ms and asked at 25000 ms gives 15000. It is 0 when the
    // latest listing does not show it connected.
    if (found->durationMs) {
        statistics.connectDurationMs = *found->durationMs;
    } else {
        const auto since = m_connectedSinceMs.find(connection.handle);
        statistics.connectDurationMs =
            since == m_connectedSinceMs.end()
                ? 0
                : static_cast<std::uint64_t>(m_monotonicMs() - since->second);
    }
    return true;
}

bool SimulatedRemoteAccessService::entryUserName(const RasConnection& connection,
                                                 std::string& userName) {
    const SimulatedConnection* found = find(connection);
    if (found == nullptr)
        return false;
    userName = found->userName;
    return true;
}

}  // namespace varnel
