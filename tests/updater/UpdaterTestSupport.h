#pragma once

#include <filesystem>
#include <string>

namespace varnel::testing {

// A fresh folder under the temp folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    // The folder as the updater names it: with its final "/".
    std::string withSlash() const { return m_path.string() + "/"; }

private:
    std::filesystem::path m_path;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace varnel::testing
