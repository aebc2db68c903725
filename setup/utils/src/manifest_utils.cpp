#include "utils/manifest_utils.h"

#include <exception>
#include <filesystem>
#include <utility>

#include "core/bs_constants.h"
#include "logging/log_sink.h"
#include "utils/file_system_util.h"
#include "utils/json_utils.h"
#include "utils/string_utils.h"
#include "utils/xml_to_json.h"
#include "win/bounded_read.h"

namespace Norvane::KWZUtils {

namespace {

// How the manifest file at `path` read: its bytes, or why none were taken.
struct ManifestRead {
  std::string content;
  bool tooLarge = false;
  std::string refusal;  // what the path names when that is no file to read (a FIFO, a device)
};

// The file's bytes when it holds at most `limit`. The open never waits and a
// FIFO, socket or device is refused before any read; a folder or a file that
// cannot be read gives the empty text.
ManifestRead ReadManifestFile(const std::filesystem::path& path, std::size_t limit) {
  ManifestRead read;
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return read;
  std::string reason;
  const Win::LimitedRead result = Win::ReadLimitedFile(path, limit, read.content, reason);
  if (result == Win::LimitedRead::kRead) return read;
  read.content.clear();
  if (result == Win::LimitedRead::kRefused) {
    // A regular file is refused only for its size.
    if (std::filesystem::is_regular_file(path, error)) {
      read.tooLarge = true;
    } else {
      read.refusal = reason;
    }
  }
  return read;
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
  ManifestRead read = ReadManifestFile(file, kMaxManifestBytes);
  if (!read.refusal.empty()) {
    WriteJoinedLog(kLogError, tag, context, "Manifest file refused,", read.refusal + ":", path);
    return KWZ_STATUS_FAILED;
  }
  if (read.tooLarge) {
    WriteJoinedLog(kLogError, tag, context, "Manifest file is larger than", kMaxManifestBytes, "bytes:", path);
    return KWZ_STATUS_FAILED;
  }
  std::string content = std::move(read.content);
  if (content.empty()) {
    WriteJoinedLog(kLogError, tag, context, "File content is empty.", path);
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
