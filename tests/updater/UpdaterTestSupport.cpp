/*
 * Test helpers for the updater suite. They give a temporary folder that is made with mkdtemp and
 * deleted with its contents on destruction, and they read and write whole files in binary mode.
 */
#include "UpdaterTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace varnel::testing {

TempFolder::TempFolder() {
    // mkdtemp rewrites the trailing XXXXXX inside this buffer, so it has to be a writable
    // std::string.
    std::string pattern = (std::filesystem::temp_directory_path() / "updater-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    // Canonical, as the updater's own folder always is.
    m_path = std::filesystem::canonical(pattern);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(m_path, ec);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after the write, so a failed open and a failed write both throw.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace varnel::testing
