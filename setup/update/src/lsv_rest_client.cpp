#include "update/rest_client.h"

#include <utility>

#include "core/bs_constants.h"
#include "lsv_log.h"
#include "process/trust_level.h"
#include "service_request.h"
#include "update/service_settings.h"
#include "utils/json_utils.h"

namespace {

namespace JsonUtils = Norvane::KWZUtils::JsonUtils;
namespace Update = Norvane::Update;
using Norvane::kLogDebug;
using Norvane::kLogError;
using Norvane::kLogInfo;
using Norvane::kLogWarning;
using Norvane::KWZUtils::IsInternetAllowedByTrustLevel;
using Norvane::Update::LsvLog;

constexpr char kSendPOSTRequest[] = "LSVRestClient::SendPOSTRequest";
constexpr char kGetUPI2List[] = "LSVRestClient::GetUPI2List";
constexpr char kDownloadManifest[] = "LSVRestClient::DownloadManifest";
constexpr char kNvHttpLibLogHandler[] = "LSVRestClient::NvHttpLibLogHandler";
constexpr char kParseFailedText[] = "Failed to parse GetUPI2List.SendHttpPostRequest.Response.Content:";

// A caller's value about to receive members; one that cannot hold members
// (an array, a text) is replaced rather than left to raise a type error.
Json::Value& AsObject(Json::Value& value) {
  if (!value.isObject()) value = Json::Value(Json::objectValue);
  return value;
}

}  // namespace

LSVRestClient::LSVRestClient(std::string url) : url_(std::move(url)) {}

LSVRestClient::LSVRestClient(const std::string& environment, const std::string& path)
    : url_(Update::ComponentServiceBase(Update::SelectServiceEnvironment(environment)) + path) {}

LSVRestClient LSVRestClient::ForManifestService(const std::string& environment, const std::string& path) {
  return LSVRestClient(Update::ManifestServiceBase(Update::SelectServiceEnvironment(environment)) + path);
}

HttpResponseHandle LSVRestClient::SendPOSTRequest(const std::string& environment, const Json::Value& body, bool flag,
                                                  Json::Value& errorRecord) {
  if (!IsInternetAllowedByTrustLevel()) {
    LsvLog(kLogError, kSendPOSTRequest, Update::kRefusedByTrustText);
    return nullptr;
  }
  const std::string bodyText = JsonUtils::JsonToString(body);
  LsvLog(kLogDebug, kSendPOSTRequest, "Executing POST request to", url_, "with request body: ", bodyText);
  HttpResponseHandle response;
  const int result = Update::PostServiceRequest(url_, environment, bodyText, flag,
                                                &LSVRestClient::NvHttpLibLogHandler, response);
  if (result == 0) return response;

  LsvLog(kLogWarning, kSendPOSTRequest, Update::FailedRequestText(result), "");
  Json::Value& record = AsObject(errorRecord);
  record["component_service_error_code"] = result;
  if (response) {
    record["component_service_response_code"] = response->responseCode;
    record["component_service_context"] = Update::ResponseText(*response);
  }
  return nullptr;
}

int LSVRestClient::GetUPI2List(const std::string& endpoint, const std::string& environment,
                               const Json::Value& request, Json::Value& result, bool flag) {
  if (!IsInternetAllowedByTrustLevel()) {
    LsvLog(kLogError, kGetUPI2List, Update::kRefusedByTrustText);
    return kRestRefusedByTrust;
  }
  if (!request.isObject() && !request.isNull()) {
    LsvLog(kLogError, kGetUPI2List, "The request is not a JSON object:", JsonUtils::ToString(request));
    return KWZ_STATUS_FAILED;
  }
  Json::Value body = request;
  Update::AddFixedRequestMembers(body);
  const HttpResponseHandle response =
      LSVRestClient(environment, endpoint).SendPOSTRequest(environment, body, flag, result);
  if (!response) return KWZ_STATUS_FAILED;

  Json::Value root;
  std::string errors;
  if (!JsonUtils::ParseJsonString(Update::ResponseText(*response), root, errors)) {
    LsvLog(kLogWarning, kGetUPI2List, kParseFailedText, errors);
    return KWZ_STATUS_FAILED;
  }
  // Elements are read by name; one that cannot be (or names no code) is
  // passed over so one bad entry does not cost the caller the others.
  for (const Json::Value& element : root) {
    if (!element.isObject()) {
      LsvLog(kLogWarning, kGetUPI2List, "Skipping a reply element that is not an object:",
             JsonUtils::ToString(element));
      continue;
    }
    const Json::Value& upgradeCode = element["upgradeCode"];
    if (!upgradeCode.isString()) {
      LsvLog(kLogWarning, kGetUPI2List, "Skipping a reply element whose upgradeCode is not text:",
             JsonUtils::ToString(element));
      continue;
    }
    AsObject(result)[upgradeCode.asString()] = element;
  }
  LsvLog(kLogDebug, kGetUPI2List, JsonUtils::ToString(result), "are received in Component Service Response");
  return KWZ_STATUS_SUCCESS;
}

int LSVRestClient::DownloadManifest(const std::string& endpoint, const std::string& environment,
                                    const std::string& upi2, const std::string& installType,
                                    const std::string& platform, const std::string& osVersion,
                                    const std::string& state, const std::string& targetFile, bool flag,
                                    const std::string& updates, const std::string& deviceId) {
  LsvLog(kLogDebug, kDownloadManifest, "DownloadManifest to", targetFile);
  if (!IsInternetAllowedByTrustLevel()) {
    LsvLog(kLogError, kDownloadManifest, Update::kRefusedByTrustText);
    return kRestRefusedByTrust;
  }
  const Json::Value request =
      Update::ManifestDownloadRequest(upi2, installType, platform, osVersion, state, updates, "deviceId", deviceId);
  LsvLog(kLogDebug, kDownloadManifest, "Post request to Manifest service:", JsonUtils::ToString(request));
  Json::Value errorRecord;
  const HttpResponseHandle response =
      ForManifestService(environment, endpoint).SendPOSTRequest(environment, request, flag, errorRecord);
  if (!response) {
    LsvLog(kLogError, kDownloadManifest, Update::kNoResponseText);
    return KWZ_STATUS_FAILED;
  }
  if (NvHttpLib::SaveHttpResponseToFile(response.get(), targetFile.c_str()) != NvHttpLib::kHttpOk) {
    LsvLog(kLogError, kDownloadManifest, Update::kSaveFailedText);
    return KWZ_STATUS_FAILED;
  }
  return KWZ_STATUS_SUCCESS;
}

void LSVRestClient::NvHttpLibLogHandler(const char* text) {
  LsvLog(kLogInfo, kNvHttpLibLogHandler, "[NvHttpLib] ", text ? text : "");
}
