// The workflow object's preparation, run beside the probe:
//   "setup.init ARGUMENTS...": parses the run's command line, decides the
//     silent mode and runs the preparation; answers "rc" and what the
//     preparation decided, with the analytics properties and the analytics
//     calls the run made;
//   "setup.lock [FIFO]": takes the single-instance lock and answers "held"
//     (another process holds it); with FIFO, while holding the lock it reads
//     FIFO to its end, so a test decides when this instance ends.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <json/value.h>

#include "analytics/recorder.h"
#include "core/setup.h"
#include "logging/analytics_manager.h"
#include "probe.h"
#include "win/unique_fd.h"
#include "win/utf8.h"

namespace {

using probe::Narrow;

Json::Value Packages(const PackageMap& packages) {
  Json::Value answer(Json::objectValue);
  for (const auto& [type, choice] : packages) {
    Json::Value& entry = answer[std::to_string(type)];
    entry["source"] = static_cast<int>(choice.source);
    entry["upi2"] = choice.upi2;
    entry["version"] = choice.version;
  }
  return answer;
}

Json::Value AnalyticsCalls() {
  Json::Value calls(Json::arrayValue);
  for (const QMPDesktopSDK::Record::Call& call : QMPDesktopSDK::Record::Calls()) {
    Json::Value entry;
    entry["operation"] = call.operation;
    entry["arguments"] = call.arguments;
    entry["result"] = call.result;
    calls.append(entry);
  }
  return calls;
}

Json::Value Init(const std::vector<std::string>& arguments) {
  std::vector<std::wstring> wide;
  for (const std::string& argument : arguments) wide.push_back(Norvane::Text::Utf8ToWide(argument).value_or(L""));
  Norvane::Setup setup(nullptr);
  setup.arguments().Parse(wide);
  setup.updateSilentMode();
  Json::Value answer(Json::objectValue);
  answer["rc"] = setup.init();
  answer["silent"] = setup.isSilent();
  answer["localMedia"] = setup.isLocalMedia();
  answer["installSource"] = static_cast<int>(setup.getInstallSource());
  answer["manifestPath"] = Narrow(setup.getManifestPath());
  answer["extensionManifestPath"] = Narrow(setup.getExtensionManifestPath());
  answer["engineFolder"] = Narrow(setup.getEngineFolder());
  answer["enginePath"] = Narrow(setup.getEnginePath());
  answer["engineVersion"] = BS_Setup::VersionNumberToString(setup.getEngineVersion());
  answer["packageSources"] = Packages(setup.getPackageSources());
  answer["fallbackSources"] = Packages(setup.getFallbackSources());
  answer["runAsAdmin"] = setup.data()._runAsAdmin;
  answer["basePath"] = Narrow(setup.data().getBasePath());
  answer["tarnManifestPath"] = Narrow(setup.data()._tarnManifestPath);
  const auto& analytics = Norvane::Bootstrap::AnalyticsManager::GetInstance();
  for (const char* property :
       {"bootstrap_media_tarn_version", "bootstrap_installed_tarn_version", "bootstrap_online_tarn_version"}) {
    answer["properties"][property] = analytics.GetProperty(property);
  }
  answer["analyticsInitialized"] = analytics.IsInitialized();
  answer["analyticsCalls"] = AnalyticsCalls();
  return answer;
}

Json::Value Lock(const std::vector<std::string>& arguments) {
  Norvane::Setup setup(nullptr);
  Json::Value answer(Json::objectValue);
  answer["held"] = setup.hasRunningInstance();
  if (arguments.empty() || answer["held"].asBool()) return answer;
  const Norvane::Win::UniqueFd fifo(::open(arguments[0].c_str(), O_RDONLY | O_CLOEXEC));
  char buffer[64];
  while (fifo && ::read(fifo.get(), buffer, sizeof buffer) > 0) {
  }
  return answer;
}

probe::Registration init("setup.init", &Init);
probe::Registration lock("setup.lock", &Lock);

}  // namespace
