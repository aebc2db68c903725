// Turning a downloaded installer program into one the launcher can start.
#pragma once

#include <filesystem>

namespace Norvane {

// The download tool writes plain files, but an installer program is run once
// fetched: adds the owner's execute bit (nobody else's, and not through a
// link). The launcher still checks the signature first. False, logged under
// `caller`, when the bit cannot be set.
bool MakeRunnable(const std::filesystem::path& program, const char* caller);

}  // namespace Norvane
