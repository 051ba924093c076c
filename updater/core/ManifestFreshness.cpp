/*
 * Judges whether a manifest may be used by its top-level "serial" and "expires" elements, and
 * keeps the highest serial accepted in a small file in a state folder. ReadManifestFreshness pulls
 * both values out, CheckFreshness compares them with SerialRecord::highest() and the current time,
 * and SerialRecord::remember only ever raises the kept value, writing a side file and renaming it
 * over the record.
 */
#include "updater/core/ManifestFreshness.h"

#include "platform/FileDescriptor.h"
#include "platform/Files.h"
#include "platform/SmallFiles.h"
#include "platform/TextParsing.h"
#include "updater/core/InstallFiles.h"
#include "updater/core/Manifest.h"

#include <QDateTime>
#include <QString>

#include <pugixml.hpp>

#include <charconv>
#include <filesystem>

namespace varnel {

namespace {

// Accepts only plain digits after trimming: " 42 " gives 42, while "42a", "-1", "+1", an empty
// text or a value past 64 bits give nothing.
std::optional<std::uint64_t> WholeNumber(std::string_view text) {
    text = Trimmed(text);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> UtcMoment(std::string_view text) {
    const QString value = QString::fromUtf8(Trimmed(text));
    // Only a moment that says it is UTC: a local time would mean a different
    // moment on every computer.
    if (!value.endsWith(QLatin1Char('Z')))
        return std::nullopt;
    const QDateTime moment = QDateTime::fromString(value, Qt::ISODate);
    if (!moment.isValid())
        return std::nullopt;
    return moment.toSecsSinceEpoch();
}

}  // namespace

ManifestFreshness ReadManifestFreshness(std::string_view manifest) {
    ManifestFreshness freshness;
    pugi::xml_document doc;
    // A manifest that does not parse leaves both values empty, which CheckFreshness judges
    // Replayed.
    if (!doc.load_buffer(manifest.data(), manifest.size(), pugi::parse_default,
                         pugi::encoding_auto))
        return freshness;
    // Top-level elements only: a file element cannot speak for the manifest.
    const pugi::xml_node root = doc.document_element();
    for (const pugi::xml_node& node : root.children()) {
        if (node.type() != pugi::node_element)
            continue;
        const std::string_view name = node.name();
        // A duplicate is skipped only once a value was read: a malformed first "serial" leaves the
        // slot empty, so a later one is still read.
        if (name == "serial" && !freshness.serial)
            freshness.serial = WholeNumber(node.child_value());
        else if (name == "expires" && !freshness.expires)
            freshness.expires = UtcMoment(node.child_value());
    }
    return freshness;
}

Freshness CheckFreshness(const ManifestFreshness& freshness,
                         std::optional<std::uint64_t> highestAccepted, std::int64_t now) {
    // Equal to the highest passes, so the manifest last accepted can be read again: with 7 kept,
    // serial 7 is fresh and 6 is Replayed; with nothing kept any serial passes. Replay is judged
    // before expiry, and an expiry exactly at `now` is already Expired.
    if (!freshness.serial || (highestAccepted && *freshness.serial < *highestAccepted))
        return Freshness::Replayed;
    if (!freshness.expires || *freshness.expires <= now)
        return Freshness::Expired;
    return Freshness::Fresh;
}

SerialRecord::SerialRecord(std::string folder)
    : m_folder(folder.empty() ? DefaultStateFolder() : std::move(folder)),
      m_path(m_folder + "/update-serial") {}

std::optional<std::uint64_t> SerialRecord::highest() const {
    const auto text = ReadSmallFile(m_path, 64, OverLimit::Refuse);
    return text ? WholeNumber(*text) : std::nullopt;
}

bool SerialRecord::remember(std::uint64_t serial) const {
    const auto kept = highest();
    // A serial not above the kept one writes nothing and counts as success, so the record never
    // goes down.
    if (kept && *kept >= serial)
        return true;
    std::error_code ec;
    std::filesystem::create_directories(FsPath(m_folder), ec);
    // Writing a side file, syncing it and renaming it over the record leaves the old or the new
    // number in place if the write breaks off; the truncate drops longer text an earlier run left
    // there.
    const std::string temporary = m_path + ".new";
    FileDescriptor fd = OpenPrivateForUpdate(temporary);
    const std::string text = std::to_string(serial) + "\n";
    return fd.valid() && TruncateFile(fd.get(), 0) &&
           WriteAll(fd.get(), text.data(), text.size()) && SyncFile(fd.get()) && fd.close() &&
           RenameOver(temporary, m_path);
}

}  // namespace varnel
