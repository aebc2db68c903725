// Whether a file is a program the system can start, judged as the shell's
// executable-type query judges it: by the format its first bytes announce,
// not by its name or its mode bits.
#pragma once

#include <filesystem>

namespace Norvane::Win {

// True for a regular file that starts as a native program ("\x7F" "ELF"), a
// Windows program ("MZ") or a script naming its interpreter ("#!"). A FIFO
// or device at the path is refused without waiting.
bool IsExecutableImage(const std::filesystem::path& file);

}  // namespace Norvane::Win
