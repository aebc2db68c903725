// The one road from a program path to a program that may run: every launcher
// of ProcessUtils starts what this hands back.
#pragma once

#include <string>

#include "win/unique_fd.h"

namespace Norvane::KWZUtils::ProcessUtils {

// Copies the program once into a sealed copy and verifies that copy, which is
// then the one started: neither replacing the path nor rewriting the file in
// place after the check changes what runs. A shortcut path is replaced by its
// target. Answers VerifyProcessSignature's codes (2 when a signed program
// cannot be copied) and logs a refusal under `function`'s tag.
int OpenVerified(std::wstring& path, Norvane::Win::UniqueFd& program, const char* function,
                 const std::string& context);

}  // namespace Norvane::KWZUtils::ProcessUtils
