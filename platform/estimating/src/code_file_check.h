// The one judgement of whether code may run here: the file carries a
// signature the deployment trusts (win/code_signature.h), from a signer the
// deployment names when it names any. Used before an add-in library is loaded
// and by the application's signature check, so both refuse the same files.
#pragma once

#include <filesystem>
#include <string>

namespace Norvane::Estimating {

// Verifies the file open at `fd` (its offset is left as it was, so the caller
// can load exactly what was verified); false with `reason` saying why not,
// worded to follow "<file> ".
bool VerifyCodeFile(int fd, std::wstring& reason);
// Opens `path` as a regular file and verifies it as above.
bool VerifyCodeFile(const std::filesystem::path& path, std::wstring& reason);

}  // namespace Norvane::Estimating
