// The clients of the component and manifest services. Every request is one
// JSON POST through the HTTP library, with the environment's credential pair;
// nothing is cached and nothing is retried. RestClient is the bootstrapper's
// (lines through WriteLog); LSVRestClient the update module's (lines through
// the process-wide LogSink, failures described in an error record). Both
// refuse every request while the trust level forbids the internet.
//
// A request answered outside 2xx is a failed request: its page is never taken
// as a reply or saved as a manifest.
#pragma once

#include <memory>
#include <string>

#include <json/value.h>

#include "http/nv_http.h"

// Owns one answer of the HTTP library and releases it.
struct HttpResponseRelease {
  void operator()(NvHttpLib::HttpResponse* response) const { NvHttpLib::ReleaseHttpResponse(response); }
};
using HttpResponseHandle = std::unique_ptr<NvHttpLib::HttpResponse, HttpResponseRelease>;

// Results: 0 success, 2 failure, 26 refused by the trust level.
inline constexpr int kRestRefusedByTrust = 26;

class RestClient {
 public:
  // A whole URL the caller has built.
  explicit RestClient(std::string url);
  // The environment's component-service base followed by path.
  RestClient(const std::string& environment, const std::string& path);

  const std::string& url() const { return url_; }

  // Null when refused by the trust level or when the request failed.
  HttpResponseHandle SendPOSTRequest(const std::string& environment, const Json::Value& body, bool flag);

  // Writes the manifest archive to targetFile. upi2 must be a braced GUID
  // (else 2 and no request); the target's folder is emptied first only when
  // it is that UPI2's own folder (its name is upi2).
  int DownloadManifest(const std::string& environment, const std::string& upi2, const std::string& installType,
                       const std::string& platform, const std::string& osVersion, const std::string& state,
                       const std::string& targetFile, bool flag, const std::string& updates,
                       const std::string& prodLangId);

  // upi2 is read on entry and replaced by the reply's; buildNumber is output.
  static int GetUpi2(const std::string& path, const std::string& environment, const std::string& state,
                     const std::string& upgradeCode, std::string& upi2, std::string& buildNumber, bool flag);

  static void NvHttpLibLogHandler(const char* text);

 private:
  std::string url_;
};

class LSVRestClient {
 public:
  explicit LSVRestClient(std::string url);
  // The environment's component-service base followed by path.
  LSVRestClient(const std::string& environment, const std::string& path);
  // The environment's manifest-service base followed by path.
  static LSVRestClient ForManifestService(const std::string& environment, const std::string& path);

  const std::string& url() const { return url_; }

  // Null on failure; a failed request fills errorRecord's
  // "component_service_error_code" (and, when an answer came,
  // "component_service_response_code" and "component_service_context").
  HttpResponseHandle SendPOSTRequest(const std::string& environment, const Json::Value& body, bool flag,
                                     Json::Value& errorRecord);

  // result: the reply keyed by upgrade code on success, the error record on a
  // failed request, unchanged after a reply that is not an object or array.
  static int GetUPI2List(const std::string& endpoint, const std::string& environment, const Json::Value& request,
                         Json::Value& result, bool flag);

  static int DownloadManifest(const std::string& endpoint, const std::string& environment, const std::string& upi2,
                              const std::string& installType, const std::string& platform,
                              const std::string& osVersion, const std::string& state, const std::string& targetFile,
                              bool flag, const std::string& updates, const std::string& deviceId);

  static void NvHttpLibLogHandler(const char* text);

 private:
  std::string url_;
};
