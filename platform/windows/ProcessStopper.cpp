#include "platform/ProcessStopper.h"

#include <windows.h>

#include <tlhelp32.h>

#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/TextCompare.h"
#include "platform/windows/CurrentUser.h"
#include "platform/windows/WideText.h"

namespace varnel {

namespace {

bool sameIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The path as the system spells image paths: absolute, backslashes.
std::wstring fullPath(const std::string& path) {
    const std::wstring wide = WideFromUtf8(path);
    if (wide.empty())
        return {};
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got =
            ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (got == 0)
            return {};
        if (got < full.size()) {
            full.resize(got);
            return full;
        }
        full.resize(got);
    }
}

std::wstring imagePathOf(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!::QueryFullProcessImageNameW(process, 0, path.data(), &size))
        return {};
    path.resize(size);
    return path;
}

struct Scope {
    std::string name;
    std::wstring path;
    std::wstring folderPrefix;  // the installation folder with its final backslash
    std::wstring ownSid;
};

// Checked on an open handle, which pins the process: its id cannot be reused
// while we hold it.
bool matches(HANDLE process, const Scope& scope) {
    if (scope.ownSid.empty() || UserSidOfProcess(process) != scope.ownSid)
        return false;
    const std::wstring image = imagePathOf(process);
    const auto separator = image.find_last_of(L'\\');
    if (separator == std::wstring::npos ||
        !SameText(Utf8FromWide(std::wstring_view(image).substr(separator + 1)), scope.name))
        return false;
    return sameIgnoringCase(image, scope.path) ||
           (!scope.folderPrefix.empty() && image.size() > scope.folderPrefix.size() &&
            sameIgnoringCase(std::wstring_view(image).substr(0, scope.folderPrefix.size()),
                             scope.folderPrefix));
}

struct CloseRequest {
    DWORD processId;
    bool posted;
};

BOOL CALLBACK askToClose(HWND window, LPARAM context) {
    auto* request = reinterpret_cast<CloseRequest*>(context);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == request->processId && ::PostMessageW(window, WM_CLOSE, 0, 0))
        request->posted = true;
    return TRUE;
}

// A program without a window may still run a message loop (a tray program
// before its icon is up, a service's helper): WM_QUIT to its threads' queues
// asks it to end as its loop would at a shutdown. A thread without a queue
// refuses the message.
bool AskThreadsToQuit(const FileDescriptor& threads, DWORD processId) {
    bool posted = false;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(threads.get(), &entry); more;
         more = ::Thread32Next(threads.get(), &entry)) {
        if (entry.th32OwnerProcessID == processId &&
            ::PostThreadMessageW(entry.th32ThreadID, WM_QUIT, 0, 0))
            posted = true;
    }
    return posted;
}

}  // namespace

int SystemProcessStopper::stop(const ProgramToStop& program) {
    if (program.name.empty())
        return 0;
    Scope scope;
    scope.name = program.name;
    scope.path = program.path.empty() ? std::wstring() : fullPath(program.path);
    std::wstring folder =
        program.installFolder.empty() ? std::wstring() : fullPath(program.installFolder);
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    // A drive's root as "installation folder" would take in every program on it.
    if (folder.size() > 2)
        scope.folderPrefix = folder + L'\\';
    scope.ownSid = CurrentUserSid();
    if (scope.path.empty() && scope.folderPrefix.empty())
        return 0;

    const FileDescriptor snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid())
        return 0;
    const DWORD self = ::GetCurrentProcessId();
    std::vector<FileDescriptor> asked;
    std::vector<FileDescriptor> windowless;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self || entry.th32ProcessID == 0)
            continue;
        HANDLE raw =
            ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE,
                          FALSE, entry.th32ProcessID);
        if (raw == nullptr)
            continue;  // gone already, or not ours to end
        FileDescriptor process(raw);
        if (!matches(process.get(), scope))
            continue;
        CloseRequest request{entry.th32ProcessID, false};
        ::EnumWindows(askToClose, reinterpret_cast<LPARAM>(&request));
        if (!request.posted) {
            const FileDescriptor threads(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
            request.posted = threads.valid() && AskThreadsToQuit(threads, entry.th32ProcessID);
        }
        (request.posted ? asked : windowless).push_back(std::move(process));
    }

    const int stopped = static_cast<int>(asked.size() + windowless.size());
    // A program with neither a window nor a message queue cannot be asked.
    for (const FileDescriptor& process : windowless)
        ::TerminateProcess(process.get(), 1);
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(m_grace.count());
    for (const FileDescriptor& process : asked) {
        const ULONGLONG now = ::GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        if (::WaitForSingleObject(process.get(), left) == WAIT_TIMEOUT)
            ::TerminateProcess(process.get(), 1);
    }
    return stopped;
}

}  // namespace varnel
