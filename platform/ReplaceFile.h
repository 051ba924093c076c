#pragma once

#include <string>

namespace varnel {

// What a replacement left beside its target because a program still ran from
// the old file: "<target>.varnel-aside-<n>".
constexpr const char* kSetAsideMark = ".varnel-aside-";

// Puts the file `staged` in place of `target`, both in the same folder, in one
// step: a reader sees the old file or the new one, never neither. On Linux a
// running program's file is replaced by rename like any other. On Windows the
// file of a running program can be renamed but not replaced or removed: the
// old file is renamed aside first (MoveFileExW), removed at once when nothing
// holds it any more, else at the next SweepSetAsideFiles of its folder or, where
// the account may, at the next restart (MOVEFILE_DELAY_UNTIL_REBOOT).
bool ReplaceFileInPlace(const std::string& staged, const std::string& target);

// Removes the files earlier replacements set aside in `folder` that nothing
// holds any more; returns how many are left (still in use).
int SweepSetAsideFiles(const std::string& folder);

}  // namespace varnel
