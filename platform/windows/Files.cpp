#include "platform/Files.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string_view>
#include <utility>

#include "platform/SystemError.h"
#include "platform/windows/CurrentUser.h"
#include "platform/windows/WideText.h"

namespace varnel {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A security descriptor built from its SDDL text, freed when dropped.
class SecurityDescriptor {
public:
    explicit SecurityDescriptor(const std::wstring& sddl) {
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                    &m_descriptor, nullptr))
            m_descriptor = nullptr;
    }
    ~SecurityDescriptor() {
        if (m_descriptor != nullptr)
            ::LocalFree(m_descriptor);
    }
    SecurityDescriptor(const SecurityDescriptor&) = delete;
    SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

    bool valid() const { return m_descriptor != nullptr; }
    SECURITY_ATTRIBUTES attributes() const {
        return {sizeof(SECURITY_ATTRIBUTES), m_descriptor, FALSE};
    }
    PACL dacl() const {
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL acl = nullptr;
        if (!::GetSecurityDescriptorDacl(m_descriptor, &present, &acl, &defaulted) || !present)
            return nullptr;
        return acl;
    }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
};

// The user's own and the system's, nobody else's: the Windows form of 0600.
// Protected, so nothing of the folder's list is inherited.
std::wstring privateFileSddl(const std::wstring& sid) {
    return L"D:P(A;;FA;;;SY)(A;;FA;;;" + sid + L")";
}

std::int64_t nanoseconds(LARGE_INTEGER ticks) {
    return static_cast<std::int64_t>(ticks.QuadPart) * 100;  // 100 ns ticks
}

}  // namespace

FileDescriptor OpenForSequentialReading(const std::string& path) {
    const std::wstring widePath = WideFromUtf8(path);
    if (widePath.empty())
        return FileDescriptor();
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS.
    return FileDescriptor(::CreateFileW(widePath.c_str(), GENERIC_READ, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

std::optional<FileStatus> StatusOf(NativeFile file) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO times{};
    if (!::GetFileInformationByHandle(file, &info) ||
        !::GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times))
        return std::nullopt;
    constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    FileStatus status;
    status.regular =
        ::GetFileType(file) == FILE_TYPE_DISK && (info.dwFileAttributes & kNotAFile) == 0;
    status.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.device = info.dwVolumeSerialNumber;
    status.inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    status.size = static_cast<std::int64_t>(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 |
                                            info.nFileSizeLow);
    status.modifiedNs = nanoseconds(times.LastWriteTime);
    status.changedNs = nanoseconds(times.ChangeTime);
    return status;
}

FileDescriptor OpenToInspect(const std::string& path, bool followLinks, bool* wasLink) {
    const std::wstring widePath = WideFromUtf8(path);
    if (widePath.empty()) {
        ::SetLastError(ERROR_INVALID_NAME);
        return FileDescriptor();
    }
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder as well, so that it can be
    // told apart from a file; GENERIC_READ holds READ_CONTROL for its owner.
    // Not following, the reparse point itself is opened and refused here.
    FileDescriptor file(::CreateFileW(
        widePath.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
    if (!file.valid() || followLinks)
        return file;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info))
        return FileDescriptor();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (wasLink)
            *wasLink = true;
        ::SetLastError(ERROR_CANT_ACCESS_FILE);
        return FileDescriptor();
    }
    return file;
}

FileDescriptor StandardInputFile() {
    HANDLE copy = nullptr;
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), input, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return FileDescriptor();
    return FileDescriptor(copy);
}

std::optional<std::vector<std::string>> FolderEntries(const std::string& folder) {
    const std::wstring pattern = WideFromUtf8(PathInFolder(folder, "*"));
    if (folder.empty() || pattern.empty()) {
        ::SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    WIN32_FIND_DATAW entry{};
    const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, 0);
    std::vector<std::string> names;
    if (find == INVALID_HANDLE_VALUE) {
        // An empty folder has no entry at all when it is a drive's root.
        if (::GetLastError() == ERROR_FILE_NOT_FOUND)
            return names;
        return std::nullopt;
    }
    do {
        const std::wstring_view name(entry.cFileName);
        if (name == L"." || name == L"..")
            continue;
        std::string utf8 = Utf8FromWide(name);
        if (!utf8.empty())
            names.push_back(std::move(utf8));
    } while (::FindNextFileW(find, &entry));
    const DWORD ended = ::GetLastError();
    ::FindClose(find);
    if (ended != ERROR_NO_MORE_FILES) {
        ::SetLastError(ended);
        return std::nullopt;
    }
    return names;
}

std::string FileNameOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

FileDescriptor OpenPrivateForUpdate(const std::string& path, std::string* refusal) {
    const auto refuse = [refusal](std::string reason) {
        if (refusal)
            *refusal = std::move(reason);
        return FileDescriptor();
    };
    const std::wstring widePath = WideFromUtf8(path);
    const std::wstring sid = CurrentUserSid();
    if (widePath.empty() || sid.empty())
        return refuse("the user's identity could not be had");
    const SecurityDescriptor privateToUser(privateFileSddl(sid));
    if (!privateToUser.valid())
        return refuse("its access list could not be made");
    SECURITY_ATTRIBUTES attributes = privateToUser.attributes();
    // FILE_FLAG_OPEN_REPARSE_POINT: a symbolic link or junction planted under
    // the log's name is opened itself, and refused below, never followed.
    FileDescriptor file(::CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                      &attributes, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
    if (!file.valid())
        return refuse(SystemErrorText(LastSystemError()));
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    const std::optional<FileStatus> status = StatusOf(file.get());
    if (!status || !status->regular)
        return refuse("it is not a regular file");
    if (existed) {
        // The owner may always change the access list; anyone else's file keeps its own.
        const FileDescriptor writable(
            ::ReOpenFile(file.get(), WRITE_DAC | READ_CONTROL, kShareAll, 0));
        if (writable.valid())
            ::SetSecurityInfo(writable.get(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, privateToUser.dacl(), nullptr);
    }
    return file;
}

FileDescriptor OpenPrivateForReading(const std::string& path) {
    const std::wstring widePath = WideFromUtf8(path);
    if (widePath.empty())
        return FileDescriptor();
    // Another user's file in the shared folder does not open at all: the
    // folder gives its files to their creators alone (CreateSharedFolder).
    FileDescriptor file(::CreateFileW(widePath.c_str(), GENERIC_READ, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const std::optional<FileStatus> status =
        file.valid() ? StatusOf(file.get()) : std::optional<FileStatus>();
    if (!status || !status->regular)
        return FileDescriptor();
    return file;
}

bool RenameOver(const std::string& from, const std::string& to) {
    const std::wstring wideFrom = WideFromUtf8(from);
    const std::wstring wideTo = WideFromUtf8(to);
    if (wideFrom.empty() || wideTo.empty())
        return false;
    // Write-through: the call returns once the new name is on the disk, as
    // rename followed by a sync of the folder would on Linux.
    if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // A target someone holds open (the viewer reading a log) cannot be renamed
    // over, whatever it shares. ReplaceFileW moves it aside instead, which a
    // holder that shares deletion allows, and keeps reading the old file.
    return ::GetLastError() == ERROR_ACCESS_DENIED &&
           ::ReplaceFileW(wideTo.c_str(), wideFrom.c_str(), nullptr,
                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
}

bool RemoveFile(const std::string& path) {
    const std::wstring widePath = WideFromUtf8(path);
    return !widePath.empty() && ::DeleteFileW(widePath.c_str()) != 0;
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        return folder + name;
    return folder + '\\' + name;
}

bool SyncFile(NativeFile file) {
    return ::FlushFileBuffers(file) != 0;
}

bool TruncateFile(NativeFile file, std::int64_t length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    return ::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
}

bool CreateSharedFolder(const std::string& folder) {
    const std::wstring wideFolder = WideFromUtf8(folder);
    if (wideFolder.empty())
        return false;
    // The Windows form of mode 1777: the system and administrators as
    // everywhere; every user may list the folder and add files, but neither add
    // folders nor delete another's file (no FILE_DELETE_CHILD); the creator of
    // a file owns it fully. Protected, so nothing is inherited from the profile.
    const SecurityDescriptor shared(
        L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;BU)(A;OIIO;FA;;;CO)");
    if (!shared.valid())
        return false;
    SECURITY_ATTRIBUTES attributes = shared.attributes();
    return ::CreateDirectoryW(wideFolder.c_str(), &attributes) != 0;
}

}  // namespace varnel
