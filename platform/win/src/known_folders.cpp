#include "win/known_folders.h"

#include <cstdlib>
#include <system_error>

#include "win/identity.h"

namespace Norvane::Win {

std::filesystem::path LocalAppDataFolder() {
  if (CurrentIdentity() != Identity::kElevated) {
    // The elevated environment belongs to the administrator; only our own user's counts.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') return data;
  }
  auto user = GetDesktopUser();
  if (!user || user->home.empty()) return {};
  return user->home / ".local" / "share";
}

std::filesystem::path SystemRootFolder() {
  const char* root = std::getenv("NORVANE_SYSTEM_ROOT");
  if (root == nullptr || *root != '/') return {};
  return std::filesystem::path(root);
}

namespace {

std::filesystem::path UnderSystemRoot(const char* folder) {
  const auto root = SystemRootFolder();
  return root.empty() ? root : root / folder;
}

}  // namespace

std::filesystem::path ProgramFilesFolder() { return UnderSystemRoot("Program Files"); }

std::filesystem::path ProgramDataFolder() { return UnderSystemRoot("ProgramData"); }

std::filesystem::path ModuleDirectory() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return executable.parent_path();
}

}  // namespace Norvane::Win
