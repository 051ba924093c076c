// Linked into each of the suite's executables: an ELF note that carries the
// four-part product version, so the updater can read an installed program's
// version from its file without running it.
#include <cstdint>

namespace {

struct VersionNote {
    std::uint32_t nameSize;
    std::uint32_t descSize;
    std::uint32_t type;
    char name[8];  // "Varnel\0" padded to 4-byte alignment
    std::uint16_t
        version[4];  // major, minor, patch, tweak (little-endian on every target we build)
};

[[gnu::section(".note.varnel.version"), gnu::used,
  gnu::aligned(4)]] const VersionNote kVersionNote = {
    7,
    8,
    1,
    {'V', 'a', 'r', 'n', 'e', 'l', '\0', '\0'},
    {VARNEL_VERSION_MAJOR, VARNEL_VERSION_MINOR, VARNEL_VERSION_PATCH, VARNEL_VERSION_TWEAK}};

}  // namespace
