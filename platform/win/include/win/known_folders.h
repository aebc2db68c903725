// The per-user and machine folders the programs write under, in place of the
// shell's known folders.
#pragma once

#include <filesystem>
#include <string_view>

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

// The known-folder ids the programs ask for, as braced GUID texts.
inline constexpr wchar_t kFolderIdProgramFiles[] = L"{905E63B6-C1BF-494E-B29C-65B732D3D21A}";
inline constexpr wchar_t kFolderIdProgramData[] = L"{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}";
inline constexpr wchar_t kFolderIdLocalAppData[] = L"{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}";

// The folder a known-folder id stands for (its hex digits in either case),
// as the functions above give it; empty for an id this layer does not know
// and when that folder cannot be found.
std::filesystem::path KnownFolderPath(std::wstring_view folder_id);

// The folder of the running executable; empty when it cannot be read.
std::filesystem::path ModuleDirectory();

}  // namespace Norvane::Win
