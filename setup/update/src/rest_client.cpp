#include "update/rest_client.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "core/bs_constants.h"
#include "logging/nv_log.h"
#include "process/trust_level.h"
#include "service_request.h"
#include "update/service_settings.h"
#include "utils/file_system_util.h"
#include "utils/json_utils.h"

namespace {

namespace fs = std::filesystem;
namespace JsonUtils = Norvane::KWZUtils::JsonUtils;
namespace Update = Norvane::Update;
using Norvane::KWZUtils::IsInternetAllowedByTrustLevel;
using Norvane::Logging::kFlagDebug;
using Norvane::Logging::kFlagError;
using Norvane::Logging::kFlagInfo;
using Norvane::Logging::kFlagWarning;
using Norvane::Logging::WriteLogLine;

constexpr char kSendPOSTRequest[] = "RestClient::SendPOSTRequest";
constexpr char kDownloadManifest[] = "RestClient::DownloadManifest";
constexpr char kGetUpi2[] = "RestClient::GetUpi2";
constexpr char kNvHttpLibLogHandler[] = "RestClient::NvHttpLibLogHandler";

// Empties the folder of targetFile so no earlier manifest is unpacked with the
// new one. Only the UPI2's own folder is emptied: a target elsewhere (or a
// link standing in that folder's place) must not cost the caller its files.
void EmptyManifestFolder(const std::string& targetFile, const std::string& upi2) {
  const fs::path folder = fs::path(targetFile).parent_path();
  std::error_code error;
  const fs::file_status status = fs::symlink_status(folder, error);
  if (error || !fs::exists(status)) return;
  if (folder.filename() != upi2 || !fs::is_directory(status)) {
    WriteLogLine(kFlagWarning, kDownloadManifest, "Not emptying", folder.string(), "as it is not the folder of", upi2);
    return;
  }
  try {
    Norvane::KWZUtils::FileSystemUtil::DeleteContentsOfDirectory(folder, {});
  } catch (const fs::filesystem_error& failure) {
    WriteLogLine(kFlagWarning, kDownloadManifest, "Cannot empty", folder.string(), ":", failure.what());
  }
}

}  // namespace

RestClient::RestClient(std::string url) : url_(std::move(url)) {}

RestClient::RestClient(const std::string& environment, const std::string& path)
    : url_(Update::ComponentServiceBase(Update::SelectServiceEnvironment(environment)) + path) {}

HttpResponseHandle RestClient::SendPOSTRequest(const std::string& environment, const Json::Value& body, bool flag) {
  if (!IsInternetAllowedByTrustLevel()) {
    WriteLogLine(kFlagError, kSendPOSTRequest, Update::kRefusedByTrustText);
    return nullptr;
  }
  const std::string bodyText = JsonUtils::JsonToString(body);
  WriteLogLine(kFlagDebug, kSendPOSTRequest, "Executing POST request to", url_, "with request body: ", bodyText);
  HttpResponseHandle response;
  const int result = Update::PostServiceRequest(url_, environment, bodyText, flag, &RestClient::NvHttpLibLogHandler,
                                                response);
  if (result != 0) {
    WriteLogLine(kFlagWarning, kSendPOSTRequest, Update::FailedRequestText(result), "");
    return nullptr;
  }
  return response;
}

int RestClient::DownloadManifest(const std::string& environment, const std::string& upi2,
                                 const std::string& installType, const std::string& platform,
                                 const std::string& osVersion, const std::string& state, const std::string& targetFile,
                                 bool flag, const std::string& updates, const std::string& prodLangId) {
  WriteLogLine(kFlagDebug, kDownloadManifest, "DownloadManifest to", targetFile);
  // The upi2 names the folder about to be emptied: anything but a GUID could
  // point the emptying at another folder.
  if (!Update::IsValidUpi2(upi2)) {
    WriteLogLine(kFlagError, kDownloadManifest, "Refusing the request: upi2 is not a braced GUID:", upi2);
    return KWZ_STATUS_FAILED;
  }
  EmptyManifestFolder(targetFile, upi2);
  if (!IsInternetAllowedByTrustLevel()) {
    WriteLogLine(kFlagError, kDownloadManifest, Update::kRefusedByTrustText);
    return kRestRefusedByTrust;
  }
  const Json::Value request = Update::ManifestDownloadRequest(upi2, installType, platform, osVersion, state, updates,
                                                              "prodLangId", prodLangId);
  WriteLogLine(kFlagDebug, kDownloadManifest, "Post request to Manifest service:", JsonUtils::ToString(request));
  const HttpResponseHandle response = SendPOSTRequest(environment, request, flag);
  if (!response) {
    WriteLogLine(kFlagError, kDownloadManifest, Update::kNoResponseText);
    return KWZ_STATUS_FAILED;
  }
  if (NvHttpLib::SaveHttpResponseToFile(response.get(), targetFile.c_str()) != NvHttpLib::kHttpOk) {
    WriteLogLine(kFlagError, kDownloadManifest, Update::kSaveFailedText);
    return KWZ_STATUS_FAILED;
  }
  return KWZ_STATUS_SUCCESS;
}

int RestClient::GetUpi2(const std::string& path, const std::string& environment, const std::string& state,
                        const std::string& upgradeCode, std::string& upi2, std::string& buildNumber, bool flag) {
  if (!IsInternetAllowedByTrustLevel()) {
    WriteLogLine(kFlagError, kGetUpi2, Update::kRefusedByTrustText);
    return kRestRefusedByTrust;
  }
  Json::Value request(Json::objectValue);
  request["upgradeCode"] = upgradeCode;
  request["state"] = state;
  if (!upi2.empty()) request["upi2"] = upi2;
  Update::AddFixedRequestMembers(request);
  const HttpResponseHandle response = RestClient(environment, path).SendPOSTRequest(environment, request, flag);
  if (!response) return KWZ_STATUS_FAILED;

  const std::string reply = Update::ResponseText(*response);
  Json::Value root;
  std::string errors;
  if (!JsonUtils::ParseJsonString(reply, root, errors)) {
    WriteLogLine(kFlagWarning, kGetUpi2, "Failed to parse GetUpi2.SendHttpPostRequest.Response.Content:", errors);
    return KWZ_STATUS_FAILED;
  }
  // An array parses, but its members cannot be read by name.
  if (!root.isObject()) {
    WriteLogLine(kFlagWarning, kGetUpi2, "Failed to parse GetUpi2.SendHttpPostRequest.Response.Content:",
                 "the reply is not a JSON object");
    return KWZ_STATUS_FAILED;
  }
  upi2 = JsonUtils::ToString(root["upi2"]);
  buildNumber = JsonUtils::ToString(root["buildNumber"]);
  WriteLogLine(kFlagDebug, kGetUpi2, "component service response:", reply);
  return KWZ_STATUS_SUCCESS;
}

void RestClient::NvHttpLibLogHandler(const char* text) {
  WriteLogLine(kFlagInfo, kNvHttpLibLogHandler, "[NvHttpLib] ", text ? text : "");
}
