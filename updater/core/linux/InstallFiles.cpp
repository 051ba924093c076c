#include "updater/core/InstallFiles.h"

#include "platform/FileDescriptor.h"
#include "platform/ProcessInfo.h"
#include "platform/SmallFiles.h"
#include "platform/TextParsing.h"
#include "updater/core/FileVersion.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace varnel {

namespace {

// A folder whose entries only its owner (this user or root) can change. In one
// that others can write, another user could swap a verified file for their own
// between the check and the rename, and the run would still report success.
bool OnlyOwnerWrites(int folder) {
    struct stat st {};
    return ::fstat(folder, &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (st.st_uid == ::geteuid() || st.st_uid == 0);
}

// Where a contained target lives: its folder, opened without following any
// symbolic link below the installation folder, and its file name there.
struct Target {
    FileDescriptor folder;
    std::string name;
};

// Resolves `path` inside `root`: the path must name a file below the root by
// plain components ("." and ".." refused, no symbolic links followed, the folders
// must exist). Everything is opened relative to the root's descriptor, so what is
// checked is what is written.
std::optional<Target> ResolveContained(const std::string& root, const std::string& path) {
    const std::string base = WithoutTrailingSlashes(root);
    if (base.empty() || base.front() != '/')
        return std::nullopt;
    const std::string prefix = base == "/" ? base : base + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;

    const auto components = PlainComponents(std::string_view(path).substr(prefix.size()));
    if (!components)
        return std::nullopt;
    const std::vector<std::string>& parts = *components;

    FileDescriptor folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || !OnlyOwnerWrites(folder.get()))
        return std::nullopt;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        FileDescriptor next(::openat(folder.get(), parts[i].c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid() || !OnlyOwnerWrites(next.get()))
            return std::nullopt;
        folder = std::move(next);
    }
    struct stat st {};
    if (::fstatat(folder.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return std::nullopt;
    } else if (errno != ENOENT) {
        return std::nullopt;
    }
    return Target{std::move(folder), parts.back()};
}

mode_t ProcessUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

bool LooksExecutable(std::string_view head) {
    return head.substr(0, 4) == std::string_view(
                                    "\x7f"
                                    "ELF",
                                    4) ||
           head.substr(0, 2) == "#!";
}

// The downloaded bytes of a record, read from memory or from its staging file.
class DownloadSource {
public:
    explicit DownloadSource(const SingleFile& file) : m_file(file) {}

    // True when the whole download is at hand: the transfer completed and the
    // bytes received are exactly the manifest's size.
    bool open() {
        const SingleFile& f = m_file;
        if (!f.Downloaded || f.Received < 0 || f.Received != f.Size)
            return false;
        m_remaining = static_cast<std::uint64_t>(f.Received);
        if (!f.DataFile.empty()) {
            m_fd.reset(::open(f.DataFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
            struct stat st {};
            return m_fd.valid() && ::fstat(m_fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                   static_cast<std::uint64_t>(st.st_size) == m_remaining;
        }
        return f.Data && static_cast<std::uint64_t>(f.Data->size()) >= m_remaining;
    }

    // True when the download is a file of its own on the file system of
    // `folder`, so that it can be renamed into place instead of copied.
    bool movableTo(int folder) const {
        struct stat file {
        }, there{};
        return m_fd.valid() && ::fstat(m_fd.get(), &file) == 0 && file.st_nlink == 1 &&
               ::fstat(folder, &there) == 0 && file.st_dev == there.st_dev;
    }
    int descriptor() const { return m_fd.get(); }

    // Next block, empty at the end; nullopt on a read error.
    std::optional<std::string_view> next() {
        if (m_remaining == 0)
            return std::string_view();
        if (!m_fd.valid()) {
            const std::string_view all(m_file.Data->constData(), m_remaining);
            m_remaining = 0;
            return all;
        }
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(m_remaining, sizeof m_buffer));
        ssize_t n;
        do {
            n = ::read(m_fd.get(), m_buffer, want);
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            return std::nullopt;
        m_remaining -= static_cast<std::uint64_t>(n);
        return std::string_view(m_buffer, static_cast<std::size_t>(n));
    }

private:
    const SingleFile& m_file;
    FileDescriptor m_fd;
    std::uint64_t m_remaining = 0;
    char m_buffer[64 * 1024];
};

// A new file in `folder` that no one else can have opened, on the same file
// system as the target so that the final rename is atomic. A leftover of a
// killed run by that name goes first.
std::optional<FileDescriptor> CreateStaged(int folder, const std::string& name) {
    if (name.size() > NAME_MAX)
        return std::nullopt;
    ::unlinkat(folder, name.c_str(), 0);
    FileDescriptor fd(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return std::nullopt;
    return fd;
}

}  // namespace

// The installation's file names are plain ASCII. Anything beyond it is how a
// name that looks like another gets in: letters of other scripts that look
// Latin, invisible joiners, and direction overrides that show "Varnel" for a
// name spelt otherwise. Such a name is refused like one outside the folder.
bool IsPlainComponent(std::string_view part) {
    if (part.empty() || part == "." || part == ".." || part.size() > NAME_MAX)
        return false;
    for (char c : part) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f)
            return false;
    }
    return true;
}

bool UpdateApplier::isSelf(const SingleFile& file) const {
    const std::string path = Slashes(file.Path);
    // Spelt exactly: on a file system that tells letter case apart, "updater"
    // beside "Updater" is another file, and is written like any other.
    if (path == m_env.selfPath)
        return true;
    // The same file reached by another spelling (doubled separators, a hard link).
    struct stat target {
    }, self{};
    return !m_env.selfPath.empty() && ::stat(path.c_str(), &target) == 0 &&
           ::stat(m_env.selfPath.c_str(), &self) == 0 && target.st_dev == self.st_dev &&
           target.st_ino == self.st_ino;
}

std::optional<UpdateApplier::Staged> UpdateApplier::stageOne(const SingleFile& file) {
    DownloadSource source(file);
    if (!source.open())
        return std::nullopt;
    const std::string digest(Trimmed(file.Sha256));
    if (digest.empty())
        return std::nullopt;
    auto target = ResolveContained(m_env.installFolder, Slashes(file.Path));
    if (!target)
        return std::nullopt;
    const int folder = target->folder.get();

    const std::string tmpName = StagedName(target->name);
    // A download in the installation's own staging folder is renamed into
    // place once verified: its bytes are written once, by the download. One
    // kept elsewhere (in memory, on another file system) is copied.
    const bool move = source.movableTo(folder);
    FileDescriptor copy;
    if (!move) {
        auto created = CreateStaged(folder, tmpName);
        if (!created)
            return std::nullopt;
        copy = std::move(*created);
    }
    bool placed = !move;
    auto discard = [&]() -> std::optional<Staged> {
        copy.reset();
        if (placed)
            ::unlinkat(folder, tmpName.c_str(), 0);
        return std::nullopt;
    };

    Sha256 sha;
    std::string head;
    while (true) {
        const auto block = source.next();
        if (!block)
            return discard();
        if (block->empty())
            break;
        if (head.size() < 4)
            head.append(block->substr(0, 4 - head.size()));
        sha.update(block->data(), block->size());
        if (!move && !WriteAll(copy.get(), block->data(), block->size()))
            return discard();
    }
    if (!DigestMatches(digest, sha.finishHex()))
        return discard();
    if (move) {
        // The staging folder is private (0700, ours), so the file renamed is
        // the one just read; the check after the rename says so all the same.
        if (::renameat(AT_FDCWD, file.DataFile.c_str(), folder, tmpName.c_str()) != 0)
            return discard();
        placed = true;
        struct stat read {
        }, renamed{};
        if (::fstat(source.descriptor(), &read) != 0 ||
            ::fstatat(folder, tmpName.c_str(), &renamed, AT_SYMLINK_NOFOLLOW) != 0 ||
            read.st_ino != renamed.st_ino || read.st_dev != renamed.st_dev)
            return discard();
    }
    const int out = move ? source.descriptor() : copy.get();
    // The manifest's versions compare as texts, by which 1.0.10.0 is older than
    // 1.0.9.0; the file itself must never be older than the one it replaces.
    const auto installedVersion = ReadFileVersionAt(folder, target->name);
    const auto newVersion = ReadFileVersionAt(folder, tmpName);
    if (installedVersion && newVersion && *newVersion < *installedVersion)
        return discard();

    // The new file takes the old one's permissions; a new file gets what creating
    // it would have given, plus execute bits for a program.
    mode_t mode;
    struct stat old {};
    if (::fstatat(folder, target->name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        mode = old.st_mode & 0777;
    } else {
        const mode_t mask = ProcessUmask();
        mode = (LooksExecutable(head) ? 0777 : 0666) & ~mask;
    }
    if (::fchmod(out, mode) != 0 || ::fsync(out) != 0)
        return discard();
    if (!move && !copy.close())
        return discard();
    const std::string path = Slashes(file.Path);
    const std::string relative =
        path.substr(WithoutTrailingSlashes(m_env.installFolder).size() + 1);
    return Staged{&file, relative, std::move(target->folder), {}, target->name};
}

bool UpdateApplier::replaceOne(Staged& staged) {
    const SingleFile& file = *staged.file;
    const int folder = staged.folder.get();
    const ProgramToStop program{
        .name = file.Name, .path = Slashes(file.Path), .installFolder = m_env.installFolder};
    if (!m_env.restarter) {
        m_env.stopper->stop(program);
        m_env.sleep(std::chrono::milliseconds(1000));
    }

    // The old file stays reachable under its backup name until the whole set
    // is in, so a run killed in between can be taken back.
    const std::string backup = BackupName(staged.name);
    ::unlinkat(folder, backup.c_str(), 0);
    if (::linkat(folder, staged.name.c_str(), folder, backup.c_str(), 0) != 0 && errno != ENOENT)
        return false;
    if (::renameat(folder, StagedName(staged.name).c_str(), folder, staged.name.c_str()) != 0)
        return false;
    ::fsync(folder);
    // The running copy kept its old file open; it ends now, the way it ends at
    // a shutdown (SIGTERM, killed only after a grace time), and the new file
    // takes its place at once.
    if (m_env.restarter)
        m_env.restarter->restart(program);
    return true;
}

void UpdateApplier::dropBackup(const Staged& staged) {
    ::unlinkat(staged.folder.get(), BackupName(staged.name).c_str(), 0);
}

void RecoverJournalFile(const std::string& folder, const std::string& relative, bool replacing) {
    auto target = ResolveContained(folder + "/", folder + "/" + relative);
    if (!target)
        return;
    const int at = target->folder.get();
    const std::string staged = StagedName(target->name);
    struct stat st {};
    if (replacing && ::fstatat(at, staged.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        ::renameat(at, staged.c_str(), at, target->name.c_str());
    else
        ::unlinkat(at, staged.c_str(), 0);
    ::unlinkat(at, BackupName(target->name).c_str(), 0);
    ::fsync(at);
}

std::string InstallStagingFolder(const std::string& installFolder) {
    const std::string base = WithoutTrailingSlashes(installFolder);
    if (base.empty() || base.front() != '/')
        return {};
    const FileDescriptor folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Another user who can write the installation folder could swap the
    // staging folder for a link to their own.
    if (!folder.valid() || !OnlyOwnerWrites(folder.get()))
        return {};
    if (::mkdirat(folder.get(), kStagingFolderName, 0700) != 0 && errno != EEXIST)
        return {};
    const FileDescriptor staging(::openat(folder.get(), kStagingFolderName,
                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!staging.valid() || ::fstat(staging.get(), &st) != 0 || st.st_uid != ::geteuid())
        return {};
    if ((st.st_mode & 077) != 0 && ::fchmod(staging.get(), 0700) != 0)
        return {};
    return base + "/" + kStagingFolderName;
}

void CleanStagingFolder(const std::string& stagingFolder, const std::vector<std::string>& keep) {
    DIR* dir = ::opendir(stagingFolder.c_str());
    if (!dir)
        return;
    const int at = ::dirfd(dir);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const auto dot = name.rfind(".part");
        const bool kept = dot != std::string::npos && dot + 5 == name.size() &&
                          std::find(keep.begin(), keep.end(), name.substr(0, dot)) != keep.end();
        if (!kept)
            names.push_back(name);
    }
    for (const std::string& name : names)
        ::unlinkat(at, name.c_str(), 0);
    ::closedir(dir);
    // The installation's own folder goes once empty; one the caller named
    // elsewhere is theirs.
    const auto slash = stagingFolder.rfind('/');
    if (slash != std::string::npos &&
        stagingFolder.compare(slash + 1, std::string::npos, kStagingFolderName) == 0)
        ::rmdir(stagingFolder.c_str());
}

bool CanWriteFolder(const std::string& folder) {
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool OwnedByPackage(const std::string& folder, const std::string& packageLists) {
    std::vector<std::string> spellings{WithoutTrailingSlashes(folder)};
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) && spellings.front() != resolved)
        spellings.emplace_back(resolved);
    // A package lists every path it installed, one a line: the folder itself,
    // or anything below it, makes the installation the package's.
    std::vector<std::string> needles;
    for (const std::string& path : spellings) {
        needles.push_back("\n" + path + "\n");
        needles.push_back("\n" + path + "/");
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(packageLists, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 6 || name.compare(name.size() - 5, 5, ".list") != 0)
            continue;
        const auto text = ReadSmallFile(entry.path().string(), 64 * 1024 * 1024);
        if (!text)
            continue;
        const std::string lines = "\n" + *text + "\n";
        for (const std::string& needle : needles)
            if (lines.find(needle) != std::string::npos)
                return true;
    }
    return false;
}

DownloadStaging::DownloadStaging() {
    std::error_code ec;
    std::string pattern =
        (std::filesystem::temp_directory_path(ec) / "varnel-update-XXXXXX").string();
    if (ec)
        pattern = "/tmp/varnel-update-XXXXXX";
    if (::mkdtemp(pattern.data()))  // mode 0700
        m_folder = pattern;
}

DownloadStaging::~DownloadStaging() {
    if (!m_folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
}

std::string DownloadStaging::filePath(int index) const {
    return m_folder + "/file-" + std::to_string(index);
}

void RestrictFolderToUser(const std::string& folder) {
    ::chmod(folder.c_str(), 0700);
}

bool IsAbsolutePath(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

RunAfterCommand::Kind InstalledFileKind(const std::string& folder, const std::string& path) {
    const auto target = ResolveContained(folder, path);
    struct stat st {};
    if (!target ||
        ::fstatat(target->folder.get(), target->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return RunAfterCommand::Kind::None;
    return ::faccessat(target->folder.get(), target->name.c_str(), X_OK, AT_EACCESS) == 0
               ? RunAfterCommand::Kind::Program
               : RunAfterCommand::Kind::Document;
}

}  // namespace varnel
