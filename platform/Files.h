#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"

namespace varnel {

// Which file an open file is and how it stands. Two equal statuses of the same
// path mean the same bytes: every write moves a file's change time and its size
// or modification time, and no one can set the change time back.
struct FileStatus {
    bool regular = false;  // a file on disk: no folder, FIFO, device or pipe
    bool folder = false;
    std::uint64_t device = 0;  // the volume
    std::uint64_t inode = 0;   // the file on that volume
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
};

// Opens an existing file for reading front to back, without waiting on a FIFO
// or taking a terminal. Not valid when it cannot be opened; what it is tells
// StatusOf.
FileDescriptor OpenForSequentialReading(const std::string& path);

// nullopt when the system cannot say.
std::optional<FileStatus> StatusOf(NativeFile file);

// Opens what is at `path` to look at it (StatusOf, OwnerOfFile) and, when it
// is a file, to read it: a folder opens too, a FIFO does not make it wait, no
// terminal is taken. With `followLinks` false a symbolic link at `path` (on
// Windows any reparse point: a link, a junction) is not opened: not valid,
// with `*wasLink` set. Otherwise not valid with LastSystemError() saying why.
FileDescriptor OpenToInspect(const std::string& path, bool followLinks, bool* wasLink = nullptr);

// A copy of the standard input the caller owns; not valid when there is none.
FileDescriptor StandardInputFile();

// The names in `folder` (no "." or ".."), in the system's order; nullopt when
// it cannot be listed, with LastSystemError() saying why. On Windows a name
// that is no valid UTF-16 is left out: no path of ours could name it.
std::optional<std::vector<std::string>> FolderEntries(const std::string& folder);

// The last part of a path, after the system's separators ('/'; '/' and '\\').
std::string FileNameOf(const std::string& path);

// Opens the file at `path` for reading and writing, creating it readable and
// writable by its user only. Refuses (not valid, with the reason in `refusal`)
// what is not a file on disk (a symbolic link or other redirection planted
// there is not followed, a FIFO does not block) and, where a shared folder
// lets others plant files, a file that belongs to another user than the
// caller or the administrator. An existing file of the caller's that others
// may read is narrowed to its user; a failure to narrow is no failure to open.
FileDescriptor OpenPrivateForUpdate(const std::string& path, std::string* refusal = nullptr);

// Opens an existing file of the caller's for reading, with the refusals of
// OpenPrivateForUpdate, and never creates one. Not valid when there is none
// or it is refused.
FileDescriptor OpenPrivateForReading(const std::string& path);

// Renames `from` over `to`, replacing a file there at once: a reader finds the
// old file or the new one, also after a power cut. Windows' own rename refuses
// an existing target; this one does not, nor one held open by a reader that
// shares deletion (who goes on reading the old file). False when nothing was
// moved.
bool RenameOver(const std::string& from, const std::string& to);

// Removes the file at `path`; a link there is removed, not what it names.
bool RemoveFile(const std::string& path);

// `name` inside `folder`, joined with the system's separator ('/', '\\'), so
// that a path shown or compared later reads as the system writes paths.
std::string PathInFolder(const std::string& folder, const std::string& name);

// Makes the file's data durable (fsync, FlushFileBuffers).
bool SyncFile(NativeFile file);

// Sets the file's length.
bool TruncateFile(NativeFile file, std::int64_t length);

// Creates `folder` (its parent must exist) as a folder every user may add their
// own files to and nobody may remove or read another's: mode 1777 on Linux,
// an access list with the same effect on Windows. False when it was not created
// (it may exist already).
bool CreateSharedFolder(const std::string& folder);

}  // namespace varnel
