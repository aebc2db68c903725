#include "http_fetch.h"

#include <curl/curl.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

namespace download_manager {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// Only a whole body is a finished download: no range is ever asked for, so
// 206 would be a fragment, and 204 or 205 carry no file at all.
bool IsWholeBodyStatus(long status) { return status == 200 || status == 203; }

// What the write callback saw; curl only learns that it stopped.
struct Receiver {
  CURL* curl;
  PartFile* file;
  std::optional<CryptoPP::SHA256> hash;
  std::uint64_t received = 0;
  long refusedStatus = 0;  // a body of any other status is never kept
  bool tooLarge = false;
  int writeError = 0;
};

std::size_t Receive(char* data, std::size_t size, std::size_t count, void* context) {
  auto* receiver = static_cast<Receiver*>(context);
  const std::size_t bytes = size * count;
  if (receiver->received == 0) {
    long status = 0;
    curl_easy_getinfo(receiver->curl, CURLINFO_RESPONSE_CODE, &status);
    if (!IsWholeBodyStatus(status)) {
      receiver->refusedStatus = status;
      return 0;
    }
  }
  if (receiver->received + bytes > kMaxBodyBytes) {
    receiver->tooLarge = true;
    return 0;
  }
  if (!receiver->file->Write(data, bytes)) {
    receiver->writeError = errno;
    return 0;
  }
  if (receiver->hash) receiver->hash->Update(reinterpret_cast<const CryptoPP::byte*>(data), bytes);
  receiver->received += bytes;
  return bytes;
}

std::string Decimal(long long value) { return std::to_string(value); }

FetchOutcome Failure(ExitCode code, std::string message) { return {code, std::move(message), {}}; }

constexpr std::array<std::pair<CURLcode, ExitCode>, 18> kCurlExitCodes{{
    {CURLE_COULDNT_RESOLVE_HOST, kExitConnectFailed},
    {CURLE_COULDNT_RESOLVE_PROXY, kExitConnectFailed},
    {CURLE_COULDNT_CONNECT, kExitConnectFailed},
    {CURLE_SEND_ERROR, kExitConnectFailed},
    {CURLE_PARTIAL_FILE, kExitReceiveFailed},
    {CURLE_RECV_ERROR, kExitReceiveFailed},
    {CURLE_GOT_NOTHING, kExitReceiveFailed},
    {CURLE_WEIRD_SERVER_REPLY, kExitReceiveFailed},
    {CURLE_HTTP2, kExitReceiveFailed},
    {CURLE_HTTP2_STREAM, kExitReceiveFailed},
    {CURLE_PEER_FAILED_VERIFICATION, kExitTlsFailed},
    {CURLE_SSL_CONNECT_ERROR, kExitTlsFailed},
    {CURLE_SSL_CERTPROBLEM, kExitTlsFailed},
    {CURLE_SSL_CIPHER, kExitTlsFailed},
    {CURLE_SSL_CACERT_BADFILE, kExitTlsFailed},
    {CURLE_SSL_ENGINE_INITFAILED, kExitTlsFailed},
    {CURLE_FILESIZE_EXCEEDED, kExitTooLarge},
    // The scheme was checked before the request went out and no redirect is
    // followed, so this is what curl says of an answer that is not HTTP at all.
    {CURLE_UNSUPPORTED_PROTOCOL, kExitReceiveFailed},
}};

// A time-out before the request went out is a connection that could not be
// made; after it, data that did not arrive.
ExitCode FromCurl(CURLcode code, CURL* curl) {
  if (code == CURLE_OPERATION_TIMEDOUT) {
    curl_off_t sentAfter = 0;
    curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &sentAfter);
    return sentAfter > 0 ? kExitReceiveFailed : kExitConnectFailed;
  }
  for (const auto& [curlCode, exitCode] : kCurlExitCodes)
    if (curlCode == code) return exitCode;
  return kExitTransferFailed;
}

template <typename Value>
void Set(CURL* curl, CURLoption option, Value value) {
  curl_easy_setopt(curl, option, value);
}

void Configure(CURL* c, const FetchRequest& request, Receiver& receiver) {
  Set(c, CURLOPT_URL, request.url.c_str());
  Set(c, CURLOPT_PROTOCOLS_STR, "http,https");
  Set(c, CURLOPT_FOLLOWLOCATION, 0L);
  Set(c, CURLOPT_SSL_VERIFYPEER, 1L);
  Set(c, CURLOPT_SSL_VERIFYHOST, 2L);
  Set(c, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  Set(c, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  Set(c, CURLOPT_NOSIGNAL, 1L);
  // A proxy from the environment must not carry a plain-text loopback request off the machine.
  if (request.checked.plainLoopback) Set(c, CURLOPT_PROXY, "");
  Set(c, CURLOPT_USERAGENT, request.userAgent.c_str());
  Set(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  if (request.maxSeconds > 0) Set(c, CURLOPT_TIMEOUT, static_cast<long>(request.maxSeconds));
  Set(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  Set(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  Set(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
  Set(c, CURLOPT_BUFFERSIZE, 256L * 1024);
  Set(c, CURLOPT_WRITEFUNCTION, &Receive);
  Set(c, CURLOPT_WRITEDATA, &receiver);
}

}  // namespace

FetchOutcome Fetch(const FetchRequest& request, PartFile& file) {
  CurlHandle curl(curl_easy_init());
  if (!curl) return Failure(kExitTransferFailed, "cannot set up the transfer");
  Receiver receiver{curl.get(), &file, std::nullopt};
  if (request.wantSha256) receiver.hash.emplace();
  Configure(curl.get(), request, receiver);

  const CURLcode code = curl_easy_perform(curl.get());
  const std::string& where = request.checked.loggable;
  if (receiver.tooLarge)
    return Failure(kExitTooLarge, where + " is larger than " + Decimal(static_cast<long long>(kMaxBodyBytes)) + " bytes");
  if (receiver.writeError != 0)
    return Failure(kExitWriteFailed, "cannot write the download of " + where + ": " +
                                         std::generic_category().message(receiver.writeError));
  long connectStatus = 0;
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_HTTP_CONNECTCODE, &connectStatus);
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (connectStatus == 407 || status == 407)
    return Failure(kExitProxyAuthFailed, "proxy authentication failed (407) for " + where);
  if (connectStatus != 0 && connectStatus / 100 != 2)
    return Failure(kExitConnectFailed, "the proxy refused the tunnel to " + where + " with status " +
                                           Decimal(connectStatus));
  if (receiver.refusedStatus != 0 || (code == CURLE_OK && !IsWholeBodyStatus(status)))
    return Failure(kExitHttpStatus, where + " answered with status " + Decimal(status));
  if (code != CURLE_OK) {
    // curl's own error buffer may quote the request; its generic text never does.
    return Failure(FromCurl(code, curl.get()), "download of " + where + " failed: " + curl_easy_strerror(code) +
                                                    " (after " + Decimal(static_cast<long long>(receiver.received)) +
                                                    " bytes)");
  }
  FetchOutcome outcome{kExitSuccess, {}, {}};
  if (receiver.hash) {
    CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
    receiver.hash->Final(digest);
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(outcome.sha256), false);
    encoder.Put(digest, sizeof digest);
    encoder.MessageEnd();
  }
  return outcome;
}

}  // namespace download_manager
