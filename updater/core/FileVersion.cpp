/*
 * Reads a four-part version from an executable, either from a note owned by "Varnel" in an ELF
 * file or from the fixed file information of a PE version resource. ReadVersion looks at the first
 * 16 bytes and hands the file to the ELF or the PE reader. Every read goes through FileReader,
 * which bounds each offset and length by the file's size taken when it was opened, and every
 * integer is decoded by Bytes inside a buffer already read. Any structure that is missing,
 * malformed or out of range gives no version instead of an error. GetFileVersionText adds the
 * parts found to the caller's running VersionSums and returns them dotted.
 */
#include "updater/core/FileVersion.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/SmallFiles.h"

namespace varnel {

namespace {

// Any file may be handed to us by a manifest, so every offset and size read from
// it is checked against the file before use, and nothing is read in bulk beyond
// these caps.
constexpr std::uint64_t kMaxNoteBytes = 64 * 1024;
// Caps on the program or section headers read from one table and on the entries of one resource
// directory, bounding both the bytes read and the loops over them.
constexpr unsigned kMaxHeaders = 4096;
constexpr unsigned kMaxResourceEntries = 4096;

// A status that fails or a file that is not regular leaves the reader closed, so every later read
// returns false.
class FileReader {
public:
    // The caller opened it without waiting on a FIFO or taking a terminal: any
    // file may be named by a manifest.
    explicit FileReader(FileDescriptor file) : m_fd(std::move(file)) {
        const auto status = m_fd.valid() ? StatusOf(m_fd.get()) : std::nullopt;
        if (status && status->regular && status->size >= 0)
            m_size = static_cast<std::uint64_t>(status->size);
        else
            m_fd.reset();
    }

    bool isOpen() const { return m_fd.valid(); }
    std::uint64_t size() const { return m_size; }

    // Checked without forming offset + length, so huge values cannot wrap: with size 100, offset
    // 90 and length 20 the test 20 > 10 refuses. A short read also fails.
    bool read(std::uint64_t offset, std::uint64_t length, std::vector<unsigned char>& out) const {
        if (!m_fd.valid() || offset > m_size || length > m_size - offset)
            return false;
        out.resize(static_cast<std::size_t>(length));
        return ReadAllAt(m_fd.get(), out.data(), out.size(), offset) == out.size();
    }

private:
    FileDescriptor m_fd;
    std::uint64_t m_size = 0;
};

// Reads unsigned integers of either byte order from a bounded buffer.
struct Bytes {
    const std::vector<unsigned char>& data;
    bool bigEndian = false;

    // The same wrap-free test against the buffer; get itself checks nothing, so callers test has
    // first or rely on a size checked earlier.
    bool has(std::uint64_t offset, std::uint64_t n) const {
        return offset <= data.size() && n <= data.size() - offset;
    }
    // Bytes 01 02 give 0x0201 little-endian and 0x0102 big-endian.
    std::uint64_t get(std::uint64_t offset, unsigned n) const {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            const unsigned shift = bigEndian ? 8 * (n - 1 - i) : 8 * i;
            v |= std::uint64_t(data[static_cast<std::size_t>(offset + i)]) << shift;
        }
        return v;
    }
    std::uint16_t u16(std::uint64_t o) const { return static_cast<std::uint16_t>(get(o, 2)); }
    std::uint32_t u32(std::uint64_t o) const { return static_cast<std::uint32_t>(get(o, 4)); }
    std::uint64_t u64(std::uint64_t o) const { return get(o, 8); }
};

// Rounds v up to a multiple of a (a must not be 0): AlignUp(7, 4) is 8.
std::uint64_t AlignUp(std::uint64_t v, std::uint64_t a) {
    return (v + a - 1) / a * a;
}

// Looks for the note our executables carry: owner "Varnel", type 1, four
// little-endian 16-bit parts.
std::optional<FileVersionParts> ScanNotes(const FileReader& file, std::uint64_t offset,
                                          std::uint64_t length, std::uint64_t align,
                                          bool bigEndian) {
    // Notes past the first 64 KiB of a segment or section are not seen.
    if (length > kMaxNoteBytes)
        length = kMaxNoteBytes;
    std::vector<unsigned char> buffer;
    if (!file.read(offset, length, buffer))
        return std::nullopt;
    const Bytes b{buffer, bigEndian};
    // Any alignment other than 8, including 0 or 1, is taken as 4.
    const std::uint64_t pad = align == 8 ? 8 : 4;
    std::uint64_t at = 0;
    // Each note is a 12-byte header (name size, descriptor size, type), then the name and the
    // descriptor, each padded to `pad`.
    while (b.has(at, 12)) {
        const std::uint64_t nameSize = b.u32(at);
        const std::uint64_t descSize = b.u32(at + 4);
        const std::uint32_t type = b.u32(at + 8);
        const std::uint64_t nameAt = at + 12;
        // For example nameSize 7 with pad 4 takes 8 bytes, so the descriptor starts at at + 20.
        const std::uint64_t descAt = nameAt + AlignUp(nameSize, pad);
        // A note that runs past the buffer ends the whole scan with no version; later notes are
        // not tried.
        if (!b.has(nameAt, AlignUp(nameSize, pad)) || !b.has(descAt, descSize))
            return std::nullopt;
        // The name size 7 counts the terminating NUL, which the 7-byte comparison also checks.
        if (type == 1 && nameSize == 7 && descSize == 8 &&
            std::memcmp(buffer.data() + nameAt, "Varnel", 7) == 0) {
            // The descriptor is read little-endian whatever the file's own byte order.
            const Bytes le{buffer, false};
            return FileVersionParts{le.u16(descAt), le.u16(descAt + 2), le.u16(descAt + 4),
                                    le.u16(descAt + 6)};
        }
        at = descAt + AlignUp(descSize, pad);
    }
    return std::nullopt;
}

std::optional<FileVersionParts> ReadElfVersion(const FileReader& file,
                                               const std::vector<unsigned char>& ident) {
    // ident[4] is the ELF class (1 for 32-bit, 2 for 64-bit) and ident[5] the data encoding (1
    // little-endian, 2 big-endian); any other value gives no version.
    const bool is64 = ident[4] == 2;
    if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2))
        return std::nullopt;
    const bool bigEndian = ident[5] == 2;
    std::vector<unsigned char> header;
    // The ELF header is 52 bytes in 32-bit files and 64 in 64-bit ones.
    if (!file.read(0, is64 ? 64 : 52, header))
        return std::nullopt;
    const Bytes h{header, bigEndian};
    const std::uint64_t phoff = is64 ? h.u64(0x20) : h.u32(0x1C);
    const std::uint64_t shoff = is64 ? h.u64(0x28) : h.u32(0x20);
    const unsigned phentsize = h.u16(is64 ? 0x36 : 0x2A);
    const unsigned phnum = h.u16(is64 ? 0x38 : 0x2C);
    const unsigned shentsize = h.u16(is64 ? 0x3A : 0x2E);
    const unsigned shnum = h.u16(is64 ? 0x3C : 0x30);

    // Program headers first: they survive stripping of the section table.
    const unsigned phMin = is64 ? 56 : 32;
    std::vector<unsigned char> table;
    // A zero offset or count means no table. The minimum entry size keeps every field read below
    // inside its entry, and the whole table must lie in the file.
    if (phoff && phnum && phnum <= kMaxHeaders && phentsize >= phMin &&
        file.read(phoff, std::uint64_t(phentsize) * phnum, table)) {
        const Bytes t{table, bigEndian};
        for (unsigned i = 0; i < phnum; ++i) {
            // Entries are stepped by the file's own entry size, which may exceed the minimum.
            const std::uint64_t e = std::uint64_t(i) * phentsize;
            if (t.u32(e) != 4)  // PT_NOTE
                continue;
            // p_offset, p_filesz and p_align at their 32-bit or 64-bit positions.
            const std::uint64_t off = is64 ? t.u64(e + 8) : t.u32(e + 4);
            const std::uint64_t size = is64 ? t.u64(e + 32) : t.u32(e + 16);
            const std::uint64_t align = is64 ? t.u64(e + 48) : t.u32(e + 28);
            // The first note that yields a version wins.
            if (auto v = ScanNotes(file, off, size, align, bigEndian))
                return v;
        }
    }
    const unsigned shMin = is64 ? 64 : 40;
    // Fallback to the section table; `table` is reused, as read resizes it.
    if (shoff && shnum && shnum <= kMaxHeaders && shentsize >= shMin &&
        file.read(shoff, std::uint64_t(shentsize) * shnum, table)) {
        const Bytes t{table, bigEndian};
        for (unsigned i = 0; i < shnum; ++i) {
            const std::uint64_t e = std::uint64_t(i) * shentsize;
            if (t.u32(e + 4) != 7)  // SHT_NOTE
                continue;
            // sh_offset, sh_size and sh_addralign.
            const std::uint64_t off = is64 ? t.u64(e + 24) : t.u32(e + 16);
            const std::uint64_t size = is64 ? t.u64(e + 32) : t.u32(e + 20);
            const std::uint64_t align = is64 ? t.u64(e + 48) : t.u32(e + 32);
            if (auto v = ScanNotes(file, off, size, align, bigEndian))
                return v;
        }
    }
    return std::nullopt;
}

struct PeSection {
    std::uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

// Finds the first section whose span (the larger of virtual and raw size) holds rva, then requires
// all `length` bytes inside its raw data. With address 0x1000, raw size 0x200, rva 0x1100 and
// length 0x80: 0x100 + 0x80 fits, giving rawOffset + 0x100.
std::optional<std::uint64_t> RvaToOffset(const std::vector<PeSection>& sections, std::uint32_t rva,
                                         std::uint32_t length) {
    for (const PeSection& s : sections) {
        const std::uint32_t span = std::max(s.virtualSize, s.rawSize);
        if (rva < s.virtualAddress || rva - s.virtualAddress >= span)
            continue;
        const std::uint64_t inSection = rva - s.virtualAddress;
        if (inSection + length > s.rawSize)
            return std::nullopt;
        return std::uint64_t(s.rawOffset) + inSection;
    }
    return std::nullopt;
}

// Where a PE file's sections lie and where its resources are.
struct PeLayout {
    std::vector<PeSection> sections;
    std::uint32_t resourceRva = 0;
    std::uint32_t resourceSize = 0;
};

// The 32-bit value at 0x3C locates the PE signature; the 24 bytes read there are the signature and
// the COFF header, whose section count is at +6 and optional header size at +20.
std::optional<PeLayout> ReadPeLayout(const FileReader& file) {
    std::vector<unsigned char> buf;
    if (!file.read(0x3C, 4, buf))
        return std::nullopt;
    const std::uint64_t peAt = Bytes{buf}.u32(0);
    if (!file.read(peAt, 24, buf) || std::memcmp(buf.data(), "PE\0\0", 4) != 0)
        return std::nullopt;
    const unsigned sectionCount = Bytes{buf}.u16(6);
    const unsigned optionalSize = Bytes{buf}.u16(20);
    const std::uint64_t optionalAt = peAt + 24;
    // A zero optionalSize reads nothing successfully and is then refused by the size test.
    if (sectionCount == 0 || sectionCount > 96 || !file.read(optionalAt, optionalSize, buf) ||
        optionalSize < 2)
        return std::nullopt;
    const Bytes opt{buf};
    const unsigned magic = opt.u16(0);
    // Data directories start at 112 for magic 0x20B and at 96 for 0x10B; any other magic gives no
    // version.
    const std::uint64_t dirAt = magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0;
    if (!dirAt || !opt.has(dirAt - 4, 4))
        return std::nullopt;
    const std::uint32_t dirCount = opt.u32(dirAt - 4);  // NumberOfRvaAndSizes
    // The resource directory is entry 2 of 8-byte entries, so it sits at dirAt + 16 and needs at
    // least 3 entries.
    if (dirCount < 3 || !opt.has(dirAt + 2 * 8, 8))
        return std::nullopt;
    PeLayout layout;
    layout.resourceRva = opt.u32(dirAt + 16);
    layout.resourceSize = opt.u32(dirAt + 20);
    if (!layout.resourceRva || !layout.resourceSize)
        return std::nullopt;

    // The section table follows the optional header, 40 bytes per section: virtual size at +8,
    // virtual address at +12, raw size at +16, raw offset at +20.
    if (!file.read(optionalAt + optionalSize, std::uint64_t(sectionCount) * 40, buf))
        return std::nullopt;
    const Bytes sec{buf};
    for (unsigned i = 0; i < sectionCount; ++i) {
        const std::uint64_t e = std::uint64_t(i) * 40;
        layout.sections.push_back(
            {sec.u32(e + 12), sec.u32(e + 8), sec.u32(e + 16), sec.u32(e + 20)});
    }
    return layout;
}

// The data entry of the version resource in a resource directory tree: type
// (RT_VERSION 16), then name (ID 1, the version resource), then the first
// language.
std::optional<std::uint32_t> VersionResourceEntry(const Bytes& r) {
    // `wanted` 0 takes the first entry.
    auto findEntry = [&](std::uint64_t dir, std::uint32_t wanted) -> std::optional<std::uint32_t> {
        // A directory is a 16-byte header with the counts of named and ID entries at +12 and +14,
        // followed by 8-byte entries.
        if (!r.has(dir, 16))
            return std::nullopt;
        const unsigned named = r.u16(dir + 12);
        const unsigned ids = r.u16(dir + 14);
        if (named + ids > kMaxResourceEntries)
            return std::nullopt;
        for (unsigned i = 0; i < named + ids; ++i) {
            const std::uint64_t e = dir + 16 + std::uint64_t(i) * 8;
            if (!r.has(e, 8))
                return std::nullopt;
            const std::uint32_t name = r.u32(e);
            // A set high bit marks a string name, which never matches an ID; wanted 0 returns the
            // first entry whatever its name.
            if (wanted == 0 || (!(name & 0x80000000u) && name == wanted))
                return r.u32(e + 4);
        }
        return std::nullopt;
    };
    // A subdirectory is marked by the high bit of the entry's offset; the rest is an offset from
    // the start of the resource data.
    auto subdir = [](std::optional<std::uint32_t> entry) -> std::optional<std::uint64_t> {
        if (!entry || !(*entry & 0x80000000u))
            return std::nullopt;
        return *entry & 0x7FFFFFFFu;
    };
    const auto names = subdir(findEntry(0, 16));
    const auto languages = names ? subdir(findEntry(*names, 1)) : std::nullopt;
    const auto leaf = languages ? findEntry(*languages, 0) : std::nullopt;
    // The leaf must be a data entry (high bit clear) with its 16 bytes present.
    if (!leaf || (*leaf & 0x80000000u) || !r.has(*leaf, 16))
        return std::nullopt;
    return leaf;
}

// The file version of a VS_VERSION_INFO block.
std::optional<FileVersionParts> FixedFileVersion(const Bytes& v) {
    // The key is compared as 16-bit units, its NUL included, from offset 6, after the length,
    // value length and type fields.
    static const char key[] = "VS_VERSION_INFO";
    for (unsigned i = 0; i < sizeof key; ++i)
        if (v.u16(6 + 2 * i) != static_cast<unsigned char>(key[i]))
            return std::nullopt;
    // The fixed information follows the key at the next 32-bit boundary.
    const std::uint64_t fixed = AlignUp(6 + 2 * sizeof key, 4);
    // The value length must cover the 52-byte fixed information, which begins with the signature
    // 0xFEEF04BD.
    if (v.u16(2) < 52 || v.u32(fixed) != 0xFEEF04BDu)
        return std::nullopt;
    // The file version's high and low 32 bits, each split high half first: ms 0x00020005 gives
    // parts 2 and 5.
    const std::uint32_t ms = v.u32(fixed + 8);
    const std::uint32_t ls = v.u32(fixed + 12);
    return FileVersionParts{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms),
                            static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls)};
}

std::optional<FileVersionParts> ReadPeVersion(const FileReader& file) {
    const std::optional<PeLayout> layout = ReadPeLayout(file);
    if (!layout)
        return std::nullopt;
    const auto rsrcAt = RvaToOffset(layout->sections, layout->resourceRva, layout->resourceSize);
    std::vector<unsigned char> rsrc;
    if (!rsrcAt || !file.read(*rsrcAt, layout->resourceSize, rsrc))
        return std::nullopt;
    const Bytes r{rsrc};
    const std::optional<std::uint32_t> leaf = VersionResourceEntry(r);
    if (!leaf)
        return std::nullopt;
    // The data entry holds an RVA, not a file offset, so it goes through RvaToOffset too.
    const std::uint32_t dataRva = r.u32(*leaf);
    const std::uint32_t dataSize = r.u32(*leaf + 4);
    // 92 bytes cover every offset FixedFileVersion reads, which reach at most byte 56, so its
    // unchecked reads stay in the buffer.
    if (dataSize < 40 + 52 || dataSize > 1024 * 1024)
        return std::nullopt;
    const auto dataAt = RvaToOffset(layout->sections, dataRva, dataSize);
    std::vector<unsigned char> info;
    if (!dataAt || !file.read(*dataAt, dataSize, info))
        return std::nullopt;
    return FixedFileVersion(Bytes{info});
}

// The sum is taken unsigned and cast back, so 2147483647 plus 1 becomes -2147483648.
std::int32_t AddWrapping(std::int32_t sum, std::uint16_t part) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) + part);
}

std::optional<FileVersionParts> ReadVersion(const FileReader& file) {
    std::vector<unsigned char> ident;
    // A file shorter than 16 bytes has no version.
    if (!file.isOpen() || !file.read(0, 16, ident))
        return std::nullopt;
    if (std::memcmp(ident.data(),
                    "\x7f"
                    "ELF",
                    4) == 0)
        return ReadElfVersion(file, ident);
    if (ident[0] == 'M' && ident[1] == 'Z')
        return ReadPeVersion(file);
    return std::nullopt;
}

}  // namespace

std::optional<FileVersionParts> ReadFileVersion(const std::string& path) {
    // The descriptor moves into the FileReader and is closed with it.
    return ReadFileVersionOf(OpenForSequentialReading(path));
}

std::optional<FileVersionParts> ReadFileVersionOf(FileDescriptor file) {
    return ReadVersion(FileReader(std::move(file)));
}

std::string GetFileVersionText(const std::string& path, VersionSums& sums) {
    const auto parts = ReadFileVersion(path);
    if (!parts)
        return {};
    // Signed 32-bit like the window's fields, wrapping instead of overflowing.
    sums.MajorSum = AddWrapping(sums.MajorSum, (*parts)[0]);
    sums.MinorSum = AddWrapping(sums.MinorSum, (*parts)[1]);
    sums.ReleaseSum = AddWrapping(sums.ReleaseSum, (*parts)[2]);
    sums.BuildSum = AddWrapping(sums.BuildSum, (*parts)[3]);
    return std::to_string((*parts)[0]) + "." + std::to_string((*parts)[1]) + "." +
           std::to_string((*parts)[2]) + "." + std::to_string((*parts)[3]);
}

}  // namespace varnel
