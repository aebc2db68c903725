/*
 * Runs the calls that end and list processes against real children, mostly copies of /bin/sleep in
 * known folders, and reads the outcome from a child's wait status, the returned ids and paths, or
 * the captured log. The fixture builds two folders whose names share a prefix, so a match that
 * ignores the folder boundary shows up. One test needs a caller inside the folder being cleared;
 * it starts a copy of this very program, which acts before main and exits without running a test.
 */
#include "process/process_control.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../../utils/tests/log_capture.h"
#include "child_process.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace {

namespace PU = Norvane::KWZUtils::ProcessUtils;
namespace fs = std::filesystem;

// A copy of this test program started with this variable asks every process
// of its own folder to end, to show that the caller survives its own request.
const bool kTerminatesOwnFolder = [] {
  // This initializer runs before main, so such a copy leaves through _exit without reaching the
  // tests. Exit code 0 means the request reported success, 3 that it did not; a signal in the wait
  // status means the caller was hit.
  const char* folder = std::getenv("NORVANE_TEST_TERMINATE_OWN_FOLDER");
  if (folder) ::_exit(PU::TerminateProcessesRunningFromDirectory(fs::path(folder).wstring(), "") == 0 ? 0 : 3);
  return false;
}();

bool KilledBySigkill(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

// Copies of /bin/sleep in the sibling folders "app" and "application".
class RunningProgramsTest : public ::testing::Test {
 protected:
  RunningProgramsTest() {
    for (const fs::path& program : {app_, application_}) {
      fs::create_directories(program.parent_path());
      fs::copy_file("/bin/sleep", program);
    }
  }
  testkit::TempDir dir_;
  // Unique to this test process, since other tests may run the same copies at the same time.
  std::string name_ = "nv-probe-" + std::to_string(::getpid());
  fs::path app_ = dir_.path() / "app" / name_;
  fs::path application_ = dir_.path() / "application" / name_;
};

TEST_F(RunningProgramsTest, TerminationByFolderStopsAtTheFolderBoundary) {
  fs::create_directory_symlink(dir_.path() / "app", dir_.path() / "linked");
  // All five name the same folder: plain, with a trailing slash, through dot-dot, relative, and
  // through a symbolic link.
  const std::string folders[] = {"app", "app/", "app/../app", "./app", "linked"};
  for (const std::string& folder : folders) {
    ChildProcess inApp(app_);
    ChildProcess inApplication(application_);
    // Only ./app is passed as a relative path; it means the right folder because the current
    // folder is dir_ during the call.
    const fs::path given = folder.starts_with("./") ? fs::path(folder) : dir_.path() / folder;
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_.path());
    EXPECT_EQ(PU::TerminateProcessesRunningFromDirectory(given.wstring(), ""), 0) << folder;
    fs::current_path(cwd);
    EXPECT_TRUE(KilledBySigkill(inApp.Wait())) << folder;
    EXPECT_TRUE(inApplication.Running()) << folder << ": a sibling folder that shares the prefix";
  }
}

TEST_F(RunningProgramsTest, TerminationByFolderSparesTheCaller) {
  const fs::path self = dir_.path() / "app" / "process-tests";
  fs::copy_file("/proc/self/exe", self);
  ChildProcess sibling(app_);
  ChildProcess caller(self, {}, std::nullopt, {"NORVANE_TEST_TERMINATE_OWN_FOLDER=" + (dir_.path() / "app").string()});
  const int status = caller.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "the caller was terminated";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(KilledBySigkill(sibling.Wait()));
}

TEST(ProcessTermination, TheRootFolderIsRefusedWhateverItsSpelling) {
  // Each spelling resolves to /, below which every program file lies; accepting it would select
  // all processes.
  for (const wchar_t* root : {L"/", L"/tmp/..", L"//"}) EXPECT_EQ(PU::TerminateProcessesRunningFromDirectory(root, ""), 4) << root;
}

TEST(ProcessTermination, EmptyFolderIsABadArgument) {
  LogCapture log;
  EXPECT_EQ(PU::TerminateProcessesRunningFromDirectory(L"", "ctx"), 4);
  EXPECT_EQ(log.lines(), (std::vector<LoggedLine>{
                             {3, "[ Norvane::KWZUtils::ProcessUtils::TerminateProcessesRunningFromDirectory ]  ctx "
                                 "Input directory is empty! "}}));
}

TEST_F(RunningProgramsTest, TerminationById) {
  // For kill, 0 means the caller's own group and -1 every process it may signal, so both entry
  // points turn them down with 4.
  for (const int id : {0, -1}) {
    EXPECT_EQ(PU::TerminateProcessViaPid(id), 4) << id;
    EXPECT_EQ(PU::TerminateProcessViaPidImpl(id, ""), 4) << id << ": would signal a whole group";
  }

  ChildProcess child(app_);
  const int id = child.pid();
  EXPECT_EQ(PU::TerminateProcessViaPid(id), 0);
  // The wait also reaps the child. Until then its id would still exist and the second request
  // below could succeed.
  EXPECT_TRUE(KilledBySigkill(child.Wait()));

  LogCapture log;
  EXPECT_EQ(PU::TerminateProcessViaPidImpl(id, "ctx"), 2) << "the process is gone";
  EXPECT_EQ(log.lines(), (std::vector<LoggedLine>{
                             {3, "[ Norvane::KWZUtils::ProcessUtils::TerminateProcessViaPidImpl ]  ctx Error happened "
                                 "while terminating process with pid: " +
                                     std::to_string(id) + " . Error code: " + "6" +
                                     " "}}));
}

TEST_F(RunningProgramsTest, QueriesFindEveryInstanceOfTheProgramFile) {
  ChildProcess first(app_);
  ChildProcess second(app_);
  ChildProcess other(application_);

  std::vector<std::uint32_t> ids;
  // The path that does not exist adds no id and is no error. The test assumes no order of the ids,
  // so both lists are sorted.
  EXPECT_EQ(PU::GetRunningProcessPids({app_.wstring(), (dir_.path() / "missing").wstring()}, ids, ""), 0);
  std::ranges::sort(ids);
  std::vector<std::uint32_t> expected{static_cast<std::uint32_t>(first.pid()), static_cast<std::uint32_t>(second.pid())};
  std::ranges::sort(expected);
  EXPECT_EQ(ids, expected);

  int count = -1;
  EXPECT_EQ(PU::GetRunningProcessInstanceCountByPath(app_.string(), count, ""), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(PU::GetRunningProcessInstanceCountByName(name_, count, ""), 0);
  // Both folders hold a file of this name: two children run from app and one from application.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(PU::GetRunningProcessInstanceCountByName("NV-PROBE-" + std::to_string(::getpid()), count, ""), 0);
  EXPECT_EQ(count, 0) << "names are compared with their letter case";

  std::vector<std::string> paths;
  EXPECT_EQ(PU::GetRunningProcessPaths(paths, ""), 0);
  EXPECT_EQ(std::ranges::count(paths, app_.string()), 2);
  EXPECT_NE(std::ranges::find(paths, fs::read_symlink("/proc/self/exe").string()), paths.end());
}

TEST_F(RunningProgramsTest, ProcessesUsingAFileAreNamedOncePerMappedFile) {
  ChildProcess user(app_);
  std::vector<std::wstring> images{L"already there"};
  // A missing file gives 450 and the caller's list keeps what it held.
  EXPECT_EQ(PU::GetPathsOfProcessesUsingFileAtPath((dir_.path() / "missing").wstring(), images, ""), 450);
  EXPECT_EQ(images, std::vector<std::wstring>{L"already there"});

  images.clear();
  // A running program has its own file mapped, so the child counts as the user of app_ and its
  // path is reported.
  EXPECT_EQ(PU::GetPathsOfProcessesUsingFileAtPath(app_.wstring(), images, ""), PU::kStatusFileInUse);
  EXPECT_EQ(images, std::vector<std::wstring>{app_.wstring()});

  std::wstring upper = app_.wstring();
  std::ranges::transform(upper, upper.begin(), [](wchar_t c) { return std::towupper(c); });
  images.clear();
  EXPECT_EQ(PU::GetPathsOfProcessesUsingFileAtPathImpl(upper, images), PU::kStatusFileInUse) << "letter case ignored";
  EXPECT_EQ(images, std::vector<std::wstring>{app_.wstring()});

  user.Kill();
  images.clear();
  EXPECT_EQ(PU::GetPathsOfProcessesUsingFileAtPath(app_.wstring(), images, ""), 0);
  EXPECT_TRUE(images.empty());
}

TEST(ProcessQueries, AppPathIsThisProgram) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(PU::GetAppPath(""), self.wstring());
  EXPECT_EQ(PU::GetAppParentPath(""), self.parent_path().wstring());
}

TEST(ProcessQueries, RecommendedThreadCount) {
  // The rows fit (hardware - 1) / 2 rounded down and held between 2 and 10: 12 gives 5, 6 gives 2,
  // 64 gives 31 and is cut to 10. Zero, which the standard library reports for an unknown count,
  // gives the minimum.
  const struct {
    unsigned hardware;
    int workers;
  } rows[] = {{0, 2}, {1, 2}, {6, 2}, {7, 3}, {8, 3}, {12, 5}, {16, 7}, {20, 9}, {21, 10}, {64, 10}};
  for (const auto& row : rows) EXPECT_EQ(PU::RecommendedThreadCountFor(row.hardware), row.workers) << row.hardware;
}

TEST(ProcessQueries, EnvironmentMapKeepsValuesWithEqualsSigns) {
  testkit::ScopedEnv probe("NV_ENVIRONMENT_PROBE", "a=b=c");
  testkit::ScopedEnv empty("NV_ENVIRONMENT_EMPTY", "");
  std::map<std::string, std::string> environment{{"NV_ENVIRONMENT_PROBE", "kept"}};
  PU::GetEnvironmentMap(environment, "");
  EXPECT_EQ(environment["NV_ENVIRONMENT_PROBE"], "kept") << "an existing name keeps its value";
  environment.clear();
  PU::GetEnvironmentMap(environment, "");
  // The entry is cut at the first equals sign only. at throws for a missing name, where the index
  // operator would add an empty value.
  EXPECT_EQ(environment.at("NV_ENVIRONMENT_PROBE"), "a=b=c");
  EXPECT_EQ(environment.at("NV_ENVIRONMENT_EMPTY"), "");
  EXPECT_FALSE(environment.contains(""));
}

}  // namespace
