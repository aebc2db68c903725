// Appending one line to a record file named from outside (by an environment
// variable, say), where what sits at the path cannot be trusted.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace Norvane::Win {

// Appends `line` to the regular file at `path`, created with `new_file_mode`
// (less the umask) when missing. A symbolic link there is not followed, and
// anything but a regular file (a FIFO, a device) is left unwritten without
// waiting for a reader. The line goes in one write, so the lines of writers
// appending at once never interleave. True when the whole line was written.
bool AppendRecordLine(const char* path, std::string_view line, mode_t new_file_mode);

}  // namespace Norvane::Win
