/*
 * A ProgramLauncher that appends each requested start to `starts` and answers `result`, so a test
 * can check what would have been launched and make a launch fail.
 */
#pragma once

#include <string>
#include <vector>

#include "monitor/core/ProgramLauncher.h"

namespace varnel::testing {

// Records the starts instead of making them.
class RecordingLauncher : public ProgramLauncher {
public:
    struct Start {
        std::string folder;
        std::string program;
        std::vector<std::string> arguments;
        // The defaulted comparison lets a test compare the whole list in one EXPECT_EQ.
        bool operator==(const Start&) const = default;
    };
    bool start(const std::string& folder, const std::string& program,
               const std::vector<std::string>& arguments) override {
        starts.push_back({folder, program, arguments});
        return result;
    }
    std::vector<Start> starts;
    bool result = true;  // what start() answers
};

}  // namespace varnel::testing
