// Commands that start programs the way the bootstrapper does.
//
//   execute-command SIGNATURE PROGRAM [ARGUMENT...]
//     the command-text form; answers {"code", "exitCode"}
//   execute-program SIGNATURE ELEVATED START_FOLDER PROGRAM [ARGUMENT...]
//     the program-and-arguments form, run from START_FOLDER; answers
//     {"code", "exitCode", "workingFolder" (afterwards; "" when it cannot be
//      read), "props" (the "bootstrap_props" of every event the run tracked)}
// SIGNATURE and ELEVATED are "1" or "0". A START_FOLDER of "gone:FOLDER" is
// made, entered and removed, so the working folder cannot be read.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "analytics/recorder.h"
#include "core/bs_setup.h"
#include "logging/analytics_manager.h"
#include "probe.h"
#include "utils/string_utils.h"
#include "win/known_folders.h"

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& text) { return Norvane::KWZUtils::StringUtils::StringToWString(text, {}); }

std::vector<std::wstring> WideArguments(const std::vector<std::string>& arguments, std::size_t first) {
  std::vector<std::wstring> wide;
  for (std::size_t i = first; i < arguments.size(); ++i) wide.push_back(Wide(arguments[i]));
  return wide;
}

Json::Value ExecuteCommandText(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) return "usage: SIGNATURE PROGRAM [ARGUMENT...]";
  BS_Setup::CommandLine command{Wide(arguments[1]), WideArguments(arguments, 2)};
  std::int32_t exitCode = -1;
  Json::Value answer;
  answer["code"] = BS_Setup::ExecuteCommand(command, arguments[0] == "1", exitCode);
  answer["exitCode"] = exitCode;
  return answer;
}

// The events wait for the analytics session; opening one sends them to the record.
Json::Value TrackedProps() {
  auto& analytics = Norvane::Bootstrap::AnalyticsManager::GetInstance();
  analytics.Initialize(Norvane::Win::ModuleDirectory() / "no-configuration.json", Json::Value(), true);
  Json::Value props(Json::arrayValue);
  for (const auto& call : QMPDesktopSDK::Record::Calls()) {
    if (call.operation != "TrackEvent") continue;
    const Json::Value& meta = call.arguments["core"]["Operation"]["operation_meta"];
    if (meta.isMember("bootstrap_props")) props.append(meta["bootstrap_props"]);
  }
  return props;
}

void EnterStartFolder(const std::string& start) {
  constexpr std::string_view kGone = "gone:";
  if (!start.starts_with(kGone)) {
    fs::current_path(start);
    return;
  }
  const fs::path folder = start.substr(kGone.size());
  fs::create_directories(folder);
  fs::current_path(folder);
  fs::remove(folder);
}

std::string WorkingFolder() {
  std::error_code error;
  const fs::path folder = fs::current_path(error);
  return error ? std::string() : folder.string();
}

Json::Value ExecuteProgram(const std::vector<std::string>& arguments) {
  if (arguments.size() < 4) return "usage: SIGNATURE ELEVATED START_FOLDER PROGRAM [ARGUMENT...]";
  EnterStartFolder(arguments[2]);
  std::int32_t exitCode = -1;
  Json::Value answer;
  answer["code"] = BS_Setup::ExecuteCommand(Wide(arguments[3]), WideArguments(arguments, 4), arguments[0] == "1",
                                            arguments[1] == "1", exitCode);
  answer["exitCode"] = exitCode;
  answer["workingFolder"] = WorkingFolder();
  answer["props"] = TrackedProps();
  return answer;
}

const probe::Registration executeCommand("execute-command", &ExecuteCommandText);
const probe::Registration executeProgram("execute-program", &ExecuteProgram);

}  // namespace
