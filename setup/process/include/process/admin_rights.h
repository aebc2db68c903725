// ProcessUtils: whether a process runs as an elevated administrator or as
// LocalSystem, the enabling of privileges in the current process, and the
// restart of the machine.
//
// On this platform an administrator is a process whose effective user is root
// (the current process answers through Win::CurrentIdentity, so
// NORVANE_TEST_IDENTITY decides in tests); a privilege is the Linux capability
// that grants the same power ("SeDebugPrivilege" is CAP_SYS_PTRACE,
// "SeShutdownPrivilege" CAP_SYS_BOOT, ...), raised or lowered in the effective
// set. Lines go to the log sink; nothing raises.
#pragma once

#include <cstdint>
#include <string>

namespace Norvane::KWZUtils::ProcessUtils {

// `processId` 0 is the current process. A process that may not be inspected
// counts as an administrator; one that does not exist does not.
bool IsProcessAdmin(std::uint32_t& processId, const std::string& context);
bool IsCurrentProcessAdmin(const std::string& context);
// Every running process whose image file name equals `programName` (letter case
// ignored) is an administrator, and there is at least one.
bool DoesProcessHaveAdminPrivilege(const std::wstring& programName, const std::string& context);
// Only the current process (`processId` 0) is ever answered; any other id is false.
bool IsCurrentProcessLocalSystem(std::uint32_t& processId);

// True also when the process does not hold the privilege at all: only a name
// that is unknown or a refused change fails.
bool ObtainSePrivilegeHelper(bool enable, const std::wstring& privilegeName, const std::string& context);
bool SetDebugPrivilege(bool enable, const std::string& context);
bool SetShutdownPrivilege(bool enable);

// Restarts the machine only when the deployment file allows it
// ("system": {"allowRestart": true}), so no test or stray call can take the
// machine down; returns whether the restart was requested.
bool RebootSystem();
// 36, 1641, 3010 and 3011: the exit codes that ask for a restart.
bool IsRebootExitCode(std::uint32_t exitCode);

}  // namespace Norvane::KWZUtils::ProcessUtils
