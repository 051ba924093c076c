#pragma once

#include <string>
#include <vector>

#include "monitor/core/ProgramLauncher.h"

namespace varnel {

// Starts programs with QProcess::startDetached: an argument list, no shell.
class ProcessLauncher : public ProgramLauncher {
public:
    bool start(const std::string& folder, const std::string& program,
               const std::vector<std::string>& arguments) override;
};

}  // namespace varnel
