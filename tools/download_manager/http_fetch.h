// One GET over libcurl into a part file: TLS peers always verified, plain
// http only to loopback and then never through a proxy, no redirects, a
// connect time-out, an optional limit on the whole transfer, a size cap and
// a stall guard. The body is hashed as it is written when a checksum is due.
#pragma once

#include <cstdint>
#include <string>

#include "exit_codes.h"
#include "http/url_policy.h"
#include "part_file.h"

namespace download_manager {

struct FetchRequest {
  std::string url;
  NvHttpLib::CheckedUrl checked;  // the URL as the policy accepted it
  std::string userAgent;
  std::uint32_t maxSeconds = 0;   // 0: no limit on the whole transfer
  bool wantSha256 = false;
};

struct FetchOutcome {
  ExitCode code = kExitTransferFailed;
  std::string message;  // one line for standard error when code is not success
  std::string sha256;   // lower-case hex of the body, when asked for and fetched
};

inline constexpr long kConnectTimeoutSeconds = 30;
// A transfer that moves no byte for this long is abandoned, so a silent
// server cannot hold a download without --maxtime forever.
inline constexpr long kStallSeconds = 60;
inline constexpr std::uint64_t kMaxBodyBytes = 8ull << 30;

// curl_global_init must have run.
FetchOutcome Fetch(const FetchRequest& request, PartFile& file);

}  // namespace download_manager
