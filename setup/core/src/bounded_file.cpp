#include "bounded_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "win/bounded_read.h"
#include "win/unique_fd.h"

namespace BS_Setup {

SmallFileRead ReadSmallRegularFile(const std::filesystem::path& path, std::size_t limit, std::string& bytes,
                                   std::string& reason) {
  bytes.clear();
  if (path.native().find('\0') != std::string::npos) {
    reason = "cannot open a file whose name holds a NUL";
    return SmallFileRead::kCannotOpen;
  }
  const Norvane::Win::UniqueFd file = Norvane::Win::OpenRegularFileForReading(path.c_str());
  if (!file) {
    reason = "cannot open " + path.string() + " as a regular file: " + Norvane::Win::OpenFailureText(path, errno);
    return SmallFileRead::kCannotOpen;
  }
  // Reading one byte past the limit is how an oversized file shows.
  constexpr std::size_t kChunk = std::size_t{64} << 10;
  for (;;) {
    const std::size_t filled = bytes.size();
    if (filled > limit) {
      bytes.clear();
      reason = path.string() + " is larger than " + std::to_string(limit) + " bytes";
      return SmallFileRead::kTooLarge;
    }
    bytes.resize(std::min(limit + 1, filled + kChunk));
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    const int readError = errno;
    bytes.resize(filled + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0) return SmallFileRead::kRead;
    if (got < 0 && readError != EINTR) {
      bytes.clear();
      reason = "cannot read " + path.string() + ": " + std::strerror(readError);
      return SmallFileRead::kCannotRead;
    }
  }
}

}  // namespace BS_Setup
