/*
 * Tests the administrator, privilege and restart functions against real processes and the
 * capabilities of this test process. Identity rows run under a scoped test identity, while
 * questions about other processes use child copies of a system program, which need root. Two tests
 * drop a capability from the permitted set, and it stays dropped for whatever runs later in the
 * same process.
 */
#include "process/admin_rights.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../utils/tests/log_capture.h"
#include "child_process.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "testkit/test_identity.h"

namespace {

namespace PU = Norvane::KWZUtils::ProcessUtils;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// The mask follows "CapEff:" as hexadecimal text after a tab, which stoull skips. Shifting by the
// capability's number brings its bit to the lowest place. Without such a line the answer is false.
bool EffectiveCapability(int capability) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("CapEff:")) return (std::stoull(line.substr(7), nullptr, 16) >> capability) & 1;
  return false;
}

// Removes `capability` from what this test process holds at all.
void DropCapability(int capability) {
  // Pid 0 addresses the calling thread. Version 3 of the interface spreads the capabilities over
  // two 32-bit words, hence the array below.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
  // Capability 24, for example, is bit 24 of word 0, and 32 would be bit 0 of word 1. The
  // effective bit has to go as well, because capset refuses an effective capability that is not
  // permitted.
  data[capability / 32].permitted &= ~(1u << (capability % 32));
  data[capability / 32].effective &= ~(1u << (capability % 32));
  ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
}

TEST(AdminRights, CurrentProcessFollowsTheIdentity) {
  const struct {
    const char* identity;
    bool admin;
    bool localSystem;
  } rows[] = {{"user", false, false}, {"elevated", true, false}, {"localsystem", true, true}};
  for (const auto& row : rows) {
    // Lives for one turn of the loop, so a row does not inherit the identity of the row before.
    testkit::ScopedTestIdentity identity(row.identity);
    std::uint32_t current = 0;
    std::uint32_t self = static_cast<std::uint32_t>(::getpid());
    EXPECT_EQ(PU::IsCurrentProcessAdmin(""), row.admin) << row.identity;
    EXPECT_EQ(PU::IsProcessAdmin(current, ""), row.admin) << row.identity;
    EXPECT_EQ(PU::IsCurrentProcessLocalSystem(current), row.localSystem) << row.identity;
    EXPECT_FALSE(PU::IsCurrentProcessLocalSystem(self)) << row.identity << ": only id 0 is answered";
  }
}

// Gives each test its own copy of /bin/sleep under a unique name, so that a search by program name
// finds just the processes the test started.
class OtherProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
    // The child running as kNobody must be able to enter this folder to execute the copy.
    fs::permissions(dir_.path(), fs::perms(0755));
    fs::copy_file("/bin/sleep", program_);
  }
  testkit::TempDir dir_;
  // Unique to this test process, since other tests may run their probes at the same time.
  std::string name_ = "NvAdminProbe" + std::to_string(::getpid());
  // Built from dir_ and name_, so it must stay declared after them: members are initialised in the
  // order of declaration.
  fs::path program_ = dir_.path() / name_;
};

TEST_F(OtherProcessTest, AnotherProcessIsAdminWhenItRunsAsRoot) {
  // Without a uid the child keeps the root identity that SetUp asked for.
  ChildProcess root(program_);
  ChildProcess nobody(program_, {"30"}, kNobody);
  std::uint32_t rootId = static_cast<std::uint32_t>(root.pid());
  std::uint32_t nobodyId = static_cast<std::uint32_t>(nobody.pid());
  EXPECT_TRUE(PU::IsProcessAdmin(rootId, ""));
  EXPECT_FALSE(PU::IsProcessAdmin(nobodyId, ""));

  // Kill also reaps the child. Until then its process entry would remain, and the id would not yet
  // be gone.
  root.Kill();
  std::uint32_t gone = rootId;
  LogCapture log;
  EXPECT_FALSE(PU::IsProcessAdmin(gone, ""));
  EXPECT_TRUE(log.lines().empty());
}

// Goes through three states in order: no instance, two root instances, then a third one as kNobody
// that turns the answer to false. The log is emptied at each stage, so a line is matched with the
// call that wrote it.
TEST_F(OtherProcessTest, ProgramIsAdminOnlyWhenEveryInstanceIs) {
  LogCapture log;
  const std::string tag = "[ Norvane::KWZUtils::ProcessUtils::DoesProcessHaveAdminPrivilege ] ";
  const std::wstring name(name_.begin(), name_.end());
  EXPECT_FALSE(PU::DoesProcessHaveAdminPrivilege(name, "ctx"));
  EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{
                            {3, tag + " ctx Process: " + name_ + " is not running. Return false as default. "}}));

  ChildProcess first(program_);
  ChildProcess second(program_);
  EXPECT_TRUE(PU::DoesProcessHaveAdminPrivilege(L"nvadminprobe" + std::to_wstring(::getpid()), "ctx")) << "letter case is ignored";
  EXPECT_TRUE(log.Take().empty());

  ChildProcess nobody(program_, {"30"}, kNobody);
  EXPECT_FALSE(PU::DoesProcessHaveAdminPrivilege(name, "ctx"));
  EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{{2, tag + " ctx Process: " + name_ + " has no admin privilege. "}}));
}

// Disabling comes first so that the later enabling is a visible change, whatever the starting
// state was.
TEST(Privileges, EnablingAndDisablingMovesTheEffectiveCapability) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs CAP_SYS_PTRACE in the permitted set";
  ASSERT_TRUE(PU::SetDebugPrivilege(false, ""));
  EXPECT_FALSE(EffectiveCapability(CAP_SYS_PTRACE));
  ASSERT_TRUE(PU::SetDebugPrivilege(true, ""));
  EXPECT_TRUE(EffectiveCapability(CAP_SYS_PTRACE));
  ASSERT_TRUE(PU::ObtainSePrivilegeHelper(false, L"SeShutdownPrivilege", ""));
  EXPECT_FALSE(EffectiveCapability(CAP_SYS_BOOT));
  EXPECT_TRUE(EffectiveCapability(CAP_SYS_PTRACE)) << "only the named privilege changes";
}

// Mirrors Windows, where adjusting a token's privileges can succeed although the token does not
// hold the one asked for. The capability is dropped first so that it really is absent, even for
// root.
TEST(Privileges, EnablingAPrivilegeNotHeldSucceedsWithoutGrantingIt) {
  DropCapability(CAP_SYS_RESOURCE);
  EXPECT_TRUE(PU::ObtainSePrivilegeHelper(true, L"SeIncreaseQuotaPrivilege", ""));
  EXPECT_FALSE(EffectiveCapability(CAP_SYS_RESOURCE));
}

TEST(Privileges, UnknownPrivilegeFailsWithItsName) {
  LogCapture log;
  EXPECT_FALSE(PU::ObtainSePrivilegeHelper(true, L"SeNoSuchPrivilege", "ctx"));
  // 1313 is the Windows code for a privilege that does not exist.
  EXPECT_EQ(log.lines(), (std::vector<LoggedLine>{
                             {3, "[ ObtainSePrivilegeHelper ]  ctx Failed to look up privilege value SeNoSuchPrivilege "
                                 ". Error code: 1313 "}}));
}

TEST(Reboot, RefusedUnlessTheDeploymentAllowsIt) {
  // Should the gate ever open by mistake, the restart itself must still fail.
  DropCapability(CAP_SYS_BOOT);
  testkit::TempDir dir;
  const struct {
    const char* name;
    const char* deployment;
  } rows[] = {{"no deployment", nullptr},
              {"no setting", R"({"system": {}})"},
              {"setting off", R"({"system": {"allowRestart": false}})"},
              {"setting not a flag", R"({"system": {"allowRestart": "true"}})"}};
  // The variable names the same path in all rows; in the first row no file is there. Removing the
  // file at the start keeps the setting of an earlier row from leaking into the next.
  for (const auto& row : rows) {
    const fs::path file = dir.path() / "deployment.json";
    fs::remove(file);
    if (row.deployment) dir.WriteFile("deployment.json", row.deployment);
    testkit::ScopedEnv deployment("NORVANE_DEPLOYMENT", file.string());
    LogCapture log;
    EXPECT_FALSE(PU::RebootSystem()) << row.name;
    // Exactly one line, so a refusal has to be logged and nothing further attempted that would log
    // as well.
    ASSERT_EQ(log.lines().size(), 1u) << row.name;
    EXPECT_NE(log.lines()[0].text.find("Restart refused"), std::string::npos) << row.name;
  }
}

TEST(Reboot, ExitCodesThatAskForARestart) {
  const struct {
    std::uint32_t code;
    // The rows that expect false include the direct neighbours 35 and 3012, which would catch a
    // test written as too wide a range.
    bool reboot;
  } rows[] = {{36, true}, {1641, true}, {3010, true}, {3011, true}, {0, false}, {1603, false}, {3012, false}, {35, false}};
  for (const auto& row : rows) EXPECT_EQ(PU::IsRebootExitCode(row.code), row.reboot) << row.code;
}

}  // namespace
