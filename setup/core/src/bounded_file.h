// Reads the small files the bootstrapper takes from beside its program or
// from a download: regular files only, since a pipe or device planted at the
// name could stall the run or feed it without end, and never more bytes than
// the caller's limit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace BS_Setup {

enum class SmallFileRead { kRead, kCannotOpen, kCannotRead, kTooLarge };

// Every byte of the regular file at `path` into `bytes` when it holds at most
// `limit` of them. Otherwise `bytes` is empty and `reason` names the file and
// the cause. A name holding a NUL cannot be opened: cut short there, it would
// name another file.
SmallFileRead ReadSmallRegularFile(const std::filesystem::path& path, std::size_t limit, std::string& bytes,
                                   std::string& reason);

}  // namespace BS_Setup
