#include "win/record_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "win/unique_fd.h"

namespace Norvane::Win {

bool AppendRecordLine(const char* path, std::string_view line, mode_t new_file_mode) {
  // Non-blocking, so that a FIFO planted at the path fails to open or is
  // refused at once instead of holding the caller until a reader comes.
  const UniqueFd file(
      ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, new_file_mode));
  struct stat status {};
  if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  // A second write for the rest of a short one could land after another
  // writer's line, so a short write is reported rather than completed.
  return ::write(file.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

}  // namespace Norvane::Win
