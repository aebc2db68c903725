/*
 * Maps Windows known folders to paths on this system. The per-user folders come from the XDG
 * variables or lie below the desktop user's home, while the machine-wide ones lie below the root
 * named by NORVANE_SYSTEM_ROOT. A folder that cannot be determined is an empty path, which callers
 * must test before appending to it.
 */
#include "win/known_folders.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "win/identity.h"

namespace Norvane::Win {

namespace {

// The base folder `variable` names, or `fallback` below the desktop user's home.
std::filesystem::path UserBaseFolder(const char* variable, const std::filesystem::path& fallback) {
  if (CurrentIdentity() != Identity::kElevated) {
    // The elevated environment belongs to the administrator; only our own user's counts.
    if (const char* folder = std::getenv(variable); folder != nullptr && *folder == '/') return folder;
  }
  auto user = GetDesktopUser();
  // Without this test an empty home would turn the fallback into a relative path.
  if (!user || user->home.empty()) return {};
  return user->home / fallback;
}

}  // namespace

std::filesystem::path LocalAppDataFolder() {
  return UserBaseFolder("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

std::filesystem::path RoamingAppDataFolder() { return UserBaseFolder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path SystemRootFolder() {
  const char* root = std::getenv("NORVANE_SYSTEM_ROOT");
  // A relative root is refused because its meaning would change with the current directory.
  if (root == nullptr || *root != '/') return {};
  return std::filesystem::path(root);
}

namespace {

std::filesystem::path UnderSystemRoot(const char* folder) {
  const auto root = SystemRootFolder();
  // An empty root is passed on as it is; appending to it would give a relative path that looks
  // valid.
  return root.empty() ? root : root / folder;
}

}  // namespace

std::filesystem::path ProgramFilesFolder() { return UnderSystemRoot("Program Files"); }

std::filesystem::path ProgramDataFolder() { return UnderSystemRoot("ProgramData"); }

namespace {

wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; }

}  // namespace

std::filesystem::path KnownFolderPath(std::wstring_view folder_id) {
  using Finder = std::filesystem::path (*)();
  // The table holds functions, not paths, so the environment is read anew on each call and only
  // for the folder asked for.
  static constexpr struct {
    const wchar_t* id;
    Finder find;
  } kFolders[] = {
      {kFolderIdProgramFiles, &ProgramFilesFolder},
      {kFolderIdProgramData, &ProgramDataFolder},
      {kFolderIdLocalAppData, &LocalAppDataFolder},
  };
  const auto same = [](std::wstring_view a, std::wstring_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](wchar_t x, wchar_t y) { return AsciiUpper(x) == AsciiUpper(y); });
  };
  for (const auto& folder : kFolders) {
    if (same(folder.id, folder_id)) return folder.find();
  }
  return {};
}

std::filesystem::path ModuleDirectory() {
  std::error_code error;
  // The kernel's link names the running binary whatever the current directory or argv[0] may be.
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return executable.parent_path();
}

}  // namespace Norvane::Win
