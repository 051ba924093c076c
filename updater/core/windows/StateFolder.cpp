#include "updater/core/ManifestFreshness.h"

#include "platform/Environment.h"
#include "platform/windows/WideText.h"
#include "updater/core/InstallFiles.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace varnel {

std::string SerialRecord::DefaultStateFolder() {
    // The known folder, not %LOCALAPPDATA%: a variable is the caller's to set,
    // and a state folder moved by it could be one another user shares.
    PWSTR folder = nullptr;
    std::string local;
    if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder) == S_OK)
        local = Utf8FromWide(folder);
    ::CoTaskMemFree(folder);
    if (local.empty())
        local = EnvironmentValue("LOCALAPPDATA").value_or("C:/Users/Default/AppData/Local");
    return WithoutTrailingSlashes(Slashes(local)) + "/Varnel/Updater";
}

}  // namespace varnel
