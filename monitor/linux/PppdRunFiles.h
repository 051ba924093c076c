#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SmallFiles.h"

namespace varnel {

// What a running pppd tells about its link through its run files, its command
// line and the peers file it was called with.
struct PppdLink {
    int pid = 0;
    std::string interfaceName;  // empty while the unit is not known yet (dialling)
    std::string entryName;      // `call NAME`, else `linkname NAME`
    std::string userName;       // `user NAME`
    std::string phoneNumber;    // `remotenumber`, else the ATD number of the connect line
    std::string deviceName;     // the tty ("ttyUSB0") or, for PPPoE, the Ethernet interface
    std::string deviceType;     // "modem" or "PPPoE"
    std::uint32_t baudRate = 0;
    bool managedByNetworkManager = false;  // started by NetworkManager (ipparam)
    std::int64_t pidFileTimeMs = -1;       // wall-clock time of the unit's pid file
};

// Splits pppd options text the way pppd's option files do: blanks separate
// words, double or single quotes group, a backslash escapes, '#' starts a
// comment to the end of the line.
std::vector<std::string> SplitPppdOptions(std::string_view text);

// Reads a chat script named by `chat -f FILE`; nothing when it cannot be read.
using ChatScriptReader = std::function<std::optional<std::string>(const std::string&)>;

// The number dialled by a `connect` script text: the argument of chat's -T, or
// the dial characters after an ATD, ATDT or ATDP command, on the line itself
// or in the script file of its `-f FILE` (read through `readChatScript`), read
// as chat reads them (quoted blanks, \d and other escapes). Empty when there
// is none.
std::string PhoneNumberFromConnectScript(std::string_view script,
                                         const ChatScriptReader& readChatScript = {});

// Reads a chat script file (or an options file): an absolute path to a
// regular file of at most 64 KiB.
std::optional<std::string> ReadChatScriptFile(const std::string& path);

// Fills the option-derived fields of `link` from pppd's arguments (argv without
// argv[0]). `readPeersFile(name)` returns the text of /etc/ppp/peers/NAME for
// `call NAME`, or nothing when it cannot be read. `isInterface(name)` tells
// whether a network interface of that name exists (the Ethernet side of PPPoE).
// `readOptionsFile(path)` returns the text of a `file PATH` options file, whose
// options count where the directive stands; not followed when empty.
void ApplyPppdOptions(
    const std::vector<std::string>& arguments, PppdLink& link,
    const std::function<std::optional<std::string>(const std::string&)>& readPeersFile,
    const std::function<bool(const std::string&)>& isInterface,
    const ChatScriptReader& readChatScript = {},
    const std::function<std::optional<std::string>(const std::string&)>& readOptionsFile = {});

// Reads every pppd that has a pid file in `runFolder` ("pppN.pid",
// "ppp-LINKNAME.pid", and "<interface>.pid" for the names in `pppInterfaces`),
// checked against `procRoot`/PID/comm so that a stale pid file of an ended pppd
// is ignored. Options come from /proc/PID/cmdline and `peersFolder`/NAME. Links
// are returned once, by pid.
std::vector<PppdLink> ReadPppdLinks(const std::string& runFolder, const std::string& procRoot,
                                    const std::string& peersFolder,
                                    const std::string& netClassFolder,
                                    const std::vector<std::string>& pppInterfaces = {});

// The first unsigned decimal number of a file ("512\n"), or nothing.
std::optional<std::uint64_t> ReadNumberFile(const std::string& path);

}  // namespace varnel
