// Shortcut files, our own small text format in place of Windows shell links.
// A shortcut (conventionally named "*.lnk") names a target program, the
// arguments to start it with and a working folder:
//
//   NVLNK1
//   target=/opt/app/bin/app
//   arguments=--quiet
//   workdir=
//
// Exactly these four lines, in this order, each ended by "\n", all UTF-8.
// The target is an absolute path; the working folder is absolute or empty.
// Reading is strict and bounded (a regular file of at most kMaxShellLinkSize
// bytes, no NUL, no "\r", valid UTF-8, nothing more): anything else reads as
// no shortcut, never as a partial one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace Norvane::Win {

inline constexpr std::size_t kMaxShellLinkSize = 64 * 1024;

struct ShellLink {
  std::filesystem::path target;
  std::string arguments;  // UTF-8
  std::filesystem::path workingFolder;
};

// The shortcut stored in `file`, or nothing when the file is missing,
// unreadable, too large or not exactly in the format above.
std::optional<ShellLink> ReadShellLink(const std::filesystem::path& file);

// Writes `link` to `file`, replacing any earlier file atomically (a temporary
// file beside it, renamed over it), so a reader sees the old or the new
// shortcut, never a mix. The file is readable by all and writable only by its
// owner. False, with nothing left behind, when the link cannot be expressed in
// the format (relative target, a value with a line break or NUL, invalid
// UTF-8) or the folder does not take the file; the folder is not created.
bool WriteShellLink(const std::filesystem::path& file, const ShellLink& link);

}  // namespace Norvane::Win
