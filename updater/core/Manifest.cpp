/*
 * Parses the update manifest XML into an UpdateState. ReadManifest first loads and checks the
 * document through LoadDocument, then reads the top-level values with FindValue and parses the
 * file count with StrToInt. It builds a MultipleFiles list from the f0, f1, ... elements inside
 * the fileinfo value, parsing each file element's value again as a document of its own. It then
 * replaces "$" in paths with the executable's folder, and reads each installed file's version to
 * compare with the manifest's, marking the files that need an update and adding their parts to
 * state.Sums. Failures surface as ManifestError exceptions.
 */
#include "updater/core/Manifest.h"

#include "platform/ProcessInfo.h"
#include "platform/TextCompare.h"
#include "updater/core/FileVersion.h"

#include <QUrl>

#include <pugixml.hpp>

#include <algorithm>
#include <limits>
#include <sstream>
#include <unordered_map>
#include <utility>

namespace varnel {

// A negative capacity becomes 0, so such a list accepts no file.
MultipleFiles::MultipleFiles(std::int32_t capacity) : m_capacity(capacity > 0 ? capacity : 0) {}

void MultipleFiles::Add(SingleFilePtr file) {
    // A full list takes nothing more, so Count always equals NextIndex and stays
    // within the announced number.
    if (m_nextIndex >= m_capacity)
        return;
    m_items.push_back(std::move(file));
    ++m_nextIndex;
    ++m_count;
}

// An index outside the list gives a fresh empty SingleFile rather than failing; changes made to it
// reach no list.
SingleFilePtr MultipleFiles::Get(std::int32_t index) const {
    if (index >= 0 && index < m_count)
        return m_items[static_cast<std::size_t>(index)];
    return std::make_shared<SingleFile>();
}

namespace {

// True only for an element whose sole child is character data; one holding a comment, processing
// instruction or child element beside its text is not.
bool IsTextOnly(const pugi::xml_node& node) {
    if (node.type() != pugi::node_element)
        return false;
    const pugi::xml_node first = node.first_child();
    return first && !first.next_sibling() && first.type() == pugi::node_pcdata;
}

// A text-only element gives its text, with empty text turned into a single space; any other
// element gives its own markup printed raw, tags included. A value found is therefore never empty,
// and FindValue can use empty to mean "not found".
std::string ValueOf(const pugi::xml_node& node) {
    if (IsTextOnly(node)) {
        std::string text = node.first_child().value();
        return text.empty() ? std::string(" ") : text;
    }
    std::ostringstream out;
    node.print(out, "\t", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

// Only a to z change, so index keys ignore ASCII case and leave every other byte as it is.
std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Loads `text` into `doc`. An empty text gives an empty document (a lookup that
// found nothing); anything else must be one well-formed element within the caps.
void LoadDocument(pugi::xml_document& doc, std::string_view text, bool allowEmpty) {
    doc.reset();
    if (text.empty() && allowEmpty)
        return;
    if (text.size() > kMaxManifestBytes)
        throw ManifestError(ManifestError::Kind::Parse, "The update manifest is larger than 1 MiB");
    // Comments and processing instructions stay in the tree: they are children of
    // their element, so an element holding one beside its text is not text-only.
    const pugi::xml_parse_result result = doc.load_buffer(
        text.data(), text.size(),
        pugi::parse_default | pugi::parse_doctype | pugi::parse_comments | pugi::parse_pi,
        pugi::encoding_auto);
    if (!result)
        throw ManifestError(ManifestError::Kind::Parse, std::string("XML parse error: ") +
                                                            result.description() + " at offset " +
                                                            std::to_string(result.offset));
    // Only elements are counted, so comments or processing instructions may sit beside the root; a
    // doctype at the top level is refused.
    int elements = 0;
    for (const pugi::xml_node& child : doc.children()) {
        if (child.type() == pugi::node_doctype)
            throw ManifestError(ManifestError::Kind::Parse,
                                "XML parse error: document type definitions are not allowed");
        if (child.type() == pugi::node_element)
            ++elements;
    }
    if (elements != 1)
        throw ManifestError(ManifestError::Kind::Parse,
                            "XML parse error: the document must have one root element");

    // Walked without recursion, so a deep document cannot exhaust the stack here.
    // `depth` is the current node's: the root element is at 1.
    int depth = 1;
    pugi::xml_node node = doc.first_child();
    while (node) {
        if (node.type() == pugi::node_element && depth > kMaxManifestDepth)
            throw ManifestError(ManifestError::Kind::Parse,
                                "XML parse error: elements nested too deeply");
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        // Climbing back past the top level reaches the document node at depth 0, and since it has
        // no sibling its parent, null, ends the walk.
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node)
            node = node.next_sibling();
    }
}

// FindValue over one document, answered from an index of the first element of
// each name in document order, which is exactly the element FindValue settles
// on: every match yields a non-empty value, so the search never passes one by.
// The index keeps a manifest with many file elements from costing a full search
// of the file list per file.
class FirstMatchIndex {
public:
    explicit FirstMatchIndex(const pugi::xml_document& doc) {
        // A pre-order walk, the same order as FindValue's recursion; try_emplace keeps the first
        // element seen for each upper-cased name.
        for (pugi::xml_node node = doc.first_child(); node;) {
            if (node.type() == pugi::node_element)
                m_first.try_emplace(UpperAscii(node.name()), node);
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
            while (node && !node.next_sibling())
                node = node.parent();
            if (node)
                node = node.next_sibling();
        }
    }
    std::string find(std::string_view key) const {
        auto it = m_first.find(UpperAscii(key));
        return it == m_first.end() ? std::string() : ValueOf(it->second);
    }

private:
    std::unordered_map<std::string, pugi::xml_node> m_first;
};

// Only the first "$" is replaced: "$/a/$" with folder "/opt/x/" becomes "/opt/x//a/$".
void ReplaceFirstDollar(std::string& text, const std::string& folder) {
    const auto at = text.find('$');
    if (at != std::string::npos)
        text.replace(at, 1, folder);
}

// Parsed in StrictMode; only an http or https address with a host counts, so the product link
// cannot open a local file or another scheme.
bool IsWebAddress(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

}  // namespace

// Depth-first: a node is checked before its descendants, and they before its next sibling, and the
// first match is returned; empty means no element matched.
std::string FindValue(std::string_view key, const pugi::xml_node& parent) {
    for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element && SameText(node.name(), key))
            return ValueOf(node);
        std::string below = FindValue(key, node);
        if (!below.empty())
            return below;
    }
    return {};
}

// Accepts leading spaces, one optional sign and at least one digit, with nothing after; anything
// else, including empty text or trailing spaces, throws NotAnInteger.
std::int32_t StrToInt(std::string_view text) {
    auto fail = [&]() -> std::int32_t {
        throw ManifestError(ManifestError::Kind::NotAnInteger,
                            "'" + std::string(text) + "' is not a valid integer value",
                            std::string(text));
    };
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return fail();
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return fail();
        value = value * 10 + (text[i] - '0');
        // The bound is one above the int32 maximum so that "-2147483648" fits; "2147483648" passes
        // here and is refused once the sign has been applied.
        if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            return fail();
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return fail();
    return static_cast<std::int32_t>(value);
}

std::string MakeInstalledSum(const VersionSums& sums) {
    return std::to_string(sums.MajorSum) + "." + std::to_string(sums.MinorSum) + "." +
           std::to_string(sums.ReleaseSum) + "." + std::to_string(sums.BuildSum);
}

// A text comparison through CompareText, not a numeric one on the parts.
bool UpdateNeeded(std::string_view installedSum, std::string_view versionSum) {
    return CompareText(installedSum, versionSum) < 0;
}

// Both branches end with "/", so callers can append a file name directly.
std::string GetExeFolder() {
    const std::string path = varnel::ExecutablePath();
    const auto cut = path.find_last_of('/');
    if (cut != std::string::npos)
        return path.substr(0, cut + 1);
    std::string folder = varnel::ExecutableFolder();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// Only checks that the text loads; throws ManifestError on any problem and keeps nothing.
void ParseManifest(std::string_view manifest) {
    pugi::xml_document doc;
    LoadDocument(doc, manifest, false);
}

std::int32_t ReadManifest(std::string_view manifest, UpdateState& state,
                          const ManifestHooks& hooks) {
    pugi::xml_document doc;
    LoadDocument(doc, manifest, false);

    state.VersionSum = FindValue("versionsum", doc);
    state.FileCountText = FindValue("filecount", doc);
    state.ProductLink = FindValue("plink", doc);
    state.Product = FindValue("product", doc);
    state.RunAfter = FindValue("runafter", doc);
    state.RunAfterPath = FindValue("runafterpath", doc);

    // A missing or malformed filecount throws here, before any file is read.
    const std::int32_t n = StrToInt(state.FileCountText);
    // With no files to fetch, the user may be offered the product page; it opens only after
    // confirmation and only when the link is an http or https address. Files stays unset.
    if (n < 1) {
        if (hooks.confirm && hooks.confirm(kProductOfferText) && hooks.openUrl &&
            IsWebAddress(state.ProductLink))
            hooks.openUrl(state.ProductLink);
        return n;
    }

    auto files = std::make_shared<MultipleFiles>(n);
    files->VersionSum = state.VersionSum;
    files->Product = state.Product;
    files->ProductLink = state.ProductLink;
    state.Files = files;

    const std::string fileinfo = FindValue("fileinfo", doc);
    // The "fileinfo" markup is the same text for every file, so one parse serves
    // them all.
    pugi::xml_document fileinfoDoc;
    LoadDocument(fileinfoDoc, fileinfo, true);
    const FirstMatchIndex fileElements(fileinfoDoc);

    state.TotalSize = 0;
    pugi::xml_document fileDoc;
    for (std::int32_t i = 0; i < n; ++i) {
        auto record = std::make_shared<SingleFile>();
        // A missing fN gives an empty document, whose empty size then throws in StrToInt; a
        // text-only fN gives its bare text, which must itself parse as XML. fileDoc is reset by
        // each load.
        LoadDocument(fileDoc, fileElements.find("f" + std::to_string(i)), true);
        record->Name = FindValue("name", fileDoc);
        record->Link = FindValue("link", fileDoc);
        record->Version = FindValue("version", fileDoc);
        record->Size = StrToInt(FindValue("size", fileDoc));
        state.TotalSize += record->Size;
        record->Path = FindValue("path", fileDoc);
        record->Sha256 = FindValue("sha256", fileDoc);
        files->Add(std::move(record));
    }

    // Placeholders are filled only after the whole list has been read, so a file element that
    // throws leaves every path unreplaced.
    const std::string folder = hooks.exeFolder.empty() ? GetExeFolder() : hooks.exeFolder;
    ReplaceFirstDollar(state.RunAfterPath, folder);

    state.UpdateCount = 0;
    for (std::int32_t i = 0; i < files->Count(); ++i) {
        SingleFile& record = *files->Get(i);
        ReplaceFirstDollar(record.Path, folder);
        // Manifests may spell folders with "\"; the file read is the one the apply
        // step would write.
        std::string path = record.Path;
        // Only the copy used for reading changes; record.Path keeps the manifest's spelling.
        std::replace(path.begin(), path.end(), '\\', '/');
        const std::string installed = hooks.fileVersion ? hooks.fileVersion(path, state.Sums)
                                                        : GetFileVersionText(path, state.Sums);
        // A file is marked when its installed version text sorts before the manifest's under
        // CompareText.
        if (CompareText(installed, record.Version) < 0) {
            record.NeedsUpdate = true;
            ++state.UpdateCount;
        }
    }
    return n;
}

}  // namespace varnel
