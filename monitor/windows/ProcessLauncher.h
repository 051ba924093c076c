#pragma once

#include <string>
#include <vector>

#include "monitor/core/ProgramLauncher.h"

namespace varnel {

// Starts programs with QProcess::startDetached, which hands CreateProcessW a
// command line quoted by Windows' own rules from the argument list: no shell,
// and an argument with spaces or quotes stays one argument.
class ProcessLauncher : public ProgramLauncher {
public:
    bool start(const std::string& folder, const std::string& program,
               const std::vector<std::string>& arguments) override;
};

}  // namespace varnel
