#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::testing {

// A fresh private folder under the system's temporary folder, removed with
// everything in it when the object goes, even where a test took away its own
// permissions.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Canonical, as the programs see their own folders: a test that compares
    // paths must not trip over /tmp being a link.
    const std::filesystem::path& path() const { return m_path; }
    // The full path of `name` inside the folder.
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    // The folder with its final "/", as the updater names folders.
    std::string withSlash() const { return m_path.string() + "/"; }

private:
    std::filesystem::path m_path;
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
std::vector<std::uint8_t> ReadFileOctets(const std::filesystem::path& path);

// Replaces the file with exactly these bytes, creating the folders above it;
// throws when it cannot, so a fixture that failed never passes for a test.
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace varnel::testing
