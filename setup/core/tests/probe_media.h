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
#include "testkit/json_text.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"

// A descriptor key table for tests: keys "A1B2", "C3D4" and "E5F6" for "dev",
// "stg" and every other environment.
inline constexpr char kTestDescriptorKeyTable[] =
    "[[41394, 50132, 58870], [0, 0, 0], [0, 0, 0], [0, 0, 0], [0, 0, 0], [0, 0, 0]]";

struct ProbeOutcome {
  int exitStatus = -1;
  Json::Value result;                 // the command's answer
  std::vector<std::string> errors;    // analytics records: code, code, ...
  std::string errorTexts;             // their texts joined by "###"
  std::vector<std::string> logLines;  // "<flag>|<line>" of WriteLog
  std::vector<std::string> sinkLines; // "sink<level>|<line>" of the utilities' sink
  std::string err;                    // the probe's standard error
};

using testkit::ParseJson;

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
  const UpdateTestEnvironment& environment() const { return env_; }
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
    // Set for the child alone: a test may run another instance from a thread meanwhile.
    const testkit::ProgramRun run = testkit::RunProgram(argv[0], argv, {{"NORVANE_PROBE_LOG", log_.string()}});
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

// What one run of the real bootstrapper left behind.
struct ProgramOutcome {
  int exitStatus = -1;  // 124 when the time-out ended the run
  std::string out;
  std::string err;
  std::vector<std::string> logLines;   // "<LEVEL>|<line>" of the user's Setup.log
  std::vector<Json::Value> analytics;  // {"operation", "arguments", "result"} per analytics call
  std::vector<Json::Value> dialogs;    // the dialogs recorded instead of shown (unless the test unsets the record)
};

// The real bootstrapper in a media folder, in place of the probe: its log
// set-up writes "<LEVEL>|<line>" to the user's Setup.log, and the user's data
// folder and the analytics and dialog records lie in the test's own folder.
class SetupProgram {
 public:
  SetupProgram(const ProbeMedia& media, const std::filesystem::path& program) : media_(media) {
    media.environment().SignedProgram(path(), program);
    media.Write("SetupRes/nv.logconfig",
                "log4cplus.rootLogger=OFF\n"
                "log4cplus.logger.Bootstrap=TRACE, FILE\n"
                "log4cplus.appender.FILE=log4cplus::FileAppender\n"
                "log4cplus.appender.FILE.File=${LogPath}\n"
                "log4cplus.appender.FILE.Append=true\n"
                "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
                "log4cplus.appender.FILE.layout.ConversionPattern=%p|%m%n\n");
  }

  std::filesystem::path path() const { return media_.folder() / "Setup"; }
  std::filesystem::path userData() const { return root() / "user data"; }
  std::filesystem::path logFile() const { return userData() / "Norvane" / "TARN" / "Setup.log"; }

  // Runs "Setup" with `arguments`; a run that outlasts `timeoutSeconds` is
  // ended. The log and the records hold this run's lines only.
  ProgramOutcome Run(const std::vector<std::string>& arguments, int timeoutSeconds = 60) const {
    for (const auto& file : {logFile(), analyticsRecord(), dialogRecord()}) std::filesystem::remove(file);
    std::vector<std::string> argv{"/usr/bin/timeout", "-k", "5", std::to_string(timeoutSeconds), path().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const testkit::ProgramRun run = testkit::RunProgram(argv[0], argv);
    ProgramOutcome outcome;
    outcome.exitStatus = run.exit_status;
    outcome.out = run.out;
    outcome.err = run.err;
    std::istringstream log(testkit::ReadFile(logFile()));
    for (std::string line; std::getline(log, line);) outcome.logLines.push_back(line);
    outcome.analytics = JsonLines(analyticsRecord());
    outcome.dialogs = JsonLines(dialogRecord());
    return outcome;
  }

 private:
  std::filesystem::path root() const { return media_.environment().root(); }
  std::filesystem::path analyticsRecord() const { return root() / "analytics.jsonl"; }
  std::filesystem::path dialogRecord() const { return root() / "dialogs.jsonl"; }

  static std::vector<Json::Value> JsonLines(const std::filesystem::path& file) {
    std::vector<Json::Value> values;
    std::istringstream stream(testkit::ReadFile(file));
    for (std::string line; std::getline(stream, line);) values.push_back(ParseJson(line));
    return values;
  }

  const ProbeMedia& media_;
  testkit::ScopedEnv userData_{"XDG_DATA_HOME", userData().string()};
  testkit::ScopedEnv analytics_{"NORVANE_ANALYTICS_RECORD", analyticsRecord().string()};
  testkit::ScopedEnv dialogs_{"NORVANE_DIALOG_RECORD", dialogRecord().string()};
};
