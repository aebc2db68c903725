/*
 * Starts a real child program, NVCHILD, and checks what it received and how it ended. The child is
 * steered by environment variables, which must be set before the spawn: NVCHILD_RECORD names the
 * JSON file it fills with its arguments, folder and open descriptors, NVCHILD_EXIT sets its exit
 * code, and NVCHILD_WAIT holds it at a FIFO. On top of that come the start with administrator
 * rights, directly or through a helper, and the splitting of Windows command lines.
 */
#include "win/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "testkit/test_identity.h"
#include "win/win_error.h"

namespace {

namespace W = Norvane::Win;
namespace fs = std::filesystem;

Json::Value ReadJson(const fs::path& file) {
  Json::Value value;
  Json::Reader().parse(testkit::ReadFile(file), value);
  return value;
}

std::vector<std::string> Strings(const Json::Value& array) {
  std::vector<std::string> texts;
  for (const Json::Value& item : array) texts.push_back(item.asString());
  return texts;
}

class ProcessTest : public ::testing::Test {
 protected:
  fs::path Record() const { return dir_.path() / "record.json"; }
  // A FIFO the child reads to its end: it runs until the test releases it.
  fs::path Gate() const {
    const fs::path gate = dir_.path() / "gate";
    ::mkfifo(gate.c_str(), 0600);
    return gate;
  }
  // Opening for writing blocks until the child has the FIFO open for reading, so a release cannot
  // come too early. The close then gives the child its end of file.
  static void Release(const fs::path& gate) { ::close(::open(gate.c_str(), O_WRONLY)); }

  // Has to stay ahead of record_: members are initialised in order of declaration, and Record()
  // reads this path.
  testkit::TempDir dir_;
  testkit::ScopedEnv record_{"NVCHILD_RECORD", Record().string()};
  testkit::ScopedEnv marker_{"NVCHILD_MARKER", "passed-on"};
};

TEST_F(ProcessTest, DeliversTheArgumentVectorFolderAndEnvironmentButNoStrayDescriptors) {
  const int stray = ::open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
  // A number below 3 would take the place of a standard stream and prove nothing about stray
  // descriptors.
  ASSERT_GE(stray, 3);
  const std::vector<std::string> argv{"shown-name", "a b", "", "\"q\"", "back\\slash"};
  W::SpawnOptions options;
  options.workingFolder = dir_.path();
  for (const bool throughDescriptor : {false, true}) {
    // Otherwise the second pass could read the record of the first and succeed without a child
    // having written one.
    fs::remove(Record());
    const W::UniqueFd program(::open(NVCHILD, O_RDONLY | O_CLOEXEC));
    W::ChildProcess child = throughDescriptor ? W::SpawnProgramFromDescriptor(program.get(), argv, options)
                                              : W::SpawnProgram(NVCHILD, argv, options);
    EXPECT_EQ(child.Wait(), 0);
    const Json::Value record = ReadJson(Record());
    EXPECT_EQ(Strings(record["argv"]), argv) << throughDescriptor;
    // The child sees its folder with symbolic links resolved, and the temporary path may contain
    // some.
    EXPECT_EQ(record["cwd"].asString(), fs::canonical(dir_.path()).string());
    EXPECT_EQ(record["marker"].asString(), "passed-on");
    EXPECT_EQ(record["fds"].size(), 0u) << record["fds"];
  }
  ::close(stray);
}

TEST_F(ProcessTest, ReportsExitCodesAndSignals) {
  {
    testkit::ScopedEnv exit{"NVCHILD_EXIT", "8"};
    EXPECT_EQ(W::SpawnProgram(NVCHILD, {"c"}).Wait(), 8);
  }
  // Nobody releases this gate, so the child can end only by the signal, giving 128 + 15 = 143.
  testkit::ScopedEnv wait{"NVCHILD_WAIT", Gate().string()};
  W::ChildProcess child = W::SpawnProgram(NVCHILD, {"c"});
  ::kill(child.id(), SIGTERM);
  EXPECT_EQ(child.Wait(), 128 + SIGTERM);
}

TEST_F(ProcessTest, AWaitAfterTheEndNeverTakesAnotherChildsStatus) {
  testkit::ScopedEnv exit_code{"NVCHILD_EXIT", "3"};
  W::ChildProcess first = W::SpawnProgram(NVCHILD, {"c"});
  ASSERT_EQ(first.Wait(), 3);
  testkit::ScopedEnv other_code{"NVCHILD_EXIT", "5"};
  W::ChildProcess second = W::SpawnProgram(NVCHILD, {"c"});
  // The first child is already reaped. A wait for just any child would swallow the 5 of the second
  // one, and a kill that reached beyond the first would change it.
  EXPECT_THROW(first.Wait(), std::system_error);
  EXPECT_THROW(first.WaitFor(std::chrono::milliseconds(10)), std::system_error);
  first.Kill();
  EXPECT_EQ(second.Wait(), 5) << "the other child's status is still its own";
}

TEST_F(ProcessTest, FailedStartsThrowWithTheWindowsCode) {
  // Has the execute bit but no program format, so the start fails on its content; the other file
  // is refused for lacking the bit.
  const fs::path plain = dir_.WriteFile("not-a-program", "text");
  ::chmod(plain.c_str(), 0700);
  const fs::path denied = dir_.WriteFile("no-exec-bit", "text");
  W::SpawnOptions missingFolder;
  missingFolder.workingFolder = dir_.path() / "missing";
  const struct {
    const char* name;
    fs::path program;
    W::SpawnOptions options;
    W::ErrorCode expected;
  } rows[] = {
      {"missing program", dir_.path() / "missing", {}, W::ERROR_FILE_NOT_FOUND},
      {"not executable", denied, {}, W::ERROR_ACCESS_DENIED},
      {"not a program", plain, {}, W::ERROR_BAD_EXE_FORMAT},
      {"missing working folder", NVCHILD, missingFolder, W::ERROR_FILE_NOT_FOUND},
  };
  for (const auto& row : rows) {
    // Keeps the code of the previous row from passing for the result of this one.
    W::SetLastError(0);
    EXPECT_THROW(W::SpawnProgram(row.program, {"x"}, row.options), std::system_error) << row.name;
    EXPECT_EQ(W::GetLastError(), row.expected) << row.name;
  }
  // The row with the missing folder names a working program, so a record would show that it ran
  // regardless.
  EXPECT_FALSE(fs::exists(Record()));
}

TEST_F(ProcessTest, TimedWaitLeavesTheChildRunningUntilKilled) {
  testkit::ScopedEnv wait{"NVCHILD_WAIT", Gate().string()};
  W::ChildProcess child = W::SpawnProgram(NVCHILD, {"c"});
  // Kept apart because the child has to be looked up once more after Kill has let go of it.
  const pid_t pid = child.id();
  EXPECT_EQ(child.WaitFor(std::chrono::milliseconds(50)), std::nullopt);
  // Signal 0 delivers nothing and only tells whether the process exists.
  EXPECT_EQ(::kill(pid, 0), 0);
  child.Kill();
  EXPECT_FALSE(child.attached());
  EXPECT_EQ(::kill(pid, 0), -1);  // gone, not even a zombie
}

TEST_F(ProcessTest, TimedWaitGivesTheExitCodeOfAChildThatEnds) {
  testkit::ScopedEnv exit{"NVCHILD_EXIT", "3"};
  // The minute is only an upper limit; the call returns as soon as the child ends.
  EXPECT_EQ(W::SpawnProgram(NVCHILD, {"c"}).WaitFor(std::chrono::minutes(1)), 3);
}

TEST_F(ProcessTest, DetachedChildRunsOnAndIsReapedWhenItEnds) {
  const fs::path gate = Gate();
  testkit::ScopedEnv wait{"NVCHILD_WAIT", gate.string()};
  pid_t pid = 0;
  {
    W::ChildProcess child = W::SpawnProgram(NVCHILD, {"c"});
    pid = child.id();
    child.Detach();
  }
  // The handle is gone while the gate still holds the child, so this shows that a detached child
  // outlives its handle.
  EXPECT_EQ(::kill(pid, 0), 0);
  Release(gate);
  // kill(pid, 0) succeeds for a zombie, so this ends only once the child is reaped.
  while (::kill(pid, 0) == 0) ::usleep(1000);
}

TEST_F(ProcessTest, ElevationRunsDirectlyWithRightsAndThroughTheHelperWithout) {
  const fs::path helperRecord = dir_.path() / "helper.json";
  // Allows the test identity and names NVELEVATE as the helper, so both ways can be tried whatever
  // rights the tests run with.
  dir_.WriteFile("deployment.json", std::string("{") + testkit::kIdentityOverrideMember + R"(, "elevation": {"helper": ")" +
                                        std::string(NVELEVATE) + R"("}})");
  testkit::ScopedEnv deployment{"NORVANE_DEPLOYMENT", (dir_.path() / "deployment.json").string()};
  testkit::ScopedEnv helper{"NVELEVATE_RECORD", helperRecord.string()};
  const W::UniqueFd program(::open(NVCHILD, O_RDONLY | O_CLOEXEC));
  {
    testkit::ScopedTestIdentity identity{"elevated"};
    // The program comes from the descriptor, while the path given here only becomes the first
    // argument the child sees.
    W::ElevatedChild direct = W::SpawnElevated(program.get(), "/opt/shown", {"a b"});
    EXPECT_FALSE(direct.throughHelper);
    EXPECT_EQ(direct.child.Wait(), 0);
    EXPECT_FALSE(fs::exists(helperRecord));
    EXPECT_EQ(Strings(ReadJson(Record())["argv"]), (std::vector<std::string>{"/opt/shown", "a b"}));
  }
  testkit::ScopedTestIdentity identity{"user"};
  W::ElevatedChild helped = W::SpawnElevated(program.get(), "/opt/shown", {"a b", ""});
  EXPECT_TRUE(helped.throughHelper);
  EXPECT_EQ(helped.child.Wait(), 0);
  // The helper is handed a path, not a descriptor, so the program reaches it as descriptor 3 and
  // is named through /proc. The shown path therefore gets lost on this way.
  EXPECT_EQ(Strings(ReadJson(helperRecord)["argv"]),
            (std::vector<std::string>{NVELEVATE, "/proc/self/fd/3", "a b", ""}));
  const Json::Value record = ReadJson(Record());
  EXPECT_EQ(Strings(record["argv"]), (std::vector<std::string>{"/proc/self/fd/3", "a b", ""}));
  // Descriptor 3 serves the helper alone and must not stay open in the program it starts.
  EXPECT_EQ(record["fds"].size(), 0u) << record["fds"];
}

TEST(ParseCommandLine, QuotedArgumentsComeBackWholeAndUnchanged) {
  const std::vector<std::wstring> arguments = {L"plain",       L"two words",   L"a\" --evil \"b", L"C:\\dir\\",
                                               L"",            L"\"quoted\"",  L"back\\\"slash", L"tab\there",
                                               L"\\\\server\\", L"end\\\\"};
  std::wstring line = L"program";
  for (const std::wstring& argument : arguments) line += L" " + W::QuoteCommandLineArgument(argument);
  std::vector<std::wstring> expected = {L"program"};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(W::ParseCommandLine(line), expected) << std::string(line.begin(), line.end());
}

TEST(ParseCommandLine, FollowsTheWindowsArgumentRules) {
  // Backslashes count as escapes only in front of a quote. Two of them give one backslash and
  // leave the quote its role, so a\\"b c" is a\b c; a single one makes the quote literal, so a\"b
  // is a"b. Inside quotes, a doubled quote stands for one. The first word follows the same rules
  // as the rest.
  const struct {
    std::wstring line;
    std::vector<std::wstring> expected;
  } rows[] = {
      {L"", {}},
      {L"  \t ", {}},
      {L"a  b\tc", {L"a", L"b", L"c"}},
      {L"\"a b\" c", {L"a b", L"c"}},
      {L"\"\" x", {L"", L"x"}},
      {L"a\"b c\"d", {L"ab cd"}},
      {L"\"say \"\"hi\"\"\"", {L"say \"hi\""}},
      {L"a\\\\b", {L"a\\\\b"}},
      {L"a\\\"b", {L"a\"b"}},
      {L"a\\\\\"b c\"", {L"a\\b c"}},
      {L"\"C:\\Program Files\\\\\" next", {L"C:\\Program Files\\", L"next"}},
  };
  for (const auto& row : rows) EXPECT_EQ(W::ParseCommandLine(row.line), row.expected);
}

}  // namespace
