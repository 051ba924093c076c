/*
 * Makes a uniquely named private folder under the system temporary folder, removes it with its
 * contents, and reads and writes whole files as bytes. The constructor tries random names until
 * create_directory makes a new one, then stores the canonical path. The destructor first gives the
 * owner full rights, so remove_all can enter folders a test locked.
 */
#include "tests/support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace varnel::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    // A fresh name that nobody holds yet: create_directory says whether it made
    // the folder, so a name taken in between is never shared.
    const fs::path base = fs::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 names(seed());
    // After 100 names that were taken or could not be made, the constructor throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "varnel-test-%012llx",
                      static_cast<unsigned long long>(names() & 0xFFFFFFFFFFFFull));
        const fs::path candidate = base / name;
        std::error_code ec;
        if (!fs::create_directory(candidate, ec))
            continue;
        fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
        m_path = fs::canonical(candidate);
        return;
    }
    throw std::runtime_error("cannot create a temporary folder below " + base.string());
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Adding rather than replacing grants the owner bits and keeps the rest; errors are collected
    // in `ignored` instead of thrown.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

std::string ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields no characters, so an unreadable file reads as empty.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> ReadFileOctets(const fs::path& path) {
    const std::string bytes = ReadFileBytes(path);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void WriteFileBytes(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One check covers a failed open as well, since the write then leaves the stream failed too.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void WriteFileBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    WriteFileBytes(path,
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace varnel::testing
