// OSUtils: what the installer asks about the machine it runs on: the
// operating-system version as a short dotted text and whether it is allowed,
// the names of the processor architecture and the system type, and the
// framed log block of a failed Windows call. The version comes from the
// registry key "SOFTWARE\Microsoft\Windows NT\CurrentVersion" of the local
// machine. (The access-rights query is in os_access_rights.h.)
//
// Operations that log take the caller's `context` last. None throws.
#pragma once

#include <string>
#include <vector>

#include "win/registry.h"

namespace Norvane::KWZUtils::OSUtils {

// "major.minor", with ".build" while the build flag is set; from the old
// "CurrentVersion" text when the two numbers are missing ("6.3" is "8.1",
// "6.2" "8.0", "6.1" "7.0"); "0.0" when nothing usable can be read.
std::string GetOSVersion(const std::string& context);

// The process-wide build flag, false at start. Set only while no other
// thread runs (by the log-file header), so it takes no lock.
void SetOSVersionWithBuild(bool with_build);
bool GetOSVersionWithBuild();

// 750 (KWZ_STATUS_OS_VERSION_NOT_SUPPORTED) when the current version equals
// a piece of the comma-separated `unsupported_versions`, 751
// (KWZ_STATUS_OS_VERSION_IS_LOWER) when it is below `minimum_version`, else
// 0. Only texts of digits, dots and blanks take part; the pieces are
// compared without their outer blanks, the minimum as it is.
int CheckOSVersion(const std::string& minimum_version, const std::string& unsupported_versions,
                   const std::string& context);

// "ARCHTYPE_ARM64" only where the system reports processor architecture 5,
// else "ARCHTYPE_X86_64".
std::string GetProcessorArchitectureName();
// Always "OSTYPE_WIN64".
std::string GetOSTypeName();

// Writes the framed block of warning lines for a failed Windows call: the
// API's name, the code and the system's text for it.
void LogWinAPIError(const std::wstring& api_name, Win::DWORD error_code, const std::string& context);

// Reads a value of the version key with RegGetValue into `buffer`, whose
// size is the room offered; on success the buffer is cut to the bytes read.
// Answers the registry's code, or all ones (-1) when the key does not open.
Win::LONG ReadCurrentVersionValue(const std::string& name, std::vector<Win::BYTE>& buffer, const std::string& context);
// A 32-bit value into `number`; answers it, or 0 when it cannot be read
// (also when its data is larger than 32 bits).
Win::DWORD ReadCurrentVersionNumber(const std::string& name, Win::DWORD& number, const std::string& context);
// A text value, read into `buffer` with room for 1024 bytes, as UTF-8; empty
// when it cannot be read.
std::string ReadCurrentVersionText(const std::string& name, std::vector<Win::BYTE>& buffer, const std::string& context);

}  // namespace Norvane::KWZUtils::OSUtils
