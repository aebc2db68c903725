#include "http/url_policy.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace NvHttpLib {
namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(char* text) const { curl_free(text); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlText = std::unique_ptr<char, CurlUrlDeleter>;

CurlText UrlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  curl_url_get(url, part, &text, 0);
  return CurlText(text);
}

bool IsLoopbackHost(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host == "localhost" || host == "[::1]") return true;
  in_addr address;
  return inet_pton(AF_INET, host.c_str(), &address) == 1 &&
         (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

bool CheckRequestUrl(const char* text, CheckedUrl& checked) {
  CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text, 0) != CURLUE_OK) return false;
  CurlText scheme = UrlPart(url.get(), CURLUPART_SCHEME);
  CurlText host = UrlPart(url.get(), CURLUPART_HOST);
  CurlText user = UrlPart(url.get(), CURLUPART_USER);
  CurlText port = UrlPart(url.get(), CURLUPART_PORT);
  CurlText path = UrlPart(url.get(), CURLUPART_PATH);
  if (!scheme || !host || user) return false;
  const std::string schemeText = scheme.get();
  bool plainLoopback = false;
  if (schemeText == "http") {
    if (!IsLoopbackHost(host.get())) return false;
    plainLoopback = true;
  } else if (schemeText != "https") {
    return false;
  }
  checked.plainLoopback = plainLoopback;
  checked.loggable = schemeText + "://" + host.get();
  if (port) checked.loggable += std::string(":") + port.get();
  if (path) checked.loggable += path.get();
  return true;
}

}  // namespace NvHttpLib
