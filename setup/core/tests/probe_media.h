// A media folder for one test: a copy of the core probe as the bootstrapper's
// program ("Setup"), its folder "TARN" with signed tools, and the machine of
// UpdateTestEnvironment (system root, registry, temporary folder, deployment
// with signing keys and service addresses). Run() runs one probe command and
// answers what it printed and logged.
#pragma once

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "../../update/tests/update_test_env.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"

struct ProbeOutcome {
  int exitStatus = -1;
  Json::Value result;                 // the command's answer
  std::vector<std::string> errors;    // analytics records: code, code, ...
  std::string errorTexts;             // their texts joined by "###"
  std::vector<std::string> logLines;  // "<flag>|<line>" of WriteLog
  std::vector<std::string> sinkLines; // "sink<level>|<line>" of the utilities' sink
  std::string err;                    // the probe's standard error
};

inline Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::istringstream stream(text);
  Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, nullptr);
  return value;
}

// A direct-road log line as the probe writes it: "<LEVEL>|[ <name> ]   " and
// the parts, each followed by a blank.
inline std::string Line(const std::string& level, const std::string& name, const std::vector<std::string>& parts) {
  std::string line = level + "|[ " + name + " ]   ";
  for (const std::string& part : parts) line += part + " ";
  return line;
}

inline bool Logged(const ProbeOutcome& outcome, const std::string& line) {
  return std::find(outcome.logLines.begin(), outcome.logLines.end(), line) != outcome.logLines.end();
}

class ProbeMedia {
 public:
  ProbeMedia() {
    std::filesystem::create_directories(media_ / "TARN");
    env_.SignedProgram(media_ / "Setup", CORE_PROBE);
    log_ = env_.root() / "probe.log";
  }

  UpdateTestEnvironment& environment() { return env_; }
  const std::filesystem::path& folder() const { return media_; }
  std::filesystem::path tarn() const { return media_ / "TARN"; }

  std::filesystem::path Write(const std::filesystem::path& relative, const std::string& bytes) const {
    const auto path = media_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }
  // The real download manager, signed, at TARN/DownloadManager.exe.
  void AddDownloadTool() const { env_.SignedProgram(tarn() / "DownloadManager.exe", DOWNLOAD_MANAGER); }

  ProbeOutcome Run(const std::string& command, const std::vector<std::string>& arguments = {}) const {
    std::vector<std::string> argv{(media_ / "Setup").string(), command};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    for (const char* suffix : {"", ".sink"}) std::filesystem::remove(log_.string() + suffix);
    testkit::ScopedEnv log("NORVANE_PROBE_LOG", log_.string());
    const testkit::ProgramRun run = testkit::RunProgram(argv[0], argv);
    ProbeOutcome outcome;
    outcome.exitStatus = run.exit_status;
    outcome.err = run.err;
    Json::Value printed;
    std::istringstream text(run.out);
    if (Json::parseFromStream(Json::CharReaderBuilder(), text, &printed, nullptr)) {
      outcome.result = printed["result"];
      for (const Json::Value& code : printed["errors"]) outcome.errors.push_back(code.asString());
      outcome.errorTexts = printed["errorTexts"].asString();
    }
    outcome.logLines = Lines(log_);
    outcome.sinkLines = Lines(log_.string() + ".sink");
    return outcome;
  }

 private:
  static std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::istringstream stream(testkit::ReadFile(file));
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }

  UpdateTestEnvironment env_;
  std::filesystem::path media_ = env_.root() / "media dir";
  std::filesystem::path log_;
};
