// What both service clients send and read alike: the POST with the
// environment's credential pair, the manifest download request, the fixed
// request members, the text of an answer, and the texts of their shared lines.
#pragma once

#include <json/value.h>

#include <string>
#include <utility>

#include "update/rest_client.h"
#include "update/service_settings.h"
#include "utils/json_utils.h"

namespace Norvane::Update {

inline constexpr char kRefusedByTrustText[] = "Internet connection not allowed by trust";
inline constexpr char kNoResponseText[] = "No response received from POST request";
inline constexpr char kSaveFailedText[] = "Failed to save response to file";

inline std::string FailedRequestText(int result) {
  return "SendPOSTRequest failed. Error code: " + std::to_string(result);
}

// Posts `bodyText` to `url` with the credential pair of `environment`. The
// library's result is returned; `response` owns whatever answer it delivered,
// which for a status outside 2xx comes with a non-zero result.
inline int PostServiceRequest(const std::string& url, const std::string& environment, const std::string& bodyText,
                              bool flag, NvHttpLib::HttpLogCallback logCallback, HttpResponseHandle& response) {
  NvHttpLib::HttpRequestOptions options;
  options.flag = flag ? 1 : 0;
  const std::string credentials = ServiceCredentialText(SelectServiceEnvironment(environment));
  NvHttpLib::HttpResponse* answer = nullptr;
  const int result =
      NvHttpLib::SendHttpPostRequest(url.c_str(), bodyText.c_str(), credentials.c_str(), options, &answer, logCallback);
  response.reset(answer);
  return result;
}

// The answer's content up to its first NUL, as a zero-terminated reader sees it.
inline std::string ResponseText(const NvHttpLib::HttpResponse& response) {
  std::string buffer(response.contentLength + 1, '\0');
  NvHttpLib::GetResponseContent(&response, buffer.data());
  return std::string(buffer.c_str());
}

inline void AddFixedRequestMembers(Json::Value& request) {
  request["cnonce"] = ServiceCnonce();
  request["timestamp"] = ServiceTimestamp();
}

// The body of a manifest download request. `idMember` is the client's own
// identifying member ("prodLangId" or "deviceId"), sent only with a value.
inline Json::Value ManifestDownloadRequest(const std::string& upi2, const std::string& installType,
                                           const std::string& platform, const std::string& osVersion,
                                           const std::string& state, const std::string& updates, const char* idMember,
                                           const std::string& idValue) {
  Json::Value inner(Json::objectValue);
  inner["upi2"] = upi2;
  inner["installType"] = installType;
  inner["platform"] = platform;
  inner["osVersion"] = osVersion;
  inner["state"] = state;
  if (!updates.empty()) inner["updates"] = KWZUtils::JsonUtils::StringToJson(updates, {});
  if (!idValue.empty()) inner[idMember] = idValue;
  Json::Value request(Json::objectValue);
  request["manifestDownloadRequest"] = std::move(inner);
  return request;
}

}  // namespace Norvane::Update
