/*
 * Turns the all-digit entries of /proc into process ids and each id's exe link into an image path.
 * A failed read shows only as fewer ids or an empty optional.
 */
#include "proc_walk.h"

#include <charconv>
#include <string>
#include <system_error>

namespace Norvane::KWZUtils::ProcWalk {

namespace fs = std::filesystem;

std::vector<pid_t> RunningProcessIds() {
  std::vector<pid_t> ids;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    const auto [last, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole name must be a positive number: "123" is kept, "self" fails to parse and "12x"
    // leaves a rest.
    if (parsed == std::errc() && last == name.data() + name.size() && pid > 0) ids.push_back(pid);
  }
  return ids;
}

std::optional<fs::path> ImagePath(pid_t pid) {
  std::error_code error;
  fs::path image = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error);
  if (error || image.empty()) return std::nullopt;
  return image;
}

}  // namespace Norvane::KWZUtils::ProcWalk
