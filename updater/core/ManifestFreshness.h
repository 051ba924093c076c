#pragma once

#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

constexpr const char* kReplayedManifestText = QT_TRANSLATE_NOOP(
    "TUpdateForm", "The update information is older than the one this computer already used.");
constexpr const char* kExpiredManifestText =
    QT_TRANSLATE_NOOP("TUpdateForm", "The update information has expired.");

// The manifest's freshness, signed with it: "serial", a whole number that grows
// with every manifest published, and "expires", the UTC moment after which it
// must not be used (ISO 8601, "2026-12-31T00:00:00Z"). Both are elements of
// their own at the top of the manifest, which a reader that knows nothing of
// them passes by.
struct ManifestFreshness {
    std::optional<std::uint64_t> serial;
    std::optional<std::int64_t> expires;  // seconds since the epoch
};

// Reads both from a manifest that parses (see ParseManifest); an element that is
// missing or malformed is left empty.
ManifestFreshness ReadManifestFreshness(std::string_view manifest);

enum class Freshness {
    Fresh,
    Replayed,  // no serial, or one below the highest this user accepted
    Expired,   // no expiry, or one before `now`
};

Freshness CheckFreshness(const ManifestFreshness& freshness,
                         std::optional<std::uint64_t> highestAccepted, std::int64_t now);

// The highest serial accepted, kept in the user's state folder, outside the
// installation, where no update writes.
class SerialRecord {
public:
    // `folder` empty: DefaultStateFolder().
    explicit SerialRecord(std::string folder = {});

    std::optional<std::uint64_t> highest() const;
    // Keeps `serial` when it is higher than the one kept; false when it could
    // not be written.
    bool remember(std::uint64_t serial) const;

    const std::string& path() const { return m_path; }

    // $XDG_STATE_HOME/varnel, else $HOME/.local/state/varnel; on Windows
    // %LOCALAPPDATA%/Varnel/Updater (the user's own, outside the installation
    // even where that is %LOCALAPPDATA%/Programs/Varnel).
    static std::string DefaultStateFolder();

private:
    std::string m_folder;
    std::string m_path;
};

}  // namespace varnel
