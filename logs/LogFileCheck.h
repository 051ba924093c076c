#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ConnectionLog.h"

namespace varnel {

// What a load saw of its log, to tell later whether the file at the path is
// still the one shown: its stamp, and the bytes that name it cheaply: the
// header's user name with the first record, and the last whole record read.
struct LoadedLogMark {
    FileStamp stamp;
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> last;
};

// How the file at a path stands against a load's mark.
enum class LogFileChange {
    None,       // as loaded
    Touched,    // same size and records, only its times moved (a header rewritten)
    Grown,      // the records loaded still there, more bytes after them
    Rewritten,  // the same file, but the records loaded are no longer there
    Cut,        // the same file, shorter than loaded
    Replaced,   // another file now has the path
    Gone,       // no file to read at the path
};

// The mark of a load whose stamp is given, read from the file at path now;
// a file already changed since the load gets a mark no file matches, so the
// next check reads it again.
LoadedLogMark MarkLoadedLog(const std::string& path, const FileStamp& loaded);

// Compares the file at path with the mark: one fstat, and two reads of at
// most two records when the stamp moved. now gets the file's stamp (when
// there is a file).
LogFileChange CheckLoadedLog(const std::string& path, const LoadedLogMark& mark,
                             FileStamp* now = nullptr);

}  // namespace varnel
