// "DownloadManager.exe": fetches one file over HTTP(S) into the path given
// with -p. See options.h for the command line and exit_codes.h for the codes;
// every failure prints one line on standard error and leaves no part file.
#include <curl/curl.h>

#include <cstdio>
#include <string>

#include "exit_codes.h"
#include "http/url_policy.h"
#include "http_fetch.h"
#include "options.h"
#include "part_file.h"

namespace download_manager {
namespace {

int Fail(ExitCode code, const std::string& message) {
  std::fprintf(stderr, "DownloadManager: %s\n", message.c_str());
  return code;
}

int Run(int argc, const char* const* argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    Fail(kExitUsage, error);
    std::fputs(UsageText().c_str(), stderr);
    return kExitUsage;
  }
  FetchRequest request;
  if (!NvHttpLib::CheckRequestUrl(options.url.c_str(), request.checked))
    return Fail(kExitUrlRefused, "URL refused: only https, or plain http to a loopback host, is fetched");
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return Fail(kExitTransferFailed, "cannot start libcurl");
  request.url = options.url;
  request.userAgent = options.productName + "/" + options.productVersion;
  request.maxSeconds = options.maxSeconds;
  request.wantSha256 = options.sha256.has_value();

  PartFile part;
  if (!part.Open(options.target, error)) return Fail(kExitWriteFailed, error);
  const FetchOutcome outcome = Fetch(request, part);
  if (outcome.code != kExitSuccess) return Fail(outcome.code, outcome.message);
  if (options.sha256 && outcome.sha256 != *options.sha256) {
    return Fail(kExitChecksumMismatch, "checksum mismatch for " + request.checked.loggable + ": expected " +
                                           *options.sha256 + ", got " + outcome.sha256);
  }
  if (!part.Commit(error)) return Fail(kExitWriteFailed, error);
  return kExitSuccess;
}

}  // namespace
}  // namespace download_manager

int main(int argc, char** argv) {
  const int code = download_manager::Run(argc, argv);
  curl_global_cleanup();
  return code;
}
