/*
 * Launches real children in several ways and reads what happened from the JSON record the child
 * writes, its exit code and the captured log. The fixture signs a copy of the recording child,
 * keeps an unsigned one, and writes the deployment that decides which signer is trusted;
 * environment variables then tell the child how to behave. Exit code variables mostly start at
 * values such as 77, so a call that leaves them alone can be told from one that writes them. Other
 * tests put pipes, shortcuts, a size limit, file rewrites and a throwing log sink in the
 * launcher's way.
 */
#include "process/process_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../../utils/tests/log_capture.h"
#include "testkit/in_place_rewrite.h"
#include "testkit/test_signing.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "testkit/test_identity.h"
#include "win/code_signature.h"
#include "win/shell_link.h"

namespace {

namespace W = Norvane::Win;
namespace PU = Norvane::KWZUtils::ProcessUtils;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_signing::Identity;

Json::Value ReadJson(const fs::path& file) {
  Json::Value value;
  std::istringstream text(testkit::ReadFile(file));
  Json::parseFromStream(Json::CharReaderBuilder(), text, &value, nullptr);
  return value;
}

std::vector<std::string> Argv(const fs::path& record) {
  std::vector<std::string> texts;
  // Held in a named variable because the loop walks a member of it; a temporary would be gone
  // before the first item.
  const Json::Value recorded = ReadJson(record);
  for (const Json::Value& item : recorded["argv"]) texts.push_back(item.asString());
  return texts;
}

// The launcher's own lines, without those of the signature check it calls.
std::vector<LoggedLine> LaunchLines(const LogCapture& log) {
  std::vector<LoggedLine> lines;
  for (const LoggedLine& line : log.lines()) {
    if (line.text.find("::SignatureUtils::") == std::string::npos) lines.push_back(line);
  }
  return lines;
}

// A signed copy of the recording child (in a folder with a blank in its name),
// an unsigned one, and the deployment that trusts the signer and names the
// recording elevation helper.
class ProcessLaunchTest : public ::testing::Test {
 protected:
  ProcessLaunchTest() {
    fs::create_directory(dir_.path() / "my tools");
    const std::string bytes = testkit::ReadFile(NVCHILD);
    // Both files start from the same program bytes, so a different outcome comes from the
    // signature rather than the code.
    signed_ = Executable("my tools/child", test_signing::Signed(bytes, signer_, root_));
    unsigned_ = Executable("unsigned-child", bytes);
    dir_.WriteFile("deployment.json", test_signing::Deployment(root_, {"Norvane Inc"}, "",
                                                               R"("elevation": {"helper": ")" + std::string(NVELEVATE) + R"("})"));
  }
  std::wstring Executable(const std::string& name, const std::string& bytes) const {
    const fs::path path = dir_.WriteFile(name, bytes);
    fs::permissions(path, fs::perms::owner_all);
    return path.wstring();
  }
  std::string Signed() const { return fs::path(signed_).string(); }
  fs::path Record() const { return dir_.path() / "record.json"; }
  // A child that gets this path in NVCHILD_WAIT blocks on opening the FIFO until a writer appears,
  // so a test decides when it may end. A second call finds the FIFO in place and returns the same
  // path.
  fs::path Gate() const {
    const fs::path gate = dir_.path() / "gate";
    ::mkfifo(gate.c_str(), 0600);
    return gate;
  }

  // Declaration order matters: the environment entries need dir_, and signer_ takes the address of
  // root_. Destruction runs backwards, so the variables are put back before the folder they point
  // into goes.
  testkit::TempDir dir_;
  testkit::ScopedEnv deployment_{"NORVANE_DEPLOYMENT", (dir_.path() / "deployment.json").string()};
  testkit::ScopedEnv record_{"NVCHILD_RECORD", Record().string()};
  Identity root_ = test_signing::Make("Test Root", false, nullptr);
  Identity signer_ = test_signing::Make("CN=Norvane Inc", true, &root_);
  std::wstring signed_;
  std::wstring unsigned_;
};

TEST_F(ProcessLaunchTest, APipeAtTheProgramPathFailsClosedInsteadOfHanging) {
  const fs::path pipe = dir_.path() / "pipe-program";
  // Opening a FIFO for reading waits for a writer, and none comes here. The execute permission is
  // set so that it cannot be the cause of the refusal.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0700), 0);
  std::uint32_t exitCode = 99;
  EXPECT_NE(PU::LaunchProcessWithSamePrivilege(pipe.wstring(), {}, false, &exitCode, false, ""), 0);
  EXPECT_EQ(exitCode, 99u) << "nothing ran";
}

TEST_F(ProcessLaunchTest, ListFormDeliversPreparedArgumentsAndTheExitCode) {
  testkit::ScopedEnv exit{"NVCHILD_EXIT", "8"};
  // The list form drops empty arguments and takes off a pair of enclosing quotes, but keeps quotes
  // inside: four prepared arguments arrive as three.
  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
    std::vector<std::string> delivered;
    std::string logged;
  } rows[] = {
      {"blanks, empty, quoted", {L"a b", L"", L"\"c d\"", L"say \"hi\""}, {"a b", "c d", "say \"hi\""},
       " a b c d say \"hi\" "},
      {"no argument left", {L""}, {}, "  "},
  };
  for (const auto& row : rows) {
    std::uint32_t exitCode = 0;
    LogCapture log;
    EXPECT_EQ(PU::LaunchProcessWithSamePrivilege(signed_, row.arguments, true, &exitCode, false, "ctx"), 0) << row.name;
    EXPECT_EQ(exitCode, 8u) << row.name;
    std::vector<std::string> expected{Signed()};
    expected.insert(expected.end(), row.delivered.begin(), row.delivered.end());
    EXPECT_EQ(Argv(Record()), expected) << row.name;
    // The log puts the program in quotes only when no argument is left, so the path with its blank
    // appears bare in the first row.
    const std::string shown = row.delivered.empty() ? "\"" + Signed() + "\"" : Signed();
    EXPECT_EQ(LaunchLines(log), (std::vector<LoggedLine>{{1, "[ Norvane::KWZUtils::ProcessUtils::LaunchProcessWithSamePrivilege ]  "
                                                        "Launching process: " + shown + row.logged}}))
        << row.name;
  }
}

TEST_F(ProcessLaunchTest, EveryFormRefusesAnUnsignedProgramAndRunsNothing) {
  std::uint32_t exitCode = 77;
  std::int32_t signedExit = 77;
  std::string output = "kept";
  std::uint32_t lastError = 77;
  std::wstring program = unsigned_;
  const bool wait = false;
  EXPECT_EQ(PU::LaunchProcessWithSamePrivilege(unsigned_, {L"x"}, true, &exitCode, wait, ""), 15);
  EXPECT_EQ(PU::LaunchProcessWithSamePrivilege(program, L"x", 1min, signedExit, ""), 15);
  EXPECT_EQ(PU::LaunchProcessAsElevated(unsigned_, L"x", &lastError, &signedExit, ""), 15);
  // The vector is spelled out because a bare braced literal would fit the text overload as well.
  EXPECT_EQ(PU::LaunchProcessAsElevated(unsigned_, std::vector<std::wstring>{L"x"}, &lastError, &signedExit, ""), 15);
  EXPECT_EQ(PU::ExecuteProcessWithArguments(unsigned_, {L"x"}, signedExit, wait, ""), 15);
  EXPECT_EQ(PU::ExecuteCommandSilently(L"\"" + unsigned_ + L"\" x", signedExit, wait, ""), 15);
  EXPECT_EQ(PU::ExecuteProcessWithOutput(unsigned_, {L"x"}, output, signedExit, ""), 15);
  // A missing file gives 5, distinct from the 15 of a refused signature.
  EXPECT_EQ(PU::LaunchProcessWithSamePrivilege((dir_.path() / "missing").wstring(), {}, true, &exitCode, wait, ""), 5);
  // One record path serves all calls above, so its absence shows that none of them started the
  // child.
  EXPECT_FALSE(fs::exists(Record()));
  EXPECT_EQ(output, "kept");
  EXPECT_EQ(exitCode, 77u);
  EXPECT_EQ(signedExit, 77);
  EXPECT_EQ(lastError, 77u);

  LogCapture log;
  // A null exit code pointer is accepted. The signature check may log first, which is why only the
  // last line is compared.
  PU::LaunchProcessWithSamePrivilege(unsigned_, {}, true, nullptr, wait, "ctx");
  EXPECT_EQ(log.lines().back(),
            (LoggedLine{3, "[ Norvane::KWZUtils::ProcessUtils::LaunchProcessWithSamePrivilege ]  ctx Error occured in "
                           "verifying process ( " + fs::path(unsigned_).string() +
                               " ). Error code: KWZ_STATUS_INVALID_DIGITAL_SIGNATURE "}));
}

TEST_F(ProcessLaunchTest, DontWaitLeavesTheChildRunningAndTheExitCodeAlone) {
  const fs::path gate = Gate();
  testkit::ScopedEnv wait{"NVCHILD_WAIT", gate.string()};
  std::uint32_t exitCode = 77;
  EXPECT_EQ(PU::LaunchProcessWithSamePrivilege(signed_, {L"x"}, false, &exitCode, true, ""), 0);
  EXPECT_EQ(exitCode, 77u);
  // Opening the FIFO succeeds only once the running child opens it for reading.
  ::close(::open(gate.c_str(), O_WRONLY));
  // Read without another wait, so the child has to write its record before it opens the gate.
  EXPECT_EQ(Argv(Record()), (std::vector<std::string>{Signed(), "x"}));
}

TEST_F(ProcessLaunchTest, TimeOutFormSplitsTheArgumentTextAndKillsALateChild) {
  std::wstring program = signed_;
  std::int32_t exitCode = 77;
  {
    testkit::ScopedEnv exit{"NVCHILD_EXIT", "5"};
    // The text form splits like a command line: y z stays one argument and the pair of quotes
    // becomes an empty one, which the list form would drop.
    EXPECT_EQ(PU::LaunchProcessWithSamePrivilege(program, L"x \"y z\" \"\"", 1min, exitCode, ""), 0);
    EXPECT_EQ(exitCode, 5);
    EXPECT_EQ(Argv(Record()), (std::vector<std::string>{Signed(), "x", "y z", ""}));
  }
  // Nobody opens this gate for writing, so the child cannot end by itself and the 50 ms run out.
  testkit::ScopedEnv wait{"NVCHILD_WAIT", Gate().string()};
  exitCode = 77;
  LogCapture log;
  EXPECT_EQ(PU::LaunchProcessWithSamePrivilege(program, L"", 50ms, exitCode, ""), 2);
  EXPECT_EQ(exitCode, 77);
  const std::string tag = "[ Norvane::KWZUtils::ProcessUtils::LaunchProcessWithSamePrivilege ]   ";
  EXPECT_EQ(LaunchLines(log), (std::vector<LoggedLine>{{2, tag + "To execute command line:  \"" + Signed() + "\" "},
                                                  {3, tag + "Command line execution:  \"" + Signed() + "\"  timed out "}}));
  std::wstring empty;
  EXPECT_EQ(PU::LaunchProcessWithSamePrivilege(empty, L"x", 1min, exitCode, ""), 450);
}

TEST_F(ProcessLaunchTest, ElevationApprovedOrDeclinedThroughTheHelper) {
  const fs::path helperRecord = dir_.path() / "helper.json";
  testkit::ScopedTestIdentity identity{"user"};
  testkit::ScopedEnv helper{"NVELEVATE_RECORD", helperRecord.string()};
  testkit::ScopedEnv exit{"NVCHILD_EXIT", "4"};
  std::int32_t exitCode = 77;
  std::uint32_t lastError = 77;
  EXPECT_EQ(PU::LaunchProcessAsElevated(signed_, L"/quiet \"a b\"", &lastError, &exitCode, ""), 0);
  EXPECT_EQ(exitCode, 4);
  EXPECT_EQ(lastError, 77u);
  // The helper is given descriptor 3 instead of the path. A descriptor stays with the file that
  // was opened, so putting another file at the path afterwards does not change what the helper
  // starts.
  EXPECT_EQ(Argv(helperRecord), (std::vector<std::string>{NVELEVATE, "/proc/self/fd/3", "/quiet", "a b"}));
  EXPECT_EQ(Argv(Record()), (std::vector<std::string>{"/proc/self/fd/3", "/quiet", "a b"}));
  EXPECT_EQ(ReadJson(Record())["fds"].size(), 0u);

  // The check below that nothing ran needs the record of the approved launch out of the way.
  fs::remove(Record());
  testkit::ScopedEnv decline{"NVELEVATE_DECLINE", "1"};
  exitCode = 77;
  LogCapture log;
  EXPECT_EQ(PU::LaunchProcessAsElevated(signed_, std::vector<std::wstring>{L"a b"}, &lastError, &exitCode, "ctx"), 2);
  // 1223 is the Windows code for an operation cancelled by the user. The approved launch above
  // left lastError at 77, so success does not write it.
  EXPECT_EQ(lastError, 1223u);
  EXPECT_EQ(exitCode, 77);
  EXPECT_FALSE(fs::exists(Record()));
  EXPECT_EQ(LaunchLines(log), (std::vector<LoggedLine>{{3, "[ Norvane::KWZUtils::ProcessUtils::LaunchProcessAsElevated ]  ctx "
                                                      "ShellExecuteEx is returned with an error code: 1223 "}}));
}

TEST_F(ProcessLaunchTest, ElevationWithRightsAlreadyRunsDirectlyAndAMissingHelperFails) {
  std::int32_t exitCode = 77;
  std::uint32_t lastError = 77;
  {
    testkit::ScopedTestIdentity identity{"elevated"};
    EXPECT_EQ(PU::LaunchProcessAsElevated(signed_, L"x", &lastError, &exitCode, ""), 0);
    EXPECT_EQ(exitCode, 0);
    // argv[0] is the real path and not a descriptor: with the rights already there, no helper
    // stands between.
    EXPECT_EQ(Argv(Record()), (std::vector<std::string>{Signed(), "x"}));
  }
  testkit::ScopedTestIdentity identity{"user"};
  fs::remove(dir_.path() / "deployment.json");
  // The signer stays trusted, so the launch gets past the signature check and fails at the helper,
  // which does not exist.
  dir_.WriteFile("deployment.json", R"({"signing": {"trustedRoots": [")" + W::ToHex(root_.certificate.publicKey) +
                                        R"("], "signerSubjects": ["Norvane Inc"]}, )" + testkit::kIdentityOverrideMember +
                                        R"(, "elevation": {"helper": ")" +
                                        (dir_.path() / "no-helper").string() + R"("}})");
  EXPECT_EQ(PU::LaunchProcessAsElevated(signed_, L"x", &lastError, &exitCode, ""), 2);
  EXPECT_EQ(lastError, 2u);
}

TEST_F(ProcessLaunchTest, CapturedOutputIsDrainedAndArgumentsStayAVector) {
  testkit::ScopedEnv lines{"NVCHILD_STDOUT_LINES", "200000"};  // far more than a pipe holds
  testkit::ScopedEnv exit{"NVCHILD_EXIT", "3"};
  std::int32_t exitCode = 77;
  LogCapture log;
  // A child blocks in write once the pipe is full. If the launcher waited for the exit without
  // reading, neither side would move on.
  EXPECT_EQ(PU::ExecuteProcessWithArguments(signed_, {L"x y", L"z"}, exitCode, false, ""), 0);
  EXPECT_EQ(exitCode, 3);
  EXPECT_EQ(Argv(Record()), (std::vector<std::string>{Signed(), "x y", "z"}));
  // The line carries the name of ExecuteCommandSilently although another function was called. Its
  // text joins the arguments with blanks and quotes only the program, so x y looks like two
  // arguments here while the record shows one.
  EXPECT_EQ(LaunchLines(log), (std::vector<LoggedLine>{{1, "[ Norvane::KWZUtils::ProcessUtils::ExecuteCommandSilently ]   "
                                                      "Executing command:  \"" + Signed() + "\" x y z "}}));

  exitCode = 77;
  EXPECT_EQ(PU::ExecuteCommandSilently(L"\"" + signed_ + L"\" \"p q\" r", exitCode, false, ""), 0);
  EXPECT_EQ(exitCode, 3);
  EXPECT_EQ(Argv(Record()), (std::vector<std::string>{Signed(), "p q", "r"}));

  exitCode = 77;
  EXPECT_EQ(PU::ExecuteCommandSilently(L"", exitCode, false, ""), 4);
  EXPECT_EQ(exitCode, 77);
}

TEST_F(ProcessLaunchTest, CapturedOutputWithDontWaitLeavesTheCommandRunning) {
  const fs::path gate = Gate();
  testkit::ScopedEnv wait{"NVCHILD_WAIT", gate.string()};
  std::int32_t exitCode = 77;
  EXPECT_EQ(PU::ExecuteProcessWithArguments(signed_, {}, exitCode, true, ""), 0);
  // Here don't-wait sets the exit code to 0, whereas the list form of
  // LaunchProcessWithSamePrivilege leaves it alone.
  EXPECT_EQ(exitCode, 0);
  ::close(::open(gate.c_str(), O_WRONLY));
  EXPECT_EQ(Argv(Record()), (std::vector<std::string>{Signed()}));
}

// dd copies whatever its standard input gives, without waiting for more, to
// a file: what a child could read of the caller's own input.
TEST_F(ProcessLaunchTest, AHiddenChildReadsNothingOfTheCallersInput) {
  // dd has to be signed as well, or each launch would end with 15 before reading a byte.
  const std::wstring dd = Executable("dd", test_signing::Signed(testkit::ReadFile("/usr/bin/dd"), signer_, root_));
  const fs::path copied = dir_.path() / "copied input";
  const std::vector<std::wstring> arguments{L"if=/dev/stdin", L"of=" + copied.wstring(), L"iflag=nonblock",
                                            L"status=none"};
  std::wstring program = dd;
  std::string output;
  std::uint32_t exitCode = 77;
  std::int32_t signedExit = 77;
  const struct {
    const char* name;
    std::function<int()> launch;
    // The launch forms report through differently signed variables; the wider type holds both, and
    // reading through a function gives the value after the launch.
    std::function<std::int64_t()> exit;
    std::string read;
  } rows[] = {
      {"list form, hidden",
       [&] { return PU::LaunchProcessWithSamePrivilege(dd, arguments, true, &exitCode, false, ""); },
       [&] { return exitCode; }, ""},
      {"list form, shown: the caller's console is the child's",
       [&] { return PU::LaunchProcessWithSamePrivilege(dd, arguments, false, &exitCode, false, ""); },
       [&] { return exitCode; }, "typed by nobody"},
      {"time-out form",
       [&] {
         return PU::LaunchProcessWithSamePrivilege(
             program, L"if=/dev/stdin \"of=" + copied.wstring() + L"\" iflag=nonblock status=none", 1min, signedExit, "");
       },
       [&] { return signedExit; }, ""},
      {"captured output",
       [&] { return PU::ExecuteProcessWithOutput(dd, arguments, output, signedExit, ""); },
       [&] { return signedExit; }, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(copied);
    exitCode = 77;
    signedExit = 77;
    const testkit::ScopedStandardInputPipe input("typed by nobody");
    ASSERT_TRUE(input.active());

    ASSERT_EQ(row.launch(), 0);

    EXPECT_EQ(testkit::ReadFile(copied), row.read);
    // Shown, dd finds the pipe empty but open, which is an error to it.
    if (row.read.empty()) {
      // A hidden child meets the end of input at once: dd copies nothing and ends normally.
      EXPECT_EQ(row.exit(), 0) << "the end of the input was not reached";
    }
  }
}

TEST_F(ProcessLaunchTest, OutputFormKeepsStandardOutputOnly) {
  testkit::ScopedEnv out{"NVCHILD_STDOUT", "first line\nsecond line\n"};
  testkit::ScopedEnv err{"NVCHILD_STDERR", "to nobody\n"};
  testkit::ScopedEnv exit{"NVCHILD_EXIT", "6"};
  std::string output = "replaced";
  std::int32_t exitCode = 77;

  EXPECT_EQ(PU::ExecuteProcessWithOutput(signed_, {L"x y", L"", L"\"z\""}, output, exitCode, "ctx"), 0);

  EXPECT_EQ(output, "first line\nsecond line\n");
  EXPECT_EQ(exitCode, 6);
  // Unlike the list form, this one hands the arguments over unchanged: the empty one and the
  // enclosing quotes both arrive.
  EXPECT_EQ(Argv(Record()), (std::vector<std::string>{Signed(), "x y", "", "\"z\""}));
}

// An endless or hostile writer is stopped at the bound rather than filling memory.
TEST_F(ProcessLaunchTest, OutputFormRefusesOutputBeyondItsBound) {
  // About 26 MB of numbered lines.
  testkit::ScopedEnv lines{"NVCHILD_STDOUT_LINES", "4000000"};
  std::string output = "kept";
  std::int32_t exitCode = 77;
  LogCapture log;

  // The bound is 16 * 1024 * 1024 = 16777216 bytes. Beyond it the call gives 2 and hands over
  // neither the partial output nor an exit code.
  EXPECT_EQ(PU::ExecuteProcessWithOutput(signed_, {}, output, exitCode, "ctx"), 2);

  EXPECT_EQ(output, "kept");
  EXPECT_EQ(exitCode, 77);
  EXPECT_EQ(LaunchLines(log).back(),
            (LoggedLine{3, "[ Norvane::KWZUtils::ProcessUtils::ExecuteProcessWithOutput ]  ctx Output of \"" + Signed() +
                               "\" is larger than 16777216 bytes "}));
}

// The shortcut's own file is never what runs: its target is opened, verified and started.
TEST_F(ProcessLaunchTest, AShortcutLaunchesItsVerifiedTarget) {
  const fs::path good = dir_.path() / "child.lnk";
  const fs::path bad = dir_.path() / "unsigned.lnk";
  ASSERT_TRUE(W::WriteShellLink(good, {fs::path(signed_), "", ""}));
  ASSERT_TRUE(W::WriteShellLink(bad, {fs::path(unsigned_), "", ""}));
  // A shortcut that cannot be read gives 650, so it is not mistaken for a target with a bad
  // signature.
  const std::wstring broken = dir_.WriteFile("broken.lnk", "NVLNK1\n").wstring();
  const struct {
    const char* name;
    std::wstring program;
    int expected;
  } rows[] = {{"signed target", good.wstring(), 0}, {"unsigned target", bad.wstring(), 15}, {"unreadable", broken, 650}};
  for (const auto& row : rows) {
    fs::remove(Record());
    std::uint32_t exitCode = 77;
    EXPECT_EQ(PU::LaunchProcessWithSamePrivilege(row.program, {L"x"}, true, &exitCode, false, ""), row.expected)
        << row.name;
    EXPECT_EQ(fs::exists(Record()), row.expected == 0) << row.name;
  }
  // The loop ends with a refused row and no record, so the good shortcut is launched again.
  // argv[0] is then the target's path and not the shortcut's.
  ASSERT_EQ(PU::LaunchProcessWithSamePrivilege(good.wstring(), {L"x"}, true, nullptr, false, ""), 0);
  EXPECT_EQ(Argv(Record()), (std::vector<std::string>{Signed(), "x"}));
}

// A signed program that cannot be copied for its check (here: beyond the
// file size the process may write) is not started, and the failure is not
// passed off as a bad signature.
TEST_F(ProcessLaunchTest, AProgramThatCannotBeCopiedFailsToLaunchWithoutBlamingItsSignature) {
  std::uint32_t exitCode = 99;
  int result = 0;
  {
    // Half the program's size is too little for a full copy. The limit counts for the whole
    // process, so it is lifted before the checks.
    testkit::ScopedFileSizeLimit limit(fs::file_size(fs::path(signed_)) / 2);
    ASSERT_TRUE(limit.active());
    result = PU::LaunchProcessWithSamePrivilege(signed_, {}, false, &exitCode, false, "");
  }
  EXPECT_EQ(result, 2);
  EXPECT_EQ(exitCode, 99u);
  EXPECT_FALSE(fs::exists(Record()));
  EXPECT_EQ(PU::LaunchProcessWithSamePrivilege(signed_, {}, false, &exitCode, false, ""), 0) << "fine without the limit";
}

// The signed recording child made large, so that reading it takes a while,
// and the first bytes of another program (which exits 1 and records nothing)
// that an attacker with write access puts over its start once the launcher
// has begun to read it.
TEST_F(ProcessLaunchTest, ARewriteDuringTheCheckNeverRunsTheRewrittenCode) {
  // 64 << 20 is 67108864 zero bytes behind the program. They lie outside what its headers tell the
  // loader to map, so the child behaves as before and only takes longer to read.
  constexpr std::size_t kPadding = 64 << 20;
  const std::string content = testkit::ReadFile(NVCHILD) + std::string(kPadding, '\0');
  const std::string signedBytes = test_signing::Signed(content, signer_, root_);
  const std::wstring program = Executable("large child", signedBytes);
  const std::string rewritten = testkit::ReadFile("/bin/false");
  // The new bytes have to be fewer than the old ones, so that they cover only the start and leave
  // the rest of the file standing.
  ASSERT_LT(rewritten.size(), content.size());
  const fs::path helperRecord = dir_.path() / "helper.json";
  testkit::ScopedEnv helper{"NVELEVATE_RECORD", helperRecord.string()};

  const struct {
    const char* name;
    // Brings the three forms to one signature: the unsigned code of the first is converted, and
    // each fills the same exitCode.
    std::function<int(std::int32_t&)> launch;  // the launcher's result
  } rows[] = {
      {"with the caller's rights",
       [&](std::int32_t& exitCode) {
         std::uint32_t code = 77;
         const int result = PU::LaunchProcessWithSamePrivilege(program, {}, false, &code, false, "");
         exitCode = static_cast<std::int32_t>(code);
         return result;
       }},
      {"with a time-out", [&](std::int32_t& exitCode) {
         std::wstring path = program;
         return PU::LaunchProcessWithSamePrivilege(path, L"", 1min, exitCode, "");
       }},
      {"elevated through the helper", [&](std::int32_t& exitCode) {
         // Lives only for this call, so the other rows run without the user identity.
         testkit::ScopedTestIdentity identity{"user"};
         std::uint32_t lastError = 0;
         return PU::LaunchProcessAsElevated(program, L"", &lastError, &exitCode, "");
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    {
      { std::ofstream(fs::path(program), std::ios::binary) << signedBytes; }
      std::int32_t exitCode = 77;
      // A launch with no rewrite comes first. If it failed, a 15 in the rounds below would prove
      // nothing.
      ASSERT_EQ(row.launch(exitCode), 0) << "without an attacker the signed program runs";
      ASSERT_EQ(exitCode, 0);
    }
    // Three delays let the rewrite land at different points of the read.
    for (const std::chrono::milliseconds delay : {0ms, 10ms, 40ms}) {
      SCOPED_TRACE(delay.count());
      // Each round needs the signed bytes back and no old record, or it would judge the round
      // before.
      fs::remove(Record());
      { std::ofstream(fs::path(program), std::ios::binary) << signedBytes; }
      testkit::InPlaceRewrite attacker(program, rewritten, delay);
      ASSERT_TRUE(attacker.watching());
      std::int32_t exitCode = 77;
      const int result = row.launch(exitCode);
      // A round in which no rewrite took place could pass for the wrong reason, so that is ruled
      // out before the result is judged.
      ASSERT_TRUE(attacker.Finish()) << "the file was rewritten while the launch read it";
      // The signed program records itself and exits 0; the rewritten one would exit 1 without a record.
      // A rewrite that lands before the copy (the launch reads the file once first, for a shortcut's
      // header) is caught by the signature check instead.
      if (result == 0) {
        EXPECT_EQ(exitCode, 0) << "the rewritten code ran";
        EXPECT_TRUE(fs::exists(Record())) << "the signed code ran";
      } else {
        EXPECT_EQ(result, 15) << "only a refused signature stops the launch";
        EXPECT_FALSE(fs::exists(Record()));
      }
    }
  }
}

}  // namespace

namespace {

// Not of the standard exception family: what a foreign callee might throw.
struct ForeignFault {};

// Keeps every line, and throws ForeignFault from the one that contains `trigger`.
class ThrowingSink {
 public:
  explicit ThrowingSink(std::string trigger) : trigger_(std::move(trigger)) {
    // The lambda holds this, so the object must stay alive and in place while registered. The line
    // is kept before the throw, hence the trigger line is in the list as well; the exception then
    // travels up into whoever logged.
    Norvane::SetLogSink([this](int level, const char* text) {
      lines_.push_back({level, text});
      if (std::string(text).find(trigger_) != std::string::npos) throw ForeignFault{};
    });
  }
  // Unregisters before the members go, so that no later line reaches a destroyed object.
  ~ThrowingSink() { Norvane::SetLogSink(nullptr); }
  // A copy would not be the registered object, yet its destructor would unregister the original.
  ThrowingSink(const ThrowingSink&) = delete;
  ThrowingSink& operator=(const ThrowingSink&) = delete;
  const std::vector<LoggedLine>& lines() const { return lines_; }

 private:
  std::string trigger_;
  std::vector<LoggedLine> lines_;
};

}  // namespace

TEST_F(ProcessLaunchTest, AForeignExceptionInsideALaunchIsCaughtAndGivesTwo) {
  // The handler logs this through the same sink. It contains none of the triggers, so reporting
  // the first exception does not throw a second.
  const std::string kCaught = "Some exception occured during command execution ";
  const struct {
    const char* name;
    const char* trigger;
    int level;
    std::function<int()> launch;
  } rows[] = {
      {.name = "time-out form, thrown while the child runs",
       .trigger = "timed out",
       .level = 4,
       .launch =
           [&] {
             std::wstring program = signed_;
             std::int32_t exitCode = 77;
             return PU::LaunchProcessWithSamePrivilege(program, L"", 50ms, exitCode, "");
           }},
      {.name = "captured command",
       .trigger = "Executing command:",
       .level = 3,
       .launch =
           [&] {
             std::int32_t exitCode = 77;
             const bool dontWait = false;
             return PU::ExecuteCommandSilently(L"\"" + signed_ + L"\"", exitCode, dontWait, "");
           }},
      {.name = "captured program with arguments",
       .trigger = "Executing command:",
       .level = 3,
       .launch =
           [&] {
             std::int32_t exitCode = 77;
             const bool dontWait = true;
             return PU::ExecuteProcessWithArguments(signed_, {L"x"}, exitCode, dontWait, "");
           }},
  };
  // Keeps the child of the time-out row blocked, so that its 50 ms pass and the line with the
  // trigger is logged.
  testkit::ScopedEnv wait{"NVCHILD_WAIT", Gate().string()};
  for (const auto& row : rows) {
    ThrowingSink sink(row.trigger);
    int result = -1;
    EXPECT_NO_THROW(result = row.launch()) << row.name;
    EXPECT_EQ(result, 2) << row.name;
    ASSERT_FALSE(sink.lines().empty()) << row.name;
    const LoggedLine& last = sink.lines().back();
    EXPECT_EQ(last.level, row.level) << row.name;
    EXPECT_TRUE(last.text.ends_with(kCaught)) << row.name << ": " << last.text;
  }
}
