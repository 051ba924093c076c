#pragma once

// What the apply step does to the installation's files, one implementation per
// system (linux/InstallFiles.cpp, windows/InstallFiles.cpp); the decisions
// around it (ApplyUpdate.cpp) are the same everywhere.

#include "updater/core/ApplyUpdate.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// Paths inside the apply step are spelt with "/" on every system; Windows takes
// either separator.
inline std::string Slashes(std::string path) {
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

inline std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A path of ours (UTF-8) as the standard library's paths take it: on Windows
// a plain std::string would be read in the ANSI code page.
inline std::filesystem::path FsPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A full path as the system spells one ("/..." on Linux; "C:/..." or
// "//server/..." on Windows), in the "/" spelling of Slashes.
bool IsAbsolutePath(const std::string& path);

// Whether `part` may name a file or folder of the installation: a plain name
// of this system's, refused when it could look like or reach another.
bool IsPlainComponent(std::string_view part);

// The names between the separators of `relative` (a path below a root, in the
// "/" spelling of Slashes), each a plain component; none when one is not, when
// there is no name, or when the path ends in a separator (a folder, not a file).
// Doubled separators are harmless.
std::optional<std::vector<std::string>> PlainComponents(std::string_view relative);

// The names a replacement goes through beside its target: the new bytes while
// they are staged, and the old file while the set is being replaced. Fixed, so
// that the journal and a later start find them.
inline std::string StagedName(const std::string& name) {
    return "." + name + ".varnel-new";
}
inline std::string BackupName(const std::string& name) {
    return "." + name + ".varnel-old";
}

// Leaves `folder` to the current user alone (mode 0700; on Windows a
// protected access list granting only the user).
void RestrictFolderToUser(const std::string& folder);

// One file of a journal left by a killed run, below `folder`: with `replacing`
// its staged new bytes are put in place (every one was verified before the
// first replacement), else they go; its backup goes either way. A path that
// leaves the folder or passes a link is left alone.
void RecoverJournalFile(const std::string& folder, const std::string& relative, bool replacing);

// What the file `path` inside `folder` is to runafter: a program, a document,
// or nothing (kind None) when it is no plain file of the installation reached
// without links.
RunAfterCommand::Kind InstalledFileKind(const std::string& folder, const std::string& path);

}  // namespace varnel
