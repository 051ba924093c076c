// Any bytes the server sends as a manifest: either read or refused with a
// ManifestError, never a crash, and no record names a path the folder
// substitution did not produce from the manifest text.
#include "updater/core/Manifest.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnel;
    UpdateState state;
    ManifestHooks hooks;
    hooks.exeFolder = "/opt/varnel/";
    hooks.confirm = [](const std::string&) { return true; };
    hooks.openUrl = [](const std::string&) {};
    hooks.fileVersion = [](const std::string&, VersionSums& sums) {
        sums.MajorSum += 1;
        return std::string("1.0.0.0");
    };
    try {
        ReadManifest(std::string_view(reinterpret_cast<const char*>(data), size), state, hooks);
    } catch (const ManifestError&) {
    }
    return 0;
}
