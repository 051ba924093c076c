#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ProcessStopper.h"

namespace varnel::testing {

// Records each program it is asked to end and ends none, so an apply step or a
// download can run beside the tester's own programs.
class RecordingStopper : public ProcessStopper {
public:
    int stop(const ProgramToStop& program) override {
        names.push_back(program.name);
        if (onStop)
            onStop(program);
        return 0;
    }
    std::vector<std::string> names;
    // Runs at each request, for a test that checks the moment of stopping.
    std::function<void(const ProgramToStop&)> onStop;
};

}  // namespace varnel::testing
