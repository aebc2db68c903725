#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../utils/tests/log_capture.h"
#include "../../utils/tests/temp_registry.h"
#include "logging/log_sink.h"
#include "testkit/loopback_server.h"
#include "testkit/program_run.h"
#include "testkit/temp_dir.h"
#include "update/lsv_utils.h"
#include "update_test_env.h"
#include "utils/json_utils.h"
#include "utils/manifest_utils.h"
#include "win/registry.h"

namespace {

namespace fs = std::filesystem;
namespace W = Norvane::Win;

constexpr char kWalk[] = "LSVUtils::CompareDependencyPackageVersionsInMedia";
constexpr char kPayload[] = "LSVUtils::DownloadManifestPayloadFile";
constexpr char kTree[] = "LSVUtils::HandlePackagePayloads";

// A braced UPI2 of its own for each number, so table rows never share one.
std::string Upi2(int number) {
  std::string digits = std::to_string(number);
  return "{00000000-0000-0000-0000-" + std::string(12 - digits.size(), '0') + digits + "}";
}

// A package manifest as the services write it.
struct PackageXml {
  std::string upi2;
  std::string buildNumber = "<BuildNumber>1.0</BuildNumber>";  // the whole element; empty for none
  std::vector<std::string> dependencies;
  std::string installFile;            // empty: no Configuration
  std::vector<std::string> payloads;  // whole <File> elements

  std::string Text() const {
    std::string xml = "<Package><Identity><UPI2>" + upi2 + "</UPI2>" + buildNumber +
                      "<UpgradeCode>{CCCCCCCC-0000-0000-0000-000000000000}</UpgradeCode></Identity>";
    if (!dependencies.empty()) {
      xml += "<Dependencies>";
      for (const std::string& path : dependencies) xml += "<Package path=\"" + path + "\"/>";
      xml += "</Dependencies>";
    }
    if (!installFile.empty()) xml += "<Configuration><InstallFile file=\"" + installFile + "\"/></Configuration>";
    if (!payloads.empty()) {
      xml += "<Payload>";
      for (const std::string& file : payloads) xml += file;
      xml += "</Payload>";
    }
    return xml + "</Package>";
  }
};

std::string Build(const std::string& version) { return "<BuildNumber>" + version + "</BuildNumber>"; }

void WriteAt(const fs::path& root, const std::string& relative, const std::string& bytes) {
  const fs::path path = root / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

Json::Value ReadManifest(const fs::path& path) {
  Json::Value manifest;
  EXPECT_EQ(Norvane::KWZUtils::ManifestUtils::GetManifestJson(path.wstring(), manifest, ""), 0) << path;
  return manifest;
}

// The lines of one function of the update module at one level.
std::vector<std::string> LinesOf(const LogCapture& log, const char* function, int level) {
  const std::string tag = Norvane::MakeLogTag(function);
  std::vector<std::string> lines;
  for (const LoggedLine& line : log.lines())
    if (line.level == level && line.text.starts_with(tag)) lines.push_back(line.text);
  return lines;
}

// A line as the function logs it.
template <typename... Parts>
std::string Line(const char* function, const Parts&... parts) {
  return Norvane::JoinLogArgs(Norvane::MakeLogTag(function), parts...);
}

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// What the walk added to the process-wide lists while an object lived.
class ListGrowth {
 public:
  std::set<std::string> NewDownloads() const {
    std::set<std::string> added;
    std::set_difference(LSVUtils::PackagesToDownload().begin(), LSVUtils::PackagesToDownload().end(),
                        downloads_.begin(), downloads_.end(), std::inserter(added, added.end()));
    return added;
  }
  std::vector<std::wstring> NewFolders() const {
    const std::vector<std::wstring>& folders = LSVUtils::UpToDateMediaFolders();
    return {folders.begin() + static_cast<std::ptrdiff_t>(folders_), folders.end()};
  }

 private:
  std::set<std::string> downloads_ = LSVUtils::PackagesToDownload();
  std::size_t folders_ = LSVUtils::UpToDateMediaFolders().size();
};

// Puts the package on the list of packages to download, as a walk that finds
// the server newer does.
void MarkForDownload(const std::string& upi2) {
  testkit::TempDir scratch;
  WriteAt(scratch.path() / "server", "p.xml", PackageXml{upi2, Build("9.9"), {}, "", {}}.Text());
  ASSERT_EQ(LSVUtils::CompareDependencyPackageVersionsInMedia((scratch.path() / "media").wstring(),
                                                              (scratch.path() / "server").wstring(), L"p.xml"),
            0);
  ASSERT_TRUE(LSVUtils::PackagesToDownload().contains(upi2));
}

// --- The version walk -------------------------------------------------------

struct WalkCase {
  const char* name;
  std::map<std::string, std::string> server;  // relative path -> manifest
  std::map<std::string, std::string> media;
  std::string start;
  int result;
  std::set<std::string> downloads;
  std::vector<std::string> upToDate;  // folders below the medium root, in order
  std::vector<std::string> errors;    // a text of each error line of the walk, in order
};

std::string Pkg(int upi2, const std::string& version, std::vector<std::string> dependencies = {}) {
  return PackageXml{Upi2(upi2), Build(version), std::move(dependencies), "", {}}.Text();
}

TEST(DependencyVersionWalk, RecordsWhatTheServerTreeHasNewerThanTheMedium) {
  const std::vector<WalkCase> cases = {
      {"server newer by its third part", {{"a/p.xml", Pkg(1, "1.2.10")}}, {{"a/p.xml", Pkg(1, "1.2.9")}}, "a/p.xml",
       0, {Upi2(1)}, {}, {}},
      {"equal builds", {{"a/p.xml", Pkg(2, "1.2.10")}}, {{"a/p.xml", Pkg(2, "1.2.10")}}, "a/p.xml", 0, {}, {"a"}, {}},
      {"medium newer", {{"a/b/p.xml", Pkg(3, "1.2.9")}}, {{"a/b/p.xml", Pkg(3, "1.3")}}, "a/b/p.xml", 0, {},
       {"a/b"}, {}},
      {"build numbers with attributes",
       {{"a/p.xml", PackageXml{Upi2(4), R"(<BuildNumber kind="release">2.0.1</BuildNumber>)", {}, "", {}}.Text()}},
       {{"a/p.xml", PackageXml{Upi2(4), R"(<BuildNumber kind="release">2.0.0</BuildNumber>)", {}, "", {}}.Text()}},
       "a/p.xml", 0, {Upi2(4)}, {}, {}},
      {"two levels depth first in document order",
       {{"r/p.xml", Pkg(5, "1", {"b/p.xml", "c/p.xml"})},
        {"b/p.xml", Pkg(6, "1", {"d/p.xml"})},
        {"c/p.xml", Pkg(7, "1")},
        {"d/p.xml", Pkg(8, "2")}},
       {{"r/p.xml", Pkg(5, "1")}, {"b/p.xml", Pkg(6, "1")}, {"c/p.xml", Pkg(7, "1")}, {"d/p.xml", Pkg(8, "1")}},
       "r/p.xml", 0, {Upi2(8)}, {"r", "b", "c"}, {}},
      {"a package referenced twice is visited twice",
       {{"r/p.xml", Pkg(9, "1", {"b/p.xml", "c/p.xml"})}, {"b/p.xml", Pkg(10, "1")},
        {"c/p.xml", Pkg(11, "1", {"b/p.xml"})}},
       {{"r/p.xml", Pkg(9, "1")}, {"b/p.xml", Pkg(10, "1")}, {"c/p.xml", Pkg(11, "1")}}, "r/p.xml", 0, {},
       {"r", "b", "c", "b"}, {}},
      {"a dependency path with '\\' separators",
       {{"r/p.xml", Pkg(12, "1", {"b\\q\\p.xml"})}, {"b/q/p.xml", Pkg(13, "1")}},
       {{"r/p.xml", Pkg(12, "1")}, {"b/q/p.xml", Pkg(13, "1")}}, "r/p.xml", 0, {}, {"r", "b/q"}, {}},
      {"missing server manifest", {}, {{"x/p.xml", Pkg(14, "1")}}, "x/p.xml", 201, {}, {}, {"parsing failed for"}},
      {"server manifest without a build number",
       {{"x/p.xml", PackageXml{Upi2(15), "", {}, "", {}}.Text()}}, {{"x/p.xml", Pkg(15, "1")}}, "x/p.xml", 201, {}, {},
       {R"(Invalid json,  manifest: {"Package":{"Identity":{"UPI2":")" + Upi2(15)}},
      {"a failing dependency leaves its parent and siblings alone",
       {{"r/p.xml", Pkg(16, "1", {"gone/p.xml", "b/p.xml"})}, {"b/p.xml", Pkg(17, "1")}},
       {{"r/p.xml", Pkg(16, "1")}, {"b/p.xml", Pkg(17, "1")}}, "r/p.xml", 0, {}, {"r", "b"},
       {"parsing failed for"}},
      {"unreadable medium manifest counts as version 0", {{"m/p.xml", Pkg(18, "0.1")}},
       {{"m/p.xml", "<Package><Identity>"}}, "m/p.xml", 0, {Upi2(18)}, {},
       {"parsing failed for", "Invalid json,  manifest: "}},
      {"missing medium manifest counts as version 0", {{"m/p.xml", Pkg(19, "3")}}, {}, "m/p.xml", 0, {Upi2(19)}, {},
       {"parsing failed for", "Invalid json,  manifest: "}},
      {"a cycle a -> b -> a ends",
       {{"a/p.xml", Pkg(20, "1", {"b/p.xml"})}, {"b/p.xml", Pkg(21, "1", {"./a//p.xml"})}},
       {{"a/p.xml", Pkg(20, "1")}, {"b/p.xml", Pkg(21, "1")}}, "a/p.xml", 0, {}, {"a", "b"},
       {"manifest depends on itself, not walked again: a/p.xml"}},
      {"a package that depends on itself", {{"a/p.xml", Pkg(22, "1", {"a/p.xml"})}}, {{"a/p.xml", Pkg(22, "1")}},
       "a/p.xml", 0, {}, {"a"}, {"manifest depends on itself, not walked again: a/p.xml"}},
      {"dependency paths that leave the tree are not walked",
       {{"r/p.xml", Pkg(23, "1", {"../outside/p.xml", "/abs/p.xml", "b\\..\\..\\outside\\p.xml", "C:\\p.xml",
                                   "b/p.xml"})},
        {"b/p.xml", Pkg(24, "1")}},
       {{"r/p.xml", Pkg(23, "1")}, {"b/p.xml", Pkg(24, "1")}}, "r/p.xml", 0, {}, {"r", "b"},
       {"not walked: ../outside/p.xml", "not walked: /abs/p.xml", "not walked: b\\..\\..\\outside\\p.xml",
        "not walked: C:\\p.xml"}},
      {"a start path that leaves the tree", {}, {}, "../outside/p.xml", 201, {}, {},
       {"manifest path leaves the manifest folder: ../outside/p.xml"}},
  };
  for (const WalkCase& row : cases) {
    SCOPED_TRACE(row.name);
    testkit::TempDir dir;
    const fs::path server = dir.path() / "server";
    const fs::path media = dir.path() / "media";
    fs::create_directories(server);
    fs::create_directories(media);
    for (const auto& [path, xml] : row.server) WriteAt(server, path, xml);
    for (const auto& [path, xml] : row.media) WriteAt(media, path, xml);
    // Newer than everything: visited only if the walk climbs out of its roots.
    WriteAt(dir.path(), "outside/p.xml", Pkg(999, "99"));
    LogCapture log;
    const ListGrowth growth;

    EXPECT_EQ(LSVUtils::CompareDependencyPackageVersionsInMedia(media.wstring(), server.wstring(),
                                                                fs::path(row.start).wstring()),
              row.result);

    EXPECT_EQ(growth.NewDownloads(), row.downloads);
    std::vector<std::wstring> folders;
    for (const std::string& folder : row.upToDate) folders.push_back((media / folder).wstring());
    EXPECT_EQ(growth.NewFolders(), folders);
    const std::vector<std::string> errors = LinesOf(log, kWalk, Norvane::kLogError);
    ASSERT_EQ(errors.size(), row.errors.size()) << ::testing::PrintToString(errors);
    for (std::size_t i = 0; i < errors.size(); ++i)
      EXPECT_NE(errors[i].find(row.errors[i]), std::string::npos) << errors[i] << "\nlacks\n" << row.errors[i];
  }
}

TEST(DependencyVersionWalk, NamesBothVersionsOfAPackageToDownload) {
  testkit::TempDir dir;
  WriteAt(dir.path() / "server", "a/p.xml", Pkg(31, "1.2.10"));
  WriteAt(dir.path() / "media", "a/p.xml", Pkg(31, "1.2.9"));
  LogCapture log;
  ASSERT_EQ(LSVUtils::CompareDependencyPackageVersionsInMedia((dir.path() / "media").wstring(),
                                                              (dir.path() / "server").wstring(), L"a/p.xml"),
            0);
  EXPECT_EQ(LinesOf(log, kWalk, Norvane::kLogDebug),
            std::vector<std::string>{Line(kWalk, "Downloading payload for package upi2:", Upi2(31), "version in server:",
                                          "1.2.10", "version in media:", "1.2.9")});
}

// A chain of distinct manifests (each in a folder of its own) as deep as
// `length`, all current on the medium, each listing the next `references`
// times.
void WriteChain(const fs::path& server, const fs::path& media, int length, int references = 1) {
  for (int i = 0; i < length; ++i) {
    std::vector<std::string> next;
    if (i + 1 < length) next.assign(references, "m" + std::to_string(i + 1) + "/p.xml");
    const std::string xml = Pkg(100 + i, "1", next);
    WriteAt(server, "m" + std::to_string(i) + "/p.xml", xml);
    if (!media.empty()) WriteAt(media, "m" + std::to_string(i) + "/p.xml", xml);
  }
}

TEST(DependencyVersionWalk, StopsAtItsDepthBound) {
  testkit::TempDir dir;
  const fs::path server = dir.path() / "server";
  const fs::path media = dir.path() / "media";
  WriteChain(server, media, 70);
  LogCapture log;
  const ListGrowth growth;
  EXPECT_EQ(LSVUtils::CompareDependencyPackageVersionsInMedia(media.wstring(), server.wstring(), L"m0/p.xml"), 0);
  const std::vector<std::wstring> folders = growth.NewFolders();
  ASSERT_EQ(folders.size(), 64u);
  EXPECT_EQ(folders.back(), (media / "m63").wstring());
  EXPECT_EQ(LinesOf(log, kWalk, Norvane::kLogError),
            std::vector<std::string>{Line(kWalk, "manifest tree deeper than", 64, "levels, not walked:", "m64/p.xml")});
}

TEST(DependencyVersionWalk, StopsAtItsBudgetInATreeThatRepeatsItsManifests) {
  testkit::TempDir dir;
  const fs::path server = dir.path() / "server";
  const fs::path media = dir.path() / "media";
  // No cycle and within the depth bound, yet 2^20 - 1 visits in full.
  WriteChain(server, media, 20, 2);
  LogCapture log;
  const ListGrowth growth;
  EXPECT_EQ(LSVUtils::CompareDependencyPackageVersionsInMedia(media.wstring(), server.wstring(), L"m0/p.xml"), 0);
  const std::vector<std::wstring> folders = growth.NewFolders();
  ASSERT_EQ(folders.size(), 10000u);
  // Depth first down the chain, then the second reference of the last link.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(folders[i], (media / ("m" + std::to_string(i))).wstring());
  EXPECT_EQ(folders[20], (media / "m19").wstring());
  EXPECT_EQ(LinesOf(log, kWalk, Norvane::kLogError),
            std::vector<std::string>{Line(kWalk, "manifest tree larger than", 10000,
                                          "manifests, walk stopped before:", "m19/p.xml")});
}

TEST(DependencyVersionWalk, ListsGrowOverWalksAndKeepEachPackageOnce) {
  testkit::TempDir dir;
  WriteAt(dir.path() / "server", "a/p.xml", Pkg(41, "2", {"b/p.xml"}));
  WriteAt(dir.path() / "server", "b/p.xml", Pkg(42, "1"));
  WriteAt(dir.path() / "media", "b/p.xml", Pkg(42, "1"));
  const ListGrowth growth;
  for (int walk = 0; walk < 2; ++walk)
    ASSERT_EQ(LSVUtils::CompareDependencyPackageVersionsInMedia((dir.path() / "media").wstring(),
                                                                (dir.path() / "server").wstring(), L"a/p.xml"),
              0);
  EXPECT_EQ(growth.NewDownloads(), std::set<std::string>{Upi2(41)});
  const std::wstring b = (dir.path() / "media" / "b").wstring();
  EXPECT_EQ(growth.NewFolders(), (std::vector<std::wstring>{b, b}));
}

// --- Registry lookups by package type ---------------------------------------

TEST(PackageTypeRegistry, KnowsTheKeysOfTypesZeroAndOne) {
  const struct {
    PackageType type;
    bool found;
    std::wstring key;
  } cases[] = {
      {0, true, L"SOFTWARE\\Norvane\\TARN"},
      {1, true, L"SOFTWARE\\Norvane\\TARN\\Portico"},
      {2, false, L"untouched"},
      {3, false, L"untouched"},
      {-1, false, L"untouched"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.type);
    std::wstring key = L"untouched";
    EXPECT_EQ(LSVUtils::GetRegistryKeyPathForPackageType(row.type, key), row.found);
    EXPECT_EQ(key, row.key);
  }
}

TEST(PackageTypeRegistry, ReadsValuesUnderTheTypesKey) {
  TempRegistry registry;
  registry.SetString(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"Version", L"5.1.2");
  registry.SetString(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"TARNVersion", L"5.0");
  registry.SetString(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN\\Portico", L"Version", L"3.4");
  registry.SetString(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN\\Portico", L"Location", L"/opt/pörtico");
  const struct {
    PackageType type;
    const char* name;
    bool found;
    std::string value;
  } cases[] = {
      {0, "Version", true, "5.1.2"},
      {1, "Version", true, "3.4"},
      {1, "Location", true, "/opt/pörtico"},
      {0, "Location", false, "untouched"},
      {2, "TARNVersion", false, "untouched"},
      {4, "Version", false, "untouched"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::to_string(row.type) + " " + row.name);
    std::string value = "untouched";
    EXPECT_EQ(LSVUtils::GetRegistryValueForPackageType(row.type, row.name, value), row.found);
    EXPECT_EQ(value, row.value);
  }
}

TEST(PackageTypeRegistry, TellsWhetherPorticoIsRecordedOutsideItsOwnKey) {
  enum Seed { kPorticoKey = 1, kTarnKey = 2, kPorticoVersionValue = 4, kWayfarerKey = 8, kWayfarer32BitView = 16 };
  const struct {
    const char* name;
    int seeds;
    bool recorded;
  } cases[] = {
      {"nothing", 0, false},
      {"its own key wins", kPorticoKey | kPorticoVersionValue | kWayfarerKey, false},
      {"a version value under the service's key", kTarnKey | kPorticoVersionValue, true},
      {"the service's key alone", kTarnKey, false},
      {"the old product's key", kTarnKey | kWayfarerKey, true},
      {"the old product's key written by a 32-bit installer", kWayfarer32BitView, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TempRegistry registry;
    if (row.seeds & kPorticoKey) registry.CreateKey(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN\\Portico");
    if (row.seeds & kTarnKey) registry.CreateKey(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN");
    if (row.seeds & kPorticoVersionValue)
      registry.SetString(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\TARN", L"PorticoVersion", L"2.0");
    if (row.seeds & kWayfarerKey)
      registry.CreateKey(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Norvane\\Wayfarer");
    if (row.seeds & kWayfarer32BitView)
      registry.CreateKey(W::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\Wayfarer", W::REG_OPTION_NON_VOLATILE,
                         W::KEY_WOW64_32KEY);
    EXPECT_EQ(LSVUtils::IsPorticoRecordedElsewhere(), row.recorded);
  }
}

// --- Payload downloads ------------------------------------------------------

// The lower-case hexadecimal SHA-256 of `bytes`, the checksum form of our
// download manager.
std::string Sha256(const std::string& bytes) {
  testkit::TempDir dir;
  const testkit::ProgramRun run =
      testkit::RunProgram("/usr/bin/sha256sum", {"sha256sum", dir.WriteFile("bytes", bytes).string()});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return run.out.substr(0, 64);
}

// A payload entry whose checksum is that of `content`.
std::string File(const std::string& address, const std::string& content) {
  return "<File checkSum=\"" + Sha256(content) + "\">" + address + "</File>";
}

// A machine with the signed download manager and 7-Zip programs, a download
// folder, and a loopback server that serves what a test puts on it.
class PayloadDownloadTest : public ::testing::Test {
 protected:
  PayloadDownloadTest() {
    fs::create_directories(download_);
    LSVUtils::SetResourcePath(env_.resourceFolder().wstring());
    LSVUtils::SetTempDirectory((env_.root() / "tmp").wstring());
  }

  // Serves each path with its bytes, those in `brokenOff` breaking off after
  // the first byte; any other path answers 404. A new server starts with an
  // empty record.
  void Serve(const std::map<std::string, std::string>& bodies, const std::set<std::string>& brokenOff = {}) {
    server_.reset();
    fs::remove(content_.path() / "record.jsonl");
    Json::Value config(Json::objectValue);
    int count = 0;
    for (const auto& [path, body] : bodies) {
      config["paths"][path]["body_file"] = content_.WriteFile("body" + std::to_string(count++), body).string();
      config["paths"][path]["content_type"] = "application/octet-stream";
      if (brokenOff.contains(path)) config["paths"][path]["truncate_after"] = 1;
    }
    const fs::path configFile =
        content_.WriteFile("config.json", Norvane::KWZUtils::JsonUtils::JsonToString(config));
    server_ = std::make_unique<testkit::LoopbackServer>(content_.path() / "record.jsonl", configFile);
  }
  std::string Url(const std::string& path) const { return server_->Url(path); }
  std::vector<std::string> RequestedPaths() const {
    std::vector<std::string> paths;
    for (const Json::Value& request : server_->Requests()) paths.push_back(request["path"].asString());
    return paths;
  }

  // A .7z archive of the given files (relative path -> content).
  static std::string SevenZip(const std::map<std::string, std::string>& files) {
    testkit::TempDir staging;
    for (const auto& [path, content] : files) WriteAt(staging.path() / "content", path, content);
    const fs::path archive = staging.path() / "archive.7z";
    // 7-Zip names the entries of "folder/*" relative to the folder.
    const testkit::ProgramRun run = testkit::RunProgram(
        "/usr/bin/7za", {"7za", "a", "-bd", archive.string(), (staging.path() / "content" / "*").string()});
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    return testkit::ReadFile(archive);
  }

  Json::Value Manifest(const PackageXml& package) {
    return ReadManifest(content_.WriteFile("manifest" + std::to_string(manifests_++) + ".xml", package.Text()));
  }
  Json::Value Manifest(const std::string& installFile, const std::vector<std::string>& files) {
    return Manifest({Upi2(1), Build("1"), {}, installFile, files});
  }

  int Download(const Json::Value& manifest, const std::string& urlRoot, const std::wstring& subFolder = L"") {
    const std::int32_t timeout = 30;
    return LSVUtils::DownloadManifestPayloadFile(manifest, product_, download_.wstring(), urlRoot, &exitCode_,
                                                 downloadedPath_, subFolder, &timeout);
  }

  UpdateTestEnvironment env_;
  testkit::TempDir content_;
  fs::path download_ = env_.root() / "download";
  std::unique_ptr<testkit::LoopbackServer> server_;
  UpdateProductInfo product_{"Estimator", "24.1"};
  std::uint32_t exitCode_ = 77;
  std::wstring downloadedPath_ = L"before";
  int manifests_ = 0;
};

TEST_F(PayloadDownloadTest, DownloadsTheOnePayloadOfAManifest) {
  Serve({{"/pkg/a/b.exe", "installer bytes"}});
  LogCapture log;

  EXPECT_EQ(Download(Manifest("bin/setup.exe", {File("a/b.exe", "installer bytes")}), Url("/pkg/")), 0);

  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{"/pkg/a/b.exe"});
  EXPECT_EQ(exitCode_, 0u);
  EXPECT_EQ(downloadedPath_, (download_ / "bin" / "b.exe").wstring());
  EXPECT_EQ(testkit::ReadFile(download_ / "bin" / "b.exe"), "installer bytes");
  EXPECT_FALSE(AnyLineHas(LinesOf(log, kPayload, Norvane::kLogDebug), "url is absolute:"));
}

TEST_F(PayloadDownloadTest, TriesEveryPayloadAndReportsTheFirstFailureWithItsExitCode) {
  // The download manager's codes: 4 for a missing file, 156 for a transfer
  // that broke off (one the bootstrapper reads as a network failure).
  const struct {
    const char* name;
    std::set<std::string> missing;
    std::set<std::string> brokenOff;
    std::uint32_t exitCode;
    std::wstring downloadedPath;  // below the download folder; empty: untouched
    std::vector<std::string> arrived;
  } cases[] = {
      {"the first breaks off", {}, {"/pkg/one.exe"}, 156, L"", {"two.exe", "three.exe"}},
      {"the first is missing", {"/pkg/one.exe"}, {}, 4, L"", {"two.exe", "three.exe"}},
      {"the second breaks off, the third is missing", {"/pkg/three.exe"}, {"/pkg/two.exe"}, 156, L"one.exe",
       {"one.exe"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::map<std::string, std::string> bodies;
    for (const char* name : {"one", "two", "three"})
      if (!row.missing.contains("/pkg/" + std::string(name) + ".exe"))
        bodies["/pkg/" + std::string(name) + ".exe"] = name;
    Serve(bodies, row.brokenOff);
    fs::remove_all(download_);
    fs::create_directories(download_);
    exitCode_ = 77;
    downloadedPath_ = L"before";

    const Json::Value manifest =
        Manifest("setup.exe", {File("one.exe", "one"), File("two.exe", "two"), File("three.exe", "three")});

    EXPECT_EQ(Download(manifest, Url("/pkg/")), 2);

    EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/pkg/one.exe", "/pkg/two.exe", "/pkg/three.exe"}));
    std::vector<std::string> arrived;
    for (const char* name : {"one.exe", "two.exe", "three.exe"})
      if (fs::exists(download_ / name)) arrived.push_back(name);
    EXPECT_EQ(arrived, row.arrived);
    EXPECT_EQ(exitCode_, row.exitCode);
    EXPECT_EQ(downloadedPath_, row.downloadedPath.empty() ? L"before" : (download_ / row.downloadedPath).wstring());
  }
}

TEST_F(PayloadDownloadTest, AnArrayOfPayloadsThatAllArriveSucceeds) {
  Serve({{"/one.exe", "1"}, {"/two.exe", "2"}, {"/three.exe", "3"}});
  EXPECT_EQ(Download(Manifest("setup.exe", {File("one.exe", "1"), File("two.exe", "2"), File("three.exe", "3")}),
                     Url("/")),
            0);
  EXPECT_EQ(testkit::ReadFile(download_ / "one.exe") + testkit::ReadFile(download_ / "two.exe") +
                testkit::ReadFile(download_ / "three.exe"),
            "123");
}

TEST_F(PayloadDownloadTest, UsesAbsoluteAddressesUnchanged) {
  Serve({{"/abs/x.exe", "x"}, {"/plain/y.exe", "y"}});
  const std::string absolute = "HTTP://" + Url("/abs/x.exe").substr(std::string("http://").size());
  const std::string plain = Url("/plain/y.exe");
  LogCapture log;

  EXPECT_EQ(Download(Manifest("setup.exe", {File(absolute, "x")}), Url("/root/")), 0);
  EXPECT_EQ(Download(Manifest("setup.exe", {File(plain, "y")}), ""), 0);

  EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/abs/x.exe", "/plain/y.exe"}));
  const std::vector<std::string> debug = LinesOf(log, kPayload, Norvane::kLogDebug);
  EXPECT_NE(std::find(debug.begin(), debug.end(), Line(kPayload, "url is absolute:", absolute)),
            debug.end());
  EXPECT_FALSE(AnyLineHas(debug, "url is absolute: " + plain)) << "without a root nothing is told apart";
}

TEST_F(PayloadDownloadTest, ReadsTheAddressFromTextWhenTheValueIsEmpty) {
  Serve({{"/pkg/t.exe", "t"}});
  Json::Value manifest = Manifest("setup.exe", {File("unused.exe", "t")});
  Json::Value& file = manifest["Package"]["Payload"]["File"];
  file["#value"] = "";
  file["#text"] = "t.exe";
  EXPECT_EQ(Download(manifest, Url("/pkg/")), 0);
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{"/pkg/t.exe"});
}

TEST_F(PayloadDownloadTest, UnpacksArchivesFromThePackagesWorkingFolderIntoTheDownloadFolder) {
  const std::string archive = SevenZip({{"bin/setup.exe", "setup program"}, {"bin/data.txt", "data"}});
  Serve({{"/pkg/core.7z", archive}});
  const Json::Value manifest = Manifest(
      {"{ABCDEF01-2345-6789-ABCD-EF0123456789}", Build("1"), {}, "bin/setup.exe", {File("core.7z", archive)}});
  LogCapture log;

  EXPECT_EQ(Download(manifest, Url("/pkg/")), 0);

  const fs::path workingFolder = env_.root() / "tmp" / "tarn_download_dest" / "ABCDEF01-2345-6789-ABCD-EF0123456789";
  EXPECT_EQ(testkit::ReadFile(workingFolder / "core.7z"), archive);
  EXPECT_FALSE(fs::exists(download_ / "core.7z"));
  EXPECT_FALSE(fs::exists(download_ / "bin" / "core.7z"));
  EXPECT_EQ(testkit::ReadFile(download_ / "bin" / "setup.exe"), "setup program");
  EXPECT_EQ(testkit::ReadFile(download_ / "bin" / "data.txt"), "data");
  const fs::path installFile = download_ / "bin" / "setup.exe";
  EXPECT_EQ(downloadedPath_, installFile.wstring());
  EXPECT_TRUE(AnyLineHas(LinesOf(log, kPayload, Norvane::kLogDebug),
                         "File is extracted to the path: " + installFile.string() + " "));
}

TEST_F(PayloadDownloadTest, ASubFolderReplacesTheInstallFilesFolder) {
  const std::string archive = SevenZip({{"inner.txt", "inner"}});
  Serve({{"/pkg/tool.exe", "tool"}, {"/pkg/more.7z", archive}});

  EXPECT_EQ(Download(Manifest("bin/setup.exe", {File("tool.exe", "tool"), File("more.7z", archive)}), Url("/pkg/"),
                     L"sub"),
            0);

  EXPECT_EQ(testkit::ReadFile(download_ / "sub" / "tool.exe"), "tool");
  EXPECT_EQ(testkit::ReadFile(download_ / "inner.txt"), "inner") << "archives unpack into the download folder itself";
  EXPECT_EQ(downloadedPath_, (download_ / "sub").wstring());
}

TEST_F(PayloadDownloadTest, AWrongChecksumFailsThePayload) {
  Serve({{"/pkg/bad.exe", "content"}});
  EXPECT_EQ(Download(Manifest("setup.exe", {File("bad.exe", "other content")}), Url("/pkg/")), 2);
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{"/pkg/bad.exe"});
  EXPECT_NE(exitCode_, 0u);
  EXPECT_EQ(downloadedPath_, L"before");
  EXPECT_FALSE(fs::exists(download_ / "bad.exe"));
}

TEST_F(PayloadDownloadTest, RefusesInstallFilesOutsideTheDownloadFolder) {
  Serve({{"/pkg/x.exe", "x"}});
  for (const char* installFile : {"..\\..\\x.exe", "../x.exe", "bin/../../x.exe", "/etc/x.exe", "C:\\x.exe"}) {
    SCOPED_TRACE(installFile);
    LogCapture log;
    EXPECT_EQ(Download(Manifest(installFile, {File("x.exe", "x"), File("x.exe", "x")}), Url("/pkg/")), 2);
    EXPECT_EQ(downloadedPath_, L"before");
    const std::vector<std::string> errors = LinesOf(log, kPayload, Norvane::kLogError);
    EXPECT_EQ(errors,
              std::vector<std::string>{Line(kPayload, "install file path leaves the download folder:", installFile)});
  }
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(env_.root() / "x.exe"));
}

TEST_F(PayloadDownloadTest, RefusesAddressesThatNameNoPlainFile) {
  Serve({{"/pkg/dir/", "listing"}, {"/pkg/dir/..", "listing"}});
  for (const char* address : {"dir/", "dir/..", "dir\\.."}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(Download(Manifest("bin/setup.exe", {File(address, "listing")}), Url("/pkg/")), 2);
    EXPECT_EQ(downloadedPath_, L"before");
  }
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_directory(download_));
}

TEST_F(PayloadDownloadTest, AManifestWithoutPayloadsHasNothingToDo) {
  Serve({});
  for (const char* payload : {"", "<File/>", "<File>text.exe</File>"}) {
    SCOPED_TRACE(payload);
    const fs::path path = content_.WriteFile("bare.xml", "<Package><Identity><UPI2>{X}</UPI2></Identity><Payload>" +
                                                             std::string(payload) + "</Payload></Package>");
    EXPECT_EQ(Download(ReadManifest(path), Url("/")), 0);
  }
  EXPECT_EQ(Download(Json::Value("not a manifest"), Url("/")), 0);
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{});
  EXPECT_EQ(downloadedPath_, L"before");
  EXPECT_EQ(exitCode_, 77u);
}

// --- Payloads of a manifest tree --------------------------------------------

TEST_F(PayloadDownloadTest, TreeDownloadsOnlyMarkedPackagesButVisitsEveryDependency) {
  MarkForDownload(Upi2(52));
  Serve({{"/pkg/dep.exe", "dependency"}, {"/pkg/root.exe", "root"}});
  WriteAt(download_, "deps/dep.xml",
          PackageXml{Upi2(52), Build("1"), {}, "d/setup.exe", {File("dep.exe", "dependency")}}.Text());
  const Json::Value root =
      Manifest({Upi2(51), Build("1"), {"deps/dep.xml"}, "r/setup.exe", {File("root.exe", "root")}});
  LogCapture log;
  std::uint32_t exitCode = 77;

  EXPECT_EQ(
      LSVUtils::HandlePackagePayloads(root, product_, download_.wstring(), Url("/pkg/"), &exitCode, L"", L"root.xml"),
      0);

  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{"/pkg/dep.exe"});
  EXPECT_EQ(testkit::ReadFile(download_ / "d" / "dep.exe"), "dependency");
  EXPECT_EQ(exitCode, 77u) << "a dependency's exit code is not passed back";
  EXPECT_EQ(LinesOf(log, kTree, Norvane::kLogInfo),
            std::vector<std::string>{Line(kTree, "Latest version of package already integrated in media:", Upi2(51))});
}

TEST_F(PayloadDownloadTest, TreeStopsAtAFailedDownloadBeforeItsDependencies) {
  MarkForDownload(Upi2(61));
  MarkForDownload(Upi2(62));
  Serve({{"/pkg/dep.exe", "dependency"}});
  WriteAt(download_, "deps/dep.xml",
          PackageXml{Upi2(62), Build("1"), {}, "setup.exe", {File("dep.exe", "dependency")}}.Text());
  const Json::Value root = Manifest({Upi2(61), Build("1"), {"deps/dep.xml"}, "setup.exe",
                                     {File("dep.exe", "dependency"), File("missing.exe", "")}});
  LogCapture log;
  std::uint32_t exitCode = 0;

  EXPECT_EQ(
      LSVUtils::HandlePackagePayloads(root, product_, download_.wstring(), Url("/pkg/"), &exitCode, L"", L"root.xml"),
      2);

  EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/pkg/dep.exe", "/pkg/missing.exe"}))
      << "the root's payloads are all tried, its dependency is not";
  EXPECT_NE(exitCode, 0u) << "the failed download's exit code reaches the caller";
  EXPECT_EQ(LinesOf(log, kTree, Norvane::kLogError),
            std::vector<std::string>{Line(kTree, "Download payload file failed")});
}

TEST_F(PayloadDownloadTest, TreeDownloadsEachMarkedPackageOnceEvenWhenTheRootListsItself) {
  MarkForDownload(Upi2(81));
  MarkForDownload(Upi2(82));
  Serve({{"/pkg/root.exe", "root"}, {"/pkg/dep.exe", "dependency"}});
  WriteAt(download_, "deps/dep.xml",
          PackageXml{Upi2(82), Build("1"), {}, "d/setup.exe", {File("dep.exe", "dependency")}}.Text());
  WriteAt(download_, "side/p.xml", Pkg(83, "1", {"deps/dep.xml", "root/p.xml"}));
  WriteAt(download_, "root/p.xml",
          PackageXml{Upi2(81), Build("1"), {"root\\p.xml", "deps/dep.xml", "side/p.xml", "deps/./dep.xml"},
                     "r/setup.exe", {File("root.exe", "root")}}
              .Text());
  LogCapture log;
  std::uint32_t exitCode = 77;

  EXPECT_EQ(LSVUtils::HandlePackagePayloads(ReadManifest(download_ / "root" / "p.xml"), product_, download_.wstring(),
                                            Url("/pkg/"), &exitCode, L"", L"root/p.xml"),
            0);

  EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/pkg/root.exe", "/pkg/dep.exe"}));
  EXPECT_EQ(exitCode, 0u) << "the root's download reports through the caller's exit code";
  EXPECT_EQ(LinesOf(log, kTree, Norvane::kLogInfo),
            std::vector<std::string>{Line(kTree, "Latest version of package already integrated in media:", Upi2(83))});
  EXPECT_EQ(LinesOf(log, kTree, Norvane::kLogError),
            (std::vector<std::string>{Line(kTree, "manifest depends on itself, not walked again:", "root/p.xml"),
                                      Line(kTree, "manifest depends on itself, not walked again:", "root/p.xml")}));
}

// Trees whose packages are all current on the medium: nothing is downloaded,
// so only the walk itself is under test.
TEST(PackagePayloadTree, AnswersForDependenciesItCannotOrMustNotRead) {
  const struct {
    const char* name;
    std::map<std::string, std::string> manifests;  // below the download folder
    std::vector<std::string> rootDependencies;
    int result;
    std::vector<int> visited;  // UPI2 numbers, in order
    std::string error;         // a text of the walk's one error line, if any
  } cases[] = {
      {"a missing dependency manifest", {}, {"gone/p.xml"}, 5, {71}, ""},
      {"a malformed dependency manifest", {{"bad/p.xml", "<Package>"}}, {"bad/p.xml"}, 2, {71}, ""},
      {"a dependency path that climbs out", {}, {"../p.xml"}, 2, {71},
       "dependency path leaves the download folder: ../p.xml"},
      {"an absolute dependency path", {}, {"/p.xml"}, 2, {71}, "dependency path leaves the download folder: /p.xml"},
      {"a cycle b -> c -> b", {{"b/p.xml", Pkg(72, "1", {"c/p.xml"})}, {"c/p.xml", Pkg(73, "1", {"b/p.xml"})}},
       {"b/p.xml"}, 0, {71, 72, 73}, "manifest depends on itself, not walked again: b/p.xml"},
      {"two dependencies, one below the other",
       {{"b/p.xml", Pkg(72, "1", {"d/p.xml"})}, {"c/p.xml", Pkg(73, "1")}, {"d/p.xml", Pkg(74, "1")}},
       {"b/p.xml", "c/p.xml"}, 0, {71, 72, 74, 73}, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    testkit::TempDir dir;
    const fs::path download = dir.path() / "download";
    for (const auto& [path, xml] : row.manifests) WriteAt(download, path, xml);
    WriteAt(download, "root.xml", Pkg(71, "1", row.rootDependencies));
    // Readable, but only to a walk that climbs out of the download folder.
    WriteAt(dir.path(), "p.xml", Pkg(1000, "1"));
    LogCapture log;
    std::uint32_t exitCode = 0;

    EXPECT_EQ(LSVUtils::HandlePackagePayloads(ReadManifest(download / "root.xml"), {}, download.wstring(), "",
                                              &exitCode, L"", L"root.xml"),
              row.result);

    std::vector<std::string> visited;
    for (int number : row.visited)
      visited.push_back(Line(kTree, "Latest version of package already integrated in media:", Upi2(number)));
    EXPECT_EQ(LinesOf(log, kTree, Norvane::kLogInfo), visited);
    const std::vector<std::string> errors = LinesOf(log, kTree, Norvane::kLogError);
    if (row.error.empty()) {
      EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    } else {
      ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
      EXPECT_NE(errors[0].find(row.error), std::string::npos) << errors[0];
    }
  }
}

TEST(PackagePayloadTree, FailsATreeDeeperThanItsBound) {
  testkit::TempDir download;
  WriteChain(download.path(), {}, 70);
  LogCapture log;
  std::uint32_t exitCode = 0;
  EXPECT_EQ(LSVUtils::HandlePackagePayloads(ReadManifest(download.path() / "m0" / "p.xml"), {},
                                            download.path().wstring(), "", &exitCode, L"", L"m0/p.xml"),
            2);
  EXPECT_EQ(LinesOf(log, kTree, Norvane::kLogInfo).size(), 64u) << "the root and 63 levels below it";
  EXPECT_TRUE(AnyLineHas(LinesOf(log, kTree, Norvane::kLogError), "manifest tree deeper than 64 levels"));
}

TEST(PackagePayloadTree, HandlesEachManifestOnceHoweverOftenTheTreeListsIt) {
  testkit::TempDir download;
  // 2^21 - 1 visits if repeats were walked again.
  WriteChain(download.path(), {}, 21, 2);
  LogCapture log;
  std::uint32_t exitCode = 0;
  EXPECT_EQ(LSVUtils::HandlePackagePayloads(ReadManifest(download.path() / "m0" / "p.xml"), {},
                                            download.path().wstring(), "", &exitCode, L"", L"./m0//p.xml"),
            0);
  std::vector<std::string> visited;
  for (int i = 0; i < 21; ++i)
    visited.push_back(Line(kTree, "Latest version of package already integrated in media:", Upi2(100 + i)));
  EXPECT_EQ(LinesOf(log, kTree, Norvane::kLogInfo), visited);
  EXPECT_TRUE(LinesOf(log, kTree, Norvane::kLogError).empty());
}

TEST(PackagePayloadTree, FailsATreeOfMoreManifestsThanItsBudget) {
  testkit::TempDir download;
  // Wide rather than deep, so only the budget can stop it.
  std::vector<std::string> dependencies;
  for (int i = 0; i < 10000; ++i) {
    dependencies.push_back("d" + std::to_string(i) + ".xml");
    WriteAt(download.path(), dependencies.back(), Pkg(2000 + i, "1"));
  }
  WriteAt(download.path(), "root.xml", Pkg(1999, "1", dependencies));
  LogCapture log;
  std::uint32_t exitCode = 0;
  EXPECT_EQ(LSVUtils::HandlePackagePayloads(ReadManifest(download.path() / "root.xml"), {}, download.path().wstring(),
                                            "", &exitCode, L"", L"root.xml"),
            2);
  const std::vector<std::string> visited = LinesOf(log, kTree, Norvane::kLogInfo);
  ASSERT_EQ(visited.size(), 10000u) << "the root and 9,999 dependencies";
  EXPECT_EQ(visited.back(), Line(kTree, "Latest version of package already integrated in media:", Upi2(2000 + 9998)));
  EXPECT_EQ(LinesOf(log, kTree, Norvane::kLogError),
            std::vector<std::string>{Line(kTree, "manifest tree larger than", 10000, "manifests, walk stopped before:",
                                          "d9999.xml")});
}

TEST(PackagePayloadTree, RefusesARootPathOutsideTheDownloadFolder) {
  testkit::TempDir download;
  WriteAt(download.path(), "root.xml", Pkg(1998, "1"));
  for (const char* path : {"../root.xml", "/root.xml", "C:\\root.xml"}) {
    SCOPED_TRACE(path);
    LogCapture log;
    std::uint32_t exitCode = 0;
    EXPECT_EQ(LSVUtils::HandlePackagePayloads(ReadManifest(download.path() / "root.xml"), {},
                                              download.path().wstring(), "", &exitCode, L"",
                                              fs::path(path).wstring()),
              2);
    EXPECT_TRUE(LinesOf(log, kTree, Norvane::kLogInfo).empty()) << "nothing of the tree is handled";
    EXPECT_EQ(LinesOf(log, kTree, Norvane::kLogError),
              std::vector<std::string>{Line(kTree, "manifest path leaves the download folder:", path)});
  }
}

}  // namespace
