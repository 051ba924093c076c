#pragma once

#include <string>
#include <vector>

namespace varnel {

// Starts another program of the installation and does not wait for it.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // Starts `folder`/`program` (the platform's executable suffix added) with
    // exactly these arguments, `folder` as working folder. Never through a shell.
    // False when the program could not be started; callers may ignore it.
    virtual bool start(const std::string& folder, const std::string& program,
                       const std::vector<std::string>& arguments) = 0;
};

inline constexpr const char* kUpdaterProgram = "Updater";
inline constexpr const char* kViewerProgram = "Varscan";
inline constexpr const char* kSilentArgument = "silent";

// "Updater" in `folder` with the single argument "silent".
inline bool StartSilentUpdater(ProgramLauncher& launcher, const std::string& folder) {
    return launcher.start(folder, kUpdaterProgram, {kSilentArgument});
}

}  // namespace varnel
