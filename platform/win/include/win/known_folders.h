// The per-user and machine folders the programs write under, in place of the
// shell's known folders.
#pragma once

#include <filesystem>

namespace Norvane::Win {

// The desktop user's local application data: XDG_DATA_HOME (when absolute)
// or ~/.local/share of the process's own user; for an elevated process the
// invoking user's ~/.local/share, never the administrator's. Empty when no
// home can be found.
std::filesystem::path LocalAppDataFolder();

// The desktop user's roaming application data, where programs keep their
// settings: XDG_CONFIG_HOME (when absolute) or ~/.config, chosen as for
// LocalAppDataFolder. Empty when no home can be found.
std::filesystem::path RoamingAppDataFolder();

// The system root NORVANE_SYSTEM_ROOT, the stand-in for the root of drive C:
// ("C:\"); empty while it is not set to an absolute path.
std::filesystem::path SystemRootFolder();

// The machine's Program Files and ProgramData folders under the system root
// NORVANE_SYSTEM_ROOT, the stand-in for the root of drive C:; empty while the
// root is not set to an absolute path.
std::filesystem::path ProgramFilesFolder();
std::filesystem::path ProgramDataFolder();

// The folder of the running executable; empty when it cannot be read.
std::filesystem::path ModuleDirectory();

}  // namespace Norvane::Win
