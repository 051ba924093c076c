/*
 * Tests the manifest reader. It checks strict integer parsing in StrToInt, the first-match XML
 * lookup in FindValue, the capped record list MultipleFiles, and ReadManifest itself. ReadManifest
 * gets a table of inline manifests and ManifestHooks fakes that supply the program folder, answer
 * the download question, record any opened address and report installed versions from a map.
 * Further tests check that unparsable or oversized manifests raise a Parse error, and run the real
 * version reader against a temporary folder.
 */
#include "updater/core/FileVersion.h"
#include "updater/core/Manifest.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "tests/support/TempFolder.h"

namespace varnel {
namespace {

// Leading spaces, an explicit sign and both 32-bit bounds are accepted. Every rejected text throws
// NotAnInteger, with a message that quotes the text exactly as given.
TEST(StrToInt, AcceptsWholeNumbersAndNamesTheTextOtherwise) {
    const std::pair<const char*, std::int32_t> good[] = {{"12", 12},
                                                         {"  7", 7},
                                                         {"+5", 5},
                                                         {"-1", -1},
                                                         {"0", 0},
                                                         {"2147483647", 2147483647},
                                                         {"-2147483648", -2147483647 - 1}};
    for (const auto& [text, value] : good)
        EXPECT_EQ(StrToInt(text), value) << text;

    // The rejected texts include a trailing space, a decimal, a hex prefix, values one past each
    // 32-bit bound, an empty string and a lone sign.
    for (const char* bad : {"", " ", "12 ", "1.5", "12a", "two", "0x10", "2147483648",
                            "-2147483649", "99999999999999999999", "-"}) {
        try {
            StrToInt(bad);
            // This line is reached only when StrToInt returns without throwing.
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const ManifestError& e) {
            EXPECT_EQ(e.kind(), ManifestError::Kind::NotAnInteger);
            EXPECT_EQ(std::string(e.what()),
                      "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
}

// Names match without regard to case, and the search runs in document order, so a nested KEY that
// comes first beats the later top-level key. Only plain text content, with entities decoded, is
// returned as text. Empty, CDATA and mixed content come back as the element's own markup, and a
// missing name gives "".
TEST(FindValue, FirstMatchInDocumentOrderTextOrMarkup) {
    pugi::xml_document doc;
    ASSERT_TRUE(
        doc.load_string("<m>"
                        "<a><deep><KEY>first</KEY></deep></a>"
                        "<key>second</key>"
                        "<empty/>"
                        "<blank></blank>"
                        "<mixed>t<b>x</b></mixed>"
                        "<cdata><![CDATA[raw]]></cdata>"
                        "<escaped>&lt;a&gt; &amp;</escaped>"
                        "</m>"));
    const std::pair<const char*, const char*> cases[] = {
        {"key", "first"},  // deeper, but met first
        {"Key", "first"},
        {"empty", "<empty/>"},
        {"blank", "<blank/>"},
        {"mixed", "<mixed>t<b>x</b></mixed>"},
        {"cdata", "<cdata><![CDATA[raw]]></cdata>"},
        {"escaped", "<a> &"},
        {"b", "x"},
        {"missing", ""},
    };
    for (const auto& [key, value] : cases)
        EXPECT_EQ(FindValue(key, doc), value) << key;

    // An element with element content gives markup that parses to the same element.
    pugi::xml_document again;
    // The markup returned for an element with element children must parse on its own, and its
    // nested key must still be found.
    ASSERT_TRUE(again.load_string(FindValue("a", doc).c_str()));
    EXPECT_EQ(FindValue("key", again), "first");
}

// Capacity 2 keeps "a" and "b" and drops "c", and NextIndex stops at 2. Get with 2, 3 or -1 hands
// out a new default record each time, and nothing stores it.
TEST(MultipleFiles, AddKeepsToCapacityAndGetGivesFreshRecordsOutside) {
    MultipleFiles list(2);
    for (const char* name : {"a", "b", "c"}) {
        auto record = std::make_shared<SingleFile>();
        record->Name = name;
        list.Add(record);
    }
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.NextIndex(), 2);
    EXPECT_EQ(list.Get(0)->Name, "a");
    EXPECT_EQ(list.Get(1)->Name, "b");
    for (int index : {2, 3, -1}) {
        const SingleFilePtr fresh = list.Get(index);
        EXPECT_TRUE(fresh->Name.empty() && fresh->Path.empty() && fresh->Size == 0 &&
                    fresh->Received == 0 && !fresh->NeedsUpdate && !fresh->Data)
            << index;
        fresh->Name = "changed";
        // If the out-of-range record were stored, this second Get would return "changed".
        EXPECT_NE(list.Get(index)->Name, "changed") << "a fresh record is not stored";
    }
    // A negative capacity gives an empty list.
    EXPECT_EQ(MultipleFiles(-5).Count(), 0);
}

// One row of the manifest table: an inline manifest, the installed versions the
// version reader reports, and what ReadManifest must leave behind.
struct ExpectedFile {
    // Expected path, name, link, version and size of one record. marked is the expected
    // NeedsUpdate.
    std::string path, name, link, version;
    std::int32_t size;
    bool marked;
};

// Inputs are xml, installed and answerYes. Every other field is an expectation that ReadManifest
// is checked against.
struct ManifestCase {
    explicit ManifestCase(const char* t) : title(t) {}
    const char* title;
    std::string xml;
    std::map<std::string, std::string> installed;  // path -> version text
    // The value the fake confirm hook returns.
    bool answerYes = true;

    std::int32_t result = 0;
    // When set, ReadManifest must throw with exactly this message. RunAfterPath, the sums,
    // UpdateCount and each record's path and mark are then not checked.
    std::optional<std::string> error;  // message of a ManifestError
    std::string versionSum, runAfterPath, productLink, installedSum = "0.0.0.0";
    std::optional<std::vector<ExpectedFile>> files;  // nullopt: no list made
    std::int64_t totalSize = 0;
    std::int32_t updateCount = 0;
    bool offered = false;
    // The address given to openUrl, or empty if it was never called.
    std::string opened;
};

// The folder given as exeFolder, which replaces a leading $ in paths.
constexpr const char* kFolder = "/opt/varnel/";

// File(0, "x") gives "<f0>x</f0>". The reader looks up file i by the name f<i>, so a gap in the
// numbering shows up as a missing element.
std::string File(int i, const std::string& body) {
    const std::string tag = "f" + std::to_string(i);
    return "<" + tag + ">" + body + "</" + tag + ">";
}

std::vector<ManifestCase> ManifestCases() {
    std::vector<ManifestCase> cases;
    {
        ManifestCase c{"capitals in element names"};
        c.xml =
            "<Update><VERSIONSUM>2.0.0.0</VERSIONSUM><FileCount>1</FileCount>"
            "<FileInfo><F0><Name>Varnel</Name><PATH>$Varnel</PATH><Link>http://h/v</Link>"
            "<Version>2.0.0.0</Version><SIZE>10</SIZE></F0></FileInfo></Update>";
        c.result = 1;
        c.versionSum = "2.0.0.0";
        c.files = {{{"/opt/varnel/Varnel", "Varnel", "http://h/v", "2.0.0.0", 10, true}}};
        c.totalSize = 10;
        c.updateCount = 1;
        cases.push_back(c);
    }
    {
        // The versionsum inside meta and the name inside x come first in document order, so they
        // win. With no path and no version, an empty installed version against an empty release
        // version does not mark the file.
        ManifestCase c{"first match in document order even when deeper"};
        c.xml =
            "<u><meta><versionsum>1.0.0.0</versionsum></meta><versionsum>9.0.0.0</versionsum>"
            "<filecount>1</filecount><fileinfo>" +
            File(0, "<x><name>inner</name></x><name>outer</name><size>1</size>") +
            "</fileinfo></u>";
        c.result = 1;
        c.versionSum = "1.0.0.0";
        c.files = {{{"", "inner", "", "", 1, false}}};
        c.totalSize = 1;
        cases.push_back(c);
    }
    {
        // Both <versionsum/> and <plink></plink> come back as self-closing markup. The file's
        // version "1" is above the empty installed version, so it is marked even at size 0.
        ManifestCase c{"an empty element gives its markup"};
        c.xml = "<u><versionsum/><filecount>1</filecount><plink></plink><fileinfo>" +
                File(0, "<name/><size>0</size><version>1</version>") + "</fileinfo></u>";
        c.result = 1;
        c.versionSum = "<versionsum/>";
        c.productLink = "<plink/>";
        c.files = {{{"", "<name/>", "", "1", 0, true}}};
        c.updateCount = 1;
        cases.push_back(c);
    }
    {
        // Comments outside the values do not affect the lookup. A comment or processing
        // instruction inside an element makes its value the element's full markup.
        ManifestCase c{"a comment is a child, so an element with one is not text-only"};
        c.xml =
            "<u><!-- release --><versionsum>2.0.0.0<!-- sum --></versionsum>"
            "<filecount>1</filecount><fileinfo><!-- files -->" +
            File(0, "<name>Varnel<?note x?></name><size>7</size>") + "</fileinfo></u>";
        c.result = 1;
        c.versionSum = "<versionsum>2.0.0.0<!-- sum --></versionsum>";
        c.files = {{{"", "<name>Varnel<?note x?></name>", "", "", 7, false}}};
        c.totalSize = 7;
        cases.push_back(c);
    }
    // A filecount of 0 or -1 is returned as the result. It triggers the download question and
    // opens plink on yes, and reads no file element: the bad size is never parsed and Files stays
    // null.
    for (const char* count : {"0", "-1"}) {
        ManifestCase c{"filecount below 1 offers the product"};
        c.xml = std::string("<u><versionsum>5.0.0.0</versionsum><filecount>") + count +
                "</filecount><plink>https://example.test/full</plink><fileinfo>" +
                File(0, "<path>/opt/varnel/Varnel</path><size>bad</size>") + "</fileinfo></u>";
        c.installed = {{"/opt/varnel/Varnel", "1.0.0.0"}};  // never read
        c.result = std::stoi(count);
        c.versionSum = "5.0.0.0";
        c.productLink = "https://example.test/full";
        c.offered = true;
        c.opened = "https://example.test/full";
        cases.push_back(c);
    }
    {
        // When the answer is no, nothing is opened. A missing versionsum leaves VersionSum empty,
        // and the result is 0.
        ManifestCase c{"declined offer opens nothing"};
        c.xml = "<u><filecount>0</filecount><plink>http://example.test/</plink></u>";
        c.answerYes = false;
        c.productLink = "http://example.test/";
        c.offered = true;
        cases.push_back(c);
    }
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", ""}) {
        ManifestCase c{"only web addresses are opened"};
        c.xml = std::string("<u><filecount>0</filecount><plink>") + link + "</plink></u>";
        c.productLink = *link ? link : "<plink/>";  // written empty: its markup
        c.offered = true;
        cases.push_back(c);
    }
    {
        // "$readme $x" becomes "/opt/varnel/readme $x", and "$sub/$name" becomes
        // "/opt/varnel/sub/$name", so only the leading $ is replaced.
        ManifestCase c{"only the first $ is replaced"};
        c.xml = "<u><filecount>1</filecount><runafterpath>$readme $x</runafterpath><fileinfo>" +
                File(0, "<path>$sub/$name</path><size>3</size>") + "</fileinfo></u>";
        c.result = 1;
        c.runAfterPath = "/opt/varnel/readme $x";
        c.files = {{{"/opt/varnel/sub/$name", "", "", "", 3, false}}};
        c.totalSize = 3;
        cases.push_back(c);
    }
    {
        ManifestCase c{"installed at or above the release: summed, not marked"};
        c.xml = "<u><versionsum>6.3.0.1</versionsum><filecount>3</filecount><fileinfo>" +
                File(0, "<path>$a</path><version>2.0.0.0</version><size>100</size>") +
                File(1, "<path>$b</path><version>3.1.0.0</version><size>20</size>") +
                File(2, "<path>$c</path><version>1.1.0.1</version><size>3</size>") +
                "</fileinfo></u>";
        c.installed = {{"/opt/varnel/a", "2.0.0.0"},
                       {"/opt/varnel/b", "3.2.0.0"},
                       {"/opt/varnel/c", "1.1.0.0"}};
        c.result = 3;
        c.versionSum = "6.3.0.1";
        c.installedSum = "6.3.0.0";
        c.files = {{{"/opt/varnel/a", "", "", "2.0.0.0", 100, false},
                    {"/opt/varnel/b", "", "", "3.1.0.0", 20, false},
                    {"/opt/varnel/c", "", "", "1.1.0.1", 3, true}}};
        c.totalSize = 123;
        c.updateCount = 1;
        cases.push_back(c);
    }
    {
        ManifestCase c{"versions compare as texts: 4.2.0.0 is not below 4.10.0.0"};
        c.xml = "<u><versionsum>4.10.0.0</versionsum><filecount>2</filecount><fileinfo>" +
                File(0, "<path>$a</path><version>1.2.0.0</version><size>1</size>") +
                File(1, "<path>$b</path><version>3.0.0.0</version><size>1</size>") +
                "</fileinfo></u>";
        c.installed = {{"/opt/varnel/a", "1.2.0.0"}, {"/opt/varnel/b", "3.0.0.0"}};
        c.result = 2;
        c.versionSum = "4.10.0.0";
        c.installedSum = "4.2.0.0";
        c.files = {{{"/opt/varnel/a", "", "", "1.2.0.0", 1, false},
                    {"/opt/varnel/b", "", "", "3.0.0.0", 1, false}}};
        c.totalSize = 2;
        cases.push_back(c);
    }
    {
        // The name and size above fileinfo are ignored, so f1's name stays empty and its size is
        // 2.
        ManifestCase c{"a file's values come only from its own element"};
        c.xml = "<u><name>top</name><size>77</size><filecount>2</filecount><fileinfo>" +
                File(0, "<name>zero</name><size>1</size>") + File(1, "<size>2</size>") +
                "</fileinfo></u>";
        c.result = 2;
        c.files = {{{"", "zero", "", "", 1, false}, {"", "", "", "", 2, false}}};
        c.totalSize = 3;
        cases.push_back(c);
    }
    {
        // f1 is absent, so its size text is "" and StrToInt throws. The f0 record added before the
        // failure stays in the list.
        ManifestCase c{"a missing file element fails on its size"};
        c.xml = "<u><filecount>3</filecount><fileinfo>" + File(0, "<size>5</size>") +
                File(2, "<size>5</size>") + "</fileinfo></u>";
        c.error = "'' is not a valid integer value";
        c.files = {{{"", "", "", "", 5, false}}};  // records before the failure stay
        c.totalSize = 5;
        cases.push_back(c);
    }
    {
        // Files exists but is empty, so the list is created before the first record is read.
        ManifestCase c{"a size that is not a whole number"};
        c.xml = "<u><filecount>1</filecount><fileinfo>" + File(0, "<size>1e3</size>") +
                "</fileinfo></u>";
        c.error = "'1e3' is not a valid integer value";
        c.files = std::vector<ExpectedFile>{};
        cases.push_back(c);
    }
    {
        // The throw comes before any list is created, so Files stays null.
        ManifestCase c{"a filecount that is not a whole number"};
        c.xml = "<u><filecount>many</filecount></u>";
        c.error = "'many' is not a valid integer value";
        cases.push_back(c);
    }
    {
        ManifestCase c{"a missing filecount"};
        c.xml = "<u/>";
        c.error = "'' is not a valid integer value";
        cases.push_back(c);
    }
    {
        // 2147483647 + 2147483647 = 4294967294, which fits only because TotalSize is wider than 32
        // bits.
        ManifestCase c{"sizes sum past 32 bits without wrapping"};
        c.xml = "<u><filecount>2</filecount><fileinfo>" + File(0, "<size>2147483647</size>") +
                File(1, "<size>2147483647</size>") + "</fileinfo></u>";
        c.result = 2;
        c.files = {{{"", "", "", "", 2147483647, false}, {"", "", "", "", 2147483647, false}}};
        c.totalSize = 4294967294LL;
        cases.push_back(c);
    }
    return cases;
}

TEST(ReadManifest, Table) {
    for (const ManifestCase& c : ManifestCases()) {
        SCOPED_TRACE(c.title);
        UpdateState state;
        bool offered = false;
        std::string opened;
        ManifestHooks hooks;
        hooks.exeFolder = kFolder;
        // Checks the exact question, records that an offer was made and returns the case's answer.
        hooks.confirm = [&](const std::string& question) {
            EXPECT_EQ(question, "There is a new product version would you like to download it?");
            offered = true;
            return c.answerYes;
        };
        hooks.openUrl = [&](const std::string& url) { opened = url; };
        // An unknown path returns "" and leaves the sums untouched. A known path adds its four
        // parts to the sums before returning its text.
        hooks.fileVersion = [&](const std::string& path, VersionSums& sums) -> std::string {
            auto it = c.installed.find(path);
            if (it == c.installed.end())
                return {};
            int parts[4];
            EXPECT_EQ(std::sscanf(it->second.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1],
                                  &parts[2], &parts[3]),
                      4);
            sums.MajorSum += parts[0];
            sums.MinorSum += parts[1];
            sums.ReleaseSum += parts[2];
            sums.BuildSum += parts[3];
            return it->second;
        };

        // Error cases must throw NotAnInteger with the expected message.
        if (c.error) {
            try {
                ReadManifest(c.xml, state, hooks);
                ADD_FAILURE() << "no error";
            } catch (const ManifestError& e) {
                EXPECT_EQ(e.kind(), ManifestError::Kind::NotAnInteger);
                EXPECT_EQ(std::string(e.what()), *c.error);
            }
        } else {
            EXPECT_EQ(ReadManifest(c.xml, state, hooks), c.result);
        }
        // VersionSum, ProductLink and the offer are checked whether the call succeeded or threw.
        EXPECT_EQ(state.VersionSum, c.versionSum);
        EXPECT_EQ(state.ProductLink, c.productLink);
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(opened, c.opened);
        if (!c.error) {
            EXPECT_EQ(state.RunAfterPath, c.runAfterPath);
            EXPECT_EQ(MakeInstalledSum(state.Sums), c.installedSum);
            EXPECT_EQ(state.UpdateCount, c.updateCount);
        }
        // Files must be null exactly when the case expects no list.
        ASSERT_EQ(state.Files != nullptr, c.files.has_value());
        if (!c.files)
            continue;
        EXPECT_EQ(state.TotalSize, c.totalSize);
        EXPECT_EQ(state.Files->VersionSum, c.versionSum);
        EXPECT_EQ(state.Files->ProductLink, c.productLink);
        ASSERT_EQ(state.Files->Count(), static_cast<std::int32_t>(c.files->size()));
        for (std::size_t i = 0; i < c.files->size(); ++i) {
            const ExpectedFile& want = (*c.files)[i];
            const SingleFilePtr got = state.Files->Get(static_cast<std::int32_t>(i));
            SCOPED_TRACE(i);
            if (!c.error) {  // "$" and marks come after all records were read
                EXPECT_EQ(got->Path, want.path);
                EXPECT_EQ(got->NeedsUpdate, want.marked);
            }
            EXPECT_EQ(got->Name, want.name);
            EXPECT_EQ(got->Link, want.link);
            EXPECT_EQ(got->Version, want.version);
            EXPECT_EQ(got->Size, want.size);
            EXPECT_EQ(got->Received, 0);
            EXPECT_FALSE(got->Data);
        }
    }
}

// UpdateNeeded(installed, release) is true only when installed sorts lower as text.
// MakeInstalledSum joins the four sums with dots and keeps negative values as they are.
TEST(InstalledSum, UpdateNeededOnlyWhenLowerAsText) {
    EXPECT_FALSE(UpdateNeeded("4.2.0.0", "4.10.0.0"));
    EXPECT_TRUE(UpdateNeeded("4.2.0.0", "4.3.0.0"));
    EXPECT_FALSE(UpdateNeeded("4.2.0.0", "4.2.0.0"));
    EXPECT_FALSE(UpdateNeeded("0.0.0.0", ""));  // a missing versionsum never starts an update
    EXPECT_EQ(MakeInstalledSum({-1, 2, 0, 30}), "-1.2.0.30");
}

TEST(ReadManifest, RefusesWhatCannotBeParsedOrIsOverTheCaps) {
    // The root u plus kMaxManifestDepth nested d elements makes one level more than the cap.
    std::string deep = "<u><filecount>0</filecount>";
    for (int i = 0; i < kMaxManifestDepth; ++i)
        deep += "<d>";
    for (int i = 0; i < kMaxManifestDepth; ++i)
        deep += "</d>";
    deep += "</u>";
    // The padding alone is kMaxManifestBytes long, so the whole document is over the cap.
    std::string big =
        "<u><filecount>0</filecount><pad>" + std::string(kMaxManifestBytes, 'x') + "</pad></u>";
    const std::pair<const char*, std::string> bad[] = {
        {"not XML", "Internet Connection is not available."},
        {"unclosed", "<u><filecount>0</filecount>"},
        {"empty", ""},
        {"two roots", "<a/><b/>"},
        {"document type", "<!DOCTYPE u [<!ENTITY e 'x'>]><u><filecount>0</filecount></u>"},
        {"too deep", deep},
        {"too large", big},
    };
    for (const auto& [title, xml] : bad) {
        UpdateState state;
        ManifestHooks hooks;
        hooks.exeFolder = kFolder;
        // The hook declines, so these cases open nothing.
        hooks.confirm = [](const std::string&) { return false; };
        try {
            ReadManifest(xml, state, hooks);
            ADD_FAILURE() << title << ": accepted";
        } catch (const ManifestError& e) {
            EXPECT_EQ(e.kind(), ManifestError::Kind::Parse) << title;
        }
    }

    // Exactly at the cap (text inside the deepest element is no level of its own)
    // is fine; a file element whose markup does not parse as a document fails
    // with the parser's error.
    std::string fine = "<u><filecount>0</filecount>";
    // The root u plus kMaxManifestDepth - 1 d elements makes exactly kMaxManifestDepth levels.
    for (int i = 0; i < kMaxManifestDepth - 1; ++i)
        fine += "<d>";
    fine += "text";
    for (int i = 0; i < kMaxManifestDepth - 1; ++i)
        fine += "</d>";
    fine += "</u>";
    UpdateState state;
    ManifestHooks hooks;
    hooks.exeFolder = kFolder;
    hooks.confirm = [](const std::string&) { return false; };
    // A filecount of 0 returns 0 once the question is declined.
    EXPECT_EQ(ReadManifest(fine, state, hooks), 0);
    try {
        // The text "text only" is found as the fileinfo value, and parsing it as a document fails.
        ReadManifest("<u><filecount>1</filecount><fileinfo>text only</fileinfo></u>", state, hooks);
        ADD_FAILURE() << "text-only fileinfo accepted";
    } catch (const ManifestError& e) {
        EXPECT_EQ(e.kind(), ManifestError::Kind::Parse);
    }
}

TEST(ReadManifest, ReadsInstalledVersionsFromTheFiles) {
    // The real version reader on a folder holding a freshly built program.
    testing::TempFolder folder;
    std::filesystem::create_directory(folder.path() / "bin");
    // The copied program's version is VARNEL_VERSION_TEXT, the same version the manifest gives for
    // it, so it is not marked.
    std::filesystem::copy_file(VARNEL_TEST_PROBE, folder.path() / "bin" / "Varnel");
    testing::WriteFileBytes(folder.path() / "notes.txt", "plain text");
    const std::string xml =
        "<u><versionsum>9.9.9.9</versionsum><filecount>3</filecount><fileinfo>" +
        File(0,
             "<path>$bin\\Varnel</path><version>" VARNEL_VERSION_TEXT "</version><size>1</size>") +
        File(1, "<path>$notes.txt</path><version>0.0.0.1</version><size>1</size>") +
        File(2, "<path>$missing</path><size>1</size>") + "</fileinfo></u>";
    UpdateState state;
    state.Sums = {1, 1, 1, 1};  // the sums are never reset
    ManifestHooks hooks;
    hooks.exeFolder = folder.withSlash();
    ASSERT_EQ(ReadManifest(xml, state, hooks), 3);
    EXPECT_EQ(state.Files->Get(0)->Path, folder.withSlash() + "bin\\Varnel");
    EXPECT_FALSE(state.Files->Get(0)->NeedsUpdate);
    EXPECT_TRUE(state.Files->Get(1)->NeedsUpdate);   // no version: lower than any
    EXPECT_FALSE(state.Files->Get(2)->NeedsUpdate);  // empty against empty
    // notes.txt is the only file marked.
    EXPECT_EQ(state.UpdateCount, 1);
    // Only the program's version is added on top of the starting 1 in each sum, because notes.txt
    // and the missing file contribute nothing.
    EXPECT_EQ(state.Sums.MajorSum, VARNEL_VERSION_MAJOR + 1);
    EXPECT_EQ(state.Sums.MinorSum, VARNEL_VERSION_MINOR + 1);
    EXPECT_EQ(state.Sums.ReleaseSum, VARNEL_VERSION_PATCH + 1);
    EXPECT_EQ(state.Sums.BuildSum, VARNEL_VERSION_TWEAK + 1);
}

}  // namespace
}  // namespace varnel
