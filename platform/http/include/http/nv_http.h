// The maker's HTTP library: one blocking JSON POST per call, the answer kept
// behind a response handle, and its content read as text or saved to a file.
//
// Safe forms hold whatever the options say: TLS peers are always verified,
// plain http is taken only for loopback hosts (127.0.0.0/8, ::1, localhost)
// and refused before any connection, redirects are never followed, and the
// credential text never reaches a log line or an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace NvHttpLib {

// The record the service clients pass by value (48 bytes, little-endian).
// They fill the first three fields and leave the rest zero; a zero limit
// selects the library's default, so the clients get bounded requests too.
struct HttpRequestOptions {
  std::int32_t version = 3;
  std::uint8_t flag = 0;  // carried for the caller; it changes nothing here
  std::uint8_t reserved0[3] = {};
  std::int64_t reserved1 = 1;
  std::uint32_t connectTimeoutMs = 0;    // 0: kDefaultConnectTimeoutMs
  std::uint32_t totalTimeoutMs = 0;      // 0: kDefaultTotalTimeoutMs
  std::uint64_t maxResponseBytes = 0;    // 0: kDefaultMaxResponseBytes
  std::uint8_t reserved2[16] = {};
};
static_assert(sizeof(HttpRequestOptions) == 48);
static_assert(offsetof(HttpRequestOptions, flag) == 4);
static_assert(offsetof(HttpRequestOptions, reserved1) == 8);
static_assert(offsetof(HttpRequestOptions, connectTimeoutMs) == 16);

inline constexpr std::uint32_t kDefaultConnectTimeoutMs = 15'000;
inline constexpr std::uint32_t kDefaultTotalTimeoutMs = 300'000;
inline constexpr std::uint64_t kDefaultMaxResponseBytes = 64ull << 20;

// The answer to one request. The clients read the response code at offset 8
// and the content length at offset 16; content holds that many bytes and a
// terminator. The library owns it until ReleaseHttpResponse.
struct HttpResponse {
  std::uint64_t reserved = 0;
  std::int32_t responseCode = 0;
  std::uint32_t reserved1 = 0;
  std::uint64_t contentLength = 0;
  std::string content;
};
static_assert(std::is_standard_layout_v<HttpResponse>);
static_assert(offsetof(HttpResponse, responseCode) == 8);
static_assert(offsetof(HttpResponse, contentLength) == 16);

// Results of SendHttpPostRequest and SaveHttpResponseToFile.
enum HttpResult : int {
  kHttpOk = 0,
  kHttpInvalidArgument = 1,
  kHttpUrlRefused = 2,        // not http(s), plain http to a non-loopback host, or user info in the URL
  kHttpConnectFailed = 3,
  kHttpTimedOut = 4,
  kHttpResponseTooLarge = 5,
  kHttpTlsFailed = 6,
  kHttpTransferFailed = 7,
  kHttpStatusNotSuccess = 8,  // a made request answered outside 2xx; the handle is delivered
  kHttpFileFailed = 9,
};

using HttpLogCallback = void (*)(const char* text);

// Posts body (Content-Type application/json) to url with the credential text
// "user:password" as Basic authorisation (none when empty). *response must be
// null on entry; it receives a handle on kHttpOk and on kHttpStatusNotSuccess,
// and stays null otherwise. logCallback may be null and is called only on the
// caller's thread, while this call runs.
int SendHttpPostRequest(const char* url, const char* body, const char* credentials,
                        HttpRequestOptions options, HttpResponse** response,
                        HttpLogCallback logCallback);

// Copies the content and a terminator: buffer holds contentLength + 1 bytes.
void GetResponseContent(const HttpResponse* response, char* buffer);

// Writes the content to a temporary file beside path and renames it over path
// only when every byte is on disk, so path holds either its old bytes or the
// whole answer. kHttpOk or kHttpFileFailed (kHttpInvalidArgument for null).
int SaveHttpResponseToFile(const HttpResponse* response, const char* path);

// Frees a handle; the clients never call it, the library's other users may.
void ReleaseHttpResponse(HttpResponse* response);

}  // namespace NvHttpLib
