/*
 * Writes small XML manifests into a temporary folder, has ManifestUtils read them, and compares
 * the status, the output and the exact log lines. The fixture holds the folder and the log
 * capture, so a test starts with both fresh. A table row makes its file, runs the call and then
 * takes the log; lines left untaken would count against the next row. Expected log lines are built
 * as whole strings, and expected JSON is parsed from text.
 */
#include "utils/manifest_utils.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "testkit/special_files.h"
#include "testkit/temp_dir.h"
#include "utils/string_utils.h"

namespace {

using Norvane::KWZUtils::ManifestType;
using Norvane::KWZUtils::ManifestUtils;
namespace StringUtils = Norvane::KWZUtils::StringUtils;

constexpr char kContext[] = "ctx";

// Text that fails to parse marks the test as failed with the reader's message but does not stop
// it, so the caller's comparison still runs. The text "null" gives a null value, which differs
// from the empty object of "{}".
Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
  return value;
}

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// The line a ManifestUtils operation writes with the test's context.
LoggedLine Line(int level, const std::string& function, const std::string& message) {
  // Log lines are compared whole, so the two blanks after the bracket and the one at the end
  // count. Line(3, "GetManifestEntity", "Unsupported manifest") gives "[
  // Norvane::KWZUtils::ManifestUtils::GetManifestEntity ]  ctx Unsupported manifest " at level 3.
  return {level, "[ Norvane::KWZUtils::ManifestUtils::" + function + " ]  " + kContext + " " + message + " "};
}

class ManifestFiles : public ::testing::Test {
 protected:
  // The path of a manifest file holding `xml`, or of no file at all. The
  // names are not ASCII, so paths must survive the wide and UTF-8 forms.
  std::wstring PathOf(const std::optional<std::string>& xml) const {
    // The bytes C3 A9 are é in UTF-8. Texts go to one file name, so a manifest must be read before
    // the next call writes another. The absent name is never written, so it stays missing even
    // after earlier rows made their files.
    const std::filesystem::path path =
        xml ? dir_.WriteFile("manifest \xC3\xA9.xml", *xml) : dir_.path() / "absent \xC3\xA9.xml";
    return StringUtils::StringToWString(path.string(), "");
  }
  // Log lines carry the path in narrow form, while the calls take it wide. Expected lines convert
  // the same wide path back.
  static std::string NarrowPathOf(const std::wstring& path) { return StringUtils::WStringToString(path, ""); }

  // Reads a manifest and forgets the lines of the reading, so a case sees only its own.
  ManifestUtils Load(const std::optional<std::string>& xml) {
    // The constructor itself reads and classifies the file and may log while doing so. Tests of
    // those lines construct ManifestUtils directly instead of calling this.
    ManifestUtils manifest(PathOf(xml), kContext);
    log_.Take();
    return manifest;
  }

  testkit::TempDir dir_;
  // Declared after the folder and so destroyed before it. The sink points into this object and is
  // removed by its destructor.
  LogCapture log_;
};

// A read that must fail: status 5 when nothing exists at the path, 2 when something is there but
// cannot be used.
struct ReadCase {
  const char* name;
  std::optional<std::string> xml;  // no file when absent
  int expected_status;
  std::string expected_message;  // of the error line, before the path; none when empty
};

TEST_F(ManifestFiles, GetManifestJsonAnswersEachFileWithItsStatusAndOneErrorLine) {
  // The nested row is well formed, with 300,000 bytes of opening tags and 400,000 of closing ones,
  // so only its depth can get it refused. Without the limit of 256 levels, a parser that recurses
  // for each element could exhaust the stack.
  const ReadCase cases[] = {
      {"missing file", std::nullopt, 5, "File did not exists."},
      {"empty file", "", 2, "File content is empty."},
      {"malformed XML", "<Package><Identity></Package>", 2, "Manifest xml conversion failed: unexpected end of data"},
      {"text before the root", "manifest <Package/>", 2, "Manifest xml conversion failed: expected <"},
      {"100,000 nested elements", Repeat("<e>", 100000) + Repeat("</e>", 100000), 2,
       "Manifest xml conversion failed: elements nested deeper than 256 levels"},
  };
  for (const ReadCase& c : cases) {
    const std::wstring path = PathOf(c.xml);
    Json::Value manifest;
    EXPECT_EQ(ManifestUtils::GetManifestJson(path, manifest, kContext), c.expected_status) << c.name;
    // Comparing the whole vector also fails on a second line, so an error must be reported once
    // and not again by a caller further up.
    EXPECT_EQ(log_.Take(), std::vector{Line(4, "GetManifestJson", c.expected_message + " " + NarrowPathOf(path))})
        << c.name;
  }
}

TEST_F(ManifestFiles, GetManifestJsonReadsAWellFormedManifestWithoutLogging) {
  // A declaration alone gives an empty object, not null. In the second row the attribute UPI2 and
  // the child element BuildNumber become members side by side, 30 stays the text "30", and the
  // whitespace between elements leaves no trace.
  const std::pair<const char*, const char*> cases[] = {
      {R"(<?xml version="1.0" encoding="utf-8"?>)", "{}"},
      {"<?xml version=\"1.0\"?>\n<Package>\n  <Identity UPI2=\"{1}\">\n    <BuildNumber>30</BuildNumber>\n"
       "  </Identity>\n</Package>\n",
       R"({"Package":{"Identity":{"UPI2":"{1}","BuildNumber":"30"}}})"},
  };
  for (const auto& [xml, expected] : cases) {
    Json::Value manifest;
    EXPECT_EQ(ManifestUtils::GetManifestJson(PathOf(xml), manifest, kContext), 0) << xml;
    EXPECT_EQ(manifest, ParseJson(expected)) << xml;
    EXPECT_TRUE(log_.Take().empty()) << xml;
  }
}

TEST_F(ManifestFiles, GetManifestJsonFindsAFolderEmpty) {
  const std::wstring folder = StringUtils::StringToWString(dir_.path().string(), "");
  Json::Value manifest;
  // A folder exists, so the answer is not the 5 of a missing file but the same status and message
  // as for an empty file.
  EXPECT_EQ(ManifestUtils::GetManifestJson(folder, manifest, kContext), 2);
  EXPECT_EQ(log_.Take(),
            std::vector{Line(4, "GetManifestJson", "File content is empty. " + NarrowPathOf(folder))});
}

TEST_F(ManifestFiles, GetManifestJsonRefusesAtOnceWhatIsNoRegularFile) {
  const testkit::SpecialFiles special(dir_.path(), "manifest");
  // Stops the test here, because with no entries the loop below would pass without checking
  // anything.
  ASSERT_TRUE(special.ready());
  for (const auto& entry : special.entries()) {
    const std::wstring path = StringUtils::StringToWString(entry.path.string(), "");
    Json::Value manifest;
    EXPECT_EQ(ManifestUtils::GetManifestJson(path, manifest, kContext), 2) << entry.name;
    // The reason for the refusal comes from the entry, so each kind of special file must be named
    // correctly in the log and not just rejected.
    EXPECT_EQ(log_.Take(), std::vector{Line(4, "GetManifestJson",
                                            "Manifest file refused, " + entry.refusal + ": " + entry.path.string())})
        << entry.name;
  }
}

TEST_F(ManifestFiles, GetManifestJsonReadsAFileOfExactlyTheSizeLimitAndRefusesOneByteMore) {
  const std::size_t limit = ManifestUtils::kMaxManifestBytes;
  // The tags take 3 + 4 = 7 bytes, so limit - 7 letters bring the file to exactly the limit.
  std::string xml = "<a>" + std::string(limit - 7, 'x') + "</a>";
  ASSERT_EQ(xml.size(), limit);
  Json::Value manifest;
  EXPECT_EQ(ManifestUtils::GetManifestJson(PathOf(xml), manifest, kContext), 0);
  // The full length must come back, which rules out a read that succeeds by cutting the text
  // short.
  EXPECT_EQ(manifest["a"].asString().size(), limit - 7);
  EXPECT_TRUE(log_.Take().empty());

  // Index 3 is just after "<a>", so the extra letter lands in the text and the XML stays well
  // formed. Only the size can then cause the refusal.
  xml.insert(3, "x");
  const std::wstring path = PathOf(xml);
  EXPECT_EQ(ManifestUtils::GetManifestJson(path, manifest, kContext), 2);
  EXPECT_EQ(log_.Take(), std::vector{Line(4, "GetManifestJson",
                                          "Manifest file is larger than " + std::to_string(limit) + " bytes: " +
                                              NarrowPathOf(path))});
}

struct KindCase {
  const char* name;
  std::optional<std::string> xml;
  // Kept apart from expected_lines because the constructor logs under SetManifestType before
  // GetManifestEntity is called.
  std::vector<LoggedLine> expected_construction_lines;
  int expected_status;
  ManifestType expected_kind;             // when the status is 0
  std::vector<LoggedLine> expected_lines;  // of GetManifestEntity
};

TEST_F(ManifestFiles, ClassifiesByTheFirstOfBundleApplicationAndPackageAmongTheRootMembers) {
  const LoggedLine not_initialized = Line(3, "SetManifestType", "Manifest is not initialized properly!");
  const LoggedLine uninitialized = Line(3, "GetManifestEntity", "Uninitialized manifest");
  // The rows with two roots put Package first in the file and still expect the other kind, so
  // precedence decides and not position. An unknown root and a bare declaration both give status
  // 2; only the log line tells unsupported from uninitialized.
  const KindCase cases[] = {
      {"package", "<Package><Identity/></Package>", {}, 0, ManifestType::Package, {}},
      {"bundle", "<Bundle/>", {}, 0, ManifestType::Bundle, {}},
      {"application", "<Application>x</Application>", {}, 0, ManifestType::Application, {}},
      {"bundle before package", "<Package/><Bundle/>", {}, 0, ManifestType::Bundle, {}},
      {"application before package", "<Package/><Application/>", {}, 0, ManifestType::Application, {}},
      {"another root",
       "<Catalog/>",
       {Line(3, "SetManifestType",
             "Manifest is not of type Bundle, Application or Package. Not supported by ManifestUtils!")},
       2,
       {},
       {Line(3, "GetManifestEntity", "Unsupported manifest")}},
      {"declaration only", "<?xml version=\"1.0\"?>", {not_initialized}, 2, {}, {uninitialized}},
  };
  for (const KindCase& c : cases) {
    ManifestUtils manifest(PathOf(c.xml), kContext);
    EXPECT_EQ(log_.Take(), c.expected_construction_lines) << c.name;
    // No successful row expects Unsupported, so a call that returns 0 without setting the kind is
    // caught.
    ManifestType kind = ManifestType::Unsupported;
    EXPECT_EQ(manifest.GetManifestEntity(kind, kContext), c.expected_status) << c.name;
    if (c.expected_status == 0) {
      EXPECT_EQ(kind, c.expected_kind) << c.name;
    }
    EXPECT_EQ(log_.Take(), c.expected_lines) << c.name;
  }
}

TEST_F(ManifestFiles, AMissingManifestLeavesAnUninitializedObject) {
  const std::wstring path = PathOf(std::nullopt);
  ManifestUtils manifest(path, kContext);
  // The order matters: the constructor reports the failed read first and the failed classification
  // second. The extra parentheses keep the macro from splitting its argument at the comma between
  // the two lines.
  EXPECT_EQ(log_.Take(), (std::vector{Line(4, "GetManifestJson", "File did not exists. " + NarrowPathOf(path)),
                                      Line(3, "SetManifestType", "Manifest is not initialized properly!")}));
  ManifestType kind = ManifestType::Package;
  EXPECT_EQ(manifest.GetManifestEntity(kind, kContext), 2);
  EXPECT_EQ(log_.Take(), std::vector{Line(3, "GetManifestEntity", "Uninitialized manifest")});
  // With nothing loaded the entity is a null value; asking for it does not throw.
  EXPECT_TRUE(manifest.GetManifestEntityJson().isNull());
}

struct OSDetailsCase {
  const char* name;
  std::optional<std::string> xml;
  int expected_status;
  // This and the minimum version are compared only when the status is 0. Empty text there means
  // the manifest does not state the value, which is not an error.
  std::string expected_name;
  std::string expected_min_version;
  std::vector<LoggedLine> expected_lines;
};

// WithPlatforms("Bundle", "x") gives
// "<Bundle><Configuration><Platforms>x</Platforms></Configuration></Bundle>".
std::string WithPlatforms(const std::string& root, const std::string& platforms) {
  return "<" + root + "><Configuration><Platforms>" + platforms + "</Platforms></Configuration></" + root + ">";
}

TEST_F(ManifestFiles, GetManifestOSDetailsReadsTheSinglePlatformUnderTheRootOfTheKind) {
  // Attributes and child elements become the same JSON members, so both spellings of name and
  // minVersion must work. A missing Configuration or an empty Platforms still answers 0 with empty
  // texts; status 2 is left for a manifest with no supported root or none loaded.
  const OSDetailsCase cases[] = {
      {"package", WithPlatforms("Package", R"(<Platform name="win64" minVersion="10.0.17763"/>)"), 0, "win64",
       "10.0.17763", {}},
      {"bundle without minVersion", WithPlatforms("Bundle", R"(<Platform name="win64"/>)"), 0, "win64", "", {}},
      {"entries as child elements",
       WithPlatforms("Application", "<Platform><name>w</name><minVersion>6.1</minVersion></Platform>"), 0, "w",
       "6.1", {}},
      {"the root of the kind, not another",
       "<Package/>" + WithPlatforms("Bundle", R"(<Platform name="b" minVersion="1"/>)"), 0, "b", "1", {}},
      {"no Configuration", "<Package><Identity/></Package>", 0, "", "", {}},
      {"empty Platforms", WithPlatforms("Package", ""), 0, "", "", {}},
      {"unsupported root", WithPlatforms("Catalog", R"(<Platform name="w"/>)"), 2, "", "",
       {Line(3, "GetManifestOSDetails", "Unsupported manifest")}},
      {"missing file", std::nullopt, 2, "", "", {Line(3, "GetManifestOSDetails", "Uninitialized manifest")}},
  };
  for (const OSDetailsCase& c : cases) {
    ManifestUtils manifest = Load(c.xml);
    std::string name;
    std::string min_version;
    EXPECT_EQ(manifest.GetManifestOSDetails(name, min_version, kContext), c.expected_status) << c.name;
    if (c.expected_status == 0) {
      EXPECT_EQ(name, c.expected_name) << c.name;
      EXPECT_EQ(min_version, c.expected_min_version) << c.name;
    }
    EXPECT_EQ(log_.Take(), c.expected_lines) << c.name;
  }
}

TEST_F(ManifestFiles, GetManifestOSDetailsRaisesTheJsonTypeErrorForAListOrATextOnThePath) {
  // Two Platform siblings become a JSON array, and an element holding only text becomes a string.
  // Looking up a member by name in either raises Json::LogicError, whereas a null value allows the
  // lookup.
  const std::pair<const char*, std::string> cases[] = {
      {"several platforms", WithPlatforms("Package", R"(<Platform name="a"/><Platform name="b"/>)")},
      {"Platforms holding text", WithPlatforms("Package", "any")},
      {"Configuration holding text", "<Package><Configuration>any</Configuration></Package>"},
      {"root holding text", "<Package>any</Package>"},
  };
  for (const auto& [name, xml] : cases) {
    ManifestUtils manifest = Load(xml);
    std::string platform_name;
    std::string min_version;
    // The exception leaves GetManifestOSDetails instead of becoming a status, so a caller has to
    // be ready for both.
    EXPECT_THROW(manifest.GetManifestOSDetails(platform_name, min_version, kContext), Json::LogicError) << name;
  }
}

TEST_F(ManifestFiles, GetManifestEntityJsonCopiesTheRootMemberOfTheKind) {
  // The result is what lies under the root, without the root's own name. With Package and Bundle
  // both present it follows the same precedence as the classification and gives the Bundle's
  // content.
  const std::pair<std::string, const char*> cases[] = {
      {R"(<Package><Identity UPI2="{1}"/></Package>)", R"({"Identity":{"UPI2":"{1}"}})"},
      {R"(<Package/><Bundle id="b"/>)", R"({"id":"b"})"},
      {"<Catalog><Item/></Catalog>", "null"},
  };
  for (const auto& [xml, expected] : cases) {
    EXPECT_EQ(Load(xml).GetManifestEntityJson(), ParseJson(expected)) << xml;
  }
}

}  // namespace
