#include "utils/manifest_utils.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>

#include "core/bs_constants.h"
#include "logging/log_sink.h"
#include "utils/file_system_util.h"
#include "utils/json_utils.h"
#include "utils/string_utils.h"
#include "utils/xml_to_json.h"

namespace Norvane::KWZUtils {

namespace {

// Reads at most `limit` + 1 bytes: enough to tell an oversized file without
// holding it. A file that cannot be opened or read gives the empty text.
std::string ReadAtMost(const std::filesystem::path& path, std::size_t limit) {
  constexpr std::size_t kChunk = std::size_t{64} << 10;
  std::ifstream stream(path, std::ios::binary);
  std::string content;
  while (stream && content.size() <= limit) {
    const std::size_t filled = content.size();
    content.resize(std::min(limit + 1, filled + kChunk));
    stream.read(content.data() + filled, static_cast<std::streamsize>(content.size() - filled));
    content.resize(filled + static_cast<std::size_t>(stream.gcount()));
  }
  return content;
}

}  // namespace

ManifestUtils::ManifestUtils(const std::wstring& path, const std::string& context) {
  GetManifestJson(path, manifest_, context);
  SetManifestType(context);
}

int ManifestUtils::GetManifestJson(const std::wstring& path, Json::Value& manifest, const std::string& context) {
  const std::string tag = MakeLogTag("Norvane::KWZUtils::ManifestUtils::GetManifestJson");
  // Through the project's codec: the standard wide-path conversion follows the
  // C++ locale and fails on any non-ASCII character under the default one.
  const std::filesystem::path file = FileSystemUtil::ToPath(path, context);
  if (!FileSystemUtil::IsFileExists(file, "")) {
    WriteJoinedLog(kLogError, tag, context, "File did not exists.", path);
    return KWZ_STATUS_FILE_NOT_FOUND;
  }
  std::string content = ReadAtMost(file, kMaxManifestBytes);
  if (content.empty()) {
    WriteJoinedLog(kLogError, tag, context, "File content is empty.", path);
    return KWZ_STATUS_FAILED;
  }
  if (content.size() > kMaxManifestBytes) {
    WriteJoinedLog(kLogError, tag, context, "Manifest file is larger than", kMaxManifestBytes, "bytes:", path);
    return KWZ_STATUS_FAILED;
  }

  std::string json;
  try {
    json = ConvertXmlToJson(content.data());
  } catch (const std::exception& error) {
    WriteJoinedLog(kLogError, tag, context, "Manifest xml conversion failed:", error.what(), path);
    return KWZ_STATUS_FAILED;
  }
  std::string errors;
  if (JsonUtils::ParseJsonString(json, manifest, errors)) return KWZ_STATUS_SUCCESS;
  WriteJoinedLog(kLogError, tag, context, "Manifest json conversion failed. errors", errors);
  return KWZ_STATUS_FAILED;
}

void ManifestUtils::SetManifestType(const std::string& context) {
  const std::string tag = MakeLogTag("Norvane::KWZUtils::ManifestUtils::SetManifestType");
  if (manifest_.empty()) {
    WriteJoinedLog(kLogWarning, tag, context, "Manifest is not initialized properly!");
    return;
  }
  for (ManifestType kind : {ManifestType::Bundle, ManifestType::Application, ManifestType::Package}) {
    if (manifest_.isMember(type_names_.at(kind))) {
      type_ = static_cast<int>(kind);
      return;
    }
  }
  type_ = static_cast<int>(ManifestType::Unsupported);
  WriteJoinedLog(kLogWarning, tag, context,
                 "Manifest is not of type Bundle, Application or Package. Not supported by ManifestUtils!");
}

int ManifestUtils::GetManifestEntity(ManifestType& type, const std::string& context) const {
  const std::string tag = MakeLogTag("Norvane::KWZUtils::ManifestUtils::GetManifestEntity");
  if (manifest_.empty()) {
    WriteJoinedLog(kLogWarning, tag, context, "Uninitialized manifest");
    return KWZ_STATUS_FAILED;
  }
  if (type_ == static_cast<int>(ManifestType::Unsupported)) {
    WriteJoinedLog(kLogWarning, tag, context, "Unsupported manifest");
    return KWZ_STATUS_FAILED;
  }
  type = static_cast<ManifestType>(type_);
  return KWZ_STATUS_SUCCESS;
}

int ManifestUtils::GetManifestOSDetails(std::string& platform_name, std::string& min_version,
                                        const std::string& context) const {
  if (type_ == static_cast<int>(ManifestType::Unsupported)) {
    WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::ManifestUtils::GetManifestOSDetails"), context,
                   manifest_.empty() ? "Uninitialized manifest" : "Unsupported manifest");
    return KWZ_STATUS_FAILED;
  }
  // Const access: a missing step reads as null, a step of another kind throws.
  const Json::Value entity = GetManifestEntityJson();
  const Json::Value& platform = entity["Configuration"]["Platforms"]["Platform"];
  platform_name = JsonUtils::ToString(platform["name"]);
  min_version = JsonUtils::ToString(platform["minVersion"]);
  return KWZ_STATUS_SUCCESS;
}

Json::Value ManifestUtils::GetManifestEntityJson() const {
  if (type_ == static_cast<int>(ManifestType::Unsupported)) return Json::Value();
  return manifest_[type_names_.at(static_cast<ManifestType>(type_))];
}

}  // namespace Norvane::KWZUtils
