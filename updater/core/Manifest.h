#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pugi {
class xml_node;
}

namespace varnel {

// One file of the manifest, in manifest order.
struct SingleFile {
    std::string Path;     // "path", its first "$" replaced by the updater's folder
    std::string Name;     // "name": image name of the program to stop before replacing
    std::string Link;     // "link": download address
    std::string Version;  // "version"
    std::int32_t Size = 0;
    // Bytes downloaded for the file; 0 when it was not downloaded.
    std::int32_t Received = 0;
    bool NeedsUpdate = false;
    // The downloaded bytes, held in memory; no buffer until the file was
    // downloaded. A worker may instead leave them in DataFile.
    std::optional<QByteArray> Data;

    // "sha256": lower- or upper-case hex digest of the bytes at Link; empty when
    // the manifest has none.
    std::string Sha256;
    // Set by the worker when the transfer ended without an error. The apply step
    // writes a file only when this is set and Received equals Size.
    bool Downloaded = false;
    // When not empty: a file (in a private staging folder, see DownloadStaging)
    // holding the downloaded bytes, used instead of Data.
    std::string DataFile;
};

using SingleFilePtr = std::shared_ptr<SingleFile>;

// The file list. Slots are reserved for the announced number of files; the list
// never holds more. Shared by the window and the download worker.
class MultipleFiles {
public:
    explicit MultipleFiles(std::int32_t capacity);

    // Stores the record in the next free slot. A full list takes nothing more.
    void Add(SingleFilePtr file);
    // The record at `index`, or a fresh default record (not stored) for any index
    // outside 0..Count-1.
    SingleFilePtr Get(std::int32_t index) const;

    std::int32_t Count() const { return m_count; }
    std::int32_t NextIndex() const { return m_nextIndex; }
    std::int32_t Capacity() const { return m_capacity; }

    std::string VersionSum;
    std::string Product;
    std::string ProductLink;

private:
    std::int32_t m_capacity = 0;
    std::int32_t m_nextIndex = 0;
    // Grows as records arrive, so an absurd announced count reserves nothing.
    std::vector<SingleFilePtr> m_items;
    std::int32_t m_count = 0;
};

// Sums of the four version parts of the installed files whose version could be
// read. They are never reset: every version read adds to them.
struct VersionSums {
    std::int32_t MajorSum = 0;
    std::int32_t MinorSum = 0;
    std::int32_t ReleaseSum = 0;
    std::int32_t BuildSum = 0;
};

// The four sums as a version text, each a signed decimal ("4.2.0.0").
std::string MakeInstalledSum(const VersionSums& sums);
// An update is needed when the installed sum compares lower than "versionsum".
bool UpdateNeeded(std::string_view installedSum, std::string_view versionSum);

// What the update check reads from the manifest, held by the window for the
// life of the program.
struct UpdateState {
    std::string VersionSum;
    std::string FileCountText;
    std::string ProductLink;
    std::string Product;
    std::string RunAfter;
    std::string RunAfterPath;              // its first "$" replaced by the updater's folder
    std::shared_ptr<MultipleFiles> Files;  // made by ReadManifest when filecount >= 1
    VersionSums Sums;
    std::string InstalledSum;
    std::int64_t TotalSize = 0;  // sum of every file's "size", marked or not
    std::int32_t UpdateCount = 0;
};

// Raised by ReadManifest; the message is the text to show.
class ManifestError : public std::runtime_error {
public:
    enum class Kind {
        NotAnInteger,  // "'%s' is not a valid integer value"
        Parse,         // the parser's description; also a manifest over the size or depth caps
    };
    ManifestError(Kind kind, const std::string& message, std::string value = {})
        : std::runtime_error(message), m_kind(kind), m_value(std::move(value)) {}
    Kind kind() const { return m_kind; }
    // NotAnInteger: the text that is no number, for a window that words the
    // message in its own language.
    const std::string& value() const { return m_value; }

private:
    Kind m_kind;
    std::string m_value;
};

// Caps on outside input: a larger or deeper manifest is refused as unparseable.
constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
constexpr int kMaxManifestDepth = 64;

constexpr const char* kProductOfferText = QT_TRANSLATE_NOOP(
    "TUpdateForm", "There is a new product version would you like to download it?");

struct ManifestHooks {
    // Asks kProductOfferText with Yes and No; true for Yes. Shown in silent mode too.
    std::function<bool(const std::string& question)> confirm;
    // Opens a web address in the browser. Only ever called with http or https.
    std::function<void(const std::string& url)> openUrl;
    // The updater's folder with its final "/"; GetExeFolder() when empty.
    std::string exeFolder;
    // Reads an installed file's version into the sums; GetFileVersionText when unset.
    std::function<std::string(const std::string& path, VersionSums& sums)> fileVersion;
};

// Value of the first element named like `key` (CompareText) among `parent`'s
// children or below them, in document order: the text of a text-only element (a
// single blank for an empty text), else the element's markup, which parses again.
// Empty when there is no such element.
std::string FindValue(std::string_view key, const pugi::xml_node& parent);

// Parses the manifest as ReadManifest does, within the caps; throws
// ManifestError(Parse) when it is not one well-formed document. Lets the check
// tell a manifest it could not load from one it could not read.
void ParseManifest(std::string_view manifest);

// Reads the manifest into `state`: the top-level values, the file list with
// each file's values, the installed versions and the marks. Returns the number
// "filecount" announces; below 1 the product download offer is made and no list
// is made. Throws ManifestError (records already added stay in the list).
std::int32_t ReadManifest(std::string_view manifest, UpdateState& state,
                          const ManifestHooks& hooks);

// Whole-number conversion of the class library: optional blanks and sign, then
// decimal digits, within 32 bits. Throws ManifestError(NotAnInteger).
std::int32_t StrToInt(std::string_view text);

// The running updater's folder with its final "/".
std::string GetExeFolder();

}  // namespace varnel
