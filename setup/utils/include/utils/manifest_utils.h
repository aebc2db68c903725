// ManifestUtils: a manifest of the installation service (a bundle, a package
// or an application), read from its XML file into the JSON form of
// ConvertXmlToJson, with its kind. GetManifestJson is also called on its own,
// without an object, wherever a manifest file is read.
//
// Manifests arrive from the network: every failure to read one is answered by
// a status code and an error line, never by an exception.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include <json/value.h>

namespace Norvane::KWZUtils {

// The kind of a manifest, named after its root element.
enum class ManifestType : int {
  Bundle = 0,
  Package = 1,
  Application = 2,
  Unsupported = 6,
};

class ManifestUtils {
 public:
  // A larger manifest file is refused; no more than one byte beyond this is read.
  static constexpr std::size_t kMaxManifestBytes = std::size_t{4} << 20;

  // Reads the manifest at `path` and classifies it. A manifest that cannot be
  // read leaves the object with a null manifest of kind Unsupported.
  ManifestUtils(const std::wstring& path, const std::string& context);

  // Reads the manifest file at `path` and converts it into `manifest`.
  // 0 success; 5 the file does not exist; 2 the file is empty, too large,
  // malformed XML, or its JSON form is refused (then `manifest` is not to be
  // used). Each failure writes one error line naming the fault and the path.
  static int GetManifestJson(const std::wstring& path, Json::Value& manifest, const std::string& context);

  // Sets the kind from the root member: "Bundle", else "Application", else
  // "Package", else Unsupported (with a warning line). An empty manifest keeps
  // the kind it has.
  void SetManifestType(const std::string& context);

  // 0 and the kind; 2 with a warning line for an empty or unsupported manifest.
  int GetManifestEntity(ManifestType& type, const std::string& context) const;

  // The "name" and "minVersion" of Configuration/Platforms/Platform under the
  // root member, each empty when absent; 0, or 2 with a warning line for an
  // empty or unsupported manifest. A step of that path that holds a text, or
  // several Platform entries, raises Json::LogicError.
  int GetManifestOSDetails(std::string& platform_name, std::string& min_version,
                           const std::string& context) const;

  // A copy of the root member (the whole "Package" object, say); null for an
  // unsupported manifest.
  Json::Value GetManifestEntityJson() const;

 private:
  Json::Value manifest_;
  int type_ = static_cast<int>(ManifestType::Unsupported);
  // The root member that holds the manifest of each supported kind.
  std::unordered_map<ManifestType, std::string> type_names_ = {
      {ManifestType::Bundle, "Bundle"},
      {ManifestType::Package, "Package"},
      {ManifestType::Application, "Application"},
  };
};

}  // namespace Norvane::KWZUtils
