#include "monitor/linux/PppdRunFiles.h"
#include "platform/FileDescriptor.h"
#include "platform/TextParsing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

namespace varnel {

namespace {

bool IsDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Peers files name other peers files; a loop of `call`s must end.
constexpr int kMaxCallDepth = 4;

// A peers file name must stay inside the peers folder.
bool IsSafeFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string TtyName(const std::string& option) {
    if (option.rfind("/dev/", 0) == 0)
        return option.substr(5);
    return option;
}

bool LooksLikeTty(const std::string& option) {
    if (option.rfind("/dev/", 0) == 0)
        return true;
    return option.rfind("tty", 0) == 0 && option.size() > 3;
}

// pppd options that take one argument; their argument must not be mistaken for a
// device or a speed.
// clang-format off
constexpr std::string_view kOptionsWithArgument[] = {
    "call", "connect", "disconnect", "init", "welcome", "file", "user", "password", "remotename",
    "remotenumber", "linkname", "ipparam", "plugin", "name", "mtu", "mru", "unit", "ifname",
    "holdoff", "idle", "maxconnect", "lcp-echo-interval", "lcp-echo-failure", "logfile", "logfd",
    "domain", "ms-dns", "ms-wins", "asyncmap", "escape", "pty", "socket", "record",
    "connect-delay", "active-filter", "pass-filter", "chap-restart", "chap-max-challenge",
    "chap-interval", "pap-restart", "pap-max-authreq", "pap-timeout", "ipcp-restart",
    "ipcp-max-configure", "ipcp-max-terminate", "ipcp-max-failure", "lcp-restart",
    "lcp-max-configure", "lcp-max-terminate", "lcp-max-failure", "ipv6", "netmask", "ktune",
    "demand", "maxfail", "rp_pppoe_service", "rp_pppoe_ac", "pppoe-service", "pppoe-ac",
    "pppoe-mac", "nic", "ip-up-script", "ip-down-script", "ipv6-up-script", "ipv6-down-script",
    "mppe", "crtscts-lock", "lock-file", "child-timeout", "ipx-network", "ipx-node",
    "ipx-router-name", "ipx-routing", "novj-ccomp", "vj-max-slots", "bsdcomp", "deflate",
    "predictor1", "initfd", "ipv6cp-restart", "ipv6cp-max-configure", "ipv6cp-max-terminate",
    "ipv6cp-max-failure", "ipv6cp-accept-local", "multilink-endpoint", "endpoint", "mrru",
    "passive-filter", "remoteip", "setenv"};
// clang-format on

const std::set<std::string, std::less<>>& OptionsWithArgument() {
    static const std::set<std::string, std::less<>> names(std::begin(kOptionsWithArgument),
                                                          std::end(kOptionsWithArgument));
    return names;
}

using FileReader = std::function<std::optional<std::string>(const std::string&)>;

void ApplyOptions(const std::vector<std::string>& options, PppdLink& link, bool& calledSet,
                  int depth, const FileReader& readPeers,
                  const std::function<bool(const std::string&)>& isInterface,
                  const FileReader& readOptionsFile, std::string& connectScript) {
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string& option = options[i];
        const bool hasArgument = i + 1 < options.size();
        const std::string argument = hasArgument ? options[i + 1] : std::string();

        if (option == "call" && hasArgument) {
            if (!calledSet) {
                link.entryName = argument;
                calledSet = true;
            }
            if (depth < kMaxCallDepth && IsSafeFileName(argument)) {
                if (const auto text = readPeers(argument))
                    ApplyOptions(SplitPppdOptions(*text), link, calledSet, depth + 1, readPeers,
                                 isInterface, readOptionsFile, connectScript);
            }
            ++i;
        } else if (option == "file" && hasArgument) {
            // pppd reads the named file's options in place, as if written here.
            if (depth < kMaxCallDepth && readOptionsFile) {
                if (const auto text = readOptionsFile(argument))
                    ApplyOptions(SplitPppdOptions(*text), link, calledSet, depth + 1, readPeers,
                                 isInterface, readOptionsFile, connectScript);
            }
            ++i;
        } else if (option == "linkname" && hasArgument) {
            if (link.entryName.empty())
                link.entryName = argument;
            ++i;
        } else if (option == "user" && hasArgument) {
            link.userName = argument;
            ++i;
        } else if (option == "remotenumber" && hasArgument) {
            link.phoneNumber = argument;
            ++i;
        } else if (option == "connect" && hasArgument) {
            connectScript = argument;
            ++i;
        } else if (option == "ipparam" && hasArgument) {
            if (argument.rfind("/org/freedesktop/NetworkManager", 0) == 0)
                link.managedByNetworkManager = true;
            ++i;
        } else if (option == "plugin" && hasArgument) {
            const std::string plugin = argument.substr(argument.rfind('/') + 1);
            if (plugin.find("pppoe") != std::string::npos)
                link.deviceType = "PPPoE";
            ++i;
        } else if (option == "nic" && hasArgument) {
            link.deviceName = argument;
            ++i;
        } else if (option.rfind("nic-", 0) == 0 && option.size() > 4) {
            link.deviceName = option.substr(4);
        } else if (OptionsWithArgument().count(option) != 0) {
            ++i;
        } else if (IsDigits(option)) {
            if (const auto speed = ParseNumber(option); speed && *speed <= 0xFFFFFFFFu)
                link.baudRate = static_cast<std::uint32_t>(*speed);
        } else if (LooksLikeTty(option)) {
            link.deviceName = TtyName(option);
        } else if (!option.empty() && option[0] != '-' && isInterface(option)) {
            // The PPPoE plugin takes the Ethernet interface as a bare word.
            link.deviceName = option;
        }
    }
}

}  // namespace

std::vector<std::string> SplitPppdOptions(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '#' && !inWord) {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else if (c == '"' || c == '\'') {
            inWord = true;
            for (++i; i < text.size() && text[i] != c; ++i) {
                if (text[i] == '\\' && c == '"' && i + 1 < text.size())
                    ++i;
                word += text[i];
            }
        } else if (c == '\\' && i + 1 < text.size()) {
            inWord = true;
            word += text[++i];
        } else {
            inWord = true;
            word += c;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

namespace {

// The words of a chat script as chat splits them: blanks separate, single or
// double quotes group (blanks included), and every backslash sequence is kept
// for chatText() to read.
std::vector<std::string> ChatWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        std::string word;
        if (text[i] == '\'' || text[i] == '"') {
            const char quote = text[i++];
            while (i < text.size() && text[i] != quote) {
                if (text[i] == '\\' && i + 1 < text.size())
                    word += text[i++];
                word += text[i++];
            }
            ++i;
        } else {
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
                if (text[i] == '\\' && i + 1 < text.size())
                    word += text[i++];
                word += text[i++];
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

// What chat sends for a word: its escapes read as chat reads them. Delays,
// pauses, breaks and "no return" (\d \p \K \c \N) and control characters
// (^X) send nothing a number is made of; \s is a blank.
std::string ChatText(std::string_view word) {
    std::string sent;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        if (c == '^' && i + 1 < word.size()) {
            ++i;
        } else if (c != '\\' || i + 1 == word.size()) {
            sent += c;
        } else {
            const char escaped = word[++i];
            switch (escaped) {
                case 's':
                case 't':
                case 'n':
                case 'r':
                    sent += ' ';
                    break;
                case 'd':
                case 'p':
                case 'K':
                case 'c':
                case 'N':
                    break;
                default:
                    if (escaped >= '0' && escaped <= '7') {
                        while (i + 1 < word.size() && word[i + 1] >= '0' && word[i + 1] <= '7')
                            ++i;  // an octal character code: not part of a number
                    } else {
                        sent += escaped;  // \\, \^ and the like: the character itself
                    }
            }
        }
    }
    return sent;
}

// The number of a dial command within one sent text: after ATD (any letter
// case) and an optional T or P, the dial characters, blanks included
// ("ATDT 555 0123" dials 555 0123). Empty when there is none.
std::string DialledNumber(std::string_view sent) {
    std::string upper(sent);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (std::size_t at = upper.find("ATD"); at != std::string::npos;
         at = upper.find("ATD", at + 3)) {
        std::size_t begin = at + 3;
        if (begin < upper.size() && (upper[begin] == 'T' || upper[begin] == 'P'))
            ++begin;
        std::size_t end = begin;
        while (end < sent.size() &&
               (std::isdigit(static_cast<unsigned char>(sent[end])) ||
                std::string_view("*#+,-()W ").find(upper[end]) != std::string_view::npos))
            ++end;
        const std::string_view number = Trimmed(sent.substr(begin, end - begin));
        if (!number.empty())
            return std::string(number);
    }
    return {};
}

// The first dial command's number among a script's words.
std::string DialledNumberOfWords(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        if (std::string number = DialledNumber(ChatText(word)); !number.empty())
            return number;
    }
    return {};
}

// A chat script file without its comment lines (a '#' in the first column),
// so that a dial command kept in a comment is not taken for the number.
std::string WithoutChatComments(std::string_view text) {
    std::string kept;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() != '#') {
            kept += line;
            kept += '\n';
        }
    }
    return kept;
}

}  // namespace

std::string PhoneNumberFromConnectScript(std::string_view script,
                                         const ChatScriptReader& readChatScript) {
    const auto words = SplitPppdOptions(script);
    std::string scriptFile;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "-T")
            return words[i + 1];
        if (words[i] == "-f")
            scriptFile = words[i + 1];
    }
    // The connect line's words come as the shell hands them to chat, escapes
    // still in them; chat reads those itself.
    std::string number = DialledNumberOfWords(words);
    if (number.empty() && !scriptFile.empty() && readChatScript) {
        if (const auto text = readChatScript(scriptFile))
            number = DialledNumberOfWords(ChatWords(WithoutChatComments(*text)));
    }
    return number;
}

std::optional<std::string> ReadChatScriptFile(const std::string& path) {
    constexpr std::size_t kMaxChatScript = 65536;
    // chat runs with / as its folder; a relative name is not worth guessing at.
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > static_cast<off_t>(kMaxChatScript))
        return std::nullopt;
    return ReadSmallFile(path, kMaxChatScript);
}

void ApplyPppdOptions(
    const std::vector<std::string>& arguments, PppdLink& link,
    const std::function<std::optional<std::string>(const std::string&)>& readPeersFile,
    const std::function<bool(const std::string&)>& isInterface,
    const ChatScriptReader& readChatScript,
    const std::function<std::optional<std::string>(const std::string&)>& readOptionsFile) {
    bool calledSet = false;
    std::string connectScript;
    ApplyOptions(arguments, link, calledSet, 0, readPeersFile, isInterface, readOptionsFile,
                 connectScript);
    if (link.phoneNumber.empty() && !connectScript.empty())
        link.phoneNumber = PhoneNumberFromConnectScript(connectScript, readChatScript);
    if (link.deviceType.empty() && !link.deviceName.empty())
        link.deviceType = "modem";
}

std::optional<std::uint64_t> ReadNumberFile(const std::string& path) {
    // One read, not ReadSmallFile's loop: the counters are read every tick and
    // a sysfs entry gives its whole value in one go.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid())
        return std::nullopt;
    char buffer[32];
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got <= 0)
        return std::nullopt;
    return ParseNumber(Trimmed(std::string_view(buffer, static_cast<std::size_t>(got))));
}

namespace {

// A pppd's pid file in its run folder.
struct PidFile {
    int pid = 0;
    std::string interfaceName;
    std::int64_t timeMs = -1;
    bool unitFile = false;
};

std::vector<PidFile> ReadPidFiles(const std::string& runFolder,
                                  const std::vector<std::string>& pppInterfaces) {
    std::vector<PidFile> files;
    DIR* dir = ::opendir(runFolder.c_str());
    if (dir == nullptr)
        return files;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() < 5 || name.substr(name.size() - 4) != ".pid")
            continue;
        const std::string_view stem = name.substr(0, name.size() - 4);
        // "pppN.pid" or, with pppd's ifname option, "<interface>.pid": the unit's
        // file. "ppp-LINKNAME.pid": the link-name file, with the interface on
        // its second line once it is known.
        const bool unitFile =
            (stem.size() > 3 && stem.substr(0, 3) == "ppp" && IsDigits(stem.substr(3))) ||
            std::find(pppInterfaces.begin(), pppInterfaces.end(), stem) != pppInterfaces.end();
        if (!unitFile && (stem.size() < 5 || stem.substr(0, 4) != "ppp-"))
            continue;
        const std::string path = runFolder + "/" + std::string(name);
        const auto text = ReadSmallFile(path, 256);
        if (!text)
            continue;
        PidFile file;
        file.unitFile = unitFile;
        const std::size_t lineEnd = text->find('\n');
        const auto pid = ParseNumber(Trimmed(std::string_view(*text).substr(0, lineEnd)));
        if (!pid || *pid == 0 || *pid > 0x7FFFFFFF)
            continue;
        file.pid = static_cast<int>(*pid);
        if (unitFile)
            file.interfaceName = std::string(stem);
        else if (lineEnd != std::string::npos)
            file.interfaceName = std::string(Trimmed(std::string_view(*text).substr(lineEnd + 1)));
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0)
            file.timeMs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 +
                          info.st_mtim.tv_nsec / 1000000;
        files.push_back(std::move(file));
    }
    ::closedir(dir);
    return files;
}

// A pppd that has ended but was not yet reaped by its parent still has its
// comm; its state in stat ("Z", "X") tells. A stat that cannot be read says
// nothing either way.
bool HasEnded(const std::string& processFolder) {
    const auto stat = ReadSmallFile(processFolder + "/stat", 1024);
    if (!stat)
        return false;
    // The state follows the name, which may itself hold ") ".
    const std::size_t nameEnd = stat->rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= stat->size())
        return false;
    const char state = (*stat)[nameEnd + 2];
    return state == 'Z' || state == 'X';
}

// The options a process was started with: its command line without the
// program's own name.
std::vector<std::string> OptionsOfProcess(const std::string& processFolder) {
    std::vector<std::string> arguments;
    if (const auto cmdline = ReadSmallFile(processFolder + "/cmdline")) {
        std::size_t begin = 0;
        while (begin < cmdline->size()) {
            std::size_t end = cmdline->find('\0', begin);
            if (end == std::string::npos)
                end = cmdline->size();
            arguments.emplace_back(cmdline->substr(begin, end - begin));
            begin = end + 1;
        }
    }
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    return arguments;
}

}  // namespace

std::vector<PppdLink> ReadPppdLinks(const std::string& runFolder, const std::string& procRoot,
                                    const std::string& peersFolder,
                                    const std::string& netClassFolder,
                                    const std::vector<std::string>& pppInterfaces) {
    std::vector<PppdLink> links;
    std::vector<PidFile> files = ReadPidFiles(runFolder, pppInterfaces);

    // One pppd may have both files; the unit file is written when the unit is
    // created, so its time is the link's age. Of two unit files under one pid,
    // the older was left by an earlier pppd whose pid came round again.
    std::sort(files.begin(), files.end(), [](const PidFile& a, const PidFile& b) {
        if (a.pid != b.pid)
            return a.pid < b.pid;
        if (a.unitFile != b.unitFile)
            return a.unitFile;
        return a.timeMs > b.timeMs;
    });
    for (const PidFile& file : files) {
        if (!links.empty() && links.back().pid == file.pid) {
            PppdLink& link = links.back();
            if (link.interfaceName.empty())
                link.interfaceName = file.interfaceName;
            if (link.pidFileTimeMs < 0)
                link.pidFileTimeMs = file.timeMs;
            continue;
        }
        const std::string processFolder = procRoot + "/" + std::to_string(file.pid);
        const auto comm = ReadSmallFile(processFolder + "/comm", 64);
        if (!comm || Trimmed(*comm) != "pppd" || HasEnded(processFolder))
            continue;
        PppdLink link;
        link.pid = file.pid;
        link.interfaceName = file.interfaceName;
        link.pidFileTimeMs = file.timeMs;
        ApplyPppdOptions(
            OptionsOfProcess(processFolder), link,
            [&](const std::string& name) { return ReadSmallFile(peersFolder + "/" + name); },
            [&](const std::string& name) {
                return IsSafeFileName(name) &&
                       ::access((netClassFolder + "/" + name).c_str(), F_OK) == 0;
            },
            ReadChatScriptFile,
            [&](const std::string& path) -> std::optional<std::string> {
                // pppd's own folder below the roots given (a test's tree);
                // any other file as it stands.
                constexpr std::string_view kPppFolder = "/etc/ppp/";
                if (path.rfind(kPppFolder, 0) == 0 && peersFolder.size() > 6)
                    return ReadChatScriptFile(peersFolder.substr(0, peersFolder.size() - 6) + "/" +
                                              path.substr(kPppFolder.size()));
                return ReadChatScriptFile(path);
            });
        links.push_back(std::move(link));
    }
    return links;
}

}  // namespace varnel
