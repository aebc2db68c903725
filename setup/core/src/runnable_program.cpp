#include "runnable_program.h"

#include <system_error>

#include "logging/nv_log.h"

namespace Norvane {

bool MakeRunnable(const std::filesystem::path& program, const char* caller) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add | fs::perm_options::nofollow, error);
  if (!error) return true;
  Logging::WriteLogLine(Logging::kFlagError, caller, "Cannot make the installer runnable:", program.string(),
                        error.message());
  return false;
}

}  // namespace Norvane
