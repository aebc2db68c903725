// Reading a whole file that comes from outside with a bound on its size, so a
// huge or endless file (a device, a pipe) is refused rather than read into
// memory.
#pragma once

#include <cstddef>
#include <string>

namespace Norvane::Win {

enum class LimitedRead {
  kRead,
  kRefused,  // not a regular file, larger than the bound, or growing while read
  kFailed,   // the system could not examine or read it
};

// The bytes of the file open at `fd`, from where it stands to its end, when
// it is a regular file of at most `max_bytes`; its size is judged before a
// byte is read, so an oversized file costs nothing. Otherwise `reason` says why.
LimitedRead ReadLimitedFrom(int fd, std::size_t max_bytes, std::string& bytes, std::string& reason);

}  // namespace Norvane::Win
