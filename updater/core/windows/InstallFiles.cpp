#include "updater/core/InstallFiles.h"

#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/ReplaceFile.h"
#include "platform/SmallFiles.h"
#include "platform/TextParsing.h"
#include "platform/windows/CurrentUser.h"
#include "platform/windows/WideText.h"
#include "updater/core/FileVersion.h"
#include "updater/core/UpdateVerifier.h"
#include "updater/core/windows/AccessList.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace varnel {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool SameAsciiText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool OthersCanWrite(const std::string& path) {
    const std::wstring wide = WideFromUtf8(path);
    const std::wstring user = CurrentUserSid();
    if (wide.empty() || user.empty())
        return true;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return true;
    const bool others = OthersMayWrite(descriptor, user);
    ::LocalFree(descriptor);
    return others;
}

DWORD AttributesOf(const std::string& path) {
    const std::wstring wide = WideFromUtf8(path);
    return wide.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(wide.c_str());
}

// A folder held open so that it cannot be renamed or removed while we work in
// it (no FILE_SHARE_DELETE); a link or junction is opened itself, not followed.
FileDescriptor HoldFolder(const std::string& path) {
    const std::wstring wide = WideFromUtf8(path);
    if (wide.empty())
        return FileDescriptor();
    return FileDescriptor(::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | READ_CONTROL,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
}

struct Target {
    FileDescriptor folder;
    std::string folderPath;
    std::string name;
};

// Resolves `path` inside `root` as on Linux: plain components only, no link or
// junction below the root, every folder on the way held open and writable by
// the user (or the system's own) alone, and an existing target a plain file
// others cannot write.
std::optional<Target> ResolveContained(const std::string& root, const std::string& path) {
    const std::string base = WithoutTrailingSlashes(Slashes(root));
    const std::string full = Slashes(path);
    if (base.empty() || !IsAbsolutePath(base))
        return std::nullopt;
    const std::string prefix = base + "/";
    // Windows' file names do not tell letter case apart.
    if (full.size() <= prefix.size() || !SameAsciiText(full.substr(0, prefix.size()), prefix))
        return std::nullopt;

    const auto components = PlainComponents(std::string_view(full).substr(prefix.size()));
    if (!components)
        return std::nullopt;
    const std::vector<std::string>& parts = *components;

    // The root may be reached through a link of the user's; below it, none.
    std::string folder = base;
    FileDescriptor held = HoldFolder(folder);
    DWORD attributes = AttributesOf(folder);
    if (!held.valid() || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || OthersCanWrite(folder))
        return std::nullopt;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        folder += "/" + parts[i];
        FileDescriptor next = HoldFolder(folder);
        attributes = AttributesOf(folder);
        if (!next.valid() || attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || OthersCanWrite(folder))
            return std::nullopt;
        held = std::move(next);
    }
    const std::string target = folder + "/" + parts.back();
    attributes = AttributesOf(target);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
            OthersCanWrite(target))
            return std::nullopt;
    } else {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            return std::nullopt;
    }
    return Target{std::move(held), folder, parts.back()};
}

bool Move(const std::string& from, const std::string& to, DWORD flags = 0) {
    const std::wstring a = WideFromUtf8(from);
    const std::wstring b = WideFromUtf8(to);
    return !a.empty() && !b.empty() &&
           ::MoveFileExW(a.c_str(), b.c_str(), flags | MOVEFILE_WRITE_THROUGH);
}

// Removes a file; one still mapped by a running program (an old program's
// file) is renamed aside instead, for SweepSetAsideFiles or the next restart.
void RemoveOrSetAside(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    if (RemoveFile(path) || AttributesOf(path) == INVALID_FILE_ATTRIBUTES)
        return;
    for (unsigned n = 1; n < 1000; ++n) {
        const std::string aside = path + kSetAsideMark + std::to_string(n);
        if (AttributesOf(aside) != INVALID_FILE_ATTRIBUTES)
            continue;
        if (Move(path, aside)) {
            const std::wstring wide = WideFromUtf8(aside);
            ::MoveFileExW(wide.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        }
        return;
    }
}

// The access list of the user alone (and the system's), protected from the
// parent's: the Windows form of mode 0700.
bool MakePrivate(const std::string& path) {
    const std::wstring wide = WideFromUtf8(path);
    const std::wstring sid = CurrentUserSid();
    if (wide.empty() || sid.empty())
        return false;
    const std::wstring sddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    bool done =
        ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present &&
        ::SetNamedSecurityInfoW(const_cast<wchar_t*>(wide.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
    ::LocalFree(descriptor);
    return done;
}

// A staged file moved in from the private staging folder carries that
// folder's list; it takes the installation folder's instead, as a file
// created there would.
void InheritFromFolder(const std::string& path) {
    const std::wstring wide = WideFromUtf8(path);
    ACL empty{};
    if (wide.empty() || !::InitializeAcl(&empty, sizeof empty, ACL_REVISION))
        return;
    ::SetNamedSecurityInfoW(const_cast<wchar_t*>(wide.c_str()), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &empty, nullptr);
}

// Puts the download's bytes at `staged`: its file renamed there when it lies
// on the same volume (the installation's staging folder), else written anew.
bool PlaceDownload(const SingleFile& file, const std::string& staged) {
    RemoveFile(staged);
    if (!file.DataFile.empty()) {
        if (Move(file.DataFile, staged))
            return true;
        const FileDescriptor in = OpenForSequentialReading(file.DataFile);
        const auto status = in.valid() ? StatusOf(in.get()) : std::nullopt;
        if (!status || !status->regular)
            return false;
        const std::wstring wide = WideFromUtf8(staged);
        FileDescriptor out(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out.valid())
            return false;
        std::vector<char> buffer(64 * 1024);
        while (true) {
            const std::size_t n = ReadAll(in.get(), buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (!WriteAll(out.get(), buffer.data(), n))
                return false;
        }
        return out.close();
    }
    if (!file.Data || file.Data->size() < file.Size)
        return false;
    const std::wstring wide = WideFromUtf8(staged);
    FileDescriptor out(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    return out.valid() &&
           WriteAll(out.get(), file.Data->constData(), static_cast<std::size_t>(file.Size)) &&
           out.close();
}

// Reads the staged file back as it lies beside its target, held so nobody
// writes it meanwhile: exactly the manifest's size and digest, made durable.
bool StagedMatches(const std::string& staged, std::int64_t size, const std::string& digest) {
    const std::wstring wide = WideFromUtf8(staged);
    const FileDescriptor in(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const auto status = in.valid() ? StatusOf(in.get()) : std::nullopt;
    if (!status || !status->regular || status->size != size)
        return false;
    Sha256 sha;
    std::vector<char> buffer(64 * 1024);
    std::int64_t read = 0;
    while (true) {
        const std::size_t n = ReadAll(in.get(), buffer.data(), buffer.size());
        if (n == 0)
            break;
        sha.update(buffer.data(), n);
        read += static_cast<std::int64_t>(n);
    }
    return read == size && DigestMatches(digest, sha.finishHex()) && SyncFile(in.get());
}

bool SameFile(const std::string& a, const std::string& b) {
    const auto identity = [](const std::string& path) -> std::optional<FileStatus> {
        const std::wstring wide = WideFromUtf8(path);
        if (wide.empty())
            return std::nullopt;
        const FileDescriptor file(::CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return file.valid() ? StatusOf(file.get()) : std::nullopt;
    };
    const auto first = identity(a);
    const auto second = identity(b);
    return first && second && first->device == second->device && first->inode == second->inode;
}

}  // namespace

// The installation's file names are plain ASCII, as on Linux, and also none
// that Windows reads as something else: a stream ("name:stream"), a device
// (CON, NUL, COM1, with any extension), or a name whose final dot or space the
// system drops, so that it names another file than the one checked.
bool IsPlainComponent(std::string_view part) {
    if (part.empty() || part == "." || part == ".." || part.size() > 255)
        return false;
    for (char c : part) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f ||
            std::string_view("<>:\"|?*\\/").find(c) != std::string_view::npos)
            return false;
    }
    if (part.back() == '.' || part.back() == ' ')
        return false;
    const std::string_view stem = part.substr(0, part.find('.'));
    static constexpr std::array<std::string_view, 4> kDevices{"CON", "PRN", "AUX", "NUL"};
    for (std::string_view device : kDevices)
        if (SameAsciiText(stem, device))
            return false;
    if (stem.size() == 4 &&
        (SameAsciiText(stem.substr(0, 3), "COM") || SameAsciiText(stem.substr(0, 3), "LPT")) &&
        stem[3] >= '0' && stem[3] <= '9')
        return false;
    return true;
}

bool UpdateApplier::isSelf(const SingleFile& file) const {
    const std::string path = Slashes(file.Path);
    return path == m_env.selfPath || (!m_env.selfPath.empty() && SameFile(path, m_env.selfPath));
}

std::optional<UpdateApplier::Staged> UpdateApplier::stageOne(const SingleFile& file) {
    if (!file.Downloaded || file.Received < 0 || file.Received != file.Size)
        return std::nullopt;
    const std::string digest(Trimmed(file.Sha256));
    if (digest.empty())
        return std::nullopt;
    auto target = ResolveContained(m_env.installFolder, Slashes(file.Path));
    if (!target)
        return std::nullopt;
    const std::string staged = target->folderPath + "/" + StagedName(target->name);
    const std::string installed = target->folderPath + "/" + target->name;
    // What is checked is what lies beside the target, after it got there.
    if (!PlaceDownload(file, staged) || !StagedMatches(staged, file.Size, digest)) {
        RemoveFile(staged);
        return std::nullopt;
    }
    // The manifest's versions compare as texts; the file itself must never be
    // older than the one it replaces.
    const auto installedVersion = ReadFileVersion(installed);
    const auto newVersion = ReadFileVersion(staged);
    if (installedVersion && newVersion && *newVersion < *installedVersion) {
        RemoveFile(staged);
        return std::nullopt;
    }
    InheritFromFolder(staged);
    const std::string path = Slashes(file.Path);
    const std::string relative =
        path.substr(WithoutTrailingSlashes(m_env.installFolder).size() + 1);
    return Staged{&file, relative, std::move(target->folder), target->folderPath, target->name};
}

bool UpdateApplier::replaceOne(Staged& staged) {
    const SingleFile& file = *staged.file;
    const ProgramToStop program{
        .name = file.Name, .path = Slashes(file.Path), .installFolder = m_env.installFolder};
    if (!m_env.restarter) {
        m_env.stopper->stop(program);
        m_env.sleep(std::chrono::milliseconds(1000));
    }
    const std::string folder = staged.folderPath;
    const std::string target = folder + "/" + staged.name;
    const std::string backup = folder + "/" + BackupName(staged.name);
    // The old file is renamed to its backup name, which Windows allows while
    // its program runs, and stays there until the whole set is in, so a run
    // killed in between can be taken back.
    RemoveOrSetAside(folder, BackupName(staged.name));
    const bool hadOld = AttributesOf(target) != INVALID_FILE_ATTRIBUTES;
    if (hadOld && !Move(target, backup))
        return false;
    if (!Move(folder + "/" + StagedName(staged.name), target, MOVEFILE_REPLACE_EXISTING)) {
        if (hadOld)
            Move(backup, target);
        return false;
    }
    if (m_env.restarter)
        m_env.restarter->restart(program);
    return true;
}

void UpdateApplier::dropBackup(const Staged& staged) {
    RemoveOrSetAside(staged.folderPath, BackupName(staged.name));
}

void RecoverJournalFile(const std::string& folder, const std::string& relative, bool replacing) {
    const auto target = ResolveContained(folder + "/", folder + "/" + relative);
    if (!target)
        return;
    const std::string staged = target->folderPath + "/" + StagedName(target->name);
    if (replacing && AttributesOf(staged) != INVALID_FILE_ATTRIBUTES)
        ReplaceFileInPlace(staged, target->folderPath + "/" + target->name);
    else
        RemoveFile(staged);
    RemoveOrSetAside(target->folderPath, BackupName(target->name));
}

void RestrictFolderToUser(const std::string& folder) {
    MakePrivate(folder);
}

std::string InstallStagingFolder(const std::string& installFolder) {
    const std::string base = WithoutTrailingSlashes(Slashes(installFolder));
    if (base.empty() || !IsAbsolutePath(base))
        return {};
    const DWORD attributes = AttributesOf(base);
    // Another user who can write the installation folder could swap the
    // staging folder for a junction to their own.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        OthersCanWrite(base))
        return {};
    const std::string staging = base + "/" + kStagingFolderName;
    const std::wstring wide = WideFromUtf8(staging);
    if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return {};
    const DWORD made = AttributesOf(staging);
    if (made == INVALID_FILE_ATTRIBUTES || (made & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (made & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return {};
    // Ours alone from now on, whatever it was: a folder someone else owns or
    // may write is refused.
    if (!MakePrivate(staging) || OthersCanWrite(staging))
        return {};
    return staging;
}

void CleanStagingFolder(const std::string& stagingFolder, const std::vector<std::string>& keep) {
    const std::string folder = WithoutTrailingSlashes(Slashes(stagingFolder));
    const std::wstring pattern = WideFromUtf8(folder + "/*");
    if (pattern.empty())
        return;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::string> names;
    do {
        const std::string name = Utf8FromWide(found.cFileName);
        if (name.empty() || name == "." || name == ".." ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        const auto dot = name.rfind(".part");
        const bool kept = dot != std::string::npos && dot + 5 == name.size() &&
                          std::find(keep.begin(), keep.end(), name.substr(0, dot)) != keep.end();
        if (!kept)
            names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    for (const std::string& name : names)
        RemoveFile(folder + "/" + name);
    const auto slash = folder.rfind('/');
    if (slash != std::string::npos &&
        folder.compare(slash + 1, std::string::npos, kStagingFolderName) == 0) {
        const std::wstring wide = WideFromUtf8(folder);
        ::RemoveDirectoryW(wide.c_str());
    }
}

bool CanWriteFolder(const std::string& folder) {
    // Whether a file can be made there, asked of the system itself: its answer
    // takes in the user's groups, privileges and UAC's filtered token, which no
    // reading of the access list would.
    const std::string probe = WithoutTrailingSlashes(Slashes(folder)) + "/.varnel-write-probe-" +
                              std::to_string(::GetCurrentProcessId());
    const std::wstring wide = WideFromUtf8(probe);
    if (wide.empty())
        return false;
    const FileDescriptor file(
        ::CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return file.valid();
}

bool OwnedByPackage(const std::string&, const std::string&) {
    // Windows has no package manager's lists of installed files: its setup
    // program installs per user or for all users, and the latter is told by
    // CanWriteFolder.
    return false;
}

DownloadStaging::DownloadStaging() {
    std::wstring temp(MAX_PATH + 1, L'\0');
    const DWORD got = ::GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    if (got == 0 || got >= temp.size())
        return;
    temp.resize(got);
    const std::string base = WithoutTrailingSlashes(Slashes(Utf8FromWide(temp)));
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string folder = base + "/varnel-update-" + std::to_string(random());
        const std::wstring wide = WideFromUtf8(folder);
        if (!wide.empty() && ::CreateDirectoryW(wide.c_str(), nullptr)) {
            if (MakePrivate(folder))
                m_folder = folder;
            else
                ::RemoveDirectoryW(wide.c_str());
            return;
        }
    }
}

DownloadStaging::~DownloadStaging() {
    if (!m_folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(FsPath(m_folder), ec);
    }
}

std::string DownloadStaging::filePath(int index) const {
    return m_folder + "/file-" + std::to_string(index);
}

bool IsAbsolutePath(const std::string& path) {
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                       path[1] == ':' && path[2] == '/';
    return drive || path.rfind("//", 0) == 0;
}

RunAfterCommand::Kind InstalledFileKind(const std::string& folder, const std::string& path) {
    const auto target = ResolveContained(folder, path);
    if (!target)
        return RunAfterCommand::Kind::None;
    const DWORD attributes = AttributesOf(target->folderPath + "/" + target->name);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return RunAfterCommand::Kind::None;
    // A program is what Windows starts as one: an .exe. Anything else opens
    // with its application, as a double click would.
    const std::string& name = target->name;
    return name.size() > 4 && SameAsciiText(std::string_view(name).substr(name.size() - 4), ".exe")
               ? RunAfterCommand::Kind::Program
               : RunAfterCommand::Kind::Document;
}

}  // namespace varnel
