#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "core/bs_setup.h"
#include "probe_media.h"
#include "testkit/in_place_rewrite.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "testkit/test_identity.h"

namespace {

namespace fs = std::filesystem;
using BS_Setup::VersionNumber;

// --- Version numbers and the command text ------------------------------------

TEST(VersionNumbers, ParseTakesUpToFourDottedGroupsOrRejectsTheWholeText) {
  struct Row {
    std::string text;
    bool accepted;
    VersionNumber expected;
  };
  const Row rows[] = {
      {"2.12.0.3", true, {{2, 12, 0, 3}}},
      {"2.12.0.3.7", true, {{2, 12, 0, 3}}},
      {"2.12", true, {{2, 12, 0, 0}}},
      {"7", true, {{7, 0, 0, 0}}},
      {"007.010", true, {{7, 10, 0, 0}}},
      {"2147483647.1", true, {{INT_MAX, 1, 0, 0}}},
      {"1.2.3.4.99999999999999", true, {{1, 2, 3, 4}}},
      {"", false, {}},
      {"a2.12", false, {}},
      {"2.12a", false, {}},
      {"1..2", false, {}},
      {".1", false, {}},
      {"1.", false, {}},
      {"1.2 ", false, {}},
      {" 1.2", false, {}},
      {"-1.2", false, {}},
      {"+1.2", false, {}},
      {"2147483648.1", false, {}},
  };
  for (const Row& row : rows) {
    VersionNumber version{{9, 9, 9, 9}};
    EXPECT_EQ(BS_Setup::ParseVersionNumber(row.text, version), row.accepted) << row.text;
    EXPECT_EQ(version, row.expected) << row.text;
  }
}

TEST(VersionNumbers, ParseCopesWithAVeryLongText) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "1.";
  VersionNumber version;
  EXPECT_TRUE(BS_Setup::ParseVersionNumber(text + "5", version));
  EXPECT_EQ(version, (VersionNumber{{1, 1, 1, 1}}));
  EXPECT_FALSE(BS_Setup::ParseVersionNumber(text, version)) << "a trailing dot";
}

TEST(VersionNumbers, PrintAlwaysWritesFourParts) {
  const std::pair<VersionNumber, const char*> rows[] = {
      {VersionNumber{}, "0.0.0.0"},
      {{{2, 12, 0, 0}}, "2.12.0.0"},
      {{{2, 12, 0, 3}}, "2.12.0.3"},
      {{{INT_MAX, 0, 1, INT_MIN}}, "2147483647.0.1.-2147483648"},
  };
  for (const auto& [version, text] : rows) EXPECT_EQ(BS_Setup::VersionNumberToString(version), text);

  VersionNumber parsed;
  ASSERT_TRUE(BS_Setup::ParseVersionNumber("2.12", parsed));
  EXPECT_EQ(BS_Setup::VersionNumberToString(parsed), "2.12.0.0");
}

TEST(VersionNumbers, CompareDecidesAtTheFirstDifferingPart) {
  struct Row {
    VersionNumber a, b;
    int expected;
  };
  const Row rows[] = {
      {{{1, 2, 3, 4}}, {{1, 2, 3, 4}}, 0}, {{{1, 2, 3, 5}}, {{1, 2, 3, 4}}, 1},  {{{1, 2, 3, 4}}, {{1, 2, 3, 5}}, -1},
      {{{2, 0, 0, 0}}, {{1, 9, 9, 9}}, 1}, {{{1, 9, 9, 9}}, {{2, 0, 0, 0}}, -1}, {{{1, 10, 0, 0}}, {{1, 9, 0, 0}}, 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(BS_Setup::CompareVersionNumbers(row.a, row.b), row.expected)
        << BS_Setup::VersionNumberToString(row.a) << " vs " << BS_Setup::VersionNumberToString(row.b);
  }
}

TEST(CommandText, QuotesTheProgramAndEveryArgumentThatNeedsIt) {
  const std::pair<BS_Setup::CommandLine, std::wstring> rows[] = {
      {{L"/opt/tool", {}}, L"\"/opt/tool\""},
      {{L"/opt/my tool", {L"-u", L"http://host/x", L"-p", L"/a b/c.dat"}},
       L"\"/opt/my tool\" -u http://host/x -p \"/a b/c.dat\""},
      {{L"/opt/tool", {L"", L"tab\there"}}, L"\"/opt/tool\" \"\" \"tab\there\""},
      {{L"/opt/tool", {L"-u", L"http://host/x", L"-p", L"/a/c.dat", L"--productname", L"Bootstrap"}, {1, 3}},
       L"\"/opt/tool\" -u \"http://host/x\" -p \"/a/c.dat\" --productname Bootstrap"},
      {{L"/opt/tool", {L"a b", L"c"}, {0, 1}}, L"\"/opt/tool\" \"a b\" \"c\""},
  };
  for (const auto& [command, text] : rows) EXPECT_EQ(command.Text(), text);
}

TEST(SystemErrors, MapToTheirErrnoClassOrMinusOne) {
  struct Row {
    std::vector<int> systemErrors;
    int errorClass;
  };
  const Row rows[] = {
      {{2, 3, 53, 55, 64, 67, 123, 126, 161}, 2},
      {{8, 14}, 12},
      {{82, 288, 1314}, 1},
      {{191, 192, 193, 197, 216}, 8},
      {{998, 1067}, 14},
      {{0, 1, 4, 5, 7, 9, 13, 15, 52, 54, 56, 122, 124, 160, 162, 190, 194, 198, 215, 217, 287, 289, 997, 999, 1066,
        1068, 1313, 1315, -2, INT_MIN, INT_MAX},
       -1},
  };
  for (const Row& row : rows) {
    for (const int systemError : row.systemErrors) {
      EXPECT_EQ(BS_Setup::SystemErrorToErrno(systemError), row.errorClass) << systemError;
    }
  }
}

// --- Starting programs ------------------------------------------------------------

Json::Value ReadJson(const fs::path& file) { return ParseJson(testkit::ReadFile(file)); }

std::string Flag(bool on) { return on ? "1" : "0"; }

constexpr char kExecute[] = "BS_Setup::ExecuteCommand";
constexpr char kHelper[] = "BS_Setup::ExecuteCommandHelper";

// A media folder with a signed recording child in a folder whose name holds a
// blank, and the file it records into.
class CommandExecution : public ::testing::Test {
 protected:
  CommandExecution() {
    media_.environment().SignedProgram(program_, NVCHILD);
    fs::create_directory(start_);
  }

  ProbeOutcome RunText(bool signature, const fs::path& program, const std::vector<std::string>& arguments) const {
    std::vector<std::string> all{Flag(signature), program.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return media_.Run("execute-command", all);
  }
  ProbeOutcome RunProgram(bool signature, bool elevated, const fs::path& program,
                          const std::vector<std::string>& arguments, const fs::path& start) const {
    std::vector<std::string> all{Flag(signature), Flag(elevated), start.string(), program.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return media_.Run("execute-program", all);
  }
  Json::Value Recorded() const { return ReadJson(record_); }
  std::vector<std::string> RecordedArguments() const {
    std::vector<std::string> arguments;
    const Json::Value argv = Recorded()["argv"];
    for (Json::ArrayIndex i = 1; i < argv.size(); ++i) arguments.push_back(argv[i].asString());
    return arguments;
  }
  // A signed file that is no program the system can start.
  fs::path SignedNonProgram() {
    const fs::path path = media_.environment().root() / "tools" / "not-a-program";
    fs::create_directories(path.parent_path());
    const fs::path plain = media_.environment().root() / "plain.txt";
    std::ofstream(plain) << "this is text, no program\n";
    return media_.environment().SignedProgram(path, plain);
  }

  ProbeMedia media_;
  fs::path program_ = media_.folder() / "my tools" / "child";
  fs::path start_ = media_.environment().root() / "start here";
  fs::path record_ = media_.environment().root() / "record.json";
  testkit::ScopedEnv recordEnv_{"NVCHILD_RECORD", record_.string()};
};

TEST_F(CommandExecution, CommandTextFormReportsTheExitCodeAndRecordsNonZeroOnes) {
  struct Row {
    const char* exit;
    std::vector<std::string> errors;
    std::string errorTexts;
  };
  const Row rows[] = {
      {"0", {}, ""},
      {"8", {"BS_ERROR_307"}, "KWZ failed to validate manifest xml"},
      {"3", {"BS_ERROR_706"}, "process completed with non-zero exit code: 3"},
      {"255", {"BS_ERROR_706"}, "process completed with non-zero exit code: 255"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.exit);
    fs::remove(record_);
    testkit::ScopedEnv exit("NVCHILD_EXIT", row.exit);
    const ProbeOutcome outcome = RunText(true, program_, {"-p", "C:/Program Files/App", "plain"});
    EXPECT_EQ(outcome.result["code"].asInt(), 0) << outcome.err;
    EXPECT_EQ(outcome.result["exitCode"].asString(), row.exit);
    EXPECT_EQ(outcome.errors, row.errors);
    EXPECT_EQ(outcome.errorTexts, row.errorTexts);
    EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{"-p", "C:/Program Files/App", "plain"}));
    EXPECT_TRUE(
        Logged(outcome, Line("DEBUG", kExecute, {"Signature validated successfully for [", program_.string(), "]"})));
    EXPECT_TRUE(Logged(
        outcome, Line("INFO", kExecute,
                      {"Launching process: ", "\"" + program_.string() + "\" -p \"C:/Program Files/App\" plain"})));
    EXPECT_TRUE(Logged(
        outcome,
        Line("INFO", kExecute, {"  => Process completed. System exit code ", "0", "Process exit code", row.exit})));
    EXPECT_TRUE(Logged(outcome, Line("INFO", kExecute, {"  => Success"})));
  }
}

TEST_F(CommandExecution, CommandTextFormRunsInTheCallersFolderWithNothingInherited) {
  const ProbeOutcome outcome = RunText(true, program_, {});
  ASSERT_EQ(outcome.result["code"].asInt(), 0) << outcome.err;
  EXPECT_EQ(Recorded()["cwd"].asString(), fs::current_path().string());
  EXPECT_EQ(Recorded()["fds"], Json::Value(Json::arrayValue)) << "nothing of the bootstrapper leaks into the child";
}

TEST_F(CommandExecution, ARefusedSignatureStartsNothing) {
  const fs::path unsignedProgram = media_.environment().UnsignedProgram(media_.folder() / "unsigned", NVCHILD);
  struct Row {
    const char* name;
    fs::path program;
    int code;
  };
  const Row rows[] = {{"unsigned", unsignedProgram, 15}, {"missing", media_.folder() / "missing", 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool programForm : {false, true}) {
      const ProbeOutcome outcome =
          programForm ? RunProgram(true, false, row.program, {"x"}, start_) : RunText(true, row.program, {"x"});
      const char* function = programForm ? kHelper : kExecute;
      EXPECT_EQ(outcome.result["code"].asInt(), row.code) << outcome.err;
      EXPECT_EQ(outcome.result["exitCode"].asInt(), 703);
      EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_703"});
      EXPECT_EQ(outcome.errorTexts, "failed to validate the signature of file");
      EXPECT_TRUE(Logged(
          outcome, Line("ERROR", function,
                        {"BS_ERROR_703! Failed to validate the signature of file [", row.program.string(), "]"})));
      EXPECT_FALSE(fs::exists(record_)) << "the program never ran";
      if (programForm) {
        EXPECT_EQ(outcome.result["workingFolder"].asString(), start_.string());
        EXPECT_EQ(outcome.result["props"], Json::Value(Json::arrayValue)) << "no event before the check passed";
      }
    }
  }
}

TEST_F(CommandExecution, AFailedStartIsClassifiedByItsErrorInBothForms) {
  const fs::path locked = media_.environment().SignedProgram(media_.environment().root() / "locked" / "child", NVCHILD);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
  struct Row {
    const char* name;
    fs::path program;
    bool signature;
    std::string launchError;
    std::string analyticsText;
    const char* message;
  };
  const Row rows[] = {
      {"missing, unchecked", media_.folder() / "missing", false, "2", "process executable not be found",
       "  => ERROR! The process executable cannot be found."},
      {"no program format", SignedNonProgram(), true, "8", "process executable not in a recognized format",
       "  => ERROR! The command interpreter cannot be argument list is too big."},
      {"not executable", locked, true, "13", "unmapped error", "  => Unmapped error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool programForm : {false, true}) {
      SCOPED_TRACE(programForm ? "program form" : "command-text form");
      const ProbeOutcome outcome = programForm ? RunProgram(row.signature, false, row.program, {}, start_)
                                               : RunText(row.signature, row.program, {});
      EXPECT_EQ(outcome.result["code"].asInt(), 2) << outcome.err;
      EXPECT_EQ(outcome.result["exitCode"].asInt(), 0);
      EXPECT_EQ(outcome.errors, (std::vector<std::string>{"BS_ERROR_706", "BS_ERROR_706"}));
      EXPECT_EQ(outcome.errorTexts, "process failed to launch: " + row.launchError + "###" + row.analyticsText);
      EXPECT_TRUE(Logged(outcome, Line("ERROR", kExecute, {row.message})));
      EXPECT_TRUE(Logged(
          outcome, Line("ERROR", kExecute, {"  => Process failed to launch. System exit code ", row.launchError})));
      if (programForm) {
        EXPECT_EQ(outcome.result["workingFolder"].asString(), start_.string()) << "restored after the failure";
        EXPECT_TRUE(Logged(outcome, Line("INFO", kExecute, {"Restore working directory:", start_.string()})));
      }
    }
  }
}

TEST_F(CommandExecution, ProgramFormRunsFromTheProgramsFolderAndRestoresTheWorkingFolder) {
  struct Row {
    const char* exit;
    std::vector<std::string> errors;
  };
  const Row rows[] = {{"0", {}}, {"8", {"BS_ERROR_307"}}, {"4", {"BS_ERROR_706"}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.exit);
    fs::remove(record_);
    testkit::ScopedEnv exit("NVCHILD_EXIT", row.exit);
    const ProbeOutcome outcome = RunProgram(true, false, program_, {"--prefix", "Program Files/App", "-q"}, start_);
    EXPECT_EQ(outcome.result["code"].asInt(), 0) << outcome.err;
    EXPECT_EQ(outcome.result["exitCode"].asString(), row.exit);
    EXPECT_EQ(outcome.errors, row.errors);
    EXPECT_EQ(Recorded()["cwd"].asString(), program_.parent_path().string());
    EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{"--prefix", "Program Files/App", "-q"}));
    EXPECT_EQ(outcome.result["workingFolder"].asString(), start_.string());
    const std::string argumentText = "--prefix \"Program Files/App\" -q";
    Json::Value props(Json::arrayValue);
    props.append(argumentText);
    EXPECT_EQ(outcome.result["props"], props);
    EXPECT_TRUE(Logged(outcome, Line("INFO", kHelper, {"Set working directory:", program_.parent_path().string()})));
    EXPECT_TRUE(
        Logged(outcome, Line("INFO", kExecute, {"Launching process: ", program_.string() + " " + argumentText})));
    EXPECT_TRUE(Logged(outcome, Line("INFO", kExecute, {"Restore working directory:", start_.string()})));
    EXPECT_TRUE(Logged(outcome, Line("INFO", kExecute, {"  => Success"})));
  }
}

TEST_F(CommandExecution, ProgramWithoutAFolderStillStartsFromTheCurrentFolder) {
  const ProbeOutcome outcome = RunProgram(true, false, "child", {}, program_.parent_path());
  EXPECT_EQ(outcome.result["code"].asInt(), 0) << outcome.err;
  EXPECT_TRUE(Logged(outcome, Line("WARN", kHelper, {"Could not set new working directory:", ""})));
  EXPECT_EQ(Recorded()["cwd"].asString(), program_.parent_path().string());
}

TEST_F(CommandExecution, AWorkingFolderThatCannotBeReadIsNeverLeft) {
  const fs::path vanished = media_.environment().root() / "vanished";
  const ProbeOutcome outcome = RunProgram(true, false, program_, {"-q"}, "gone:" + vanished.string());
  EXPECT_EQ(outcome.result["code"].asInt(), 0) << outcome.err;
  EXPECT_EQ(RecordedArguments(), std::vector<std::string>{"-q"});
  EXPECT_EQ(Recorded()["cwd"].asString(), "") << "started from where the bootstrapper stood";
  EXPECT_EQ(outcome.result["workingFolder"].asString(), "") << "no way back, so no move";
  EXPECT_TRUE(Logged(
      outcome, Line("WARN", kHelper, {"Could not set new working directory:", program_.parent_path().string()})));
  EXPECT_FALSE(Logged(outcome, Line("INFO", kHelper, {"Set working directory:", program_.parent_path().string()})));
  EXPECT_TRUE(Logged(outcome, Line("INFO", kExecute, {"  => Success"})));
}

TEST_F(CommandExecution, ElevatedProgramIsStartedAndItsExitCodeHandedBack) {
  testkit::ScopedTestIdentity identity("elevated");
  testkit::ScopedEnv exit("NVCHILD_EXIT", "5");
  const ProbeOutcome outcome = RunProgram(true, true, program_, {"--mode", "a b"}, start_);
  EXPECT_EQ(outcome.result["code"].asInt(), 0) << outcome.err;
  EXPECT_EQ(outcome.result["exitCode"].asInt(), 5);
  EXPECT_EQ(outcome.errors, std::vector<std::string>{"BS_ERROR_706"});
  EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{"--mode", "a b"}));
  EXPECT_EQ(Recorded()["cwd"].asString(), program_.parent_path().string());
  EXPECT_EQ(outcome.result["workingFolder"].asString(), start_.string());
}

TEST_F(CommandExecution, ElevatedLaunchRefusedWithoutAnErrorCodeIsNoSuccess) {
  testkit::ScopedTestIdentity identity("elevated");
  const fs::path unsignedProgram = media_.environment().UnsignedProgram(media_.folder() / "unsigned", NVCHILD);
  const ProbeOutcome outcome = RunProgram(false, true, unsignedProgram, {}, start_);
  EXPECT_EQ(outcome.result["code"].asInt(), 15) << outcome.err;
  EXPECT_EQ(outcome.errors, (std::vector<std::string>{"BS_ERROR_706", "BS_ERROR_706"}));
  EXPECT_EQ(outcome.errorTexts, "process failed to launch: 15###unmapped error");
  EXPECT_FALSE(Logged(outcome, Line("INFO", kExecute, {"  => Success"})));
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_EQ(outcome.result["workingFolder"].asString(), start_.string());
}

// The signed recording child made large, so that reading it takes a while,
// and another program's first bytes (it exits 1 and records nothing), which
// an attacker with write access puts over its start once the check has begun.
TEST_F(CommandExecution, ARewriteDuringTheCheckNeverRunsTheRewrittenCode) {
  const std::string content = testkit::ReadFile(NVCHILD) + std::string(std::size_t{64} << 20, '\0');
  const fs::path program = media_.folder() / "large" / "child";
  const std::string rewritten = testkit::ReadFile("/bin/false");
  for (const bool programForm : {false, true}) {
    for (const int delay : {0, 20}) {
      SCOPED_TRACE(std::string(programForm ? "program form" : "command text form") + ", " + std::to_string(delay));
      fs::remove(record_);
      media_.environment().SignedFile(program, content);
      testkit::InPlaceRewrite attacker(program, rewritten, std::chrono::milliseconds(delay));
      ASSERT_TRUE(attacker.watching());
      const ProbeOutcome outcome = programForm ? RunProgram(true, false, program, {}, start_) : RunText(true, program, {});
      ASSERT_TRUE(attacker.Finish()) << "the file was rewritten while the check read it";
      // The copy is the launch's first read of the file, so it holds the signed program.
      EXPECT_EQ(outcome.result["code"].asInt(), 0) << outcome.err;
      EXPECT_EQ(outcome.result["exitCode"].asInt(), 0) << "the rewritten code ran (it exits 1)";
      EXPECT_TRUE(fs::exists(record_)) << "the signed code ran";
    }
  }
}

}  // namespace
