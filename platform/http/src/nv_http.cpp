#include "http/nv_http.h"

#include "http/url_policy.h"
#include "win/unique_fd.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace NvHttpLib {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;

void Log(HttpLogCallback callback, const std::string& line) {
  if (callback != nullptr) callback(line.c_str());
}

std::string Decimal(long long value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

struct Sink {
  HttpResponse* response;
  std::uint64_t cap;
  bool overflowed = false;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* context) {
  auto* sink = static_cast<Sink*>(context);
  const std::size_t bytes = size * count;
  if (sink->response->content.size() + bytes > sink->cap) {
    sink->overflowed = true;
    return 0;
  }
  sink->response->content.append(data, bytes);
  return bytes;
}

constexpr std::array<std::pair<CURLcode, HttpResult>, 10> kCurlResults{{
    {CURLE_OPERATION_TIMEDOUT, kHttpTimedOut},
    {CURLE_COULDNT_CONNECT, kHttpConnectFailed},
    {CURLE_COULDNT_RESOLVE_HOST, kHttpConnectFailed},
    {CURLE_COULDNT_RESOLVE_PROXY, kHttpConnectFailed},
    {CURLE_FILESIZE_EXCEEDED, kHttpResponseTooLarge},
    {CURLE_PEER_FAILED_VERIFICATION, kHttpTlsFailed},
    {CURLE_SSL_CONNECT_ERROR, kHttpTlsFailed},
    {CURLE_SSL_CACERT_BADFILE, kHttpTlsFailed},
    {CURLE_SSL_CERTPROBLEM, kHttpTlsFailed},
    {CURLE_UNSUPPORTED_PROTOCOL, kHttpUrlRefused},
}};

HttpResult FromCurl(CURLcode code, const Sink& sink) {
  if (sink.overflowed) return kHttpResponseTooLarge;
  for (const auto& [curlCode, result] : kCurlResults)
    if (curlCode == code) return result;
  return kHttpTransferFailed;
}

template <typename Value>
void Set(CURL* curl, CURLoption option, Value value) {
  curl_easy_setopt(curl, option, value);
}

int Perform(const char* body, const char* credentials, const HttpRequestOptions& options,
            const CheckedUrl& checked, const char* url, HttpResponse& response,
            HttpLogCallback logCallback) {
  CurlHandle curl(curl_easy_init());
  if (!curl) return kHttpTransferFailed;
  CURL* c = curl.get();
  CurlList headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  // A body above curl's threshold would otherwise wait for a 100-continue.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));
  const std::uint64_t cap = options.maxResponseBytes ? options.maxResponseBytes : kDefaultMaxResponseBytes;
  Sink sink{&response, cap};

  Set(c, CURLOPT_URL, url);
  Set(c, CURLOPT_PROTOCOLS_STR, "http,https");
  Set(c, CURLOPT_FOLLOWLOCATION, 0L);
  Set(c, CURLOPT_SSL_VERIFYPEER, 1L);
  Set(c, CURLOPT_SSL_VERIFYHOST, 2L);
  Set(c, CURLOPT_NOSIGNAL, 1L);
  // A proxy from the environment must not carry a plain-text loopback request off the machine.
  if (checked.plainLoopback) Set(c, CURLOPT_PROXY, "");
  Set(c, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>(options.connectTimeoutMs ? options.connectTimeoutMs : kDefaultConnectTimeoutMs));
  Set(c, CURLOPT_TIMEOUT_MS,
      static_cast<long>(options.totalTimeoutMs ? options.totalTimeoutMs : kDefaultTotalTimeoutMs));
  Set(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
  Set(c, CURLOPT_HTTPHEADER, headers.get());
  Set(c, CURLOPT_POSTFIELDS, body);
  Set(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(std::strlen(body)));
  if (*credentials != '\0') {
    Set(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    Set(c, CURLOPT_USERPWD, credentials);
  }
  Set(c, CURLOPT_WRITEFUNCTION, &Collect);
  Set(c, CURLOPT_WRITEDATA, &sink);

  Log(logCallback, "POST " + checked.loggable + " (" + Decimal(static_cast<long long>(std::strlen(body))) +
                       " bytes)");
  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    const HttpResult result = FromCurl(code, sink);
    // curl's own error buffer may quote the request; its generic text never does.
    Log(logCallback, "POST " + checked.loggable + " failed: " +
                         (sink.overflowed ? "response larger than " + Decimal(static_cast<long long>(cap)) + " bytes"
                                          : std::string(curl_easy_strerror(code))) +
                         " (error " + Decimal(result) + ")");
    return result;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  response.responseCode = static_cast<std::int32_t>(status);
  response.contentLength = response.content.size();
  Log(logCallback, "POST " + checked.loggable + " answered " + Decimal(status) + " with " +
                       Decimal(static_cast<long long>(response.contentLength)) + " bytes");
  return status >= 200 && status < 300 ? kHttpOk : kHttpStatusNotSuccess;
}

}  // namespace

int SendHttpPostRequest(const char* url, const char* body, const char* credentials,
                        HttpRequestOptions options, HttpResponse** response,
                        HttpLogCallback logCallback) {
  if (url == nullptr || body == nullptr || credentials == nullptr || response == nullptr ||
      *response != nullptr)
    return kHttpInvalidArgument;
  CheckedUrl checked;
  if (!CheckRequestUrl(url, checked)) {
    Log(logCallback, "POST refused: only https, or plain http to a loopback host, is allowed");
    return kHttpUrlRefused;
  }
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return kHttpTransferFailed;

  auto answer = std::make_unique<HttpResponse>();
  const int result = Perform(body, credentials, options, checked, url, *answer, logCallback);
  if (result == kHttpOk || result == kHttpStatusNotSuccess) *response = answer.release();
  return result;
}

void GetResponseContent(const HttpResponse* response, char* buffer) {
  if (response == nullptr || buffer == nullptr) return;
  std::memcpy(buffer, response->content.c_str(), response->content.size() + 1);
}

int SaveHttpResponseToFile(const HttpResponse* response, const char* path) {
  if (response == nullptr || path == nullptr || *path == '\0') return kHttpInvalidArgument;
  std::string temporary = std::string(path) + ".partXXXXXX";
  Norvane::Win::UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!file) return kHttpFileFailed;
  const bool written = Norvane::Win::WriteAll(file.get(), response->content) && ::fsync(file.get()) == 0 &&
                       ::fchmod(file.get(), 0644) == 0 && file.Close() &&
                       std::rename(temporary.c_str(), path) == 0;
  if (written) return kHttpOk;
  ::unlink(temporary.c_str());
  return kHttpFileFailed;
}

void ReleaseHttpResponse(HttpResponse* response) { delete response; }

}  // namespace NvHttpLib
