// Sealed copies of programs and libraries: the bytes of a file copied once
// into an anonymous memory file that no one can change afterwards (its
// writes, growth, shrinking and seals are sealed). A program is verified from
// its sealed copy and that copy is what runs or loads, so rewriting the file
// in place between the check and the start changes nothing.
//
// Cost: one read of the file and its size in memory for as long as the copy
// is open (the kernel keeps the pages of a running program anyway).
#pragma once

#include <cstdint>
#include <string>

#include "win/unique_fd.h"

namespace Norvane::Win {

// The largest file copied; a larger one is refused with EFBIG.
inline constexpr std::uint64_t kMaxSealedCopyBytes = std::uint64_t{1} << 30;

// A sealed, close-on-exec copy of the regular file open at `fd` (read from its
// start through positioned reads, so the descriptor's offset stays), with the
// file's permission bits, named `name` for the system's listings. Nothing,
// errno set, when the file is not regular (EINVAL), larger than `maxBytes`
// (EFBIG; a caller may only lower the bound), or cannot be read or copied.
UniqueFd SealedCopyOf(int fd, const std::string& name, std::uint64_t maxBytes = kMaxSealedCopyBytes);

// Opens `path` as OpenRegularFileForReading does (never blocking on a pipe or
// device) and answers its sealed copy, named after the file's last component.
UniqueFd OpenSealedCopy(const char* path);

// Whether `fd` is a sealed copy that can no longer change.
bool IsSealed(int fd);

}  // namespace Norvane::Win
