// The engine start of Setup: the engine's argument vector for each install
// source, options the user gave, the analytics event of the engine's source,
// elevation through the helper, and the run's result for an engine that ran,
// failed, could not be verified, lay outside its folder or was cancelled.
// Runs in the core probe in a media folder of the test's own.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/setup.h"
#include "probe_media.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "testkit/test_identity.h"

namespace {

namespace fs = std::filesystem;

constexpr char kRunKWZ[] = "Norvane::Setup::runKWZ";
constexpr char kPost[] = "Norvane::Setup::execPostUIOperations";

std::vector<std::string> Strings(const Json::Value& list) {
  std::vector<std::string> strings;
  for (const Json::Value& item : list) strings.push_back(item.asString());
  return strings;
}

// The value after `name` in the argument vector; nothing when the option is
// absent, the empty text for a flag at the end.
std::optional<std::string> OptionValue(const std::vector<std::string>& argv, const std::string& name) {
  const auto at = std::find(argv.begin(), argv.end(), name);
  if (at == argv.end()) return std::nullopt;
  return at + 1 == argv.end() ? std::string() : *(at + 1);
}

long Count(const std::vector<std::string>& argv, const std::string& name) {
  return std::count(argv.begin(), argv.end(), name);
}

// The operation metadata of the event that says where the engine comes from.
Json::Value EngineChoiceEvent(const ProbeOutcome& outcome) {
  for (const Json::Value& meta : outcome.result["events"]) {
    if (meta.isMember("bootstrap_media_tarn_version")) return meta;
  }
  return Json::Value();
}

class EngineStart : public ::testing::Test {
 protected:
  EngineStart() {
    media_.environment().SignedProgram(engineFolder_ / "Installer.exe", NVCHILD);
    fs::create_directories(start_);
  }

  // A media run whose engine package was extracted into engineFolder_.
  Json::Value Scenario() const {
    Json::Value scenario;
    scenario["startFolder"] = start_.string();
    scenario["arguments"].append("--silent");
    scenario["installSource"] = 2;
    scenario["localMedia"] = true;
    scenario["engineFolder"] = engineFolder_.string();
    scenario["enginePath"] = (engineFolder_ / "Installer.exe").string();
    scenario["manifestPath"] = (media_.folder() / "setup.xml").string();
    scenario["engineVersion"] = "3.1.0.7";
    Json::Value& data = scenario["data"];
    data["url"] = "https://downloads.example.co.uk:8443/products/x.dat";
    data["sessionId"] = "s-1";
    data["analyticsId"] = "a-1";
    data["downloadId"] = "d-1";
    data["portalSessionId"] = "p-1";
    data["installType"] = "install";
    scenario["properties"]["bootstrap_media_tarn_version"] = "3.1.0.7";
    scenario["properties"]["bootstrap_online_tarn_version"] = "3.2.0.0";
    scenario["steps"].append("engine");
    return scenario;
  }

  ProbeOutcome Run(const Json::Value& scenario) const {
    const fs::path file = media_.environment().root() / "scenario.json";
    std::ofstream(file, std::ios::trunc) << Json::writeString(Json::StreamWriterBuilder(), scenario);
    return media_.Run("setup-run", {file.string()});
  }

  Json::Value Recorded() const { return ParseJson(testkit::ReadFile(record_)); }
  // The engine's arguments, without its program path.
  std::vector<std::string> EngineArguments() const {
    std::vector<std::string> argv = Strings(Recorded()["argv"]);
    if (!argv.empty()) argv.erase(argv.begin());
    return argv;
  }
  std::string Schema(const char* name) const { return (engineFolder_ / "SetupRes" / name).string(); }

  ProbeMedia media_;
  fs::path engineFolder_ = media_.environment().root() / "tmp" / "engine folder";
  fs::path start_ = media_.environment().root() / "start here";
  fs::path record_ = media_.environment().root() / "engine.json";
  testkit::ScopedEnv recordEnv_{"NVCHILD_RECORD", record_.string()};
};

TEST_F(EngineStart, MediaRunGetsEveryOptionInItsOrderAsPlainValues) {
  Json::Value scenario = Scenario();
  const std::string extension = (media_.folder() / "setup_ext.xml").string();
  scenario["extensionManifestPath"] = extension;
  scenario["downloadedPackages"][0]["upgradeCode"] = "{AAAAAAAA-0000-0000-0000-000000000000}";
  scenario["downloadedPackages"][0]["payloadPath"] = "/tmp/dest dir/NvTARN-installer.exe";
  scenario["data"]["hideEula"] = "true";
  scenario["data"]["productDisplayName"] = "Product X 2025";
  scenario["data"]["updates"] = R"([{"upi2": "{BBBBBBBB-1111-2222-3333-444444444444}"}, {"upi2": "{other}"}])";

  const ProbeOutcome outcome = Run(scenario);
  EXPECT_EQ(outcome.result["engine"].asInt(), 0) << outcome.err;
  const std::vector<std::string> expected = {
      "--silent",
      "--install_mode", "install",
      "--manifest", (media_.folder() / "setup.xml").string(),
      "--manifest_xsd", Schema("manifest.xsd"),
      "--url_root", "https://downloads.example.co.uk:8443",
      "--session_id", "s-1",
      "--analytics_id", "a-1",
      "--download_id", "d-1",
      "--portal_session_id", "p-1",
      "--install_type", "install",
      "--tarn_meta_json",
      R"([{"payloadPath":"/tmp/dest dir/NvTARN-installer.exe","upgradeCode":"{AAAAAAAA-0000-0000-0000-000000000000}"}])",
      "--extension_manifest", extension,
      "--extension_manifest_xsd", Schema("manifest_ext.xsd"),
      "--product_display_name", "Product X 2025",
      "--product_update_upi2", "{BBBBBBBB-1111-2222-3333-444444444444}",
      "--hide_eula",
      "--install_source", media_.folder().string(),
      "--offline_mode",
      "--trigger_point", "local",
      "--installer_version", "3.1.0.7",
  };
  EXPECT_EQ(EngineArguments(), expected);
  EXPECT_EQ(Strings(outcome.result["state"]["arguments"]), expected);
  EXPECT_EQ(Recorded()["cwd"].asString(), engineFolder_.string()) << "the engine runs from its folder";
  EXPECT_EQ(outcome.result["workingFolder"].asString(), start_.string()) << "and the working folder comes back";
  EXPECT_TRUE(outcome.result["state"]["engineLaunched"].asBool());
  EXPECT_TRUE(outcome.result["stopwatchStopped"].asBool());
  EXPECT_EQ(outcome.errors, std::vector<std::string>{});
  EXPECT_TRUE(Logged(outcome, Line("INFO", kRunKWZ, {"Launching KWZ"})));
}

TEST_F(EngineStart, InstallSourceDecidesWhatTheEngineIsToldAndWhatIsReported) {
  struct Row {
    const char* name;
    bool localMedia;
    int installSource;
    std::string location;  // the install source location the worker left
    std::string installedVersion;
    std::optional<std::string> installSourceOption;
    bool offline;
    const char* trigger;
    std::optional<std::string> reportedSource;
    std::optional<std::string> chosenVersion;
    std::string line;
  };
  const std::string mediaFolder = media_.folder().string();
  const Row rows[] = {
      {"media, engine from the media", true, 2, "Unknown", "", mediaFolder, true, "local", "media", "3.1.0.7",
       "KWZ will be launched by local media."},
      {"media, engine from the service", true, 3, "/srv/WI/{X}", "", mediaFolder, true, "local", "online", "3.2.0.0",
       "KWZ will be launched by online (ie., from the temp directory)."},
      {"web, engine from the service", false, 3, "/srv/product manifest/", "", "/srv/product manifest/", false, "web",
       "online", "3.2.0.0", "KWZ will be launched by online (ie., from the temp directory)."},
      {"web, installed engine", false, 1, "Unknown", "3.0.0.1", std::nullopt, false, "web", "installed", "3.0.0.1",
       "KWZ will be launched by the installed KWZ."},
      {"web, engine from the media", false, 2, "Unknown", "3.0.0.1", mediaFolder, true, "web", "media", "3.1.0.7",
       "KWZ will be launched by local media."},
      {"unknown source", false, 0, "Unknown", "", std::nullopt, false, "web", std::nullopt, std::nullopt, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json::Value scenario = Scenario();
    scenario["localMedia"] = row.localMedia;
    scenario["installSource"] = row.installSource;
    scenario["installSourceLocation"] = row.location;
    scenario["properties"]["bootstrap_installed_tarn_version"] = row.installedVersion;
    const ProbeOutcome outcome = Run(scenario);
    EXPECT_EQ(outcome.result["engine"].asInt(), 0) << outcome.err;

    const std::vector<std::string> argv = EngineArguments();
    EXPECT_EQ(OptionValue(argv, "--install_source"), row.installSourceOption);
    EXPECT_EQ(Count(argv, "--offline_mode"), row.offline ? 1 : 0);
    EXPECT_EQ(OptionValue(argv, "--trigger_point"), row.trigger);
    EXPECT_EQ(outcome.result["state"]["installSourceLocation"].asString(), row.location) << "kept as it was";

    const Json::Value event = EngineChoiceEvent(outcome);
    EXPECT_EQ(event["bootstrap_media_tarn_version"].asString(), "3.1.0.7");
    EXPECT_EQ(event["bootstrap_online_tarn_version"].asString(), "3.2.0.0");
    EXPECT_EQ(event.isMember("bootstrap_installed_tarn_version"), !row.installedVersion.empty());
    const auto member = [&](const char* name) -> std::optional<std::string> {
      return event.isMember(name) ? std::optional(event[name].asString()) : std::nullopt;
    };
    EXPECT_EQ(member("bootstrap_install_source"), row.reportedSource);
    EXPECT_EQ(member("bootstrap_chosen_tarn_version"), row.chosenVersion);
    if (!row.line.empty()) {
      EXPECT_TRUE(Logged(outcome, Line("INFO", kRunKWZ, {row.line})));
    }
  }
}

TEST_F(EngineStart, OptionsTheUserGaveAreNotAddedAgain) {
  Json::Value scenario = Scenario();
  scenario["arguments"] = Json::Value(Json::arrayValue);
  for (const char* argument : {"--Manifest", "/mine/setup.xml", "-u", "https://mine.example.com", "--HIDE_EULA", "-s",
                               "/mine/source", "--session_id", "mine", "-t", "/mine/tmp", "--props", "A=1", "B=2",
                               "--noupdate", "-x", "/mine/manifest.xsd", "-i", "repair"}) {
    scenario["arguments"].append(argument);
  }
  scenario["data"]["hideEula"] = "true";

  const ProbeOutcome outcome = Run(scenario);
  EXPECT_EQ(outcome.result["engine"].asInt(), 0) << outcome.err;
  EXPECT_EQ(EngineArguments(), (std::vector<std::string>{
                                   "--Manifest", "/mine/setup.xml", "-u", "https://mine.example.com", "--HIDE_EULA",
                                   "-s", "/mine/source", "--session_id", "mine", "--props", " A=1 B=2", "--noupdate",
                                   "-x", "/mine/manifest.xsd", "-i", "repair",
                                   "--analytics_id", "a-1",
                                   "--download_id", "d-1",
                                   "--portal_session_id", "p-1",
                                   "--install_type", "install",
                                   "--offline_mode",
                                   "--trigger_point", "local",
                                   "--installer_version", "3.1.0.7",
                               }));
}

TEST_F(EngineStart, InstallationIdIsPassedOnlyOnceTheAnalyticsSessionIsOpen) {
  for (const bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "opened" : "not opened");
    Json::Value scenario = Scenario();
    scenario["analyticsFirst"] = opened;
    const ProbeOutcome outcome = Run(scenario);
    EXPECT_EQ(outcome.result["engine"].asInt(), 0) << outcome.err;
    const std::optional<std::string> id = OptionValue(EngineArguments(), "--installation_id");
    if (opened) {
      ASSERT_TRUE(id.has_value());
      EXPECT_FALSE(id->empty());
      EXPECT_EQ(*id, outcome.result["installationId"].asString());
    } else {
      EXPECT_EQ(id, std::nullopt);
    }
  }
}

TEST_F(EngineStart, TheEnginesExitCodeIsTheRunsResult) {
  struct Row {
    const char* exit;
    int result;
    std::vector<std::string> errors;
    std::string errorTexts;
  };
  const Row rows[] = {
      {"0", 0, {}, ""},
      {"8", 8, {"BS_ERROR_307"}, "KWZ failed to validate manifest xml"},
      {"5", 5, {"BS_ERROR_706"}, "process completed with non-zero exit code: 5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.exit);
    testkit::ScopedEnv exit("NVCHILD_EXIT", row.exit);
    const ProbeOutcome outcome = Run(Scenario());
    EXPECT_EQ(outcome.result["engine"].asInt(), row.result) << outcome.err;
    EXPECT_EQ(outcome.errors, row.errors) << "an engine that ran is no failed start";
    EXPECT_EQ(outcome.errorTexts, row.errorTexts);
    EXPECT_TRUE(outcome.result["state"]["engineLaunched"].asBool());
  }
}

TEST_F(EngineStart, RunAsAdministratorGoesThroughTheElevationHelper) {
  media_.environment().WriteDeployment("", R"("elevation": {"helper": ")" + std::string(NVELEVATE) + R"("})");
  const fs::path helperRecord = media_.environment().root() / "helper.json";
  testkit::ScopedTestIdentity identity("user");
  testkit::ScopedEnv helper("NVELEVATE_RECORD", helperRecord.string());
  testkit::ScopedEnv exit("NVCHILD_EXIT", "4");
  Json::Value scenario = Scenario();
  scenario["data"]["runAsAdmin"] = true;

  const ProbeOutcome outcome = Run(scenario);
  EXPECT_EQ(outcome.result["engine"].asInt(), 4) << outcome.err;
  const std::vector<std::string> arguments = EngineArguments();
  ASSERT_FALSE(arguments.empty());
  EXPECT_EQ(arguments.back(), "--run_as_admin");
  std::vector<std::string> helperArgv = Strings(ParseJson(testkit::ReadFile(helperRecord))["argv"]);
  ASSERT_GE(helperArgv.size(), 2u);
  EXPECT_EQ(helperArgv[0], NVELEVATE);
  EXPECT_EQ(std::vector<std::string>(helperArgv.begin() + 2, helperArgv.end()), arguments)
      << "the helper was handed the engine and its arguments";
  EXPECT_EQ(Recorded()["cwd"].asString(), engineFolder_.string());
  EXPECT_EQ(outcome.result["workingFolder"].asString(), start_.string());
  EXPECT_TRUE(outcome.result["state"]["engineLaunched"].asBool());

  fs::remove(record_);
  testkit::ScopedEnv decline("NVELEVATE_DECLINE", "1");
  const ProbeOutcome declined = Run(scenario);
  EXPECT_EQ(declined.result["engine"].asInt(), 2) << "a declined elevation is no success";
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_FALSE(declined.result["state"]["engineLaunched"].asBool());
  ASSERT_FALSE(declined.errors.empty());
  EXPECT_EQ(declined.errors.back(), "BS_ERROR_701");
  EXPECT_TRUE(declined.errorTexts.ends_with("failed to run KWZ with exit code 2")) << declined.errorTexts;
  EXPECT_TRUE(Logged(declined, Line("FATAL", kPost, {"ERROR! Failed to run KWZ. Returned value=[", "2", "]."})));
}

TEST_F(EngineStart, AnEngineThatCannotBeVerifiedOrLiesOutsideItsFolderIsNotStarted) {
  const fs::path unverified = media_.environment().root() / "unsigned engine";
  media_.environment().UnsignedProgram(unverified / "Installer.exe", NVCHILD);
  const fs::path elsewhere = media_.environment().root() / "elsewhere";
  media_.environment().SignedProgram(elsewhere / "Installer.exe", NVCHILD);
  // A signed engine in the working folder, which a bare name would find.
  media_.environment().SignedProgram(start_ / "Installer.exe", NVCHILD);
  struct Row {
    const char* name;
    std::string folder;
    std::string path;
  };
  const Row rows[] = {
      {"unsigned", unverified.string(), (unverified / "Installer.exe").string()},
      {"missing", (media_.environment().root() / "empty").string(),
       (media_.environment().root() / "empty" / "Installer.exe").string()},
      {"a bare name", "", "Installer.exe"},
      {"another folder", engineFolder_.string(), (elsewhere / "Installer.exe").string()},
      {"climbing out", engineFolder_.string(), (engineFolder_ / ".." / ".." / "elsewhere" / "Installer.exe").string()},
      {"a relative folder", "start here", "start here/Installer.exe"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json::Value scenario = Scenario();
    scenario["startFolder"] = row.name == std::string("a relative folder") ? media_.environment().root().string()
                                                                           : start_.string();
    scenario["engineFolder"] = row.folder;
    scenario["enginePath"] = row.path;
    const ProbeOutcome outcome = Run(scenario);
    EXPECT_EQ(outcome.result["engine"].asInt(), 703) << outcome.err;
    EXPECT_FALSE(fs::exists(record_)) << "no engine ran";
    EXPECT_FALSE(outcome.result["state"]["engineLaunched"].asBool());
    EXPECT_EQ(outcome.errors, (std::vector<std::string>{"BS_ERROR_703", "BS_ERROR_701"}));
    EXPECT_EQ(outcome.errorTexts, "failed to validate the signature of file###failed to run KWZ with exit code 703");
    EXPECT_TRUE(Logged(outcome, Line("FATAL", kPost, {"ERROR! Failed to run KWZ. Returned value=[", "703", "]."})));
    EXPECT_EQ(outcome.result["workingFolder"].asString(), scenario["startFolder"].asString());
  }
}

TEST_F(EngineStart, AnEngineThatCannotStartIsNoSuccess) {
  const fs::path text = media_.environment().root() / "text";
  std::ofstream(text) << "this is text, no program\n";
  media_.environment().SignedProgram(engineFolder_ / "Installer.exe", text);

  const ProbeOutcome outcome = Run(Scenario());
  EXPECT_EQ(outcome.result["engine"].asInt(), 2) << outcome.err;
  EXPECT_FALSE(outcome.result["state"]["engineLaunched"].asBool());
  ASSERT_FALSE(outcome.errors.empty());
  EXPECT_EQ(outcome.errors.front(), "BS_ERROR_706");
  EXPECT_EQ(outcome.errors.back(), "BS_ERROR_701");
  EXPECT_TRUE(outcome.errorTexts.ends_with("###failed to run KWZ with exit code 2")) << outcome.errorTexts;
}

TEST_F(EngineStart, ACancelledRunStartsNothingAndReportsNothing) {
  Json::Value scenario = Scenario();
  scenario["cancelled"] = true;

  const ProbeOutcome outcome = Run(scenario);
  EXPECT_EQ(outcome.result["engine"].asInt(), 27) << outcome.err;
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_FALSE(outcome.result["stopwatchStopped"].asBool());
  EXPECT_EQ(outcome.result["events"], Json::Value(Json::arrayValue));
  EXPECT_EQ(outcome.errors, std::vector<std::string>{});
  EXPECT_EQ(Strings(outcome.result["state"]["arguments"]), std::vector<std::string>{"--silent"});
}

TEST_F(EngineStart, AMediaRunStartsTheEngineThatItsPackageUnpacked) {
  // The media's package installer carries a signed recording child as its engine.
  const fs::path root = media_.environment().root();
  const fs::path engine = media_.environment().SignedProgram(root / "engine source" / "Installer.exe", NVCHILD);
  const testkit::ProgramRun packed = testkit::RunProgram(
      PACKAGE_INSTALLER, {PACKAGE_INSTALLER, "--pack", engine.string(), (root / "packed").string()});
  ASSERT_EQ(packed.exit_status, 0) << packed.err;
  media_.environment().SignedProgram(media_.tarn() / "NvTARN-installer.exe", root / "packed");
  testkit::ScopedEnv exit("NVCHILD_EXIT", "6");
  Json::Value scenario = Scenario();
  scenario["engineFolder"] = "";
  scenario["enginePath"] = "Installer.exe";
  scenario["packageSources"]["0"]["source"] = 1;
  scenario["packageSources"]["0"]["version"] = "3.1.0.9";
  scenario["steps"] = Json::Value(Json::arrayValue);
  scenario["steps"].append("worker");
  scenario["steps"].append("engine");

  const ProbeOutcome outcome = Run(scenario);
  EXPECT_EQ(outcome.result["worker"].asInt(), 0) << outcome.err;
  EXPECT_EQ(outcome.result["engine"].asInt(), 6) << "the engine's own exit code";
  const fs::path folder = outcome.result["state"]["engineFolder"].asString();
  EXPECT_EQ(folder.parent_path(), root / "tmp" / "tarn_download_dest");
  EXPECT_EQ(Recorded()["cwd"].asString(), folder.string()) << "the unpacked engine ran, from its folder";
  const std::vector<std::string> argv = EngineArguments();
  EXPECT_EQ(OptionValue(argv, "--manifest_xsd"), (folder / "SetupRes" / "manifest.xsd").string());
  EXPECT_EQ(OptionValue(argv, "--installer_version"), "3.1.0.9");
  EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_706"});
  EXPECT_EQ(outcome.errorTexts, "process completed with non-zero exit code: 6");
}

TEST(EngineUrlRoot, KeepsSchemeHostAndPortOnly) {
  const std::pair<const char*, const char*> rows[] = {
      {"https://downloads.example.com/products/x.dat", "https://downloads.example.com"},
      {"https://downloads.example.co.uk:8443/a.com/b", "https://downloads.example.co.uk:8443"},
      {"https://cdn.example.org?x=.com", "https://cdn.example.org"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"https://user:secret@host.example.com/x", "https://host.example.com"},
      {"https://host.example.com\\path", "https://host.example.com"},
      {"www.example.com/products", ""},
      {"https:///nohost", ""},
      {"://host.example.com", ""},
      {"1http://host.example.com", ""},
      {"https://:443/x", ""},
      {"", ""},
  };
  for (const auto& [url, root] : rows) EXPECT_EQ(Norvane::UrlRoot(url), root) << url;
}

}  // namespace
