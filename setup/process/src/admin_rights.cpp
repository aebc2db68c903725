#include "process/admin_rights.h"

#include <linux/capability.h>
#include <sys/reboot.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cwctype>
#include <fstream>
#include <optional>
#include <string_view>
#include <utility>

#include "logging/log_sink.h"
#include "proc_walk.h"
#include "win/deployment.h"
#include "win/identity.h"
#include "win/win_error.h"

namespace Norvane::KWZUtils::ProcessUtils {
namespace {

constexpr Win::ErrorCode kErrorNoSuchPrivilege = 1313;

constexpr std::array<std::pair<std::wstring_view, int>, 9> kPrivilegeCapabilities{{
    {L"SeDebugPrivilege", CAP_SYS_PTRACE},
    {L"SeShutdownPrivilege", CAP_SYS_BOOT},
    {L"SeBackupPrivilege", CAP_DAC_READ_SEARCH},
    {L"SeRestorePrivilege", CAP_DAC_OVERRIDE},
    {L"SeTakeOwnershipPrivilege", CAP_FOWNER},
    {L"SeSystemtimePrivilege", CAP_SYS_TIME},
    {L"SeLoadDriverPrivilege", CAP_SYS_MODULE},
    {L"SeTcbPrivilege", CAP_SYS_ADMIN},
    {L"SeIncreaseQuotaPrivilege", CAP_SYS_RESOURCE},
}};

constexpr std::array<std::uint32_t, 4> kRebootExitCodes{36, 1641, 3010, 3011};

std::optional<int> CapabilityOf(std::wstring_view privilege) {
  for (const auto& [name, capability] : kPrivilegeCapabilities)
    if (name == privilege) return capability;
  return std::nullopt;
}

// The effective user of another process, from the "Uid:" line of its status
// (real, effective, saved, file-system). Nothing when the line cannot be read.
std::optional<uid_t> EffectiveUid(std::uint32_t pid, int& error) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  error = errno;
  if (!status) return std::nullopt;
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("Uid:")) continue;
    std::size_t at = line.find_first_not_of(" \t", 4);
    at = line.find_first_of(" \t", at);
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos) break;
    uid_t uid = 0;
    if (std::from_chars(line.data() + at, line.data() + line.size(), uid).ec == std::errc()) return uid;
  }
  error = EINVAL;
  return std::nullopt;
}

bool SameNameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return std::ranges::equal(a, b, [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

bool RestartAllowed() {
  return Win::ReadDeployment()["system"]["allowRestart"] == Json::Value(true);
}

}  // namespace

bool IsProcessAdmin(std::uint32_t& processId, const std::string& context) {
  if (processId == 0) return Win::CurrentIdentity() != Win::Identity::kUser;
  int error = 0;
  const std::optional<uid_t> uid = EffectiveUid(processId, error);
  if (uid) return *uid == 0;
  // Like a token that may not be opened: such a process runs with more rights than ours.
  if (error == EACCES || error == EPERM) return true;
  if (error != ENOENT)
    WriteJoinedLog(kLogWarning, MakeLogTag("IsProcessAdmin"), context,
                   "Unable to get token information to get group information. Error code:",
                   Win::ErrorFromErrno(error));
  return false;
}

bool IsCurrentProcessAdmin(const std::string& context) {
  std::uint32_t current = 0;
  return IsProcessAdmin(current, context);
}

bool DoesProcessHaveAdminPrivilege(const std::wstring& programName, const std::string& context) {
  bool matched = false;
  bool allAdmin = true;
  for (const pid_t pid : ProcWalk::RunningProcessIds()) {
    const auto image = ProcWalk::ImagePath(pid);
    if (!image || !SameNameIgnoringCase(image->filename().wstring(), programName)) continue;
    matched = true;
    std::uint32_t id = static_cast<std::uint32_t>(pid);
    if (allAdmin) allAdmin = IsProcessAdmin(id, context);
  }
  const std::string tag = MakeLogTag("Norvane::KWZUtils::ProcessUtils::DoesProcessHaveAdminPrivilege");
  if (!matched) {
    WriteJoinedLog(kLogWarning, tag, context, "Process:", programName, "is not running. Return false as default.");
    return false;
  }
  if (!allAdmin) WriteJoinedLog(kLogInfo, tag, context, "Process:", programName, "has no admin privilege.");
  return allAdmin;
}

bool IsCurrentProcessLocalSystem(std::uint32_t& processId) {
  return processId == 0 && Win::CurrentIdentity() == Win::Identity::kLocalSystem;
}

bool ObtainSePrivilegeHelper(bool enable, const std::wstring& privilegeName, const std::string& context) {
  const std::string tag = MakeLogTag("ObtainSePrivilegeHelper");
  const std::optional<int> capability = CapabilityOf(privilegeName);
  if (!capability) {
    WriteJoinedLog(kLogWarning, tag, context, "Failed to look up privilege value", privilegeName, ". Error code:",
                   kErrorNoSuchPrivilege);
    return false;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  const std::size_t word = static_cast<std::size_t>(*capability) / 32;
  const std::uint32_t bit = 1u << (*capability % 32);
  bool changed = ::syscall(SYS_capget, &header, data) == 0;
  if (changed) {
    // A privilege the token lacks is not an error, as on the platform the callers expect.
    const bool held = (data[word].permitted & bit) != 0;
    data[word].effective = enable && held ? data[word].effective | bit : data[word].effective & ~bit;
    changed = ::syscall(SYS_capset, &header, data) == 0;
  }
  if (!changed)
    WriteJoinedLog(kLogWarning, tag, context, "Failed to change token privileges. Error code:",
                   Win::ErrorFromErrno(errno));
  return changed;
}

bool SetDebugPrivilege(bool enable, const std::string& context) {
  return ObtainSePrivilegeHelper(enable, L"SeDebugPrivilege", context);
}

bool SetShutdownPrivilege(bool enable) { return ObtainSePrivilegeHelper(enable, L"SeShutdownPrivilege", ""); }

bool RebootSystem() {
  if (!SetShutdownPrivilege(true)) return false;
  if (!RestartAllowed()) {
    WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::ProcessUtils::RebootSystem"), "",
                   "Restart refused: the deployment does not allow it");
    return false;
  }
  ::sync();
  return ::reboot(RB_AUTOBOOT) == 0;
}

bool IsRebootExitCode(std::uint32_t exitCode) {
  return std::ranges::find(kRebootExitCodes, exitCode) != kRebootExitCodes.end();
}

}  // namespace Norvane::KWZUtils::ProcessUtils
