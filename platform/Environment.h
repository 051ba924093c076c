#pragma once

#include <optional>
#include <string>

namespace varnel {

// The value of an environment variable as UTF-8 bytes (on Linux the bytes as
// they are; on Windows from the wide environment, so a path with letters
// outside the ANSI code page survives). nullopt when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

}  // namespace varnel
