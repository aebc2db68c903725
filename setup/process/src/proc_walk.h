// The process table as /proc shows it: the ids of the running processes and
// the image each one runs. Shared by the privilege and enumeration units.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace Norvane::KWZUtils::ProcWalk {

// Every numeric entry of /proc at the time of the call; empty when /proc cannot be read.
std::vector<pid_t> RunningProcessIds();

// The program file `pid` runs, or nothing for a process that has ended, that
// the caller may not inspect, or that has no image (kernel threads).
std::optional<std::filesystem::path> ImagePath(pid_t pid);

}  // namespace Norvane::KWZUtils::ProcWalk
