// The Setup program as a user starts it: the help request, the choice of the
// console path by whole arguments, the single-instance lock, a failed
// preparation, and whole console runs that end with the engine's result. Each
// run is the real program in a media folder of the test's own, ended by a
// time-out when it hangs. The windowed path is in setup_gui_test.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "core/setup_app.h"
#include "probe_media.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "win/unique_fd.h"
#include "workflow_media.h"

namespace {

namespace fs = std::filesystem;
using namespace workflow_test;

constexpr char kEntry[] = "wWinMain";
constexpr char kInit[] = "Norvane::Bootstrap::SetupApp::Init";

std::string ExitCodeLine(int code) { return Line("INFO", kEntry, {"Bootstrap exit code:", std::to_string(code)}); }

bool LoggedLine(const ProgramOutcome& outcome, const std::string& line) {
  return std::find(outcome.logLines.begin(), outcome.logLines.end(), line) != outcome.logLines.end();
}

bool LoggedContaining(const ProgramOutcome& outcome, const std::string& text) {
  return std::any_of(outcome.logLines.begin(), outcome.logLines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

std::string Explain(const ProgramOutcome& outcome) {
  std::string all = "status " + std::to_string(outcome.exitStatus) + "\n";
  for (const std::string& line : outcome.logLines) all += line + "\n";
  return all + outcome.err;
}

std::vector<Json::Value> Calls(const ProgramOutcome& outcome, const std::string& operation) {
  std::vector<Json::Value> calls;
  for (const Json::Value& call : outcome.analytics) {
    if (call["operation"].asString() == operation) calls.push_back(call["arguments"]);
  }
  return calls;
}

// The Operation facet of the run's summary event; null when none was sent.
Json::Value Summary(const ProgramOutcome& outcome) {
  Json::Value summary;
  for (const Json::Value& event : Calls(outcome, "TrackEvent")) {
    const Json::Value& operation = event["core"]["Operation"];
    if (operation["operation_meta"].isMember("bootstrap_execution")) summary = operation;
  }
  return summary;
}

// Digits, a point and six decimals: "%f" as the C locale writes it.
bool IsSixDecimalNumber(const std::string& text) {
  const std::size_t point = text.find('.');
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return point != std::string::npos && digits(std::string_view(text).substr(0, point)) &&
         text.size() - point - 1 == 6 && digits(std::string_view(text).substr(point + 1));
}

std::vector<std::string> Strings(const Json::Value& list) {
  std::vector<std::string> strings;
  for (const Json::Value& item : list) strings.push_back(item.asString());
  return strings;
}

// --- The run's stopwatch ---------------------------------------------------------------

TEST(Stopwatch, ReadingStopsItAndAStoppedWatchKeepsItsTime) {
  Norvane::Bootstrap::Stopwatch running;
  running.Start();
  EXPECT_FALSE(running.stopped());
  const double read = running.ElapsedSeconds();
  EXPECT_TRUE(running.stopped()) << "the summary reads the time until it was read";
  EXPECT_GE(read, 0.0);
  EXPECT_EQ(running.ElapsedSeconds(), read);

  Norvane::Bootstrap::Stopwatch stopped;
  stopped.Start();
  stopped.Stop();
  const double first = stopped.ElapsedSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(stopped.ElapsedSeconds(), first) << "the engine's time is not the bootstrapper's";

  // A second close request moves the end to its own time.
  stopped.Stop();
  EXPECT_GT(stopped.ElapsedSeconds(), first);

  stopped.Reset();
  EXPECT_FALSE(stopped.stopped());
}

// --- Help and the choice of the path -------------------------------------------------

// A media folder with nothing beside the program: every preparation fails.
class EmptyMedia : public ::testing::Test {
 protected:
  ProbeMedia media_;
  SetupProgram program_{media_, SETUP_PROGRAM};
  // The console path needs no display; the windowed path cannot start without one.
  testkit::ScopedEnv noDisplay_{"DISPLAY", std::nullopt};
  testkit::ScopedEnv noWayland_{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(EmptyMedia, HelpPrintsTheUsageTableAndEndsWithoutALog) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> locale;
  } rows[] = {
      {"long form", {"--help"}, std::nullopt},
      {"short form", {"-h"}, std::nullopt},
      {"before the silent switch", {"-h", "-q"}, std::nullopt},
      {"among engine options", {"--install_mode", "install", "--props", "a=1", "--help"}, std::nullopt},
      {"under a locale the system lacks", {"--help"}, "xx_YY.UTF-8"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<testkit::ScopedEnv> locale;
    if (row.locale) locale.emplace("LC_ALL", *row.locale);
    const ProgramOutcome outcome = program_.Run(row.arguments);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with("\nUsage:\n  -h [ --help ]")) << outcome.out;
    EXPECT_TRUE(outcome.out.ends_with("\n\n")) << outcome.out;
    for (const char* description : {"Print help message", "Silent mode", "Installation will not carry any updates",
                                    "Specifies the installation directory of Product"}) {
      EXPECT_NE(outcome.out.find(description), std::string::npos) << description;
    }
    EXPECT_FALSE(fs::exists(program_.logFile())) << "the logger does not exist yet";
    EXPECT_TRUE(outcome.analytics.empty());
  }
}

TEST_F(EmptyMedia, AHelpRequestTheUsageOptionsCannotParseIsNoHelpRequest) {
  // "--install_mode" lacks its value: the help is dropped and the run goes on.
  const ProgramOutcome outcome = program_.Run({"-q", "--help", "--install_mode"});
  EXPECT_EQ(outcome.exitStatus, 11) << Explain(outcome);
  EXPECT_EQ(outcome.out.find("Usage"), std::string::npos) << outcome.out;
  EXPECT_TRUE(LoggedLine(outcome, Line("INFO", kInit, {"Setup starting..."})));
}

TEST_F(EmptyMedia, OnlyAWholeSilentArgumentChoosesTheConsolePath) {
  // Without a display the windowed path cannot even start (-1, status 255);
  // the console path runs and fails its preparation in this empty media (11).
  const struct {
    std::vector<std::string> arguments;
    int status;
  } rows[] = {
      {{"-q"}, 11},          {{"--silent"}, 11},      {{"--noupdate", "-q", "x"}, 11},
      {{"--silent=1"}, 255}, {{"--Silent"}, 255},     {{"-Q"}, 255},
      {{"-qv"}, 255},        {{"path-q", "x"}, 255},  {{}, 255},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    const ProgramOutcome outcome = program_.Run(row.arguments);
    EXPECT_EQ(outcome.exitStatus, row.status) << Explain(outcome);
    EXPECT_EQ(LoggedLine(outcome, Line("ERROR", kEntry, {"Failed to initialize SetupApp."})), row.status == 11);
  }
}

TEST_F(EmptyMedia, AFailedConsolePreparationEndsWith11AndSendsTheFailedSummary) {
  // The user's locale writes "0,5" for a half: numbers of the run stay locale-free.
  testkit::ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
  const ProgramOutcome outcome = program_.Run({"-q", "--noupdate"});
  EXPECT_EQ(outcome.exitStatus, 11) << Explain(outcome);

  const std::vector<std::string> banner = {
      Line("INFO", kInit, {"======================================"}),
      Line("INFO", kInit, {""}),
      Line("INFO", kInit, {"Norvane TARN Bootstrap"}),
      Line("INFO", kInit, {"version: ", "2.12.0.3"}),
      Line("INFO", kInit, {""}),
      Line("INFO", kInit, {"======================================"}),
      Line("DEBUG", kInit, {kInit}),
  };
  const auto start = std::search(outcome.logLines.begin(), outcome.logLines.end(), banner.begin(), banner.end());
  EXPECT_NE(start, outcome.logLines.end()) << "the banner and the entry line, in order\n" << Explain(outcome);
  EXPECT_TRUE(LoggedLine(outcome, Line("INFO", kInit, {"silent mode:", "on"})));
  EXPECT_TRUE(LoggedLine(outcome, Line("ERROR", kEntry, {"Failed to initialize SetupApp."})));
  EXPECT_FALSE(LoggedContaining(outcome, "Bootstrap exit code:")) << "a failed console start has no exit-code line";
  EXPECT_TRUE(outcome.dialogs.empty()) << "silent";

  const Json::Value summary = Summary(outcome);
  ASSERT_FALSE(summary.isNull()) << "the run's summary was sent";
  const Json::Value& meta = summary["operation_meta"];
  EXPECT_EQ(meta["bootstrap_execution"].asString(), "fail");
  EXPECT_FALSE(Strings(summary["operation_errors"]).empty());
  EXPECT_EQ(meta["bootstrap_error_code"].asString(), Strings(summary["operation_errors"]).front());
  EXPECT_TRUE(IsSixDecimalNumber(meta["bootstrap_execution_time"].asString())) << meta["bootstrap_execution_time"];
  EXPECT_EQ(Calls(outcome, "UnInitialize").size(), 1u) << "the analytics session ends";
}

TEST_F(EmptyMedia, AnArgumentThatIsNotUtf8IsRefusedBeforeAnythingRuns) {
  const ProgramOutcome outcome = program_.Run({"-q", "--install_dest", "caf\xE9"});
  EXPECT_EQ(outcome.exitStatus, Norvane::Bootstrap::kExitRunFailed);
  EXPECT_NE(outcome.err.find("not valid UTF-8"), std::string::npos) << outcome.err;
  EXPECT_FALSE(fs::exists(program_.logFile()));
}

// --- The single-instance lock ---------------------------------------------------------

// Opens the FIFO for writing once its reader is there; a reader that never
// comes (the holder ended early) gives an invalid descriptor.
Norvane::Win::UniqueFd OpenWhenReaderWaits(const fs::path& fifo, const std::future<testkit::ProgramRun>& reader) {
  while (reader.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    Norvane::Win::UniqueFd writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (writer) return writer;
    if (errno != ENXIO) break;
  }
  return Norvane::Win::UniqueFd();
}

TEST_F(EmptyMedia, ASecondInstanceEndsWith11WhileTheFirstHoldsTheLock) {
  const fs::path fifo = media_.environment().root() / "hold";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Another bootstrapper holds the lock until the FIFO is closed; it opens the
  // FIFO only once it holds the lock.
  std::future<testkit::ProgramRun> holder = std::async(std::launch::async, [&] {
    return testkit::RunProgram("/usr/bin/timeout", {"/usr/bin/timeout", "60", CORE_PROBE, "setup.lock", fifo.string()});
  });
  Norvane::Win::UniqueFd release = OpenWhenReaderWaits(fifo, holder);
  ASSERT_TRUE(release) << "the holder took the lock and waits";

  const ProgramOutcome outcome = program_.Run({"-q"});
  release.Reset();
  const testkit::ProgramRun first = holder.get();

  EXPECT_EQ(outcome.exitStatus, 11) << Explain(outcome);
  EXPECT_TRUE(LoggedLine(outcome,
                     Line("ERROR", kInit,
                          {"bootstrap is locked. Please terminate all other running instances and try again."})));
  EXPECT_TRUE(LoggedLine(outcome, Line("ERROR", kEntry, {"Failed to initialize SetupApp."})));
  EXPECT_FALSE(LoggedContaining(outcome, "Setup starting...")) << "nothing of the run follows the lock";
  EXPECT_TRUE(outcome.analytics.empty()) << "no summary for a locked run";
  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_FALSE(ParseJson(first.out)["result"]["held"].asBool()) << "the first instance ran undisturbed";
}

// --- Whole console runs ---------------------------------------------------------------

// A local media whose engine package comes from the media: its installer is a
// signed recording child, so the extraction succeeds and leaves no engine.
class ConsoleRun : public ::testing::Test {
 protected:
  ConsoleRun() {
    media_.LocalMedia("1.0.0.0");
    media_.environment().SignedProgram(media_.folder() / "TARN" / "NvTARN-installer.exe", NVCHILD);
  }

  // The installed engine, newer than the media's: a signed recording child.
  void InstallEngine() {
    media_.Install(L"2.0.0.0", media_.InstalledFolder());
    media_.environment().SignedProgram(media_.InstalledFolder() / "Installer.exe", NVCHILD);
  }
  std::vector<std::string> ChildArguments() const {
    std::vector<std::string> argv = Strings(ParseJson(testkit::ReadFile(record_))["argv"]);
    if (!argv.empty()) argv.erase(argv.begin());
    return argv;
  }

  WorkflowMedia media_;
  SetupProgram program_{media_.media(), SETUP_PROGRAM};
  fs::path record_ = media_.environment().root() / "child.json";
  testkit::ScopedEnv recordEnv_{"NVCHILD_RECORD", record_.string()};
};

TEST_F(ConsoleRun, AnExtractedPackageWithoutEngineEndsWith703) {
  const ProgramOutcome outcome = program_.Run({"-q"});
  EXPECT_EQ(outcome.exitStatus, 703 % 256) << Explain(outcome);
  EXPECT_TRUE(LoggedLine(outcome, ExitCodeLine(703))) << Explain(outcome);
  const std::vector<std::string> extraction = ChildArguments();
  ASSERT_GE(extraction.size(), 2u) << "the media's package installer ran";
  EXPECT_EQ(extraction[0], "--mode");

  const Json::Value summary = Summary(outcome);
  EXPECT_EQ(summary["operation_meta"]["bootstrap_execution"].asString(), "fail");
  const std::vector<std::string> errors = Strings(summary["operation_errors"]);
  EXPECT_NE(std::find(errors.begin(), errors.end(), "BS_ERROR_703"), errors.end()) << summary;
}

TEST_F(ConsoleRun, TheEnginesExitCodeIsTheRunsWholeResult) {
  InstallEngine();
  const struct {
    const char* exit;
    int logged;
  } rows[] = {{"0", 0}, {"42", 42}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.exit);
    testkit::ScopedEnv exit("NVCHILD_EXIT", row.exit);
    const ProgramOutcome outcome = program_.Run({"-q", "--install_dest", "my folder", "--noupdate"});
    EXPECT_EQ(outcome.exitStatus, row.logged % 256) << Explain(outcome);
    EXPECT_TRUE(LoggedLine(outcome, ExitCodeLine(row.logged))) << Explain(outcome);
    const std::vector<std::string> forwarded = ChildArguments();
    const std::vector<std::string> given = {"-q", "--install_dest", "my folder", "--noupdate"};
    ASSERT_GE(forwarded.size(), given.size());
    EXPECT_TRUE(std::equal(given.begin(), given.end(), forwarded.begin()))
        << "the user's arguments come first, as plain values: " << ::testing::PrintToString(forwarded);
    const Json::Value meta = Summary(outcome)["operation_meta"];
    EXPECT_EQ(meta["bootstrap_execution"].asString(), row.logged == 0 ? "success" : "fail") << meta;
  }
}

}  // namespace
