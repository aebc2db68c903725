// The download manager's command line:
//   -u URL -p TARGETFILE --productname N --productversion V
//   [--maxtime SECONDS] [--fileChecksum SHA256HEX]
// option pairs in any order, each at most once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace download_manager {

struct Options {
  std::string url;
  std::string target;
  std::string productName;
  std::string productVersion;
  std::uint32_t maxSeconds = 0;         // 0: no limit on the whole transfer
  std::optional<std::string> sha256;    // lower-case hex
};

// False with `error` naming what is wrong; `options` is then unspecified.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// The text printed after a usage error: the form and every exit code.
std::string UsageText();

}  // namespace download_manager
