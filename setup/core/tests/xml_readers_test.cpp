// File detection, the XML loader, the version-file reader and the lenient
// UTF-8 conversion of the setup services. They take their paths from the
// caller, so they run in the test process; each test gets its own process, so
// the analytics records and the log it reads are its own.
#include <sys/stat.h>
#include <tinyxml.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../logging/tests/test_logger.h"
#include "core/bs_setup.h"
#include "logging/analytics_manager.h"
#include "testkit/special_files.h"
#include "testkit/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A log line as the test logger writes it: level, the function's tag, the parts.
std::string Line(const std::string& level, const std::string& function, const std::string& parts) {
  return level + "|[ BS_Setup::" + function + " ]   " + parts;
}

std::wstring Wide(const fs::path& path) { return BS_Setup::Utf8ToWide(path.string()); }

struct Records {
  std::vector<std::string> codes;
  std::string texts;
};
Records AnalyticsRecords() {
  auto& analytics = Norvane::Bootstrap::AnalyticsManager::GetInstance();
  return {analytics.GetErrorCodes(), analytics.JoinErrorTexts()};
}

class XmlFiles : public ::testing::Test {
 protected:
  void SetUp() override { log_ = StartTestLogger(logs_); }
  // The lines after the logger's start banner.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines = StopTestLogger(log_);
    if (!lines.empty() && lines.front().starts_with("INFO|======================== Start ")) lines.erase(lines.begin());
    return lines;
  }

  testkit::TempDir logs_;
  testkit::TempDir files_;
  fs::path log_;
};

// --- DetectFile -----------------------------------------------------------------

TEST_F(XmlFiles, DetectFileFindsFilesAndFoldersAndWarnsAboutMissingOnes) {
  const fs::path file = files_.WriteFile("present.xml", "<a/>");
  const fs::path missing = files_.path() / "missing.xml";
  EXPECT_TRUE(BS_Setup::DetectFile(Wide(file)));
  EXPECT_TRUE(BS_Setup::DetectFile(Wide(files_.path())));
  EXPECT_FALSE(BS_Setup::DetectFile(Wide(missing)));
  const std::vector<std::string> expected{
      Line("DEBUG", "DetectFile", "Detecting [ " + file.string() + " ]. "),
      Line("DEBUG", "DetectFile", "File, [ " + file.string() + " ] exists. "),
      Line("DEBUG", "DetectFile", "Detecting [ " + files_.path().string() + " ]. "),
      Line("DEBUG", "DetectFile", "File, [ " + files_.path().string() + " ] exists. "),
      Line("DEBUG", "DetectFile", "Detecting [ " + missing.string() + " ]. "),
      Line("WARN", "DetectFile", "File, [ " + missing.string() + " ] does not exist. "),
  };
  EXPECT_EQ(Lines(), expected);
}

// --- OpenXmlFile ----------------------------------------------------------------

TEST_F(XmlFiles, OpenXmlFileLoadsAWellFormedDocument) {
  const fs::path file =
      files_.WriteFile("good.xml", "<?xml version=\"1.0\"?>\n<root a=\"1\"><child>text</child></root>");
  TiXmlDocument document;
  EXPECT_EQ(BS_Setup::OpenXmlFile(Wide(file), document), 0);
  ASSERT_NE(document.RootElement(), nullptr);
  EXPECT_STREQ(document.RootElement()->FirstChildElement("child")->GetText(), "text");
  EXPECT_EQ(Lines(), std::vector<std::string>{Line("WARN", "OpenXmlFile", "OpenXmlFile: " + file.string() + " ")});
}

TEST_F(XmlFiles, OpenXmlFileReadsLineEndsAsTheParsersOwnFileLoadingDoes) {
  const fs::path file = files_.WriteFile("crlf.xml", "<root id=\"one\r\ntwo\rthree\"/>\r\n");
  TiXmlDocument document;
  ASSERT_EQ(BS_Setup::OpenXmlFile(Wide(file), document), 0);
  EXPECT_STREQ(document.RootElement()->Attribute("id"), "one\ntwo\nthree");
}

TEST_F(XmlFiles, OpenXmlFileRefusesWhatIsNoRegularFile) {
  const testkit::SpecialFiles special(files_.path(), "strings");
  ASSERT_TRUE(special.ready());
  std::vector<fs::path> paths = {files_.path(), files_.path() / "missing.xml"};
  for (const auto& entry : special.entries()) paths.push_back(entry.path);
  for (const fs::path& path : paths) {
    TiXmlDocument document;
    EXPECT_EQ(BS_Setup::OpenXmlFile(Wide(path), document), 2) << path;
  }
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2 * paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(lines[2 * i], Line("WARN", "OpenXmlFile", "OpenXmlFile: " + paths[i].string() + " "));
    EXPECT_EQ(lines[2 * i + 1], Line("WARN", "OpenXmlFile", "==> Failed to open  " + paths[i].string() + " "));
  }
}

std::string Repeated(const std::string& text, std::size_t times) {
  std::string repeated;
  for (std::size_t i = 0; i < times; ++i) repeated += text;
  return repeated;
}
std::string Nested(std::size_t depth) { return Repeated("<a>", depth) + Repeated("</a>", depth); }

// What the recursive parser would take too deep or too long is refused before it reads it.
TEST_F(XmlFiles, OpenXmlFileRefusesDocumentsBeyondItsBounds) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"malformed", "<root><unclosed></root>"},
      {"empty", ""},
      {"a million unclosed levels", Repeated("<a>", 1'000'000)},
      {"more elements than the bound, side by side", "<r>" + Repeated("<b/>", 8192) + "</r>"},
      {"larger than 4 MiB", "<r>" + std::string(std::size_t{4} << 20, ' ') + "</r>"},
  };
  for (const auto& row : cases) {
    const fs::path file = files_.WriteFile("refused.xml", row.bytes);
    TiXmlDocument document;
    EXPECT_EQ(BS_Setup::OpenXmlFile(Wide(file), document), 2) << row.name;
  }
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2 * std::size(cases));
  for (std::size_t i = 1; i < lines.size(); i += 2) {
    EXPECT_EQ(lines[i], Line("WARN", "OpenXmlFile",
                             "==> Failed to load xml document  " + (files_.path() / "refused.xml").string() + " "))
        << cases[i / 2].name;
  }
}

TEST_F(XmlFiles, OpenXmlFileLoadsADocumentNestedAsDeepAsTheBoundAllows) {
  const fs::path file = files_.WriteFile("deep.xml", Nested(8192));
  TiXmlDocument document;
  ASSERT_EQ(BS_Setup::OpenXmlFile(Wide(file), document), 0);
  std::size_t depth = 0;
  for (const TiXmlElement* element = document.RootElement(); element; element = element->FirstChildElement()) ++depth;
  EXPECT_EQ(depth, 8192u);
}

// --- GetElementText -------------------------------------------------------------

TEST(ElementText, IsTheOnlyChildWhenThatChildIsText) {
  const struct {
    const char* xml;
    std::optional<std::string> text;  // nothing: "ERROR! Bad e element"
  } cases[] = {
      {"<e>1.2.3.4</e>", "1.2.3.4"},
      {"<e><![CDATA[a<b]]></e>", "a<b"},
      {"<e/>", std::nullopt},
      {"<e>   </e>", std::nullopt},
      {"<e><c/></e>", std::nullopt},
      {"<e>text<c/></e>", std::nullopt},
      {"<e><!-- note -->text</e>", std::nullopt},
  };
  for (const auto& row : cases) {
    TiXmlDocument document;
    document.Parse(row.xml);
    ASSERT_FALSE(document.Error()) << row.xml;
    if (row.text) {
      EXPECT_EQ(BS_Setup::GetElementText(document.RootElement()), *row.text) << row.xml;
      continue;
    }
    try {
      BS_Setup::GetElementText(document.RootElement());
      ADD_FAILURE() << row.xml << " gave text";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "ERROR! Bad e element") << row.xml;
    }
  }
}

// --- ReadKwzverXmlFile ------------------------------------------------------------

struct VersionFileCase {
  const char* name;
  std::string xml;
  bool askLocation;
  int result;
  std::string version;   // the output afterwards; it starts as "unset"
  std::string location;  // likewise, when asked for
  std::vector<std::string> codes;
  std::string texts;
  std::string error;  // the message of the e.what() line; empty: none logged
};

void PrintTo(const VersionFileCase& row, std::ostream* out) { *out << row.name; }

std::string Model(const std::string& kwz) { return "<model><delivery><kwz>" + kwz + "</kwz></delivery></model>"; }

class VersionFile : public XmlFiles, public ::testing::WithParamInterface<VersionFileCase> {};

TEST_P(VersionFile, ReadsTheEnginePackageVersion) {
  const VersionFileCase& row = GetParam();
  const fs::path file = files_.WriteFile("tarnver.xml", row.xml);
  std::string version = "unset";
  std::string location = "unset";
  EXPECT_EQ(BS_Setup::ReadKwzverXmlFile(Wide(file), &version, row.askLocation ? &location : nullptr), row.result);
  EXPECT_EQ(version, row.version);
  EXPECT_EQ(location, row.askLocation ? row.location : "unset");
  const Records records = AnalyticsRecords();
  EXPECT_EQ(records.codes, row.codes);
  EXPECT_EQ(records.texts, row.texts);
  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), Line("DEBUG", "ReadKwzverXmlFile", "ReadKwzverXmlFile " + file.string() + " "));
  if (row.error.empty()) {
    for (const std::string& line : lines) EXPECT_EQ(line.find("e.what()"), std::string::npos) << line;
  } else {
    EXPECT_EQ(lines.back(), Line("INFO", "ReadKwzverXmlFile", "e.what()=[ " + row.error + " ]. "));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, VersionFile,
    ::testing::Values(
        VersionFileCase{"Good", Model("<location>C:\\TARN</location><version>2.3.4.5</version>"), true, 0,
                        "2.3.4.5", "C:\\TARN", {}, "", ""},
        VersionFileCase{"AttributesAndLaterElementsIgnored",
                        "<model v=\"1\"><delivery><kwz x=\"y\"><location a=\"b\">L</location><version>1.0</version>"
                        "<extra/></kwz><more/></delivery></model>",
                        true, 0, "1.0", "L", {}, "", ""},
        VersionFileCase{"VersionBeforeLocation", Model("<version>2.0</version><location>L</location>"), true, 2,
                        "unset", "unset", {"BS_ERROR_311"}, "tarnver bad element: version",
                        "ERROR! Bad element. Expected: location. Found version"},
        VersionFileCase{"VersionHoldingAnElement", Model("<location>L</location><version><v>2.0</v></version>"),
                        true, 2, "unset", "L", {}, "", "ERROR! Bad version element"},
        VersionFileCase{"EmptyLocationNotAskedFor", Model("<location/><version>3.1</version>"), false, 0, "3.1", "",
                        {}, "", ""},
        VersionFileCase{"EmptyLocationAskedFor", Model("<location/><version>3.1</version>"), true, 2, "unset",
                        "unset", {}, "", "ERROR! Bad location element"},
        VersionFileCase{"WrongRoot", "<tarn><delivery/></tarn>", true, 2, "unset", "unset", {"BS_ERROR_311"},
                        "tarnver bad element: tarn", "ERROR! Bad root element. Expected: model. Found: tarn"},
        VersionFileCase{"NoRootElement", "<?xml version=\"1.0\"?><!-- nothing -->", true, 2, "unset", "unset",
                        {"BS_ERROR_311"}, "tarnver bad element: ",
                        "ERROR! Bad root element. Expected: model. Found: "},
        VersionFileCase{"WrongSecondLevel", "<model><kwz/></model>", true, 2, "unset", "unset", {"BS_ERROR_311"},
                        "tarnver bad element: kwz", "ERROR! Bad element. Expected: delivery. Found kwz"},
        VersionFileCase{"MissingLocation", Model(""), true, 2, "unset", "unset", {"BS_ERROR_311"},
                        "tarnver bad element: ", "ERROR! Bad element. Expected: location. Found "},
        VersionFileCase{"MissingVersion", Model("<location>L</location>"), false, 2, "unset", "", {"BS_ERROR_311"},
                        "tarnver bad element: ", "ERROR! Bad element. Expected: version. Found "}),
    [](const ::testing::TestParamInfo<VersionFileCase>& info) { return std::string(info.param.name); });

TEST_F(XmlFiles, AMalformedVersionFileIsRecordedAndLoggedAtEachStep) {
  const fs::path file = files_.WriteFile("tarnver.xml", "<model><delivery></model>");
  std::string version = "unset";
  EXPECT_EQ(BS_Setup::ReadKwzverXmlFile(Wide(file), &version, nullptr), 2);
  EXPECT_EQ(version, "unset");
  const Records records = AnalyticsRecords();
  EXPECT_EQ(records.codes, std::vector<std::string>{"BS_ERROR_311"});
  EXPECT_EQ(records.texts, "failed to read tarnver xml");
  const std::string path = file.string();
  const std::vector<std::string> expected{
      Line("DEBUG", "ReadKwzverXmlFile", "ReadKwzverXmlFile " + path + " "),
      Line("WARN", "OpenXmlFile", "OpenXmlFile: " + path + " "),
      Line("WARN", "OpenXmlFile", "==> Failed to load xml document  " + path + " "),
      Line("INFO", "ReadKwzverXmlFile", "e.what()=[ ERROR! Opening the file " + path + " ]. "),
  };
  EXPECT_EQ(Lines(), expected);
}

// --- Utf8ToWide -------------------------------------------------------------------

TEST(Utf8ToWide, KeepsEveryValidCharacterAndSkipsInvalidSequences) {
  const struct {
    const char* name;
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"empty", "", L""},
      {"valid", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", L"a\u00E9\u20AC\U0001F600"},
      {"NUL is a character", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"stray continuation byte", "a\x80" "b", L"ab"},
      {"sequence cut short at the end", "a\xE2\x82", L"a"},
      {"sequence cut short by ASCII", "\xE2" "AB", L"AB"},
      {"overlong form", "\xC0\xAFx", L"x"},
      {"encoded surrogate", "\xED\xA0\x80z", L"z"},
      {"above U+10FFFF", "\xF4\x90\x80\x80!", L"!"},
      {"invalid lead bytes", "\xFF\xFE\xF8" "ok\xC3\xA9", L"ok\u00E9"},
  };
  for (const auto& row : cases) EXPECT_EQ(BS_Setup::Utf8ToWide(row.utf8), row.wide) << row.name;
}


// --- ReadUpdateXmlFile and its platform entries --------------------------------------

struct UpdateFileCase {
  const char* name;
  std::string xml;
  int result;
  std::string fileName;  // each output starts as "unset"
  std::string url;
  std::string version;
  std::string timeout;
  std::vector<std::string> codes{};
  std::string texts{};
  std::string error{};  // the message of the e.what() line; empty: none logged
  bool errorNamesFile = false;  // the file's path follows the message
};

void PrintTo(const UpdateFileCase& row, std::ostream* out) { *out << row.name; }

std::string Entry(const std::string& platform, const std::string& rest = "") {
  return "<platformFile><filename>" + platform + "-setup.exe</filename><platform>" + platform + "</platform>" +
         rest + "</platformFile>";
}
std::string Update(const std::string& entries, const std::string& tail = "<desc>d</desc><url>U</url><version>4.5"
                                                                          "</version>") {
  return "<installerInformation><platformFileList>" + entries + "</platformFileList>" + tail +
         "</installerInformation>";
}

class UpdateFile : public XmlFiles, public ::testing::WithParamInterface<UpdateFileCase> {};

TEST_P(UpdateFile, ReadsTheWindowsEntryAndTheAddress) {
  const UpdateFileCase& row = GetParam();
  const fs::path file = files_.WriteFile("update.xml", row.xml);
  std::string fileName = "unset";
  std::string url = "unset";
  std::string version = "unset";
  std::string timeout = "unset";
  EXPECT_EQ(BS_Setup::ReadUpdateXmlFile(Wide(file), fileName, url, version, timeout), row.result);
  EXPECT_EQ(fileName, row.fileName);
  EXPECT_EQ(url, row.url);
  EXPECT_EQ(version, row.version);
  EXPECT_EQ(timeout, row.timeout);
  const Records records = AnalyticsRecords();
  EXPECT_EQ(records.codes, row.codes);
  EXPECT_EQ(records.texts, row.texts);
  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), Line("DEBUG", "ReadUpdateXmlFile", "ReadUpdateXmlFile: " + file.string() + " "));
  if (row.error.empty()) {
    EXPECT_EQ(lines.back(), Line("INFO", "ReadUpdateXmlFile", "Version found is = [ " + row.version + " ]. "));
  } else {
    const std::string error = row.error + (row.errorNamesFile ? file.string() : "");
    EXPECT_EQ(lines.back(), Line("INFO", "ReadUpdateXmlFile", "e.what()=[ " + error + " ]. "));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, UpdateFile,
    ::testing::Values(
        UpdateFileCase{.name = "WindowsEntryAmongOthers",
                       .xml = Update(Entry("mac") + Entry("windows", "<TimeoutInterval>300</TimeoutInterval>")),
                       .result = 0, .fileName = "windows-setup.exe", .url = "U", .version = "4.5",
                       .timeout = "300"},
        UpdateFileCase{.name = "NoTimeoutKeepsTheDefault", .xml = Update(Entry("windows")), .result = 0,
                       .fileName = "windows-setup.exe", .url = "U", .version = "4.5", .timeout = "unset"},
        UpdateFileCase{.name = "EmptyTimeoutKeepsTheDefault",
                       .xml = Update(Entry("windows", "<TimeoutInterval/>")), .result = 0,
                       .fileName = "windows-setup.exe", .url = "U", .version = "4.5", .timeout = "unset"},
        UpdateFileCase{.name = "NoWindowsEntry", .xml = Update(Entry("mac")), .result = 2, .fileName = "unset",
                       .url = "unset", .version = "unset", .timeout = "unset", .codes = {"BS_ERROR_303"},
                       .texts = "failed to read update xml: platform element not found",
                       .error = "ERROR! Expected platform element, windows"},
        UpdateFileCase{.name = "EntryWithoutPlatform",
                       .xml = Update("<platformFile><filename>f</filename></platformFile>"), .result = 2,
                       .fileName = "unset", .url = "unset", .version = "unset", .timeout = "unset",
                       .codes = {"BS_ERROR_319"}, .texts = "PlatformFileElement bad element",
                       .error = "ERROR! Bad element. Expected: platform. Found "},
        UpdateFileCase{.name = "EntryWithEmptyFileName",
                       .xml = Update("<platformFile><filename/><platform>windows</platform></platformFile>"),
                       .result = 2, .fileName = "unset", .url = "unset", .version = "unset", .timeout = "unset",
                       .codes = {"BS_ERROR_319"}, .texts = "PlatformFileElement no element",
                       .error = "ERROR! Found no value in the element filename"},
        UpdateFileCase{.name = "WrongRoot", .xml = "<update/>", .result = 2, .fileName = "unset", .url = "unset",
                       .version = "unset", .timeout = "unset", .codes = {"BS_ERROR_303"},
                       .texts = "failed to read update xml: update",
                       .error = "ERROR! Bad root element. Expected: installerInformation. Found: update"},
        UpdateFileCase{.name = "UrlBeforeDesc",
                       .xml = Update(Entry("windows"), "<url>U</url><desc>d</desc><version>1</version>"),
                       .result = 2, .fileName = "windows-setup.exe", .url = "unset", .version = "unset",
                       .timeout = "unset", .codes = {"BS_ERROR_303"}, .texts = "failed to read update xml: url",
                       .error = "ERROR! Bad element. Expected: desc. Found url"},
        UpdateFileCase{.name = "VersionHoldingAnElement",
                       .xml = Update(Entry("windows"), "<desc/><url>U</url><version><v/></version>"), .result = 2,
                       .fileName = "windows-setup.exe", .url = "U", .version = "unset", .timeout = "unset",
                       .error = "ERROR! Bad version element"},
        UpdateFileCase{.name = "NotXml", .xml = "<installerInformation>", .result = 2, .fileName = "unset",
                       .url = "unset", .version = "unset", .timeout = "unset", .codes = {"BS_ERROR_303"},
                       .texts = "failed to read update xml", .error = "ERROR! Opening the file ",
                       .errorNamesFile = true}),
    [](const ::testing::TestParamInfo<UpdateFileCase>& info) { return std::string(info.param.name); });

TEST(PlatformFileEntry, ReadsItsValuesAndRefusesWhatIsNoEntry) {
  TiXmlDocument document;
  document.Parse("<list><platformFile><filename>a.exe</filename><platform>linux</platform>"
                 "<TimeoutInterval>60</TimeoutInterval></platformFile><other/></list>");
  ASSERT_FALSE(document.Error());
  const TiXmlElement* entry = document.RootElement()->FirstChildElement();
  std::string fileName;
  std::string platform;
  std::string timeout;
  BS_Setup::GetPlatformFileElementNodeValues(entry, fileName, platform, timeout);
  EXPECT_EQ(fileName, "a.exe");
  EXPECT_EQ(platform, "linux");
  EXPECT_EQ(timeout, "60");
  for (const TiXmlElement* notAnEntry : {entry->NextSiblingElement(), static_cast<const TiXmlElement*>(nullptr)}) {
    EXPECT_THROW(BS_Setup::GetPlatformFileElementNodeValues(notAnEntry, fileName, platform, timeout),
                 std::runtime_error);
  }
}

TEST_F(XmlFiles, DetectFileTakesAPathObjectAsItsWideForm) {
  const fs::path file = files_.WriteFile("present.xml", "<a/>");
  EXPECT_TRUE(BS_Setup::DetectFile(file));
  EXPECT_FALSE(BS_Setup::DetectFile(files_.path() / "missing.xml"));
  // No wide text names this file, so it counts as missing even though it is there.
  const fs::path unnamed = files_.WriteFile("bad\xFFname", "x");
  EXPECT_FALSE(BS_Setup::DetectFile(unnamed));
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], Line("DEBUG", "DetectFile", "File, [ " + file.string() + " ] exists. "));
  const std::string shown = (files_.path() / "bad\xEF\xBF\xBDname").string();
  EXPECT_EQ(lines[4], Line("WARN", "DetectFile", "File, [ " + shown + " ] does not exist. "));
}

}  // namespace
