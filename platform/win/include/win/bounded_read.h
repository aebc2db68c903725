// Reading a whole file that comes from outside with a bound on its size, so a
// huge or endless file (a device, a pipe) is refused rather than read into
// memory, and never waited for: opens never block, and what is no regular
// file is refused, by what it is, before a byte is read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace Norvane::Win {

enum class LimitedRead {
  kRead,
  kRefused,  // not a regular file, larger than the bound, or growing while read
  kFailed,   // the system could not examine or read it
};

// Reads from `fd` into `into` until `size` bytes are in or the file ends,
// going on after interruptions; `filled` says how many came. false, with the
// system's reason, when a read fails.
bool ReadInto(int fd, char* into, std::size_t size, std::size_t& filled, std::string& reason);

// The bytes of the file open at `fd`, from where it stands to its end, when
// it is a regular file of at most `max_bytes`; its size is judged before a
// byte is read, so an oversized file costs nothing. Otherwise `reason` says why.
LimitedRead ReadLimitedFrom(int fd, std::size_t max_bytes, std::string& bytes, std::string& reason);

// The same for the file at `path`, opened without blocking: a FIFO (with or
// without a writer), a socket or a device there is refused at once.
LimitedRead ReadLimitedFile(const std::filesystem::path& path, std::size_t max_bytes, std::string& bytes,
                            std::string& reason);

// What a file of `mode` is, when it is no regular file: "it is a FIFO, not a
// regular file" (a socket, a character device, a block device, a folder).
std::string NotRegularFileText(mode_t mode);

// Why `path` could not be opened as a regular file for reading, after an
// open failed with `error`: what the path names when that is no regular file
// (a socket cannot be opened at all), else the system's message.
std::string OpenFailureText(const std::filesystem::path& path, int error);

}  // namespace Norvane::Win
