/*
 * Drives TARNUpdateManager through its public calls: choosing between media, installed and service
 * builds, downloading and unpacking manifests, fetching payloads and running installer programs.
 * UpdateManagerTest supplies the surroundings, and the later fixtures derive from it to add a
 * download drive, an installer record or the package folder. A typical test writes manifests and
 * registry versions, starts the loopback services with Serve, configures a fresh manager and makes
 * one call. It then checks the returned values against the status report, the captured log, the
 * files on disk and the requests the server recorded. Serve has to run before a test reads
 * requests, and payloadUrlRoot_ has to be set before Configure copies it.
 */
#include "update/tarn_update_manager.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../../utils/tests/log_capture.h"
#include "../../utils/tests/temp_registry.h"
#include "testkit/json_text.h"
#include "testkit/loopback_server.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "update/lsv_utils.h"
#include "update_test_env.h"
#include "utils/string_utils.h"
#include "win/registry.h"

// Readable choices in failure messages.
void PrintTo(const PackageInfoData& d, std::ostream* out) {
  *out << "{" << d.source << ", '" << d.upgradeCode << "', '" << d.upi2 << "', '" << d.version << "', '" << d.sourceName
       << "'}";
}

namespace {

namespace fs = std::filesystem;
namespace W = Norvane::Win;

// The deployment's upgrade codes (update_test_env.h) and one it does not know.
constexpr const char* kTarnCode = kDeployedEngineUpgradeCode;
constexpr char kPorticoCode[] = "{BBBBBBBB-0000-0000-0000-000000000000}";
constexpr char kStrangerCode[] = "{EEEEEEEE-0000-0000-0000-000000000000}";
// The upgrade code the package manifests carry, unlike any of the deployment's.
constexpr char kManifestCode[] = "{DDDDDDDD-0000-0000-0000-000000000000}";
// The two upi2 values differ so that a chosen package shows which source it came from; an
// installed copy has none at all.
constexpr char kMediaUpi2[] = "{11111111-1111-1111-1111-111111111111}";
constexpr char kServerUpi2[] = "{22222222-2222-2222-2222-222222222222}";

constexpr char kComponentPath[] = "/prd/compsvc/componentService/multicomponent/latest/v1";
constexpr char kManifestServicePath[] = "/prd/manifest/manifestService/manifestDownload/v2/";
constexpr char kTarnManifest[] = "TARN/pkg.tarn.xml";
// The Portico key lies beneath the TARN key, yet a machine with only Portico installed must still
// count TARN as missing. The Version value decides, not the key.
const std::wstring kTarnKey = L"SOFTWARE\\Norvane\\TARN";
const std::wstring kPorticoKey = L"SOFTWARE\\Norvane\\TARN\\Portico";

// The build number comes in as a finished element, so that a caller can give it attributes or pass
// an empty string to leave it out.
std::string PackageXml(const std::string& upi2, const std::string& buildNumberElement) {
  return "<Package><Identity><UPI2>" + upi2 + "</UPI2><UpgradeCode>" + kManifestCode + "</UpgradeCode>" +
         buildNumberElement + "</Identity></Package>";
}
std::string PackageXmlWithBuild(const std::string& upi2, const std::string& build) {
  return PackageXml(upi2, "<BuildNumber>" + build + "</BuildNumber>");
}

using testkit::ParseJson;

// The argument vector the recording child wrote to `record`.
std::vector<std::string> RecordedArgv(const fs::path& record) {
  // The file describes a single run. The extraction tests rely on a later run replacing what an
  // earlier one wrote.
  const Json::Value recorded = ParseJson(testkit::ReadFile(record));
  std::vector<std::string> argv;
  for (const Json::Value& item : recorded["argv"]) argv.push_back(item.asString());
  return argv;
}

std::string ToText(const Json::Value& value) { return Json::writeString(Json::StreamWriterBuilder(), value); }

// One entry of the component service's reply. The manager matches entries to packages by
// upgradeCode, so an entry with kStrangerCode yields no server candidate.
Json::Value Component(const std::string& code, const std::string& upi2, const std::string& build) {
  Json::Value entry;
  entry["upgradeCode"] = code;
  entry["upi2"] = upi2;
  entry["buildNumber"] = build;
  return entry;
}

// One path entry of the loopback server's configuration. The body is raw text, which lets a test
// send a reply that is not JSON, and the status can make the call fail.
Json::Value Answer(const std::string& body, int status = 200) {
  Json::Value answer;
  answer["status"] = status;
  answer["body"] = body;
  return answer;
}

// Builds the exact text of a module log line, with two blanks after the tag. Because Logged
// compares whole lines, the blank that ends most expected texts counts as well: "Extracting
// Packages " matches, the same words without the last blank do not.
std::string Line(const std::string& operation, const std::string& parts) {
  return "[ TARNUpdateManager::" + operation + " ]  " + parts;
}

// The level has to match along with the full text. The tests expect 2 for a reported choice and 4
// for a failure.
bool Logged(const LogCapture& log, int level, const std::string& text) {
  return std::any_of(log.lines().begin(), log.lines().end(),
                     [&](const LoggedLine& line) { return line.level == level && line.text == text; });
}
// For lines whose tail is long or variable, and for showing that no line with a given tag was
// written.
bool LoggedContaining(const LogCapture& log, int level, const std::string& part) {
  return std::any_of(log.lines().begin(), log.lines().end(), [&](const LoggedLine& line) {
    return line.level == level && line.text.find(part) != std::string::npos;
  });
}

// With these two overloads a plain const char* would be ambiguous, since it converts equally well
// to a string and to a path. That is why callers wrap such values in std::string first.
std::wstring Wide(const std::string& text) { return Norvane::KWZUtils::StringUtils::ToWideString(text, {}); }
std::wstring Wide(const fs::path& path) { return Wide(path.string()); }

// The machine of one test: private folders, registry store and deployment;
// services on a loopback server that is started on request; a media folder.
class UpdateManagerTest : public ::testing::Test {
 protected:
  // The folder exists even when a test writes no manifest, so those tests meet a missing file and
  // not a missing folder.
  UpdateManagerTest() { fs::create_directories(media()); }

  // Starts the service server answering `paths` and points the deployment's
  // services at it.
  void Serve(const Json::Value& paths) {
    Json::Value config;
    config["credentials"] = "prd-user:prd-secret";
    config["paths"] = paths;
    // The temporary stream is closed at the end of this statement, so the configuration is
    // complete on disk before the server below is started with it.
    std::ofstream(env_.root() / "services.json") << ToText(config);
    // A server of its own for each call, and a record of its own.
    services_.reset();
    // Comes after the reset, when the previous server can no longer be using the file. Without the
    // removal, requests of an earlier round could be counted again.
    fs::remove(env_.root() / "services.jsonl");
    services_.emplace(env_.root() / "services.jsonl", env_.root() / "services.json");
    // The address can be asked for only once the server exists, so the deployment is written last.
    env_.WriteDeployment(services_->Url(""));
  }
  // The component service answers `reply` (as text), the manifest service 404.
  void ServeComponents(const Json::Value& reply) {
    Json::Value paths;
    paths[kComponentPath] = Answer(ToText(reply));
    Serve(paths);
  }
  // Reads through services_ without checking it, so a Serve call must have come first and
  // services_.reset() must wait until after the last read. Requests come back in the order in
  // which they were recorded.
  std::vector<Json::Value> RequestsTo(const std::string& path) const {
    std::vector<Json::Value> found;
    for (const Json::Value& request : services_->Requests()) {
      if (request["path"].asString() == path) found.push_back(request);
    }
    return found;
  }

  // Being installed means no more here than having a Version value in the registry; no program
  // files are needed.
  void InstallTarn(const std::wstring& version) {
    registry_.SetString(W::HKEY_LOCAL_MACHINE, kTarnKey, L"Version", version);
  }
  void InstallPortico(const std::wstring& version) {
    registry_.SetString(W::HKEY_LOCAL_MACHINE, kPorticoKey, L"Version", version);
  }

  fs::path media() const { return env_.root() / "media"; }
  void WriteManifest(const fs::path& folder, const std::string& relative, const std::string& xml) const {
    fs::create_directories((folder / relative).parent_path());
    std::ofstream(folder / relative) << xml;
  }

  // The literal values passed on here come back in the tests' expectations: state, platform and
  // system version in service requests, and the "BootStrap" name and version in the download
  // manager's arguments. An empty deviceId makes the requests leave the device out. updatesEnabled
  // decides whether server candidates are considered, and localMedia whether a payload download
  // gets a time limit.
  void Configure(TARNUpdateManager& manager, bool updatesEnabled, bool localMedia = true,
                 const std::string& deviceId = "") const {
    UpdateSettings settings;
    settings.localMedia = localMedia;
    settings.payloadUrlRoot = payloadUrlRoot_;
    settings.resourceFolder = Wide(env_.resourceFolder());
    settings.temporaryRoot = Wide(env_.root() / "tmp");
    settings.updatesEnabled = updatesEnabled;
    manager.Configure("Install", "prd", {"BootStrap", "2.12.0.3"}, {"10.0.19045", "Windows", deviceId}, settings);
  }

  Json::Value Report(const TARNUpdateManager& manager) const {
    Json::Value report;
    // EXPECT and not ASSERT, because the fatal form returns without a value and does not compile
    // in a function that returns one.
    EXPECT_EQ(manager.GetStatusReport(report), 0);
    return report;
  }

  // Declared first and therefore destroyed last: the server below reads and writes files under
  // this environment's root.
  UpdateTestEnvironment env_;
  TempRegistry registry_;
  // Empty until Serve is called. Tests that run several rounds reset it at the end of each.
  std::optional<testkit::LoopbackServer> services_;
  // The argument test only looks at how this address is passed on. The test that really downloads
  // replaces it with its own server's address before calling Configure.
  std::string payloadUrlRoot_ = "http://127.0.0.1:9/payloads/";
  LogCapture log_;
};

// --- Local-media decision --------------------------------------------------

struct MediaCase {
  const char* name;
  const char* media;      // the media manifest's build; null: no manifest
  const char* installed;  // null: not installed
  const char* server;     // null: the service knows only another package
  // Compared field by field, so the upgrade code and source name count as well as the version.
  PackageInfoData chosen;
  // Without a value the fallback map must hold no entry at all, which is stricter than holding an
  // empty one.
  std::optional<PackageInfoData> fallback;
};

void PrintTo(const MediaCase& row, std::ostream* out) { *out << row.name; }

class MediaDecision : public UpdateManagerTest, public ::testing::WithParamInterface<MediaCase> {};

// Sets up the three sources from one row, then checks the outcome four ways: the returned maps,
// the status report, the log line and the number of service requests.
TEST_P(MediaDecision, ChoosesTheHighestAndKeepsTheRunnerUp) {
  const MediaCase& row = GetParam();
  if (row.media) WriteManifest(media(), kTarnManifest, PackageXmlWithBuild(kMediaUpi2, row.media));
  if (row.installed) InstallTarn(Wide(std::string(row.installed)));
  Json::Value reply(Json::arrayValue);
  // Even with no server build the reply is not empty: it offers build 9 of an unknown package.
  // That is higher than any build in the table, so matching it by mistake would change the choice
  // and fail the row.
  reply.append(row.server ? Component(kTarnCode, kServerUpi2, row.server) : Component(kStrangerCode, kServerUpi2, "9"));
  ServeComponents(reply);
  TARNUpdateManager manager;
  Configure(manager, true);

  PackageMap fallback;
  const PackageMap result = manager.CompareTARNPackageVersionsInPXW(Wide(media()), {{0, kTarnManifest}}, fallback);

  // A fatal check, because at(0) on a map without that key throws.
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result.at(0), row.chosen);
  if (row.fallback) {
    ASSERT_EQ(fallback.count(0), 1u);
    EXPECT_EQ(fallback.at(0), *row.fallback);
  } else {
    EXPECT_EQ(fallback, PackageMap());
  }
  const Json::Value tarn = Report(manager)["tarn"];
  // On a const value, looking up a missing member gives null, and null reads as an empty string.
  // This line therefore accepts both a missing MEDIA record and an empty version, while the
  // MACHINE and SERVER checks below use isMember to insist on absence.
  EXPECT_EQ(tarn["MEDIA"]["Version"].asString(), row.media ? row.media : "");
  EXPECT_EQ(tarn.isMember("MACHINE"), row.installed != nullptr);
  if (row.installed) {
    EXPECT_EQ(tarn["MACHINE"]["Version"].asString(), row.installed);
  }
  EXPECT_EQ(tarn.isMember("SERVER"), row.server != nullptr);
  if (row.server) {
    EXPECT_EQ(tarn["SERVER"]["Version"].asString(), row.server);
  }
  // For the empty choice the source name is blank, so the expected text starts with a blank: " has
  // highest version. upi2:  version:  ".
  EXPECT_TRUE(Logged(
      log_, 2,
      Line("CompareTARNPackageVersionsInPXW", row.chosen.sourceName + " has highest version. upi2: " + row.chosen.upi2 +
                                                  " version: " + row.chosen.version + " ")));
  // The service is asked exactly once, also in the rows where it has nothing to offer for this
  // package.
  EXPECT_EQ(RequestsTo(kComponentPath).size(), 1u);
}

// The choice when no source has a version: the type still gets an entry in the result, with each
// field at its default.
const PackageInfoData kEmpty{};
// A chosen package carries its source name and, in the media decision, the upgrade code read from
// the media manifest. That holds even when the build itself comes from the server.
PackageInfoData Media(const char* version) { return {MEDIA, kManifestCode, kMediaUpi2, version, "MEDIA"}; }
// The registry supplies only a version, so upi2 is blank. The code depends on the call: the media
// manifest's in the media decision, blank if that manifest gave no usable data, and the
// deployment's in the web and self-update decisions.
PackageInfoData ChosenMachine(const char* version, const char* code = kManifestCode) {
  return {MACHINE, code, "", version, "MACHINE"};
}
PackageInfoData ChosenServer(const char* version) { return {SERVER, kManifestCode, kServerUpi2, version, "SERVER"}; }
// A runner-up keeps only source, upi2 and version; its upgrade code and source name stay blank.
// Comparing it with a chosen package of the same build would fail.
PackageInfoData SpareMedia(const char* version) { return {MEDIA, "", kMediaUpi2, version, ""}; }
PackageInfoData SpareMachine(const char* version) { return {MACHINE, "", "", version, ""}; }
PackageInfoData SpareServer(const char* version) { return {SERVER, "", kServerUpi2, version, ""}; }

// The rows follow one rule. Media leads unless the installed build is strictly newer, and the
// loser becomes the spare. The server then takes the lead only if strictly newer than the leader,
// whose build becomes the spare; otherwise the server itself replaces the spare, even with a lower
// build. With media 3.0, installed 2.0 and server 1.5, media leads, 2.0 is the spare for a moment
// and 1.5 ends up there. With 1.0, 2.0 and 3.0 the server leads and 2.0 is the spare. Parts
// compare as numbers, so 2.10 beats 2.9, and 2.0.0 ties with 2.0.
INSTANTIATE_TEST_SUITE_P(
    Versions, MediaDecision,
    ::testing::Values(
        MediaCase{"NewerInstalledWinsServerBacksUp", "2.0", "3.0", "2.5", ChosenMachine("3.0"), SpareServer("2.5")},
        MediaCase{"EqualInstalledLeavesMediaAndBacksUp", "2.0", "2.0", nullptr, Media("2.0"), SpareMachine("2.0")},
        MediaCase{"OlderServerReplacesInstalledSpare", "2.0", "1.0", "1.5", Media("2.0"), SpareServer("1.5")},
        MediaCase{"ServerSpareEvenBelowTheInstalledCopy", "3.0", "2.0", "1.5", Media("3.0"), SpareServer("1.5")},
        MediaCase{"NewerServerWinsMediaBacksUp", "2.0", nullptr, "3.0", ChosenServer("3.0"), SpareMedia("2.0")},
        MediaCase{"MediaAlone", "2.0", nullptr, nullptr, Media("2.0"), std::nullopt},
        MediaCase{"InstalledAloneBelowMedia", "2.0", "1.0", nullptr, Media("2.0"), SpareMachine("1.0")},
        MediaCase{"AllEqualKeepMediaServerBacksUp", "2.0", "2.0", "2.0", Media("2.0"), SpareServer("2.0")},
        MediaCase{"ServerTyingInstalledLeadBacksUp", "1.0", "2.0", "2.0", ChosenMachine("2.0"), SpareServer("2.0")},
        MediaCase{"ServerOverInstalledLead", "1.0", "2.0", "3.0", ChosenServer("3.0"), SpareMachine("2.0")},
        MediaCase{"TrailingZeroesTie", "2.0", nullptr, "2.0.0", Media("2.0"), SpareServer("2.0.0")},
        MediaCase{"PartsCompareAsNumbers", "2.9", nullptr, "2.10", ChosenServer("2.10"), SpareMedia("2.9")},
        MediaCase{"UnreadableMediaLetsInstalledWin", nullptr, "1.0", nullptr, ChosenMachine("1.0", ""), std::nullopt},
        MediaCase{"UnreadableMediaAloneGivesTheEmptyChoice", nullptr, nullptr, nullptr, kEmpty, std::nullopt}),
    [](const ::testing::TestParamInfo<MediaCase>& info) { return std::string(info.param.name); });

// An attribute on BuildNumber must not hide the element's text. With updates off and nothing
// installed, the media manifest is the only possible source of the 4.2.
TEST_F(UpdateManagerTest, MediaVersionComesFromAnElementWithAttributes) {
  WriteManifest(media(), kTarnManifest, PackageXml(kMediaUpi2, R"(<BuildNumber kind="release">4.2</BuildNumber>)"));
  Serve(Json::Value(Json::objectValue));
  TARNUpdateManager manager;
  Configure(manager, false);
  PackageMap fallback;
  const PackageMap result = manager.CompareTARNPackageVersionsInPXW(Wide(media()), {{0, kTarnManifest}}, fallback);
  ASSERT_EQ(result.count(0), 1u);
  EXPECT_EQ(result.at(0), Media("4.2"));
}

TEST_F(UpdateManagerTest, ManifestWithoutBuildNumberIsAnEmptyCandidate) {
  WriteManifest(media(), kTarnManifest, PackageXml(kMediaUpi2, ""));
  InstallTarn(L"1.5");
  Serve(Json::Value(Json::objectValue));
  TARNUpdateManager manager;
  Configure(manager, false);
  PackageMap fallback;
  const PackageMap result = manager.CompareTARNPackageVersionsInPXW(Wide(media()), {{0, kTarnManifest}}, fallback);
  // The upgrade code is blank although the manifest has one: without a build number nothing of the
  // manifest is used, and the installed copy wins as if there were no media.
  EXPECT_EQ(result.at(0), ChosenMachine("1.5", ""));
  // Only the start of the line is compared, because the manifest's converted JSON follows. The two
  // blanks after "for" belong to the text.
  EXPECT_TRUE(LoggedContaining(
      log_, 4,
      Line("GetPackageInfoDataForPackageType", "Invalid json for  ") + kTarnManifest + " manifest: {\"Package\""));
}

TEST_F(UpdateManagerTest, MissingMediaManifestIsLogged) {
  Serve(Json::Value(Json::objectValue));
  TARNUpdateManager manager;
  Configure(manager, false);
  PackageMap fallback;
  manager.CompareTARNPackageVersionsInPXW(Wide(media()), {{0, kTarnManifest}}, fallback);
  EXPECT_TRUE(Logged(
      log_, 4,
      Line("GetPackageInfoDataForPackageType", "parsing failed for " + (media() / kTarnManifest).string() + " ")));
}

TEST_F(UpdateManagerTest, UpdatesDisabledAskNoServiceAndRecordNoServer) {
  WriteManifest(media(), kTarnManifest, PackageXmlWithBuild(kMediaUpi2, "2.0"));
  InstallTarn(L"1.0");
  Json::Value reply(Json::arrayValue);
  // Build 9.0 would beat both other sources, so a server candidate that slipped in would show in
  // the choice as well as in the request count.
  reply.append(Component(kTarnCode, kServerUpi2, "9.0"));
  ServeComponents(reply);
  TARNUpdateManager manager;
  Configure(manager, false);

  PackageMap fallback;
  const PackageMap result = manager.CompareTARNPackageVersionsInPXW(Wide(media()), {{0, kTarnManifest}}, fallback);

  EXPECT_EQ(result.at(0), Media("2.0"));
  EXPECT_EQ(fallback.at(0), SpareMachine("1.0"));
  EXPECT_TRUE(services_->Requests().empty());
  EXPECT_FALSE(Report(manager)["tarn"].isMember("SERVER"));
}

// One request for every package of the media, in type order, with the
// device only when there is one.
TEST_F(UpdateManagerTest, ComponentRequestNamesEveryPackageOnce) {
  WriteManifest(media(), kTarnManifest, PackageXmlWithBuild(kMediaUpi2, "2.0"));
  WriteManifest(media(), "X64/Portico/pkg.portico.xml", PackageXmlWithBuild(kServerUpi2, "1.0"));
  for (const std::string device : {"", "device-7"}) {
    SCOPED_TRACE("device id '" + device + "'");
    // A new server in each round starts with an empty record, which lets the check below ask for
    // exactly one request.
    ServeComponents(Json::Value(Json::arrayValue));
    TARNUpdateManager manager;
    Configure(manager, true, true, device);
    PackageMap fallback;
    // The packages are listed with type 1 first, while the expected components have TARN, type 0,
    // before Portico.
    manager.CompareTARNPackageVersionsInPXW(Wide(media()), {{1, "X64/Portico/pkg.portico.xml"}, {0, kTarnManifest}},
                                            fallback);

    const std::vector<Json::Value> requests = RequestsTo(kComponentPath);
    ASSERT_EQ(requests.size(), 1u);
    // Both sides are compared as parsed JSON: member order and white space do not matter, but a
    // missing or additional member fails the test, and so does another order inside the components
    // array.
    Json::Value expected = ParseJson(R"({"ignoreMissingUpgCodes": true, "platform": "Windows",
        "osVersion": "10.0.19045", "state": "Install", "cnonce": "qwert", "timestamp": "424242"})");
    expected["components"].append(ParseJson(std::string(R"({"upgradeCode": ")") + kTarnCode + "\"}"));
    expected["components"].append(ParseJson(std::string(R"({"upgradeCode": ")") + kPorticoCode + "\"}"));
    if (!device.empty()) expected["deviceId"] = device;
    EXPECT_EQ(ParseJson(requests[0]["body"].asString()), expected) << requests[0]["body"].asString();
    services_.reset();
  }
}

TEST_F(UpdateManagerTest, FailingServiceIsRecordedAndTheDecisionGoesOn) {
  WriteManifest(media(), kTarnManifest, PackageXmlWithBuild(kMediaUpi2, "2.0"));
  InstallTarn(L"3.0");
  struct Row {
    const char* name;
    Json::Value answer;
    bool errorRecord;  // false: the reply did not parse and SU_ERROR is null
  };
  // Two kinds of failure, an error status and a successful reply that is not JSON. Both must leave
  // the choice to media 2.0 and installed 3.0, so the installed copy wins and media is the spare.
  const Row rows[] = {{"refused", Answer("busy", 500), true}, {"garbled", Answer("<html>not json</html>"), false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json::Value paths;
    paths[kComponentPath] = row.answer;
    Serve(paths);
    TARNUpdateManager manager;
    Configure(manager, true);
    PackageMap fallback;
    const PackageMap result = manager.CompareTARNPackageVersionsInPXW(Wide(media()), {{0, kTarnManifest}}, fallback);

    EXPECT_EQ(result.at(0), ChosenMachine("3.0"));
    EXPECT_EQ(fallback.at(0), SpareMedia("2.0"));
    const Json::Value report = Report(manager);
    EXPECT_EQ(report["BS_ERROR_318"].asString(), "failed to call latest component API");
    // The member must exist in both cases. Its content tells them apart: an object with an error
    // code after a refused call, null after an unreadable reply.
    ASSERT_TRUE(report.isMember("SU_ERROR"));
    if (row.errorRecord) {
      EXPECT_TRUE(report["SU_ERROR"].isObject()) << ToText(report);
      // A missing code reads as 0, so this line also fails when the member is absent.
      EXPECT_NE(report["SU_ERROR"]["component_service_error_code"].asInt(), 0) << ToText(report);
    } else {
      EXPECT_TRUE(report["SU_ERROR"].isNull()) << ToText(report);
    }
    EXPECT_FALSE(report["tarn"].isMember("SERVER"));
    services_.reset();
  }
}

TEST_F(UpdateManagerTest, ReplyEntriesThatAreNoObjectsAreNoCandidates) {
  WriteManifest(media(), kTarnManifest, PackageXmlWithBuild(kMediaUpi2, "2.0"));
  // These entries stand before the real one, so the manager has to step over them and go on.
  // Looking up a member by name in a number, string or array is an error in jsoncpp, so their type
  // must be checked first.
  Json::Value reply = ParseJson(R"([7, "junk", null, [1, 2]])");
  reply.append(Component(kTarnCode, kServerUpi2, "3.0"));
  ServeComponents(reply);
  TARNUpdateManager manager;
  Configure(manager, true);
  PackageMap fallback;
  const PackageMap result = manager.CompareTARNPackageVersionsInPXW(Wide(media()), {{0, kTarnManifest}}, fallback);
  EXPECT_EQ(result.at(0), ChosenServer("3.0"));
  // A reply with some unusable entries does not count as a failed service call.
  EXPECT_FALSE(Report(manager).isMember("BS_ERROR_318"));
}

// --- Web installation decision ----------------------------------------------

struct OnlineCase {
  const char* name;
  const char* installed;  // null: not installed
  bool updatesEnabled;
  // Without a value the result map must be empty. This differs from the media decision, which
  // returns an empty entry when it finds nothing.
  std::optional<PackageInfoData> chosen;
  std::optional<PackageInfoData> fallback;
  const char* line;  // the information line after the tag; null: none
};

void PrintTo(const OnlineCase& row, std::ostream* out) { *out << row.name; }

class OnlineDecision : public UpdateManagerTest, public ::testing::WithParamInterface<OnlineCase> {};

// The online manifest holds build 3.1; the choice carries the deployment's
// upgrade code, not the manifest's.
TEST_P(OnlineDecision, ServerWinsOnlyWhenNewerThanTheInstalledCopy) {
  const OnlineCase& row = GetParam();
  const fs::path online = env_.root() / "online";
  WriteManifest(online, kTarnManifest, PackageXmlWithBuild(kServerUpi2, "3.1"));
  if (row.installed) InstallTarn(Wide(std::string(row.installed)));
  // The reply offers nothing and the service should not be asked anyway: the server's build comes
  // from the online manifest.
  ServeComponents(Json::Value(Json::arrayValue));
  TARNUpdateManager manager;
  Configure(manager, row.updatesEnabled, false);

  PackageMap fallback;
  const PackageMap result =
      manager.CompareTARNPackageVersionsInInstallNow(Wide(online), {{0, kTarnManifest}}, fallback);

  if (row.chosen) {
    ASSERT_EQ(result.size(), 1u);
    // The row's expected code is the deployment's, although the manifest written above carries
    // kManifestCode.
    EXPECT_EQ(result.at(0), *row.chosen);
  } else {
    EXPECT_TRUE(result.empty());
  }
  if (row.fallback) {
    ASSERT_EQ(fallback.count(0), 1u);
    EXPECT_EQ(fallback.at(0), *row.fallback);
  } else {
    EXPECT_EQ(fallback, PackageMap());
  }
  const Json::Value tarn = Report(manager)["tarn"];
  // The server's build is recorded whenever updates are on, also in the rows where the installed
  // copy wins.
  EXPECT_EQ(tarn.isMember("SERVER"), row.updatesEnabled);
  if (row.updatesEnabled) {
    EXPECT_EQ(tarn["SERVER"]["Version"].asString(), "3.1");
    EXPECT_EQ(tarn["SERVER"]["upi2"].asString(), kServerUpi2);
  }
  EXPECT_EQ(tarn["MACHINE"]["Version"].asString(), row.installed ? row.installed : "");
  const std::string tag = "[ TARNUpdateManager::CompareTARNPackageVersionsInInstallNow ]";
  if (row.line) {
    EXPECT_TRUE(Logged(log_, 2, Line("CompareTARNPackageVersionsInInstallNow", row.line)));
  } else {
    // Searches for the method's tag alone, so any choice line from this call would fail the row,
    // whatever it says.
    EXPECT_FALSE(LoggedContaining(log_, 2, tag));
  }
  // This decision reads the manifest folder it is given and sends nothing to the services, whether
  // updates are on or off.
  EXPECT_TRUE(services_->Requests().empty());
}

// The manifest's 3.1 must be strictly newer to win. Against 3.0 the server leads and the installed
// copy becomes the spare; at 3.1 and at 3.2 the installed copy leads with no spare, whereas the
// media decision would keep the losing server build. With updates off the installed copy is taken
// without a comparison result, so its source name is blank and the log line starts with a blank.
INSTANTIATE_TEST_SUITE_P(
    Versions, OnlineDecision,
    ::testing::Values(
        OnlineCase{"NothingInstalledTakesTheServer", nullptr, true,
                   PackageInfoData{SERVER, kTarnCode, kServerUpi2, "3.1", "SERVER"}, std::nullopt,
                   "SERVER has highest version. upi2: {22222222-2222-2222-2222-222222222222} version: 3.1 "},
        OnlineCase{"OlderInstalledBacksUp", "3.0", true,
                   PackageInfoData{SERVER, kTarnCode, kServerUpi2, "3.1", "SERVER"}, SpareMachine("3.0"),
                   "SERVER has highest version. upi2: {22222222-2222-2222-2222-222222222222} version: 3.1 "},
        OnlineCase{"EqualInstalledWinsTheTie", "3.1", true, ChosenMachine("3.1", kTarnCode), std::nullopt,
                   "MACHINE has highest version. upi2:  version: 3.1 "},
        OnlineCase{"NewerInstalledWins", "3.2", true, ChosenMachine("3.2", kTarnCode), std::nullopt,
                   "MACHINE has highest version. upi2:  version: 3.2 "},
        OnlineCase{"UpdatesOffKeepTheInstalledCopy", "3.0", false, PackageInfoData{MACHINE, kTarnCode, "", "3.0", ""},
                   std::nullopt, " has highest version. upi2:  version: 3.0 "},
        OnlineCase{"UpdatesOffAndNothingInstalledChooseNothing", nullptr, false, std::nullopt, std::nullopt, nullptr}),
    [](const ::testing::TestParamInfo<OnlineCase>& info) { return std::string(info.param.name); });

// --- Server against machine ------------------------------------------------

TEST_F(UpdateManagerTest, SelfUpdateRecordsAMissingInstallation) {
  // Only Portico is installed and the service offers only TARN, so each type has a single source
  // and neither can hide a mistake in the other.
  InstallPortico(L"1.0");
  Json::Value reply(Json::arrayValue);
  reply.append(Component(kTarnCode, kServerUpi2, "2.0"));
  ServeComponents(reply);
  TARNUpdateManager manager;
  Configure(manager, true, true, "device-7");

  // The types are given out of numeric order, which lets the request check at the end tell the
  // caller's order from a sorted one.
  const PackageMap result = manager.CompareTARNPackageVersionsInSelfUpdate({1, 0});

  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result.at(0), (PackageInfoData{SERVER, kTarnCode, kServerUpi2, "2.0", "SERVER"}));
  EXPECT_EQ(result.at(1), ChosenMachine("1.0", kPorticoCode));
  const Json::Value report = Report(manager);
  // The registry failure is recorded inside the section of the package concerned. The checks below
  // make sure it appears neither under Portico nor at the top level of the report.
  EXPECT_EQ(report["tarn"]["BS_ERROR_311"].asString(), "failed to read registry");
  EXPECT_EQ(report["tarn"]["SERVER"]["Version"].asString(), "2.0");
  EXPECT_EQ(report["tarn"]["SERVER"]["upi2"].asString(), kServerUpi2);
  EXPECT_FALSE(report["portico"].isMember("BS_ERROR_311"));
  EXPECT_EQ(report["portico"]["MACHINE"]["Version"].asString(), "1.0");
  EXPECT_FALSE(report.isMember("BS_ERROR_311"));
  EXPECT_TRUE(Logged(log_, 2,
                     Line("CompareTARNPackageVersionsInSelfUpdate",
                          "SERVER has highest version. upi2: {22222222-2222-2222-2222-222222222222} version: 2.0 ")));

  // The request lists the types in the order given.
  const std::vector<Json::Value> requests = RequestsTo(kComponentPath);
  ASSERT_EQ(requests.size(), 1u);
  const Json::Value body = ParseJson(requests[0]["body"].asString());
  ASSERT_EQ(body["components"].size(), 2u);
  EXPECT_EQ(body["components"][0]["upgradeCode"].asString(), kPorticoCode);
  EXPECT_EQ(body["components"][1]["upgradeCode"].asString(), kTarnCode);
  EXPECT_EQ(body["deviceId"].asString(), "device-7");
}

TEST_F(UpdateManagerTest, PackageFoundNowhereIsLoggedAndLeftOut) {
  ServeComponents(Json::Value(Json::arrayValue));
  TARNUpdateManager manager;
  Configure(manager, true);
  // A package without any source is left out of the result and does not get an empty entry.
  EXPECT_TRUE(manager.CompareTARNPackageVersionsInSelfUpdate({0}).empty());
  EXPECT_TRUE(
      Logged(log_, 4,
             Line("CompareTARNPackageVersionsServerAndLocalHelper",
                  std::string("ERROR! Fail to find package upgradeCode: ") + kTarnCode + " in server and machine ")));
  EXPECT_EQ(Report(manager)["tarn"]["BS_ERROR_311"].asString(), "failed to read registry");
}

TEST_F(UpdateManagerTest, NewerServerBuildLeavesTheInstalledCopyAsFallback) {
  Json::Value reply(Json::arrayValue);
  reply.append(Component(kTarnCode, kServerUpi2, "2.0"));
  ServeComponents(reply);
  TARNUpdateManager manager;
  // One manager serves the three rounds, since the installed version is passed to the helper as an
  // argument and not read from the registry.
  Configure(manager, true);
  for (const char* installed : {"1.0", "2.0", "3.0"}) {
    SCOPED_TRACE(installed);
    PackageMap fallback;
    const PackageMap result = manager.CompareTARNPackageVersionsServerAndLocalHelper({0}, {{0, installed}}, fallback);
    // The server holds 2.0. Only 1.0 is older; 2.0 ties and 3.0 is newer, and in both of those
    // cases the installed copy is chosen with an empty fallback map.
    const bool serverNewer = std::string(installed) == "1.0";
    const PackageInfoData expected = serverNewer ? PackageInfoData{SERVER, kTarnCode, kServerUpi2, "2.0", "SERVER"}
                                                 : ChosenMachine(installed, kTarnCode);
    EXPECT_EQ(result.at(0), expected);
    EXPECT_EQ(fallback.size(), serverNewer ? 1u : 0u);
    if (serverNewer) {
      EXPECT_EQ(fallback.at(0), SpareMachine("1.0"));
    }
  }
  // Each round overwrites the MACHINE record of the one before, so the report shows the last
  // version passed in.
  EXPECT_EQ(Report(manager)["tarn"]["MACHINE"]["Version"].asString(), "3.0");
}

// --- Lookups and settings ----------------------------------------------------

TEST_F(UpdateManagerTest, UpgradeCodesComeFromTheDeploymentTable) {
  struct Row {
    PackageType type;
    const char* platform;
    std::string code;
  };
  // An unknown type, a platform the table lacks and a platform in other letter case all give an
  // empty code and no error. Type 3 does have a code, although GetPackageTypeName returns no name
  // for it.
  const Row rows[] = {
      {0, "Windows", kTarnCode},
      {0, "Mac", "{AAAAAAAA-0000-0000-0000-000000000001}"},
      {0, "Linux", "{AAAAAAAA-0000-0000-0000-000000000002}"},
      {1, "Windows", kPorticoCode},
      {1, "Mac", ""},
      {2, "Windows", ""},
      {3, "Linux", "{CCCCCCCC-0000-0000-0000-000000000002}"},
      {4, "Windows", ""},
      {0, "windows", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TARNUpdateManager::GetUpgradeCode(row.type, row.platform), row.code) << row.type << " " << row.platform;
  }
}

TEST(PackageTypeNames, NameAndTypeLookups) {
  // Names exist for types 0 and 1 only; others, including a negative one, give an empty string.
  const std::pair<PackageType, const char*> names[] = {{0, "tarn"}, {1, "portico"}, {2, ""},
                                                       {3, ""},     {4, ""},        {-1, ""}};
  for (const auto& [type, name] : names) EXPECT_EQ(TARNUpdateManager::GetPackageTypeName(type), name) << type;

  // Letter case is ignored but blanks are not trimmed, so "tarn " is unknown. Unknown names map to
  // 4. The two lookups are not inverses: "uiframework" gives 2, while 2 gives no name.
  const std::pair<const char*, PackageType> types[] = {
      {"tarn", 0},        {"TARN", 0}, {"Portico", 1}, {"uiframework", 2},
      {"UIFrameWork", 2}, {"kwz", 4},  {"", 4},        {"tarn ", 4}};
  for (const auto& [name, type] : types) EXPECT_EQ(TARNUpdateManager::GetPackageTypeFromName(name), type) << name;
}

TEST_F(UpdateManagerTest, PackageDescriptionsNameManifestAndUpgradeCode) {
  struct Row {
    const char* name;
    fs::path manifest;
    std::string code;
  };
  const Row rows[] = {{"TARN", fs::path("TARN") / "pkg.tarn.xml", kTarnCode},
                      {"portico", fs::path("X64") / "Portico" / "pkg.portico.xml", kPorticoCode},
                      {"uiframework", fs::path(), ""},
                      {"other", fs::path(), ""}};
  for (const Row& row : rows) {
    // Starts with filled fields, so that a row expecting empty values shows they were overwritten.
    // The call returns true for unknown names too, which means callers must look at the fields to
    // learn whether the package is known.
    PackageDescription description{"stale", "stale"};
    EXPECT_TRUE(TARNUpdateManager::GetPackageDescription(row.name, description));
    EXPECT_EQ(description.relativeManifestPath, row.manifest) << row.name;
    EXPECT_EQ(description.upgradeCode, row.code) << row.name;
  }
}

TEST_F(UpdateManagerTest, ConfigureSetsTheUpdateModuleFolders) {
  TARNUpdateManager manager;
  Configure(manager, true);
  // The folders are read back from LSVUtils and not from the manager. They are shared state, and a
  // later Configure on another manager changes them for both.
  EXPECT_EQ(LSVUtils::GetResourcePath(), Wide(env_.resourceFolder()));
  EXPECT_EQ(LSVUtils::GetTempDirectory(), Wide(env_.root() / "tmp"));
  // A manager that has only been configured has a null report, not an empty object.
  EXPECT_EQ(Report(manager), Json::Value());
}

TEST(UpdateModuleLog, CallbackReceivesTheModuleLines) {
  std::vector<std::pair<int, std::string>> lines;
  SetUpdateModuleLogCallback([&](int level, const char* line) { lines.emplace_back(level, line); });
  TARNUpdateManager manager;
  std::wstring manifestPath = L"untouched";
  // The manager was never configured. That does not matter here, because the upi2 is checked
  // before anything that would need the settings.
  EXPECT_EQ(manager.DownloadAndUnzipManifest("not-a-guid", manifestPath), 2);
  // The callback holds a reference to the local vector, so it has to be removed before the test
  // returns. It stands ahead of the ASSERT below, which can leave the function early.
  SetUpdateModuleLogCallback(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, 4);
  EXPECT_EQ(lines[0].second,
            Line("DownloadAndUnzipManifest", "Refusing a upi2 that is not a braced GUID: not-a-guid "));
  EXPECT_EQ(manifestPath, L"untouched");
}

// --- Manifest download ---------------------------------------------------------

// Manifest downloads land below "SystemDrive" (here a folder of the test).
class ManifestFetchTest : public UpdateManagerTest {
 protected:
  // The drive folder must be there beforehand; the folders beneath it are left for the download to
  // create.
  ManifestFetchTest() { fs::create_directories(drive()); }

  fs::path drive() const { return env_.root() / "drive c"; }
  fs::path FolderOf(const std::string& upi2) const { return drive() / "Norvane" / "WI" / upi2; }

  // By default the component service answers with an empty array, so tests that only fetch a
  // manifest need not mention it.
  void ServeManifest(const Json::Value& answer, const Json::Value& components = Json::Value(Json::arrayValue)) {
    Json::Value paths;
    paths[kManifestServicePath] = answer;
    paths[kComponentPath] = Answer(ToText(components));
    Serve(paths);
  }
  // The body is taken from a file, which keeps the archive's binary content out of the JSON
  // configuration. With no status given, the server's own default applies.
  static Json::Value ZipAnswer(const fs::path& archive) {
    Json::Value answer;
    answer["body_file"] = archive.string();
    answer["content_type"] = "application/zip";
    return answer;
  }

  // The base fixture is complete before this member is initialised, so env_ can be used here. The
  // variable is restored before env_ is destroyed. The blank in the folder name means that
  // download paths contain one too.
  testkit::ScopedEnv systemDrive_{"SystemDrive", (env_.root() / "drive c").string()};
};

TEST_F(ManifestFetchTest, ManifestIsUnpackedIntoTheFolderOfItsUpi2) {
  const std::string setupXml = PackageXmlWithBuild(kServerUpi2, "3.1");
  ServeManifest(ZipAnswer(env_.WriteZip("m.zip", {{"setup.xml", setupXml}, {"setup_ext.xml", "<Ext/>"}})));
  TARNUpdateManager manager;
  Configure(manager, true, true, "device-7");

  std::wstring manifestPath;
  ASSERT_EQ(manager.DownloadAndUnzipManifest(kServerUpi2, manifestPath), 0);

  const fs::path folder = FolderOf(kServerUpi2);
  EXPECT_EQ(manifestPath, Wide(folder / "setup.xml"));
  EXPECT_EQ(testkit::ReadFile(folder / "setup.xml"), setupXml);
  EXPECT_EQ(testkit::ReadFile(folder / "setup_ext.xml"), "<Ext/>");
  EXPECT_FALSE(fs::exists(folder / (std::string(kServerUpi2) + ".zip")));
  // lstat does not follow links, so a link standing in the folder's place would be judged itself
  // and not by its target.
  struct stat status {};
  ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u) << "the unpacked manifest waits in a private folder";
  EXPECT_TRUE(
      Logged(log_, 2, Line("DownloadAndUnzipManifest", "Files are extracted to [ " + folder.string() + " ]. ")));

  const std::vector<Json::Value> requests = RequestsTo(kManifestServicePath);
  ASSERT_EQ(requests.size(), 1u);
  // The whole body is compared, so a member that should not be there fails as well. The state
  // "Install" and the device come from Configure.
  Json::Value expected;
  Json::Value& inner = expected["manifestDownloadRequest"];
  inner["upi2"] = kServerUpi2;
  inner["installType"] = "install";
  inner["platform"] = "Windows";
  inner["osVersion"] = "10.0.19045";
  inner["state"] = "Install";
  inner["deviceId"] = "device-7";
  EXPECT_EQ(ParseJson(requests[0]["body"].asString()), expected) << requests[0]["body"].asString();

  // Recorded without a payload, so not yet handed out.
  Json::Value packages(Json::arrayValue);
  // The result 0 says that a download is on record; with none on record the call returns 2, as the
  // failing downloads further down expect.
  EXPECT_EQ(manager.GetDownloadedPackages(packages), 0);
  EXPECT_EQ(packages.size(), 0u);
}

TEST_F(ManifestFetchTest, DownloadRootFollowsSystemDrive) {
  struct Row {
    const char* name;
    std::optional<std::string> systemDrive;
    std::optional<std::string> systemRoot;
    fs::path root;
  };
  const std::string root = env_.systemRoot().string();
  // An absolute SystemDrive is used as it stands. "C:" is not absolute on this platform, so it is
  // treated like an unset variable and the system root takes over. With neither of them the root
  // is an empty path, not the current folder.
  const Row rows[] = {
      {"absolute drive", drive().string(), root, drive() / "Norvane" / "WI"},
      {"no drive", std::nullopt, root, env_.systemRoot() / "Norvane" / "WI"},
      {"windows drive", "C:", root, env_.systemRoot() / "Norvane" / "WI"},
      {"no root at all", std::nullopt, std::nullopt, fs::path()},
  };
  for (const Row& row : rows) {
    // An empty optional unsets the variable for this round, and both variables are restored when
    // the round ends. Inside the loop this name hides the fixture's drive(), which is why the rows
    // are built beforehand.
    testkit::ScopedEnv drive("SystemDrive", row.systemDrive);
    testkit::ScopedEnv systemRoot("NORVANE_SYSTEM_ROOT", row.systemRoot);
    EXPECT_EQ(TARNUpdateManager::GetManifestDownloadRoot(), row.root) << row.name;
  }
}

TEST_F(ManifestFetchTest, FailedRequestOrBrokenArchiveIsReported) {
  struct Row {
    const char* name;
    Json::Value answer;
    int result;
    // An archive that cannot be unpacked stays in the folder, while a failed request leaves none
    // there.
    bool archiveKept;
  };
  const Row rows[] = {{"service error", Answer("failed", 500), kManifestRequestFailed, false},
                      {"not a zip", Answer("this is no zip archive"), kManifestUnpackFailed, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Drops the lines captured so far. The second row expects the request error not to be logged,
    // and the first row's line would otherwise still be found.
    log_.Take();
    ServeManifest(row.answer);
    TARNUpdateManager manager;
    Configure(manager, true);
    std::wstring manifestPath = L"untouched";
    EXPECT_EQ(manager.DownloadAndUnzipManifest(kServerUpi2, manifestPath), row.result);
    EXPECT_EQ(manifestPath, L"untouched");
    EXPECT_EQ(fs::exists(FolderOf(kServerUpi2) / (std::string(kServerUpi2) + ".zip")), row.archiveKept);
    EXPECT_FALSE(fs::exists(FolderOf(kServerUpi2) / "setup.xml"));
    Json::Value packages(Json::arrayValue);
    EXPECT_EQ(manager.GetDownloadedPackages(packages), 2) << "nothing was downloaded";
    EXPECT_EQ(Logged(log_, 4, Line("DownloadAndUnzipManifest", "ERROR! Calling manifest API failed. ")),
              row.result == kManifestRequestFailed);
    services_.reset();
    // Removes the download folders so that the next row's checks for files cannot see those of
    // this one.
    fs::remove_all(drive() / "Norvane");
  }
}

TEST_F(ManifestFetchTest, Upi2ThatIsNoGuidTouchesNothing) {
  ServeManifest(ZipAnswer(env_.WriteZip("m.zip", {{"setup.xml", "<Package/>"}})));
  TARNUpdateManager manager;
  Configure(manager, true);
  // The check has to cover the whole string: two of these contain a well-formed braced GUID, with
  // a suffix or a leading slash. The value becomes a folder name, and std::filesystem discards the
  // left side when the right side of a join is absolute.
  for (const std::string upi2 : {"", "../escape", "{11111111-1111-1111-1111-111111111111}/..", "{not-a-guid}",
                                 "/{11111111-1111-1111-1111-111111111111}"}) {
    std::wstring manifestPath = L"untouched";
    EXPECT_EQ(manager.DownloadAndUnzipManifest(upi2, manifestPath), 2) << upi2;
    EXPECT_EQ(manifestPath, L"untouched");
    EXPECT_TRUE(
        Logged(log_, 4, Line("DownloadAndUnzipManifest", "Refusing a upi2 that is not a braced GUID: " + upi2 + " ")))
        << upi2;
  }
  EXPECT_TRUE(services_->Requests().empty());
  EXPECT_FALSE(fs::exists(drive() / "Norvane"));
  // Besides the usual target folder, the whole drive must still be empty.
  EXPECT_TRUE(fs::is_empty(env_.root() / "drive c"));
}

TEST_F(ManifestFetchTest, FolderOthersMayWriteIsRefused) {
  ServeManifest(ZipAnswer(env_.WriteZip("m.zip", {{"setup.xml", "<Package/>"}})));
  fs::create_directories(FolderOf(kServerUpi2));
  // The folder already exists with write permission for everyone. The manager is expected to give
  // up on it, not to tighten the permissions, and to do so before asking the service.
  fs::permissions(FolderOf(kServerUpi2), fs::perms::all);
  TARNUpdateManager manager;
  Configure(manager, true);
  std::wstring manifestPath;
  EXPECT_EQ(manager.DownloadAndUnzipManifest(kServerUpi2, manifestPath), 451);
  EXPECT_TRUE(Logged(
      log_, 4, Line("DownloadAndUnzipManifest", "Unable to create folder " + FolderOf(kServerUpi2).string() + " ")));
  EXPECT_TRUE(RequestsTo(kManifestServicePath).empty());
  EXPECT_TRUE(fs::is_empty(FolderOf(kServerUpi2)));
}

// --- Payloads -------------------------------------------------------------------

Json::Value PayloadManifest(const char* timeout) {
  // Builds the manifest in its parsed JSON form, which is what DownloadPayloadFile takes. A null
  // timeout leaves TimeoutInterval out altogether, which is a different case from "0".
  Json::Value manifest;
  Json::Value& package = manifest["Package"];
  package["Identity"]["UPI2"] = kServerUpi2;
  package["Identity"]["UpgradeCode"] = kManifestCode;
  package["Configuration"]["InstallFile"]["file"] = "setup.exe";
  if (timeout) package["Configuration"]["TimeoutInterval"] = timeout;
  package["Payload"]["File"]["#value"] = "setup.exe";
  return manifest;
}

// The recording child stands in for the download manager: it shows the
// arguments and, writing no file, makes the download fail.
TEST_F(UpdateManagerTest, PayloadTimeOutAppliesToLocalMediaOnly) {
  // The child is installed under the name the manager looks for in the resource folder, and it is
  // signed because programs without a valid signature are refused.
  env_.SignedProgram(env_.resourceFolder() / "DownloadManager.exe", NVCHILD);
  const fs::path record = env_.root() / "dlm.json";
  testkit::ScopedEnv recordTo("NVCHILD_RECORD", record.string());
  struct Row {
    const char* name;
    bool localMedia;
    const char* manifestTimeout;
    const char* passed;  // null: no "--maxtime"
  };
  // With local media the limit is the manifest's value, and 180 when that is missing or zero. For
  // a web installation no limit is passed, even when the manifest has one.
  const Row rows[] = {{"local media, none in manifest", true, nullptr, "180"},
                      {"local media, manifest's", true, "45", "45"},
                      {"local media, zero in manifest", true, "0", "180"},
                      {"web, manifest's ignored", false, "45", nullptr},
                      {"web, none", false, nullptr, nullptr}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this, a round in which the child never started could pass on the arguments recorded
    // by the round before.
    fs::remove(record);
    // A capture for this round alone; the rows that expect no time-out line would otherwise find
    // those of earlier rounds.
    LogCapture log;
    TARNUpdateManager manager;
    Configure(manager, true, row.localMedia);
    const fs::path destination = env_.root() / "payload";
    std::uint32_t status = 0;
    std::wstring payloadPath = L"untouched";

    EXPECT_EQ(
        manager.DownloadPayloadFile(PayloadManifest(row.manifestTimeout), Wide(destination), &status, payloadPath), 2);

    EXPECT_EQ(payloadPath, L"untouched");
    EXPECT_TRUE(Logged(log, 4, Line("DownloadPayloadFile", "Download payload file failed ")));
    Json::Value packages(Json::arrayValue);
    EXPECT_EQ(manager.GetDownloadedPackages(packages), 2);
    const std::vector<std::string> argv = RecordedArgv(record);
    const std::vector<std::string> head = {(env_.resourceFolder() / "DownloadManager.exe").string(),
                                           "-u",
                                           payloadUrlRoot_ + "setup.exe",
                                           "-p",
                                           (destination / "setup.exe").string(),
                                           "--productname",
                                           "BootStrap",
                                           "--productversion",
                                           "2.12.0.3"};
    std::vector<std::string> expected = head;
    if (row.passed) {
      expected.push_back("--maxtime");
      expected.push_back(row.passed);
      EXPECT_TRUE(
          Logged(log, 2, Line("DownloadPayloadFile", std::string("OfflineTimeoutInterval =  ") + row.passed + " ")));
    } else {
      EXPECT_FALSE(LoggedContaining(log, 2, "OfflineTimeoutInterval"));
    }
    // Comparing the complete list also shows that the optional pair comes last and that nothing
    // else is passed.
    EXPECT_EQ(argv, expected);
  }
}

// The real download manager fetches the payload from a server of its own
// (payload addresses carry no credentials).
TEST_F(ManifestFetchTest, PayloadRecordKeepsTheManifestPath) {
  testkit::TempDir payloads;
  const fs::path payloadConfig = payloads.WriteFile(
      "config.json",
      R"({"paths": {"/payloads/setup.exe": {"body": "installer bytes", "content_type": "application/octet-stream"}}})");
  testkit::LoopbackServer payloadServer(payloads.path() / "requests.jsonl", payloadConfig);
  // Has to be set before Configure, which copies the address into the settings.
  payloadUrlRoot_ = payloadServer.Url("/payloads/");
  ServeManifest(ZipAnswer(env_.WriteZip("m.zip", {{"setup.xml", PackageXmlWithBuild(kServerUpi2, "3.1")}})));
  TARNUpdateManager manager;
  Configure(manager, true, false);

  std::wstring manifestPath;
  ASSERT_EQ(manager.DownloadAndUnzipManifest(kServerUpi2, manifestPath), 0);
  const fs::path destination = env_.root() / "engine";
  // Starts at a value that is not success, so the check for 0 shows that the call wrote to it.
  std::uint32_t status = 99;
  std::wstring payloadPath;
  // This manifest names the same upi2 as the download above, which lets the manager join the
  // payload to the record that already holds the manifest path.
  ASSERT_EQ(manager.DownloadPayloadFile(PayloadManifest(nullptr), Wide(destination), &status, payloadPath), 0);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(payloadPath, Wide(destination / "setup.exe"));
  EXPECT_EQ(testkit::ReadFile(destination / "setup.exe"), "installer bytes");

  Json::Value packages(Json::arrayValue);
  ASSERT_EQ(manager.GetDownloadedPackages(packages), 0);
  Json::Value expected;
  // The code handed out is the one in the package manifest, not the deployment's code for the
  // package.
  expected["upgradeCode"] = kManifestCode;
  expected["manifestPath"] = (FolderOf(kServerUpi2) / "setup.xml").string();
  expected["payloadPath"] = (destination / "setup.exe").string();
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0], expected) << ToText(packages);

  // A new manifest download replaces the record whole: its payload is forgotten.
  ASSERT_EQ(manager.DownloadAndUnzipManifest(kServerUpi2, manifestPath), 0);
  Json::Value after(Json::arrayValue);
  EXPECT_EQ(manager.GetDownloadedPackages(after), 0);
  EXPECT_EQ(after.size(), 0u);
}

// --- Installer programs -------------------------------------------------------

class ExtractionTest : public UpdateManagerTest {
 protected:
  // A signed copy of the recording child. The names used have blanks in them, so an argument
  // vector split at blanks would not match.
  fs::path Installer(const std::string& name) const {
    return env_.SignedProgram(env_.root() / "packages" / name, NVCHILD);
  }
  // The program path followed by eight arguments. The destination appears twice, after --prefix
  // and after --xmlFilePath.
  std::vector<std::string> ExpectedArgv(const fs::path& program) const {
    return {program.string(),      "--mode",       "unattended", "--prefix", destination_.string(), "--xmlFilePath",
            destination_.string(), "--useService", "0"};
  }

  // The order of these members matters: recordTo_ is initialised from record_, and members are
  // built in the order of declaration.
  fs::path record_ = env_.root() / "installer.json";
  fs::path destination_ = env_.root() / "work dir" / "engine";
  testkit::ScopedEnv recordTo_{"NVCHILD_RECORD", record_.string()};
};

TEST_F(ExtractionTest, EachInstallerGetsTheEightArgumentsInTypeOrder) {
  const fs::path first = Installer("tarn installer");
  const fs::path second = Installer("portico installer");
  TARNUpdateManager manager;
  // Type 1 is listed first, yet type order decides. Since the record keeps the latest run, finding
  // the second installer's arguments there shows that it ran after the first.
  EXPECT_TRUE(manager.ExtractTARNCorePackages({{1, second.string()}, {0, first.string()}}, Wide(destination_)));
  EXPECT_EQ(RecordedArgv(record_), ExpectedArgv(second)) << "the higher type runs last";
  EXPECT_TRUE(fs::is_directory(destination_));
  EXPECT_FALSE(Report(manager).isMember("BS_ERROR_307"));
  EXPECT_TRUE(Logged(log_, 1, Line("ExtractTARNCorePackages", "Extracting Packages ")));
}

TEST_F(ExtractionTest, FirstFailingInstallerStopsTheExtraction) {
  struct Row {
    const char* exitCode;
    const char* report;
  };
  // Exit code 8 has a message of its own; the other failures report the number, here 3 and the
  // highest code a process can return, 255.
  const Row rows[] = {{"8", "KWZ failed to validate manifest xml"},
                      {"3", "process completed with non-zero exit code: 3"},
                      {"255", "process completed with non-zero exit code: 255"}};
  const fs::path first = Installer("tarn installer");
  const fs::path second = Installer("portico installer");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.exitCode);
    // Both installers would end with this code, so only the recorded arguments can tell that the
    // run stopped after the first.
    testkit::ScopedEnv exitWith("NVCHILD_EXIT", row.exitCode);
    LogCapture log;
    TARNUpdateManager manager;
    EXPECT_FALSE(manager.ExtractTARNCorePackages({{0, first.string()}, {1, second.string()}}, Wide(destination_)));
    EXPECT_EQ(RecordedArgv(record_), ExpectedArgv(first)) << "the second installer must not run";
    EXPECT_EQ(Report(manager)["BS_ERROR_307"].asString(), row.report);
    EXPECT_TRUE(Logged(log, 4, Line("ExtractTARNCorePackages", "Failed to extract: " + first.string() + " ")));
  }
}

TEST_F(ExtractionTest, InstallerThatCannotBeVerifiedNeverRuns) {
  struct Row {
    const char* name;
    fs::path program;
    const char* report;
  };
  const fs::path good = Installer("tarn installer");
  const Row rows[] = {
      {"unsigned", env_.UnsignedProgram(env_.root() / "packages" / "unsigned installer", NVCHILD),
       "process failed to launch: KWZ_STATUS_INVALID_DIGITAL_SIGNATURE"},
      {"missing", env_.root() / "packages" / "missing installer",
       "process failed to launch: KWZ_STATUS_FILE_NOT_FOUND"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the record so that its absence afterwards proves that nothing ran in this round.
    fs::remove(record_);
    TARNUpdateManager manager;
    // The valid installer comes second and would write the record if the manager carried on after
    // the refusal.
    EXPECT_FALSE(manager.ExtractTARNCorePackages({{0, row.program.string()}, {1, good.string()}}, Wide(destination_)));
    EXPECT_FALSE(fs::exists(record_)) << "nothing may run after a refused installer";
    EXPECT_EQ(Report(manager)["BS_ERROR_307"].asString(), row.report);
  }
  // A refused installer after a good one: the good one has run.
  TARNUpdateManager manager;
  // Each installer is checked when its turn comes, not all of them up front. A refusal therefore
  // fails the call but does not undo or prevent the runs before it.
  EXPECT_FALSE(
      manager.ExtractTARNCorePackages({{0, good.string()}, {1, rows[0].program.string()}}, Wide(destination_)));
  EXPECT_EQ(RecordedArgv(record_), ExpectedArgv(good));
}

TEST_F(ExtractionTest, NoInstallersIsSuccessWithoutRunningAnything) {
  TARNUpdateManager manager;
  // The destination is not created either, so an empty set leaves no trace on disk or in the
  // report.
  EXPECT_TRUE(manager.ExtractTARNCorePackages({}, Wide(destination_)));
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_FALSE(fs::exists(destination_));
  EXPECT_EQ(Report(manager), Json::Value());
}

// --- Self-contained package download ------------------------------------------

class PackageDownloadTest : public ManifestFetchTest {
 protected:
  // Package downloads are unpacked beneath the system root. The fixture's SystemDrive, which moves
  // the plain manifest downloads, does not apply to them.
  fs::path WiFolder() const { return env_.systemRoot() / "Norvane" / "WI"; }
};

TEST_F(PackageDownloadTest, ServiceUpi2ThatIsNoGuidIsRefusedBeforeAnyFolderOrRequest) {
  Json::Value reply(Json::arrayValue);
  // The upi2 here comes from the service's reply and not from the caller, and it must pass the
  // same GUID check before it is used in a path or a request.
  reply.append(Component(kTarnCode, "../../escape", "9.0"));
  ServeManifest(ZipAnswer(env_.WriteZip("m.zip", {{"setup.xml", "<Package/>"}})), reply);
  TARNUpdateManager manager;
  Configure(manager, true, true, "device-7");

  EXPECT_FALSE(manager.DownloadTARNPackages(kTarnCode, Wide(media()), L"TARN", L"pkg.tarn.xml"));

  EXPECT_TRUE(RequestsTo(kManifestServicePath).empty());
  EXPECT_FALSE(fs::exists(env_.systemRoot() / "Norvane"));
  const std::vector<Json::Value> requests = RequestsTo(kComponentPath);
  ASSERT_EQ(requests.size(), 1u);
  const Json::Value body = ParseJson(requests[0]["body"].asString());
  // The manager was configured with a device, so its absence is a property of this call; the
  // comparison calls do send it.
  EXPECT_FALSE(body.isMember("deviceId")) << "this request never names the device";
  EXPECT_EQ(body["components"][0]["upgradeCode"].asString(), kTarnCode);
}

TEST_F(PackageDownloadTest, FailingComponentServiceIsRecorded) {
  Json::Value paths;
  paths[kComponentPath] = Answer("down", 503);
  Serve(paths);
  TARNUpdateManager manager;
  Configure(manager, true);
  EXPECT_FALSE(manager.DownloadTARNPackages(kTarnCode, Wide(media()), L"TARN", L"pkg.tarn.xml"));
  EXPECT_EQ(Report(manager)["BS_ERROR_318"].asString(), "failed to call latest component API");
  EXPECT_TRUE(Logged(log_, 4, Line("DownloadTARNPackages", "ERROR! Calling component API failed. ")));
  EXPECT_TRUE(RequestsTo(kManifestServicePath).empty());
}

TEST_F(PackageDownloadTest, FailingManifestServiceIsRecordedAsTheComponentError) {
  Json::Value reply(Json::arrayValue);
  reply.append(Component(kTarnCode, kServerUpi2, "1.0"));
  ServeManifest(Answer("gone", 500), reply);
  TARNUpdateManager manager;
  Configure(manager, true);
  EXPECT_FALSE(manager.DownloadTARNPackages(kTarnCode, Wide(media()), L"TARN", L"pkg.tarn.xml"));
  // The report uses the same code and text as a component failure, so only the log line below
  // tells which of the two services failed.
  EXPECT_EQ(Report(manager)["BS_ERROR_318"].asString(), "failed to call latest component API");
  EXPECT_TRUE(Logged(log_, 4, Line("DownloadTARNPackages", "ERROR! Calling manifest API failed. ")));
}

// The server's build equals the media's: its files are merged into the
// media folder and no payload needs downloading.
TEST_F(PackageDownloadTest, CurrentPackageIsMergedIntoTheDestination) {
  // Same upi2 and same build as in the service's reply, which is what makes the package count as
  // current.
  WriteManifest(media(), kTarnManifest, PackageXmlWithBuild(kServerUpi2, "1.0"));
  Json::Value reply(Json::arrayValue);
  reply.append(Component(kTarnCode, kServerUpi2, "1.0"));
  ServeManifest(ZipAnswer(env_.WriteZip("m.zip", {{"setup.xml", PackageXmlWithBuild(kServerUpi2, "1.0")},
                                        {"extra/notes.txt", "from the service"}})),
                reply);
  TARNUpdateManager manager;
  Configure(manager, true);
  PackageDescription description;
  ASSERT_TRUE(TARNUpdateManager::GetPackageDescription("tarn", description));

  // The first argument names a file, and the folder that holds it receives the merged files. No
  // setup.xml exists there beforehand.
  EXPECT_TRUE(manager.DownloadTARNPackagesInto(Wide(media() / "setup.xml"), description));

  const fs::path folder = WiFolder() / kServerUpi2;
  EXPECT_FALSE(fs::exists(folder / (std::string(kServerUpi2) + ".zip")));
  // The upi2 occurs twice in this path: once for the download folder and once for the folder
  // inside it that holds the unpacked files. The manifest's new place beneath that comes from the
  // description's relative path.
  EXPECT_TRUE(fs::exists(folder / kServerUpi2 / "TARN" / "pkg.tarn.xml")) << "setup.xml is renamed into place";
  // Subfolders of the archive keep their structure when they are merged.
  EXPECT_EQ(testkit::ReadFile(media() / "extra" / "notes.txt"), "from the service");
  const std::vector<Json::Value> requests = RequestsTo(kManifestServicePath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(ParseJson(requests[0]["body"].asString())["manifestDownloadRequest"]["upi2"].asString(), kServerUpi2);
}

}  // namespace
