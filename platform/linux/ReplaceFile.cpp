#include "platform/ReplaceFile.h"

#include <cstdio>

namespace varnel {

bool ReplaceFileInPlace(const std::string& staged, const std::string& target) {
    return std::rename(staged.c_str(), target.c_str()) == 0;
}

// Nothing is ever set aside here: a running program keeps its old file open
// under no name once the new one is renamed over it.
int SweepSetAsideFiles(const std::string&) {
    return 0;
}

}  // namespace varnel
