// Runs the worker step and the engine start of one Setup from a scenario: the
// members the run has reached by then are set from a JSON file, and the steps
// run as the application runs them.
//
//   setup-run SCENARIO.json
//     the scenario's members (all optional):
//       "startFolder"       the working folder the steps start from
//       "arguments"         the bootstrapper's arguments, parsed into the engine's
//       "installSource", "localMedia", "silent", "cancelled"
//       "packageSources", "fallbackSources"  {"<type>": {"source", "upgradeCode",
//                           "upi2", "version", "sourceName"}}
//       "engineFolder", "enginePath", "manifestPath", "extensionManifestPath",
//       "installSourceLocation", "engineVersion", "downloadedPackages"
//       "data"              bootstrap data members by their descriptor names
//       "update"            the update manager's settings: {"localMedia",
//                           "payloadUrlRoot", "resourceFolder", "environment"}
//       "properties"        analytics properties of the version decision
//       "analyticsFirst"    open the analytics session before the steps
//       "loadStrings"       load the UI strings beside the program
//       "cancelWhenStarted" {"record", "fifo"}: once the file "record" exists
//                           (a child has started), cancel, then let the child
//                           end by writing to the FIFO "fifo"
//       "enginePackage"     the older fetch's {"downloadUrl", "timeoutSeconds"}
//       "steps"             ["worker", "engine", "cleanup", "downloadKWZ",
//                           "extractKWZ", "DownloadTARNPackage"] in the order to run
//     answers the steps' results and the members afterwards, the working
//     folder, whether the stopwatch stopped, the installation id and the
//     operation metadata of every event the run tracked.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <json/json.h>

#include "analytics/recorder.h"
#include "core/setup.h"
#include "core/setup_app.h"
#include "logging/analytics_manager.h"
#include "probe.h"
#include "utils/string_utils.h"
#include "win/known_folders.h"

namespace Norvane {
namespace {

namespace fs = std::filesystem;

std::wstring Wide(const Json::Value& text) {
  return KWZUtils::StringUtils::StringToWString(text.asString(), {});
}
using probe::Narrow;

PackageMap ReadPackages(const Json::Value& packages) {
  PackageMap map;
  for (const std::string& type : packages.getMemberNames()) {
    const Json::Value& entry = packages[type];
    map[std::stoi(type)] = {static_cast<PackageSource>(entry["source"].asInt()), entry["upgradeCode"].asString(),
                            entry["upi2"].asString(), entry["version"].asString(), entry["sourceName"].asString()};
  }
  return map;
}

Json::Value WritePackages(const PackageMap& map) {
  Json::Value packages(Json::objectValue);
  for (const auto& [type, choice] : map) {
    Json::Value& entry = packages[std::to_string(type)];
    entry["source"] = static_cast<int>(choice.source);
    entry["upi2"] = choice.upi2;
    entry["version"] = choice.version;
  }
  return packages;
}

}  // namespace

// The only code that reaches into Setup: it puts the members in place that
// the preparation would have decided, and reads back what the steps changed.
struct SetupScenario {
  static void Apply(Setup& setup, const Json::Value& scenario) {
    std::vector<std::wstring> arguments;
    for (const Json::Value& argument : scenario["arguments"]) arguments.push_back(Wide(argument));
    setup.kwzArguments.Parse(arguments);
    setup.installSource = static_cast<InstallSource>(scenario.get("installSource", 0).asInt());
    setup.localMedia = scenario.get("localMedia", true).asBool();
    setup.silent = scenario.get("silent", true).asBool();
    setup.cancelled = scenario.get("cancelled", false).asBool();
    setup.packageSources = ReadPackages(scenario["packageSources"]);
    setup.fallbackSources = ReadPackages(scenario["fallbackSources"]);
    const auto text = [&](const char* name, std::wstring& member) {
      if (scenario.isMember(name)) member = Wide(scenario[name]);
    };
    text("engineFolder", setup.enginePackage.engineFolder);
    text("enginePath", setup.enginePath);
    text("manifestPath", setup.manifestPath);
    text("extensionManifestPath", setup.extensionManifestPath);
    text("installSourceLocation", setup.installSourceLocation);
    const Json::Value& package = scenario["enginePackage"];
    if (package.isMember("downloadUrl")) setup.enginePackage.downloadUrl = Wide(package["downloadUrl"]);
    setup.enginePackage.timeoutSeconds = package.get("timeoutSeconds", 0).asUInt();
    BS_Setup::ParseVersionNumber(scenario["engineVersion"].asString(), setup.engineVersion);
    setup.downloadedPackages = scenario["downloadedPackages"];
    ApplyData(setup.bootstrapData, scenario["data"]);
    if (scenario.isMember("update")) ApplyUpdateSettings(setup, scenario["update"]);
    if (scenario["loadStrings"].asBool()) setup.uiStrings.loadStrings();
  }

  static void ApplyData(BSData& data, const Json::Value& members) {
    data._url = members["url"].asString();
    data._sessionId = members["sessionId"].asString();
    data._hideEula = members.get("hideEula", "false").asString();
    data._analyticsId = members["analyticsId"].asString();
    data._downloadId = members["downloadId"].asString();
    data._portalSessionId = members["portalSessionId"].asString();
    data._installType = members["installType"].asString();
    data._productDisplayName = Wide(members["productDisplayName"]);
    data._updates = members["updates"].asString();
    data._runAsAdmin = members["runAsAdmin"].asBool();
    data._tarnManifestPath = Wide(members["tarnManifestPath"]);
    data._basePath = Wide(members["basePath"]);
    data._upi2 = members["upi2"].asString();
    data._environment = members["environment"].asString();
    data._state = members["state"].asString();
    data._prodLang = members["prodLang"].asString();
  }

  static void ApplyUpdateSettings(Setup& setup, const Json::Value& update) {
    UpdateSettings settings;
    settings.localMedia = update["localMedia"].asBool();
    settings.payloadUrlRoot = update["payloadUrlRoot"].asString();
    settings.resourceFolder = Wide(update["resourceFolder"]);
    const UpdateProductInfo product{"BootStrap", BS_Setup::kBootstrapperVersion};
    const UpdatePlatformInfo platform{"10.0", "Windows", ""};
    setup.updateManager.Configure("", update.get("environment", "prd").asString(), product, platform, settings);
  }

  static Json::Value State(const Setup& setup) {
    Json::Value state;
    state["installSource"] = static_cast<int>(setup.installSource);
    state["engineFolder"] = Narrow(setup.enginePackage.engineFolder);
    state["enginePath"] = Narrow(setup.enginePath);
    state["installSourceLocation"] = Narrow(setup.installSourceLocation);
    state["engineVersion"] = BS_Setup::VersionNumberToString(setup.engineVersion);
    state["downloadedPackages"] = setup.downloadedPackages;
    state["packageSources"] = WritePackages(setup.packageSources);
    state["engineLaunched"] = setup.engineLaunched;
    state["engineFetchFailed"] = setup.engineFetchFailed;
    state["cancelled"] = setup.cancelled.load();
    state["enginePackage"]["installerProgram"] = Narrow(setup.enginePackage.installerProgram);
    state["enginePackage"]["downloadFolder"] = Narrow(setup.enginePackage.downloadFolder);
    state["enginePackage"]["downloadUrl"] = Narrow(setup.enginePackage.downloadUrl);
    state["enginePackage"]["timeoutSeconds"] = setup.enginePackage.timeoutSeconds;
    Json::Value arguments(Json::arrayValue);
    for (const std::wstring& argument : setup.kwzArguments.arguments()) arguments.append(Narrow(argument));
    state["arguments"] = arguments;
    return state;
  }
};

namespace {

// Waits (without a deadline of its own: the test's time-out ends a hang)
// until the child has started, cancels, then lets the child end.
void CancelWhenStarted(Setup& setup, const Json::Value& when, const std::atomic<bool>& stepDone) {
  while (!fs::exists(when["record"].asString())) {
    if (stepDone) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  setup.cancelSetup();
  const int fifo = ::open(when["fifo"].asString().c_str(), O_WRONLY | O_CLOEXEC);
  if (fifo >= 0) ::close(fifo);
}

Json::Value TrackedEvents() {
  Json::Value events(Json::arrayValue);
  for (const auto& call : QMPDesktopSDK::Record::Calls()) {
    if (call.operation == "TrackEvent") events.append(call.arguments["core"]["Operation"]["operation_meta"]);
  }
  return events;
}

Json::Value RunScenario(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return "usage: SCENARIO.json";
  Json::Value scenario;
  std::ifstream file(arguments[0]);
  if (!Json::parseFromStream(Json::CharReaderBuilder(), file, &scenario, nullptr)) return "unreadable scenario";
  if (scenario.isMember("startFolder")) fs::current_path(scenario["startFolder"].asString());

  auto& analytics = Bootstrap::AnalyticsManager::GetInstance();
  const fs::path noConfiguration = Win::ModuleDirectory() / "no-configuration.json";
  for (const std::string& key : scenario["properties"].getMemberNames()) {
    analytics.SetProperty(key, scenario["properties"][key].asString());
  }
  if (scenario["analyticsFirst"].asBool()) analytics.Initialize(noConfiguration, Json::Value(), true);

  Bootstrap::Stopwatch stopwatch;
  stopwatch.Start();
  Setup setup(&stopwatch);
  SetupScenario::Apply(setup, scenario);

  // The steps that may start a child; "cancelWhenStarted" watches each of them.
  using Step = int (Setup::*)();
  const std::pair<const char*, Step> childSteps[] = {
      {"worker", &Setup::execUIOperations},      {"downloadKWZ", &Setup::downloadKWZ},
      {"extractKWZ", &Setup::extractKWZ},        {"DownloadTARNPackage", &Setup::DownloadTARNPackage},
  };
  Json::Value answer;
  for (const Json::Value& step : scenario["steps"]) {
    for (const auto& [name, run] : childSteps) {
      if (step != name) continue;
      std::atomic<bool> stepDone{false};
      std::thread canceller;
      if (scenario.isMember("cancelWhenStarted")) {
        canceller = std::thread(CancelWhenStarted, std::ref(setup), scenario["cancelWhenStarted"], std::cref(stepDone));
      }
      answer[name] = (setup.*run)();
      stepDone = true;
      if (canceller.joinable()) canceller.join();
    }
    if (step == "engine") {
      answer["engine"] = setup.execPostUIOperations();
    } else if (step == "cleanup") {
      setup.removeUnusedTemporaryFolders();
    }
  }
  answer["state"] = SetupScenario::State(setup);
  answer["workingFolder"] = fs::current_path().string();
  answer["stopwatchStopped"] = stopwatch.stopped();
  answer["installationId"] = analytics.GetInstallationId();
  analytics.Initialize(noConfiguration, Json::Value(), true);
  answer["events"] = TrackedEvents();
  return answer;
}

const probe::Registration run("setup-run", &RunScenario);

}  // namespace
}  // namespace Norvane
