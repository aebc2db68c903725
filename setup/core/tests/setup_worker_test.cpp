// The worker step of Setup: packages taken from the media or fetched from the
// online service, their fallbacks, and the extraction into a private, emptied
// folder that becomes the engine folder. The step runs in the core probe in a
// media folder of the test's own, from a scenario of members the preparation
// would have decided.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "probe_media.h"
#include "testkit/loopback_server.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr char kWorker[] = "Norvane::Setup::execUIOperations";
constexpr char kDownload[] = "Norvane::Setup::DownloadTARNPackages";
constexpr char kUpi2[] = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kUpgradeCode = kDeployedEngineUpgradeCode;
constexpr char kEarlierEngine[] = "/installed engine/Installer.exe";
constexpr char kPayloadPath[] = "/pkg/NvTARN-installer.exe";
constexpr char kManifestService[] = "/prd/manifest/manifestService/manifestDownload/v2/";

constexpr int kMachine = 0;
constexpr int kMedia = 1;
constexpr int kServer = 2;

Json::Value Choice(int source, const std::string& version) {
  Json::Value choice;
  choice["source"] = source;
  choice["upi2"] = kUpi2;
  choice["upgradeCode"] = kUpgradeCode;
  choice["version"] = version;
  return choice;
}

// A package manifest as the services write it: its payload is the installer
// program at `address`.
std::string PackageManifest(const std::string& address, const std::string& more = "") {
  return std::string("<Package><Identity><UPI2>") + kUpi2 + "</UPI2><UpgradeCode>" + kUpgradeCode +
         "</UpgradeCode><BuildNumber>3.1.0.0</BuildNumber></Identity>" + more +
         "<Payload><File name=\"installer\">" + address + "</File></Payload></Package>";
}

std::vector<std::string> Strings(const Json::Value& list) {
  std::vector<std::string> strings;
  for (const Json::Value& item : list) strings.push_back(item.asString());
  return strings;
}

std::vector<std::string> WorkerLines(const ProbeOutcome& outcome) {
  std::vector<std::string> lines;
  for (const std::string& line : outcome.logLines) {
    if (line.find(std::string("[ ") + kWorker + " ]") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

mode_t Mode(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class WorkerStep : public ::testing::Test {
 protected:
  // The engine package's choice; in every scenario the version decision left
  // an installed engine as the engine to fall back on.
  Json::Value Scenario(int installSource, const Json::Value& engineChoice) const {
    Json::Value scenario;
    scenario["installSource"] = installSource;
    scenario["packageSources"]["0"] = engineChoice;
    scenario["engineFolder"] = fs::path(kEarlierEngine).parent_path().string();
    scenario["enginePath"] = kEarlierEngine;
    scenario["update"]["resourceFolder"] = media_.environment().resourceFolder().string();
    scenario["steps"].append("worker");
    return scenario;
  }
  // Web mode: the package manifest came with the product's manifest.
  Json::Value WebScenario(const std::string& manifest) const {
    Json::Value scenario = Scenario(3, Choice(kServer, "3.1.0.0"));
    scenario["localMedia"] = false;
    const fs::path folder = media_.environment().root() / "product manifest";
    fs::create_directories(folder / "TARN");
    std::ofstream(folder / "TARN" / "pkg.tarn.xml") << manifest;
    scenario["data"]["tarnManifestPath"] = (folder / "TARN" / "pkg.tarn.xml").string();
    scenario["data"]["basePath"] = folder.string();
    return scenario;
  }

  ProbeOutcome Run(const Json::Value& scenario) const {
    const fs::path file = media_.environment().root() / "scenario.json";
    std::ofstream(file, std::ios::trunc) << Json::writeString(Json::StreamWriterBuilder(), scenario);
    return media_.Run("setup-run", {file.string()});
  }

  fs::path MediaInstaller() const { return media_.tarn() / "NvTARN-installer.exe"; }
  void AddMediaInstaller() const { media_.environment().SignedProgram(MediaInstaller(), NVCHILD); }
  fs::path DownloadsFolder() const { return media_.environment().root() / "tmp" / "tarn_download_dest"; }

  Json::Value Recorded() const { return ParseJson(testkit::ReadFile(record_)); }
  std::vector<std::string> RecordedArguments() const {
    std::vector<std::string> arguments = Strings(Recorded()["argv"]);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
  }
  static std::vector<std::string> ExtractionArguments(const std::string& folder) {
    return {"--mode", "unattended", "--prefix", folder, "--xmlFilePath", folder, "--useService", "0"};
  }

  // A loopback server answering `paths`, and the deployment naming it.
  void Serve(const Json::Value& paths) {
    Json::Value config;
    config["paths"] = paths;
    const fs::path configFile = media_.environment().root() / "server.json";
    std::ofstream(configFile) << Json::writeString(Json::StreamWriterBuilder(), config);
    server_ = std::make_unique<testkit::LoopbackServer>(media_.environment().root() / "requests.jsonl", configFile);
    media_.environment().WriteDeployment(server_->Url(""));
  }
  // The installer program as the service hands it out: a signed recording child.
  Json::Value InstallerAnswer() const {
    const fs::path served = media_.environment().SignedProgram(media_.environment().root() / "served" / "installer",
                                                               NVCHILD);
    Json::Value answer;
    answer["body_file"] = served.string();
    answer["content_type"] = "application/octet-stream";
    return answer;
  }

  ProbeMedia media_;
  fs::path record_ = media_.environment().root() / "child.json";
  testkit::ScopedEnv recordEnv_{"NVCHILD_RECORD", record_.string()};
  std::unique_ptr<testkit::LoopbackServer> server_;
};

TEST_F(WorkerStep, InstalledEngineOrACancelledRunTakesNothing) {
  AddMediaInstaller();
  struct Row {
    const char* name;
    int installSource;
    bool cancelled;
    int result;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"installed engine", 1, false, 0, {}},
      {"cancelled before", 2, true, 27, {Line("INFO", kWorker, {"Cancellation happened, before extract"})}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json::Value scenario = Scenario(row.installSource, Choice(row.installSource == 1 ? kMachine : kMedia, "2.0"));
    scenario["cancelled"] = row.cancelled;
    const ProbeOutcome outcome = Run(scenario);
    EXPECT_EQ(outcome.result["worker"].asInt(), row.result) << outcome.err;
    EXPECT_EQ(WorkerLines(outcome), row.lines);
    EXPECT_EQ(outcome.result["state"]["enginePath"].asString(), kEarlierEngine);
    EXPECT_EQ(outcome.result["state"]["engineVersion"].asString(), "0.0.0.0");
    EXPECT_FALSE(fs::exists(record_)) << "no installer ran";
    EXPECT_FALSE(fs::exists(DownloadsFolder()));
  }
}

TEST_F(WorkerStep, MediaPackageIsExtractedIntoAPrivateFolderThatBecomesTheEngineFolder) {
  AddMediaInstaller();
  const ProbeOutcome outcome = Run(Scenario(2, Choice(kMedia, "3.1.0.7")));

  EXPECT_EQ(outcome.result["worker"].asInt(), 0) << outcome.err;
  const Json::Value& state = outcome.result["state"];
  const fs::path folder = state["engineFolder"].asString();
  EXPECT_EQ(folder.parent_path(), DownloadsFolder());
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_EQ(state["enginePath"].asString(), (folder / "Installer.exe").string());
  EXPECT_EQ(state["engineVersion"].asString(), "3.1.0.7");
  EXPECT_EQ(state["installSource"].asInt(), 2);
  EXPECT_EQ(RecordedArguments(), ExtractionArguments(folder.string()));
  EXPECT_EQ(Recorded()["argv"][0].asString(), MediaInstaller().string());
  EXPECT_EQ(outcome.errors, std::vector<std::string>{});
  EXPECT_EQ(WorkerLines(outcome),
            (std::vector<std::string>{
                Line("WARN", kWorker, {"TARNMetaJson is not created, PackageSource:", "MEDIA/MACHINE"}),
                Line("INFO", kWorker, {"TARN Packages are extracted in path:", (folder / "Installer.exe").string()})}));
}

TEST_F(WorkerStep, AReusedExtractionFolderIsEmptiedFirst) {
  AddMediaInstaller();
  const Json::Value scenario = Scenario(2, Choice(kMedia, "3.1.0.7"));
  const fs::path folder = Run(scenario).result["state"]["engineFolder"].asString();
  ASSERT_FALSE(folder.empty());
  std::ofstream(folder / "Installer.exe") << "an engine of an earlier run";
  fs::create_directories(folder / "SetupRes" / "old");
  const fs::path outside = media_.environment().root() / "outside";
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, folder / "link");

  const ProbeOutcome outcome = Run(scenario);
  EXPECT_EQ(outcome.result["worker"].asInt(), 0) << outcome.err;
  EXPECT_EQ(outcome.result["state"]["engineFolder"].asString(), folder.string()) << "the same packages, the same folder";
  EXPECT_TRUE(fs::is_empty(folder)) << "nothing of the earlier run is left to pass for this run's engine";
  EXPECT_EQ(testkit::ReadFile(outside), "keep") << "a link goes, never what it points at";
}

// A run whose engine did not start takes back the folder it extracted into,
// but never one an earlier run made, which that run's engine may still use.
TEST_F(WorkerStep, ARunWithoutItsEngineRemovesOnlyTheFoldersItMade) {
  AddMediaInstaller();
  Json::Value scenario = Scenario(2, Choice(kMedia, "3.1.0.7"));
  const fs::path folder = Run(scenario).result["state"]["engineFolder"].asString();
  ASSERT_TRUE(fs::is_directory(folder)) << "the step itself removes nothing";

  scenario["steps"].append("cleanup");
  EXPECT_EQ(Run(scenario).result["state"]["engineFolder"].asString(), folder.string());
  EXPECT_TRUE(fs::is_directory(folder)) << "reused from the earlier run, so it stays";

  fs::remove_all(folder);
  const ProbeOutcome outcome = Run(scenario);
  EXPECT_EQ(outcome.result["state"]["engineFolder"].asString(), folder.string()) << outcome.err;
  EXPECT_FALSE(fs::exists(folder)) << "made by this run, whose engine never started";
  EXPECT_TRUE(Logged(outcome, Line("INFO", "Norvane::Setup::removeUnusedTemporaryFolders",
                                   {"Removed the temporary folder", folder.string()})));
}

TEST_F(WorkerStep, AnExtractionFolderOthersMayWriteIsRefused) {
  AddMediaInstaller();
  const Json::Value scenario = Scenario(2, Choice(kMedia, "3.1.0.7"));
  const fs::path folder = Run(scenario).result["state"]["engineFolder"].asString();
  ASSERT_FALSE(folder.empty());
  fs::remove(record_);
  fs::permissions(folder, fs::perms::all);

  const ProbeOutcome outcome = Run(scenario);
  EXPECT_EQ(outcome.result["worker"].asInt(), 2) << outcome.err;
  EXPECT_FALSE(fs::exists(record_)) << "nothing is extracted into a folder others may write";
  EXPECT_EQ(outcome.result["state"]["enginePath"].asString(), kEarlierEngine);
  EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_307"});
  EXPECT_EQ(outcome.errorTexts, "the extraction folder is not a private empty folder");
  EXPECT_TRUE(Logged(outcome, Line("ERROR", kWorker,
                                   {"Failed to extract TARN packages to", "", "error:",
                                    "the extraction folder is not a private empty folder"})));
}

TEST_F(WorkerStep, FailedExtractionRecordsTheInstallersReasonAndKeepsTheEarlierEngine) {
  AddMediaInstaller();
  struct Row {
    const char* exit;
    std::string reason;
  };
  const Row rows[] = {
      {"8", "KWZ failed to validate manifest xml"},
      {"3", "process completed with non-zero exit code: 3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.exit);
    testkit::ScopedEnv exit("NVCHILD_EXIT", row.exit);
    const ProbeOutcome outcome = Run(Scenario(2, Choice(kMedia, "3.1.0.7")));
    EXPECT_EQ(outcome.result["worker"].asInt(), 2) << outcome.err;
    const std::string folder = Recorded()["argv"][4].asString();
    EXPECT_EQ(fs::path(folder).parent_path(), DownloadsFolder());
    EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_307"});
    EXPECT_EQ(outcome.errorTexts, row.reason);
    EXPECT_TRUE(
        Logged(outcome, Line("ERROR", kWorker, {"Failed to extract TARN packages to", folder, "error:", row.reason})));
    EXPECT_EQ(outcome.result["state"]["enginePath"].asString(), kEarlierEngine);
    EXPECT_EQ(outcome.result["state"]["engineFolder"].asString(), fs::path(kEarlierEngine).parent_path().string())
        << "the engine folder and its program change only together";
  }
}

TEST_F(WorkerStep, MissingMediaInstallerFailsOrFallsBackToTheMachine) {
  struct Row {
    const char* name;
    bool machineFallback;
    int result;
    int installSource;
    std::string line;
  };
  const std::string program = MediaInstaller().string();
  const Row rows[] = {
      {"no fallback", false, 2, 2, Line("ERROR", kWorker, {"Failed to find Media file location", program})},
      {"installed engine as fallback", true, 0, 1,
       Line("WARN", kWorker, {"Failed to find Media file location", program, "using machine"})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json::Value scenario = Scenario(2, Choice(kMedia, "3.1.0.7"));
    if (row.machineFallback) scenario["fallbackSources"]["0"] = Choice(kMachine, "2.0.0.0");
    const ProbeOutcome outcome = Run(scenario);
    EXPECT_EQ(outcome.result["worker"].asInt(), row.result) << outcome.err;
    EXPECT_TRUE(Logged(outcome, row.line));
    EXPECT_EQ(outcome.result["state"]["installSource"].asInt(), row.installSource);
    EXPECT_EQ(outcome.result["state"]["enginePath"].asString(), kEarlierEngine);
    EXPECT_FALSE(fs::exists(DownloadsFolder())) << "nothing extracted";
    EXPECT_EQ(outcome.errors, std::vector<std::string>{});
  }
}

TEST_F(WorkerStep, CancelDuringTheExtractionLetsItFinishThenEndsTheStep) {
  AddMediaInstaller();
  const fs::path fifo = media_.environment().root() / "hold";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  testkit::ScopedEnv hold("NVCHILD_WAIT", fifo.string());
  Json::Value scenario = Scenario(2, Choice(kMedia, "3.1.0.7"));
  scenario["cancelWhenStarted"]["record"] = record_.string();
  scenario["cancelWhenStarted"]["fifo"] = fifo.string();

  const ProbeOutcome outcome = Run(scenario);
  EXPECT_EQ(outcome.result["worker"].asInt(), 27) << outcome.err;
  const fs::path folder = outcome.result["state"]["engineFolder"].asString();
  EXPECT_EQ(folder.parent_path(), DownloadsFolder());
  EXPECT_EQ(outcome.result["state"]["enginePath"].asString(), (folder / "Installer.exe").string());
  EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_203"});
  const std::vector<std::string> lines = WorkerLines(outcome);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), Line("INFO", kWorker, {"Cancellation happened, after extract"}));
}

TEST_F(WorkerStep, OnlinePackageOfAWebInstallIsDownloadedAndExtracted) {
  Json::Value paths;
  paths[kPayloadPath] = InstallerAnswer();
  Serve(paths);
  Json::Value scenario = WebScenario(PackageManifest(server_->Url(kPayloadPath)));

  const ProbeOutcome outcome = Run(scenario);
  EXPECT_EQ(outcome.result["worker"].asInt(), 0) << outcome.err;
  const Json::Value& state = outcome.result["state"];
  const Json::Value packages = state["downloadedPackages"];
  ASSERT_EQ(packages.size(), 1u) << packages;
  const fs::path payload = packages[0]["payloadPath"].asString();
  EXPECT_EQ(packages[0]["upgradeCode"].asString(), kUpgradeCode);
  EXPECT_EQ(payload.filename(), "NvTARN-installer.exe");
  EXPECT_EQ(payload.parent_path().parent_path(), DownloadsFolder());
  EXPECT_EQ(Recorded()["argv"][0].asString(), payload.string()) << "the downloaded installer extracted the package";
  const fs::path folder = state["engineFolder"].asString();
  EXPECT_EQ(RecordedArguments(), ExtractionArguments(folder.string()));
  EXPECT_NE(folder, payload.parent_path());
  EXPECT_EQ(state["enginePath"].asString(), (folder / "Installer.exe").string());
  EXPECT_EQ(state["installSource"].asInt(), 3);
  EXPECT_EQ(state["installSourceLocation"].asString(), scenario["data"]["basePath"].asString());
  EXPECT_EQ(state["engineVersion"].asString(), "3.1.0.0");
  EXPECT_FALSE(state["engineFetchFailed"].asBool());
  EXPECT_EQ(outcome.errors, std::vector<std::string>{}) << outcome.errorTexts;
  EXPECT_TRUE(Logged(outcome, Line("INFO", kWorker, {"Downloading payload is successful, path:", payload.string()})));
  EXPECT_TRUE(Logged(outcome, Line("INFO", kDownload,
                                   {"workflow:Install now, TARN manifest is already downloaded along with product:",
                                    scenario["data"]["tarnManifestPath"].asString()})));
}

TEST_F(WorkerStep, OnlinePackageOfAMediaInstallFetchesItsManifestFirst) {
  // The payload's address is relative to the download base.
  const fs::path archive =
      media_.environment().WriteZip("manifest.zip", {{"setup.xml", PackageManifest("NvTARN-installer.exe")}});
  Json::Value paths;
  paths[kPayloadPath] = InstallerAnswer();
  paths[kManifestService]["body_file"] = archive.string();
  paths[kManifestService]["content_type"] = "application/zip";
  Serve(paths);
  Json::Value scenario = Scenario(3, Choice(kServer, "3.1.0.0"));
  scenario["update"]["localMedia"] = true;
  scenario["update"]["payloadUrlRoot"] = server_->Url("/pkg/");

  const ProbeOutcome outcome = Run(scenario);
  EXPECT_EQ(outcome.result["worker"].asInt(), 0) << outcome.err;
  const Json::Value& state = outcome.result["state"];
  const fs::path manifestFolder = media_.environment().systemRoot() / "Norvane" / "WI" / kUpi2;
  EXPECT_EQ(state["installSourceLocation"].asString(), manifestFolder.string());
  const Json::Value packages = state["downloadedPackages"];
  ASSERT_EQ(packages.size(), 1u) << packages;
  EXPECT_EQ(packages[0]["manifestPath"].asString(), (manifestFolder / "setup.xml").string());
  EXPECT_EQ(Recorded()["argv"][0].asString(), packages[0]["payloadPath"].asString());
  EXPECT_EQ(RecordedArguments(), ExtractionArguments(state["engineFolder"].asString()));
  EXPECT_EQ(outcome.errors, std::vector<std::string>{});
  EXPECT_TRUE(
      Logged(outcome, Line("DEBUG", kDownload, {"File, [", (manifestFolder / "setup.xml").string(), "] exists."})));
}

TEST_F(WorkerStep, AFailedManifestFetchFallsBackToTheMedia) {
  AddMediaInstaller();
  Json::Value paths;
  paths[kManifestService]["status"] = 500;
  Serve(paths);
  Json::Value scenario = Scenario(3, Choice(kServer, "3.1.0.0"));
  scenario["fallbackSources"]["0"] = Choice(kMedia, "3.0.0.0");

  const ProbeOutcome outcome = Run(scenario);
  EXPECT_EQ(outcome.result["worker"].asInt(), 0) << outcome.err;
  EXPECT_EQ(outcome.errors, (std::vector<std::string>{"BS_ERROR_502", "BS_ERROR_307"}));
  EXPECT_EQ(outcome.errorTexts, "failed to download TARN installer###failed to download manifest xml");
  EXPECT_TRUE(Logged(outcome, Line("ERROR", kDownload, {"BS_ERROR_502! Failed to download TARN installer."})));
  const Json::Value& state = outcome.result["state"];
  EXPECT_EQ(state["installSource"].asInt(), 2) << "the media package took the engine's place";
  EXPECT_EQ(state["engineVersion"].asString(), "3.0.0.0");
  EXPECT_EQ(state["installSourceLocation"].asString(), "");
  EXPECT_EQ(Recorded()["argv"][0].asString(), MediaInstaller().string());
  EXPECT_EQ(RecordedArguments(), ExtractionArguments(state["engineFolder"].asString()));
}

TEST_F(WorkerStep, DownloadToolFailuresAreRecordedAndThePackageFallsBack) {
  // The download tool is a recording child that ends with the row's code.
  media_.environment().SignedProgram(media_.environment().resourceFolder() / "DownloadManager.exe", NVCHILD);
  struct Row {
    const char* exit;
    std::vector<std::string> errors;
    std::string errorTexts;
    std::string line;
  };
  const std::string failed = "failed to download TARN installer";
  const std::string network = "BS_ERROR_202 - Network connection failure.";
  const Row rows[] = {
      {"1", {"BS_ERROR_202", "BS_ERROR_502"}, "network connection failure###" + failed, network},
      {"106", {"BS_ERROR_202", "BS_ERROR_502"}, "network connection failure###" + failed, network},
      {"152", {"BS_ERROR_202", "BS_ERROR_502"}, "network connection failure###" + failed, network},
      {"9", {"BS_ERROR_201", "BS_ERROR_502"}, "proxy authentication failed###" + failed,
       "BS_ERROR_201 - Proxy authentication failed."},
      {"156", {"BS_ERROR_204", "BS_ERROR_502"}, "Failure with receiving network data###" + failed,
       "BS_ERROR_204 - Failure with receiving network data."},
      {"4", {"BS_ERROR_502"}, failed, ""},
      {"0", {"BS_ERROR_502"}, failed, ""},  // ended well, but left no file
  };
  const Json::Value scenario = WebScenario(PackageManifest("https://downloads.example.com/NvTARN-installer.exe"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.exit);
    testkit::ScopedEnv exit("NVCHILD_EXIT", row.exit);
    const ProbeOutcome outcome = Run(scenario);
    EXPECT_EQ(outcome.result["worker"].asInt(), 0) << outcome.err;
    EXPECT_EQ(outcome.errors, row.errors);
    EXPECT_EQ(outcome.errorTexts, row.errorTexts);
    if (!row.line.empty()) {
      EXPECT_TRUE(Logged(outcome, Line("ERROR", kDownload, {row.line})));
    }
    EXPECT_TRUE(Logged(outcome, Line("ERROR", kDownload, {"BS_ERROR_502! Failed to download TARN installer."})));
    const std::vector<std::string> argv = Strings(Recorded()["argv"]);
    ASSERT_GE(argv.size(), 3u);
    EXPECT_EQ(argv[2], "https://downloads.example.com/NvTARN-installer.exe") << "the tool was asked for the payload";
    const Json::Value& state = outcome.result["state"];
    EXPECT_TRUE(state["engineFetchFailed"].asBool());
    EXPECT_EQ(state["installSource"].asInt(), 1) << "no fallback: an empty machine choice";
    EXPECT_EQ(state["enginePath"].asString(), kEarlierEngine);
    EXPECT_TRUE(Logged(outcome, Line("WARN", kWorker, {"TARNMetaJson is not created, PackageSource:", "MEDIA/MACHINE"})));
  }
}

TEST_F(WorkerStep, APackageWithDependenciesIsNotUsed) {
  AddMediaInstaller();
  Json::Value scenario = WebScenario(PackageManifest(
      "https://downloads.example.com/NvTARN-installer.exe", "<Dependencies><Package path=\"x/pkg.xml\"/></Dependencies>"));
  scenario["fallbackSources"]["0"] = Choice(kMedia, "3.0.0.0");

  const ProbeOutcome outcome = Run(scenario);
  EXPECT_EQ(outcome.result["worker"].asInt(), 0) << outcome.err;
  EXPECT_EQ(outcome.errors, std::vector<std::string>{});
  EXPECT_FALSE(outcome.result["state"]["engineFetchFailed"].asBool());
  EXPECT_EQ(outcome.result["state"]["installSource"].asInt(), 2);
  EXPECT_EQ(Recorded()["argv"][0].asString(), MediaInstaller().string()) << "only the media's installer ran";
}

TEST_F(WorkerStep, AnUnreadablePackageManifestCancelsTheRunAfterItsDialog) {
  media_.Write("TARN/strings.xml",
               R"(<?xml version="1.0" encoding="utf-8"?><BootstrapStrings><Language id="en-US">)"
               R"(<String id="ErrorWhilePreparing">Something failed.</String></Language></BootstrapStrings>)");
  const fs::path dialogs = media_.environment().root() / "dialogs.jsonl";
  testkit::ScopedEnv dialogRecord("NORVANE_DIALOG_RECORD", dialogs.string());
  testkit::ScopedEnv language("LC_ALL", "en_US.UTF-8");
  Json::Value scenario = WebScenario("<Package><Identity>");
  scenario["silent"] = false;
  scenario["loadStrings"] = true;
  scenario["steps"].append("engine");

  const ProbeOutcome outcome = Run(scenario);
  EXPECT_EQ(outcome.exitStatus, 0) << "no exception leaves the step: " << outcome.err;
  EXPECT_EQ(outcome.result["worker"].asInt(), 2);
  EXPECT_EQ(outcome.result["engine"].asInt(), 27) << "the run ends as a cancelled one";
  const std::string manifest = scenario["data"]["tarnManifestPath"].asString();
  const std::string reason = "ERROR! Converting manifest xml to json failed: " + manifest;
  EXPECT_EQ(outcome.errors, (std::vector<std::string>{"BS_ERROR_307", "BS_ERROR_102", "BS_ERROR_203"}));
  EXPECT_EQ(outcome.errorTexts, "failed to read manifest xml###exception throw during UI (" + reason +
                                    ")###user cancelled installation");
  EXPECT_TRUE(Logged(outcome, Line("ERROR", kDownload, {"converting manifest xml to json failed for:", manifest})));
  EXPECT_TRUE(Logged(outcome, Line("ERROR", kWorker,
                                   {"BS_ERROR_102! Exception thrown during the UI Operations, display error dialog. "
                                    "Exception details ( e.what()=[",
                                    reason, "].)"})));
  const std::string shown = testkit::ReadFile(dialogs);
  EXPECT_NE(shown.find("Something failed."), std::string::npos) << shown;
  EXPECT_TRUE(outcome.result["state"]["cancelled"].asBool());
}

}  // namespace
