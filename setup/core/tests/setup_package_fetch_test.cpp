// The older fetch of the engine package: reading its manifest, and the
// checks that come before any download or run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <json/value.h>

#include "core/setup.h"
#include "logging/analytics_manager.h"
#include "testkit/temp_dir.h"
#include "win/utf8.h"

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const fs::path& path) { return *Norvane::Text::Utf8ToWide(path.string()); }

struct ManifestCase {
  const char* name;
  const char* xml;  // null: no file at the path
  bool emptyPath;
  int result;
  Json::Value expected;
  std::string recorded;  // the BS_ERROR_307 text; empty: nothing recorded
};

Json::Value Members(const char* version, const char* upi2, const char* payload) {
  Json::Value value;
  value["version"] = version;
  value["UPI2"] = upi2;
  value["payload"] = payload;
  return value;
}

TEST(TarnManifest, ReadsVersionIdentityAndPayloadNameOrSaysWhyNot) {
  const ManifestCase rows[] = {
      {.name = "a full manifest",
       .xml = "<Package><Identity><BuildNumber>3.1.0.7</BuildNumber><UPI2>{A-B}</UPI2></Identity>"
              "<Payload><File>https://host/path/NvTARN-installer.exe</File></Payload></Package>",
       .emptyPath = false, .result = 0, .expected = Members("3.1.0.7", "{A-B}", "NvTARN-installer.exe"),
       .recorded = ""},
      {.name = "a payload without a folder keeps its whole name",
       .xml = "<Package><Payload><File>setup.exe</File></Payload></Package>", .emptyPath = false, .result = 0,
       .expected = Members("", "", "setup.exe"), .recorded = ""},
      {.name = "another root", .xml = "<Bundle/>", .emptyPath = false, .result = 2, .expected = Json::Value(),
       .recorded = "failed to read manifest xml"},
      {.name = "no XML", .xml = "<Package>", .emptyPath = false, .result = 2, .expected = Json::Value(),
       .recorded = "failed to open manifest xml"},
      {.name = "no file", .xml = nullptr, .emptyPath = false, .result = 5, .expected = Json::Value(),
       .recorded = "manifest xml path does not exist"},
      {.name = "an empty path", .xml = nullptr, .emptyPath = true, .result = 2, .expected = Json::Value(),
       .recorded = "manifest xml path is empty"},
  };
  for (const ManifestCase& row : rows) {
    const testkit::TempDir dir;
    const fs::path file = row.xml != nullptr ? dir.WriteFile("manifest.xml", row.xml) : dir.path() / "none.xml";
    Norvane::Setup setup(nullptr);
    Json::Value manifest;
    auto& analytics = Norvane::Bootstrap::AnalyticsManager::GetInstance();
    const std::size_t before = analytics.GetErrorCodes().size();
    EXPECT_EQ(setup.ParseTARNManifest(row.emptyPath ? std::wstring() : Wide(file), manifest), row.result)
        << row.name;
    EXPECT_EQ(manifest, row.expected) << row.name;
    const std::vector<std::string> codes = analytics.GetErrorCodes();
    const std::string texts = analytics.JoinErrorTexts();
    if (row.recorded.empty()) {
      EXPECT_EQ(codes.size(), before) << row.name;
    } else {
      ASSERT_EQ(codes.size(), before + 1) << row.name;
      EXPECT_EQ(codes.back(), "BS_ERROR_307") << row.name;
      EXPECT_TRUE(texts.ends_with(row.recorded)) << row.name << ": " << texts;
    }
  }
}

TEST(OlderFetch, NothingRunsOrDownloadsWithoutItsInputs) {
  Norvane::Setup setup(nullptr);
  // No installer was fetched, so nothing can be extracted.
  EXPECT_EQ(setup.extractKWZ(), 2);
  EXPECT_EQ(setup.getEngineFolder(), L"Unknown");
  // No address was kept, so the download fails and says so.
  EXPECT_EQ(setup.DownloadTARNPackage(), 2);
  EXPECT_TRUE(setup.isEngineFetchFailed());
  EXPECT_TRUE(setup.getEnginePackage().installerProgram.empty());
  const auto& analytics = Norvane::Bootstrap::AnalyticsManager::GetInstance();
  EXPECT_EQ(analytics.GetErrorCodes().back(), "BS_ERROR_502");
  setup.cancelSetup();
  EXPECT_EQ(setup.extractKWZ(), 27);
}

}  // namespace
