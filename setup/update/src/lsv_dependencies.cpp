// The version walk over a manifest tree, the lists it fills, the helpers both
// manifest-tree walks share, and the registry lookups by package type.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lsv_log.h"
#include "lsv_manifest_tree.h"
#include "update/lsv_utils.h"
#include "utils/file_system_util.h"
#include "utils/file_utils.h"
#include "utils/json_utils.h"
#include "utils/manifest_utils.h"
#include "utils/registry_utils.h"
#include "utils/string_utils.h"

namespace fs = std::filesystem;

namespace Norvane::Update {

namespace KWZ = Norvane::KWZUtils;

const Json::Value& ManifestMember(const Json::Value& value, std::initializer_list<const char*> path) {
  static const Json::Value null;
  const Json::Value* step = &value;
  for (const char* name : path) {
    if (!step->isObject()) return null;
    step = &(*step)[name];
  }
  return *step;
}

std::string ElementText(const Json::Value& value) {
  if (!value.isObject()) return KWZ::JsonUtils::ToString(value);
  std::string text = KWZ::JsonUtils::ToString(value["#value"]);
  return text.empty() ? KWZ::JsonUtils::ToString(value["#text"]) : text;
}

std::optional<fs::path> ManifestRelativePath(const std::wstring& text) {
  const auto isSeparator = [](wchar_t c) { return c == L'/' || c == L'\\'; };
  if (!text.empty() && isSeparator(text.front())) return std::nullopt;
  const auto isAsciiLetter = [](wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); };
  if (text.size() >= 2 && isAsciiLetter(text[0]) && text[1] == L':') return std::nullopt;
  fs::path relative;
  auto begin = text.begin();
  while (begin != text.end()) {
    const auto end = std::find_if(begin, text.end(), isSeparator);
    const std::wstring part(begin, end);
    begin = end == text.end() ? end : end + 1;
    if (part.empty() || part == L".") continue;
    if (part == L"..") return std::nullopt;
    const fs::path native = KWZ::FileSystemUtil::ToPath(part, "");
    if (native.empty()) return std::nullopt;
    relative /= native;
  }
  return relative;
}

std::vector<std::wstring> DependencyPaths(const Json::Value& manifest) {
  Json::Value dependencies = ManifestMember(manifest, {"Package", "Dependencies"});
  // Only a list can hold packages; text where the list belongs lists none
  // (and would make the unwrapping raise the JSON library's type error).
  if (!dependencies.isObject() && !dependencies.isArray()) return {};
  KWZ::JsonUtils::UnwrapToArray(dependencies, "");
  std::vector<std::wstring> paths;
  for (const Json::Value& dependency : KWZ::JsonUtils::ToArray(dependencies))
    paths.push_back(KWZ::JsonUtils::ToWString(ManifestMember(dependency, {"path"}), ""));
  return paths;
}

ManifestDescent::Step ManifestDescent::Check(const fs::path& next, const char* logName) {
  if (overBudget_) return Step::kOverBudget;
  if (IsOnTheWayDown(next)) {
    LsvLog(kLogError, logName, "manifest depends on itself, not walked again:", next);
    return Step::kCycle;
  }
  if (manifests_.size() >= kMaxDepth) {
    LsvLog(kLogError, logName, "manifest tree deeper than", kMaxDepth, "levels, not walked:", next);
    return Step::kTooDeep;
  }
  if (entered_ >= kMaxManifests) {
    overBudget_ = true;
    LsvLog(kLogError, logName, "manifest tree larger than", kMaxManifests, "manifests, walk stopped before:", next);
    return Step::kOverBudget;
  }
  return Step::kEnter;
}

bool ManifestDescent::IsOnTheWayDown(const fs::path& manifest) const {
  return std::find(manifests_.begin(), manifests_.end(), manifest) != manifests_.end();
}

}  // namespace Norvane::Update

namespace LSVUtils {

namespace {

namespace KWZ = Norvane::KWZUtils;
using Norvane::kLogDebug;
using Norvane::kLogError;
using Norvane::Update::LsvLog;
using Norvane::Update::ManifestDescent;
using Norvane::Update::ManifestMember;

constexpr char kCompareDependencyPackageVersionsInMedia[] = "LSVUtils::CompareDependencyPackageVersionsInMedia";
constexpr int kStatusJsonConversionError = 201;

std::set<std::string>& MutablePackagesToDownload() {
  static std::set<std::string> upi2s;
  return upi2s;
}

std::vector<std::wstring>& MutableUpToDateMediaFolders() {
  static std::vector<std::wstring> folders;
  return folders;
}

// The build number of a package manifest as text; nothing when it has none.
std::optional<std::string> BuildNumber(const Json::Value& manifest) {
  const Json::Value& build = ManifestMember(manifest, {"Package", "Identity", "BuildNumber"});
  if (build.isNull()) return std::nullopt;
  return Norvane::Update::ElementText(build);
}

int CompareManifests(const fs::path& mediaRoot, const fs::path& serverRoot, const fs::path& relative,
                     ManifestDescent& descent) {
  const char* name = kCompareDependencyPackageVersionsInMedia;
  const fs::path serverPath = serverRoot / relative;
  const fs::path mediaPath = mediaRoot / relative;

  Json::Value server;
  if (KWZ::ManifestUtils::GetManifestJson(KWZ::FileSystemUtil::ToWide(serverPath, {}), server, "") != 0) {
    LsvLog(kLogError, name, "parsing failed for", serverPath);
    return kStatusJsonConversionError;
  }
  Json::Value media;
  if (KWZ::ManifestUtils::GetManifestJson(KWZ::FileSystemUtil::ToWide(mediaPath, {}), media, "") != 0) {
    LsvLog(kLogError, name, "parsing failed for", mediaPath);
    media = Json::Value();
  }

  const std::optional<std::string> serverVersion = BuildNumber(server);
  if (!serverVersion) {
    LsvLog(kLogError, name, "Invalid json,  manifest:", KWZ::JsonUtils::JsonToString(server));
    return kStatusJsonConversionError;
  }
  std::optional<std::string> mediaVersion = BuildNumber(media);
  if (!mediaVersion) {
    LsvLog(kLogError, name, "Invalid json,  manifest:", KWZ::JsonUtils::JsonToString(media));
    mediaVersion.emplace();
  }

  if (KWZ::StringUtils::CompareVersions(*serverVersion, *mediaVersion, "") == 1) {
    const std::string upi2 = KWZ::JsonUtils::ToString(ManifestMember(server, {"Package", "Identity", "UPI2"}));
    LsvLog(kLogDebug, name, "Downloading payload for package upi2:", upi2, "version in server:", *serverVersion,
           "version in media:", *mediaVersion);
    MutablePackagesToDownload().insert(upi2);
  } else {
    MutableUpToDateMediaFolders().push_back(KWZ::FileSystemUtil::ToWide(mediaPath.parent_path(), {}));
  }

  // A failing dependency neither stops the walk of its siblings nor changes
  // the result of the manifest that lists it.
  for (const std::wstring& text : Norvane::Update::DependencyPaths(server)) {
    const std::optional<fs::path> dependency = Norvane::Update::ManifestRelativePath(text);
    if (!dependency) {
      LsvLog(kLogError, name, "dependency path leaves the manifest folder, not walked:", text);
      continue;
    }
    const ManifestDescent::Step step = descent.Check(*dependency, name);
    if (step == ManifestDescent::Step::kOverBudget) break;
    if (step != ManifestDescent::Step::kEnter) continue;
    descent.Enter(*dependency);
    CompareManifests(mediaRoot, serverRoot, *dependency, descent);
    descent.Leave();
  }
  return 0;
}

}  // namespace

int CompareDependencyPackageVersionsInMedia(std::wstring mediaRoot, std::wstring serverRoot,
                                            std::wstring relativePath) {
  const std::optional<fs::path> relative = Norvane::Update::ManifestRelativePath(relativePath);
  if (!relative) {
    LsvLog(kLogError, kCompareDependencyPackageVersionsInMedia, "manifest path leaves the manifest folder:",
           relativePath);
    return kStatusJsonConversionError;
  }
  ManifestDescent descent;
  descent.Enter(*relative);
  return CompareManifests(KWZ::FileSystemUtil::ToPath(mediaRoot, ""), KWZ::FileSystemUtil::ToPath(serverRoot, ""),
                          *relative, descent);
}

const std::set<std::string>& PackagesToDownload() { return MutablePackagesToDownload(); }

const std::vector<std::wstring>& UpToDateMediaFolders() { return MutableUpToDateMediaFolders(); }

bool GetRegistryKeyPathForPackageType(PackageType type, std::wstring& keyPath) {
  if (type == 0) {
    keyPath = KWZ::FileUtils::GetTARNRegistryKeyPath();
    return true;
  }
  if (type == 1) {
    keyPath = KWZ::FileUtils::GetPorticoRegistryKeyPath();
    return true;
  }
  return false;
}

bool GetRegistryValueForPackageType(PackageType type, const std::string& valueName, std::string& value) {
  const std::wstring name = KWZ::StringUtils::StringToWString(valueName, "");
  if (type == 0) return KWZ::FileUtils::GetTARNRegistryValue(name, value);
  if (type == 1) return KWZ::FileUtils::GetPorticoRegistryValue(name, value);
  return false;
}

bool IsPorticoRecordedElsewhere() {
  KWZ::RegistryUtils& registry = KWZ::RegistryUtils::GetInstance();
  const auto narrow = [](const std::wstring& text) { return KWZ::StringUtils::WStringToString(text, ""); };
  if (registry.RegistryKeyExists(narrow(KWZ::FileUtils::GetPorticoRegistryKeyPath()), Norvane::Win::HKEY_LOCAL_MACHINE,
                                 ""))
    return false;
  std::string version;
  if (registry.RegistrySearch(Norvane::Win::HKEY_LOCAL_MACHINE, KWZ::FileUtils::GetTARNRegistryKeyPath(),
                              L"PorticoVersion", false, version, ""))
    return true;
  return registry.RegistryKeyExists("SOFTWARE\\WOW6432Node\\Norvane\\Wayfarer", Norvane::Win::HKEY_LOCAL_MACHINE, "");
}

}  // namespace LSVUtils
