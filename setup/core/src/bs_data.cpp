#include "core/bs_data.h"

#include <regex>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <json/value.h>

#include "bounded_file.h"
#include "core/bootstrap_signature.h"
#include "core/bs_constants.h"
#include "core/bs_setup.h"
#include "core/kwz_arguments.h"
#include "logging/analytics_manager.h"
#include "logging/log_line.h"
#include "logging/nv_log.h"
#include "process/trust_level.h"
#include "utils/file_system_util.h"
#include "utils/json_utils.h"
#include "utils/manifest_utils.h"
#include "utils/string_utils.h"
#include "win/known_folders.h"
#include "win/utf8.h"

namespace {

namespace fs = std::filesystem;
namespace K = Norvane::KWZUtils;
using Norvane::Logging::kFlagDebug;
using Norvane::Logging::kFlagError;
using Norvane::Logging::kFlagFatal;
using Norvane::Logging::kFlagInfo;
using Norvane::Logging::WriteLogLine;

constexpr char kDefaultTarnManifestRelPath[] = "TARN/pkg.tarn.xml";
constexpr char kAllowUpdateVariable[] = "TARN_ALLOWUPDATE";
constexpr char kDatSuffix[] = ".dat";
constexpr std::size_t kMaxProductDatBytes = std::size_t{64} << 10;
// The regular expression library recurses once per character and overflows
// the stack on long texts; a value longer than any real version, folder or
// identifier fails its check without running one.
constexpr std::size_t kMaxCheckedTextLength = 1024;

constexpr char kDescriptorTypeErrorText[] = "invalid member type in bootstrap json";
constexpr char kReadDatFileText[] = "failed to read .dat file";

using Norvane::Bootstrap::RecordRunError;

// A member of the descriptor that is present with a kind the bootstrapper
// cannot read.
struct DescriptorTypeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const Json::Value* Member(const Json::Value& object, const char* name) {
  return object.find(name, name + std::strlen(name));
}

// The readers below throw for a member present with another kind than the
// one asked for, where the signature check reads leniently: here a wrong kind
// must end the loading, not pass as an absent member.
std::string StrictTextMember(const Json::Value& object, const char* name) {
  const Json::Value* value = Member(object, name);
  if (value == nullptr) return {};
  if (!value->isString()) throw DescriptorTypeError(std::string("member \"") + name + "\" is not a text");
  return value->asString();
}

bool StrictFlagMember(const Json::Value& object, const char* name) {
  const Json::Value* value = Member(object, name);
  if (value == nullptr || value->isNull()) return false;
  if (value->isBool()) return value->asBool();
  if (value->isNumeric()) return value->asDouble() != 0.0;
  throw DescriptorTypeError(std::string("member \"") + name + "\" is not a flag");
}

// An object member, or null when it is absent, so that its members read as absent.
const Json::Value& StrictObjectMember(const Json::Value& object, const char* name) {
  const Json::Value* value = Member(object, name);
  if (value == nullptr) return Json::Value::nullSingleton();
  if (!value->isObject()) throw DescriptorTypeError(std::string("member \"") + name + "\" is not an object");
  return *value;
}

// As the Windows run-time's text mode reads: a carriage return before a line
// feed is dropped.
void DropCarriageReturnsBeforeLineFeeds(std::string& text) {
  K::StringUtils::ReplaceAll(text, "\r\n", "\n");
}

// Replaces each %NAME% by the variable's value, as the Windows expansion
// does: an unknown name stays as written and the scan goes on behind it.
// The result is cut one character past the longest text validation checks:
// it fails there as the whole would, while a descriptor of many references
// to a large variable cannot grow into gigabytes.
std::wstring ExpandEnvironmentReferences(const std::wstring& text) {
  std::wstring expanded;
  std::size_t at = 0;
  while (at < text.size() && expanded.size() <= kMaxCheckedTextLength) {
    if (text[at] != L'%') {
      expanded += text[at++];
      continue;
    }
    const std::size_t close = text.find(L'%', at + 1);
    if (close == std::wstring::npos) {
      expanded.append(text, at);
      break;
    }
    const std::wstring name = text.substr(at + 1, close - at - 1);
    const std::optional<std::string> narrowName = Norvane::Text::WideToUtf8(name);
    const char* value = nullptr;
    if (!name.empty() && narrowName && narrowName->find_first_of(std::string_view("=\0", 2)) == std::string::npos) {
      value = std::getenv(narrowName->c_str());
    }
    if (value != nullptr) {
      expanded += BS_Setup::Utf8ToWide(value);
    } else {
      expanded.append(text, at, close - at + 1);
    }
    at = close + 1;
  }
  if (expanded.size() > kMaxCheckedTextLength) expanded.resize(kMaxCheckedTextLength + 1);
  return expanded;
}

// The last component of the address, after its last "/" or "\".
std::string LastUrlComponent(const std::string& url) {
  const std::size_t slash = url.find_last_of("/\\");
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

bool FullMatch(const std::string& text, const char* pattern) {
  return text.size() <= kMaxCheckedTextLength && std::regex_match(text, std::regex(pattern));
}

}  // namespace

int BSData::initdata(const KwzArguments& arguments, const std::wstring& baseFolder) {
  WriteLogLine(kFlagInfo, "BSData::initdata", "Initialize data");
  if (!initJson() || !initOVer(baseFolder) || !initCmdL(arguments) || !initEnvV()) return 2;
  if (const int datResult = initDat_(); datResult != 0) return datResult;
  return validate() ? 0 : 2;
}

void BSData::UpdateManifestPath() {
  const fs::path path = K::FileSystemUtil::ToPath(_basePath, "") /
                        K::FileSystemUtil::ToPath(K::StringUtils::ToWideString(_tarnManifestRelPath, ""), "");
  _tarnManifestPath = K::StringUtils::ToWideString(path.string(), "");
  WriteLogLine(kFlagDebug, "BSData::UpdateManifestPath", "TARN Manifest path:", _tarnManifestPath);
}

bool BSData::initJson() {
  WriteLogLine(kFlagInfo, "BSData::initJson", "==> Load and parse bootstrap.json");
  const fs::path folder = Norvane::Win::ModuleDirectory();
  const fs::path path = folder / TarnFolderName / BootstrapJsonFileName;
  // Without the program's folder the name would be looked up in the working
  // folder, which may hold anybody's descriptor.
  if (folder.empty()) {
    RecordRunError(BS_ERROR_308, BS_ERROR_308_BOOTSTRAP_JSON_MISSING);
    WriteLogLine(kFlagFatal, "BSData::initJson", "  !=> ERROR: The program's own folder, which holds", path.string(),
                 ", cannot be found");
    return false;
  }
  if (!K::FileSystemUtil::IsFileExists(path, "")) {
    RecordRunError(BS_ERROR_308, BS_ERROR_308_BOOTSTRAP_JSON_MISSING);
    WriteLogLine(kFlagFatal, "BSData::initJson", "  !=> ERROR: ", path.string(), " does not exist");
    return false;
  }
  std::string text;
  std::string errors;
  Json::Value root;
  bool parsed = false;
  if (BS_Setup::ReadSmallRegularFile(path, kMaxDescriptorBytes, text, errors) == BS_Setup::SmallFileRead::kRead) {
    DropCarriageReturnsBeforeLineFeeds(text);
    parsed = ParseDescriptorText(text, root, errors);
  }
  if (!parsed) {
    RecordRunError(BS_ERROR_308, BS_ERROR_308_BOOTSTRAP_JSON_PARSE);
    WriteLogLine(kFlagFatal, "BSData::initJson", "  !=> ERROR: Failed to parse bootstrap.json. [", errors, "].");
    return false;
  }
  const auto failRead = [](const std::string& recorded, const char* reason) {
    RecordRunError(BS_ERROR_308, recorded);
    WriteLogLine(kFlagFatal, "BSData::initJson", "  !=> ERROR: Failed to read bootstrap.json. [", reason, "].");
    return false;
  };
  try {
    if (!root.isObject()) throw DescriptorTypeError("the root is not an object");
    if (!BootstrapSignatureCheck(root, text)) {
      RecordRunError(BS_ERROR_308, BS_ERROR_308_BOOTSTRAP_JSON_SIGNATURE);
      WriteLogLine(kFlagFatal, "BSData::initJson", "  !=> ERROR: Bootstrap.json signature check failed");
      if (const std::string reason = UnsignableDescriptorReason(text, root); !reason.empty()) {
        WriteLogLine(kFlagError, "BSData::initJson", "  !=> The signature cannot cover every value:", reason);
      }
      return false;
    }
    _environment = StrictTextMember(root, "env");
    _hideEula = StrictFlagMember(root, "hideEula") ? "true" : "false";
    _prodLang = StrictTextMember(root, "prodLang");
    _staticTarnVersion = StrictTextMember(root, "tarnver");
    _tarnverFolder = StrictTextMember(StrictObjectMember(root, "kwzVersion"), "win");
    _sessionId = StrictTextMember(root, "sessionId");
    _signature = StrictTextMember(root, "signature");
    _upi2 = StrictTextMember(root, "upi2");
    _url = StrictTextMember(root, "url");
    _state = StrictTextMember(root, "state");
    _analyticsId = StrictTextMember(root, "analytics_id");
    _downloadId = StrictTextMember(root, "download_id");
    _portalSessionId = StrictTextMember(root, "portal_session_id");
    _installType = StrictTextMember(root, "install_type");
    _bundleId = Norvane::Utf8ToWString(StrictTextMember(root, "bundleId"));
    if (!_bundleId.empty()) {
      const Json::Value* updates = Member(root, "updates");
      _updates = updates != nullptr ? K::JsonUtils::ToString(*updates) : std::string();
    }
    _productDisplayName = Norvane::Utf8ToWString(StrictTextMember(root, "productDisplayName"));
    const Json::Value& packages = StrictObjectMember(root, "tarnPackages");
    _tarnManifestRelPath =
        Member(packages, "tarn") ? StrictTextMember(packages, "tarn") : kDefaultTarnManifestRelPath;
    std::string expanded =
        Norvane::Text::WideToUtf8Lossy(ExpandEnvironmentReferences(BS_Setup::Utf8ToWide(_tarnverFolder)));
    std::replace(expanded.begin(), expanded.end(), '/', '\\');
    _tarnverFolder = std::move(expanded);
  } catch (const DescriptorTypeError& error) {
    // A wrong kind of member ends the run in order, like a descriptor that
    // does not parse, rather than escaping as the JSON library's type error.
    return failRead(std::string(kDescriptorTypeErrorText) + ": " + error.what(), error.what());
  } catch (const std::exception& error) {
    return failRead(BS_ERROR_308_BOOTSTRAP_JSON_PARSE, error.what());
  }
  return true;
}

bool BSData::initOVer(const std::wstring& baseFolder) {
  if (!_staticTarnVersion.empty()) return true;
  WriteLogLine(kFlagInfo, "BSData::initOVer", "==> Load and parse tarnver.xml");
  UpdateManifestPath();
  ReadTarnManifest();
  const fs::path versionFile = K::FileSystemUtil::ToPath(baseFolder, "") / TarnFolderName / "tarnver.xml";
  const std::wstring versionPath = K::StringUtils::ToWideString(versionFile.string(), "");
  if (BS_Setup::DetectFile(versionPath)) BS_Setup::ReadKwzverXmlFile(versionPath, &_staticTarnVersion, nullptr);
  return true;
}

bool BSData::ReadTarnManifest() {
  if (!K::FileSystemUtil::IsFileExists(_tarnManifestPath, "")) return false;
  Json::Value manifest;
  const int result = K::ManifestUtils::GetManifestJson(_tarnManifestPath, manifest, "");
  WriteLogLine(kFlagDebug, "BSData::ReadTarnManifest", "Reading TARN manifest from the path:", _tarnManifestPath);
  if (result != 0) return false;
  const Json::Value* value = &manifest;
  for (const char* name : {"Package", "Identity", "BuildNumber"}) {
    value = value->isObject() ? Member(*value, name) : nullptr;
    if (value == nullptr) break;
  }
  // An element with attributes keeps its text under "#value"; a plain one is
  // the text itself.
  if (value != nullptr && value->isObject()) value = Member(*value, "#value");
  _staticTarnVersion = value != nullptr ? K::JsonUtils::ToString(*value) : std::string();
  WriteLogLine(kFlagDebug, "BSData::ReadTarnManifest", "Initialize _staticTarnVersion from tarn manifest:",
               _staticTarnVersion);
  return true;
}

bool BSData::initCmdL(const KwzArguments& arguments) {
  WriteLogLine(kFlagInfo, "BSData::initCmdL", "==> Load and parse command line");
  _noUpdate = arguments.GetArgumentText().find(L"--noupdate") != std::wstring::npos;
  return true;
}

bool BSData::initEnvV() {
  WriteLogLine(kFlagInfo, "BSData::initEnvV", "==> Load and parse environment");
  const char* value = std::getenv(kAllowUpdateVariable);
  WriteLogLine(kFlagInfo, "BSData::initEnvV", "==> TARN_ALLOWUPDATE: ", value != nullptr ? value : "undefined");
  std::string upper = value != nullptr ? value : "";
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  _allowUpdate = value != nullptr && upper == "TRUE";
  return true;
}

int BSData::initDat_() {
  if (!_url.ends_with(kDatSuffix)) return 0;
  if (!K::IsInternetAllowedByTrustLevel()) {
    WriteLogLine(kFlagError, "BSData::initDat_", "Internet connection not allowed by trust");
    return 26;
  }
  WriteLogLine(kFlagInfo, "BSData::initDat_", "==> Load and parse product.dat");
  std::wstring datPath;
  const int downloaded = BS_Setup::downloadFileToTemp(K::StringUtils::ToWideString(_url, ""),
                                                      K::StringUtils::ToWideString(LastUrlComponent(_url), ""),
                                                      datPath, L"", 0);
  if (downloaded != 0) {
    WriteLogLine(kFlagError, "BSData::initDat_", "  !=> BS_ERROR_305! Failed to download .dat file.");
    RecordRunError(BS_ERROR_305, BS_ERROR_305_DOWNLOAD_DAT_FILE);
    return downloaded;
  }
  std::string text;
  std::string reason;
  boost::property_tree::ptree values;
  try {
    if (BS_Setup::ReadSmallRegularFile(K::FileSystemUtil::ToPath(datPath, ""), kMaxProductDatBytes, text, reason) !=
        BS_Setup::SmallFileRead::kRead) {
      throw std::runtime_error(reason);
    }
    std::istringstream stream(text);
    boost::property_tree::ini_parser::read_ini(stream, values);
  } catch (const std::exception& error) {
    WriteLogLine(kFlagError, "BSData::initDat_", "  !=> BS_ERROR_305! Failed to read .dat file. [", error.what(), "].");
    RecordRunError(BS_ERROR_305, kReadDatFileText);
    return 2;
  }
  if (const auto version = values.get_optional<std::string>("tarnver")) _staticTarnVersion = *version;
  _noUpdate = values.get<std::string>("noupdate", "") == "true";
  return 0;
}

bool BSData::validate() {
  WriteLogLine(kFlagInfo, "BSData::validate", "==> Validate data");
  struct Check {
    const std::string& value;
    const char* pattern;
    const char* message;
    const char* recorded;
  };
  const Check checks[] = {
      {_environment, "^(dev|stg|prd)$", "  !=> ERROR: Invalid environment in bootstrap.json",
       BS_ERROR_308_INVALID_ENVIRONMENT},
      {_staticTarnVersion, "[0-9]+(\\.[0-9]+)*", "  !=> ERROR: Invalid or unknown static TARN version",
       BS_ERROR_308_INVALID_STATIC_VERSION},
      {_tarnverFolder, ".+[\\/\\\\]$", "  !=> ERROR: Invalid tarnver.xml path in bootstrap.json",
       BS_ERROR_308_INVALID_TARNVER_PATH},
      {_upi2, "\\{([0-9A-F]){8}-([0-9A-F]){4}-([0-9A-F]){4}-([0-9A-F]){4}-([0-9A-F]){12}\\}",
       "  !=> ERROR: Invalid UPI2 id in bootstrap.json", BS_ERROR_308_INVALID_UPI2},
  };
  bool valid = true;
  for (const Check& check : checks) {
    if (FullMatch(check.value, check.pattern)) continue;
    valid = false;
    badData(check.message);
    RecordRunError(BS_ERROR_308, check.recorded);
  }
  WriteLogLine(kFlagInfo, "BSData::validate", "  ==> Data");
  WriteLogLine(kFlagInfo, "BSData::validate", "      - UPI2 id:             ", _upi2);
  WriteLogLine(kFlagInfo, "BSData::validate", "      - Environment:         ", _environment);
  WriteLogLine(kFlagInfo, "BSData::validate", "      - State:               ", _state);
  WriteLogLine(kFlagInfo, "BSData::validate", "      - Static TARN version: ", _staticTarnVersion);
  WriteLogLine(kFlagInfo, "BSData::validate", "      - Path to tarnver.xml: ", _tarnverFolder);
  WriteLogLine(kFlagInfo, "BSData::validate", "      - Hide EULA:           ", _hideEula);
  return valid;
}

bool BSData::badData(const std::string& message) {
  WriteLogLine(kFlagFatal, "BSData::badData", message);
  return false;
}
