#include "process/token_launch.h"
#include "process/logon_users.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../utils/tests/log_capture.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "testkit/test_identity.h"
#include "testkit/test_signing.h"
#include "win/logon_sessions.h"

namespace {

namespace W = Norvane::Win;
namespace PU = Norvane::KWZUtils::ProcessUtils;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

Json::Value ReadJson(const fs::path& file) {
  Json::Value value;
  std::istringstream text(testkit::ReadFile(file));
  Json::parseFromStream(Json::CharReaderBuilder(), text, &value, nullptr);
  return value;
}

// A signed, an unsigned and a tampered copy of the recording child, in
// folders an unprivileged user may enter, and a record folder that user owns.
class TokenLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to start a child as another user";
    ASSERT_NE(::getpwuid(kNobody), nullptr) << "the test needs the account 'nobody'";
    fs::permissions(dir_.path(), fs::perms(0711));
    fs::create_directory(dir_.path() / "my tools");
    fs::permissions(dir_.path() / "my tools", fs::perms(0755));
    fs::create_directory(records_);
    ASSERT_EQ(::chown(records_.c_str(), kNobody, kNobody), 0);
    const std::string bytes = testkit::ReadFile(NVCHILD);
    const std::string signedBytes = test_signing::Signed(bytes, signer_, root_);
    signed_ = Executable("my tools/child", signedBytes);
    unsigned_ = Executable("my tools/unsigned", bytes);
    std::string tampered = signedBytes;
    tampered[tampered.size() / 3] ^= 1;
    tampered_ = Executable("my tools/tampered", tampered);
    dir_.WriteFile("deployment.json", test_signing::Deployment(root_, {"Norvane Inc"}));
  }
  std::wstring Executable(const std::string& name, const std::string& bytes) const {
    const fs::path path = dir_.WriteFile(name, bytes);
    fs::permissions(path, fs::perms(0755));
    return path.wstring();
  }

  testkit::TempDir dir_;
  fs::path records_ = dir_.path() / "records";
  fs::path record_ = records_ / "record.json";
  testkit::ScopedEnv deployment_{"NORVANE_DEPLOYMENT", (dir_.path() / "deployment.json").string()};
  testkit::ScopedEnv recordEnv_{"NVCHILD_RECORD", record_.string()};
  testkit::ScopedEnv pkexec_{"PKEXEC_UID", std::nullopt};
  test_signing::Identity root_ = test_signing::Make("Test Root", false, nullptr);
  test_signing::Identity signer_ = test_signing::Make("CN=Norvane Inc", true, &root_);
  std::wstring signed_;
  std::wstring unsigned_;
  std::wstring tampered_;
};

bool WaitForFile(const fs::path& file) {
  // The de-elevated child is not waited for; its record appears when it has run.
  for (int i = 0; i < 5000 && !fs::exists(file); ++i) ::usleep(1000);
  return fs::exists(file);
}

TEST_F(TokenLaunch, DeElevatedChildRunsAsTheDesktopUserWhileTheCallerStaysRoot) {
  testkit::ScopedTestIdentity identity{"elevated"};
  testkit::ScopedEnv sudo{"SUDO_UID", std::to_string(kNobody)};
  std::uint32_t code = 77;
  const bool strict = true;
  ASSERT_EQ(PU::LaunchProcessDeElevated(signed_, {L"a b", L"c"}, true, &code, strict, ""), 0);
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(WaitForFile(record_));
  const Json::Value seen = ReadJson(record_);
  const passwd* nobody = ::getpwuid(kNobody);
  EXPECT_EQ(seen["uid"].asUInt(), kNobody);
  EXPECT_EQ(seen["gid"].asUInt(), nobody->pw_gid);
  const std::optional<W::UserToken> token = W::UserTokenOf(kNobody);
  ASSERT_TRUE(token);
  std::vector<gid_t> groups;
  for (const Json::Value& group : seen["groups"]) groups.push_back(group.asUInt());
  std::vector<gid_t> expected = token->groups;
  std::sort(groups.begin(), groups.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(groups, expected) << "root's groups must not reach the child";
  EXPECT_EQ(seen["argv"][1].asString(), "a b");
  EXPECT_EQ(seen["cwd"].asString(), (dir_.path() / "my tools").string());
  EXPECT_EQ(seen["fds"].size(), 0u);
  EXPECT_EQ(seen["stdout"].asString(), "/dev/null") << "root's output streams must not reach the child";
  EXPECT_EQ(seen["stderr"].asString(), "/dev/null");
  EXPECT_EQ(::getuid(), 0u);
  EXPECT_EQ(::geteuid(), 0u);
  EXPECT_EQ(::getegid(), 0u);
}

TEST_F(TokenLaunch, DeElevationRefusesBadProgramsAndNeverFallsBackToRoot) {
  testkit::ScopedTestIdentity identity{"elevated"};
  const struct {
    const char* name;
    std::wstring program;
    std::optional<std::string> sudoUid;
    int result;
  } rows[] = {
      {.name = "unsigned", .program = unsigned_, .sudoUid = std::to_string(kNobody), .result = 15},
      {.name = "tampered", .program = tampered_, .sudoUid = std::to_string(kNobody), .result = 15},
      {.name = "missing", .program = (dir_.path() / "none").wstring(), .sudoUid = std::to_string(kNobody), .result = 5},
      {.name = "no desktop user, strict or not", .program = signed_, .sudoUid = std::nullopt, .result = 2},
  };
  for (const auto& row : rows) {
    testkit::ScopedEnv sudo{"SUDO_UID", row.sudoUid};
    for (const bool strict : {true, false}) {
      std::uint32_t code = 77;
      EXPECT_EQ(PU::LaunchProcessDeElevated(row.program, {}, true, &code, strict, ""), row.result) << row.name;
    }
  }
  ::usleep(100'000);
  EXPECT_FALSE(fs::exists(record_)) << "nothing ran, and nothing ran as root";
}

TEST_F(TokenLaunch, LoggedOnUserFormRunsAsTheSessionsUserWithItsOwnEnvironment) {
  W::ScopedSessionSource sessions(std::make_unique<W::SeededSessionSource>(W::SessionSnapshot{
      .sessions = {{.id = 1, .state = W::ConnectState::kActive, .userName = "nobody", .domain = "HOST", .uid = kNobody}},
      .logons = {{.sessionId = 1, .userName = "nobody", .domain = "HOST", .logonServer = "HOST", .uid = kNobody}}}));
  // The user's environment carries no NVCHILD_RECORD: a long-lived signed
  // program is inspected through /proc instead.
  const fs::path sleeper = dir_.WriteFile("my tools/sleeper", test_signing::Signed(testkit::ReadFile("/bin/sleep"),
                                                                                 signer_, root_));
  fs::permissions(sleeper, fs::perms(0755));
  std::int32_t exitCode = 77;
  std::int32_t started = 0;
  const bool dontWait = true;
  ASSERT_EQ(PU::LaunchProcessWithImpersonation(0, sleeper.wstring(), {L"30"}, exitCode, started, dontWait, ""), 0);
  EXPECT_EQ(exitCode, 77);
  ASSERT_GT(started, 0);
  const std::string status = testkit::ReadFile("/proc/" + std::to_string(started) + "/status");
  const std::string environment = testkit::ReadFile("/proc/" + std::to_string(started) + "/environ");
  ::kill(started, SIGKILL);
  EXPECT_NE(status.find("\nUid:\t65534\t65534\t65534\t65534\n"), std::string::npos) << status;
  EXPECT_NE(environment.find("USER=nobody"), std::string::npos);
  EXPECT_EQ(environment.find("NVCHILD_RECORD"), std::string::npos) << "nothing of the caller's environment";

  const bool wait = false;
  EXPECT_EQ(PU::LaunchProcessWithImpersonation(0, signed_, {L"x"}, exitCode, started, wait, ""), 0);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(PU::LaunchProcessWithImpersonation(0, tampered_, {L"x"}, exitCode, started, wait, ""), 15);
}

TEST_F(TokenLaunch, LoggedOnUserFormRefusesOverlongTextsAndMissingUsers) {
  W::ScopedSessionSource sessions(std::make_unique<W::SeededSessionSource>(W::SessionSnapshot{
      .sessions = {{.id = 1, .state = W::ConnectState::kActive, .userName = "nobody", .domain = "HOST", .uid = kNobody}},
      .logons = {{.sessionId = 1, .userName = "nobody", .domain = "HOST", .logonServer = "HOST", .uid = kNobody}}}));
  std::int32_t exitCode = 77;
  std::int32_t started = 0;
  const bool wait = false;
  LogCapture log;
  EXPECT_EQ(PU::LaunchProcessWithImpersonation(0, signed_, {std::wstring(1038, L'x')}, exitCode, started, wait, ""), 0)
      << "a blank and 1038 characters (no quotes needed) fill the argument buffer exactly";
  EXPECT_EQ(PU::LaunchProcessWithImpersonation(0, signed_, {std::wstring(1039, L'x')}, exitCode, started, wait, ""), 2);
  EXPECT_EQ(log.lines().back(),
            (LoggedLine{4, "[ Norvane::KWZUtils::ProcessUtils::LaunchProcessWithImpersonationHelper ]   "
                           "CreateProcessAsUser failed:  206 "}));
  const fs::path deep = dir_.path() / "my tools" / std::string(240, 'd');
  fs::create_directory(deep);
  fs::permissions(deep, fs::perms(0755));
  const fs::path longProgram = deep / "child";
  fs::copy_file(fs::path(signed_), longProgram);
  EXPECT_EQ(PU::LaunchProcessWithImpersonation(0, longProgram.wstring(), {}, exitCode, started, wait, ""), 2);

  W::ScopedSessionSource empty(std::make_unique<W::SeededSessionSource>(W::SessionSnapshot{}));
  fs::remove(record_);
  EXPECT_EQ(PU::LaunchProcessWithImpersonation(0, signed_, {}, exitCode, started, wait, ""), PU::kStatusNoUserToken);
  EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
