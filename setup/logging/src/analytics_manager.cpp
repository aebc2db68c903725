/*
 * Runs the analytics session of the process. Initialize checks trust level and configuration,
 * fills the product facet, opens the SDK session and then replays the events queued so far.
 * TrackQmpEvent is the way out for an event: dropped when collection is disabled, queued before
 * initialisation, otherwise written into the core facet and sent. Apart from that path, a
 * mutex-guarded flat list gathers run errors as alternating codes and texts for later reading.
 */
#include "logging/analytics_manager.h"

#include <charconv>


#include "logging/nv_log.h"
#include "process/trust_level.h"
#include "utils/file_system_util.h"
#include "utils/json_utils.h"
#include "utils/string_utils.h"
#include "win/deployment.h"

namespace Norvane::Bootstrap {
namespace {

namespace fs = std::filesystem;
namespace SDK = QMPDesktopSDK;
using Logging::kFlagError;
using Logging::kFlagInfo;
using Logging::WriteLogLine;

// These names are the tags that WriteLogLine puts in brackets at the front of each log line, so
// they must follow a rename of the method by hand.
constexpr char kInitialize[] = "Norvane::Bootstrap::AnalyticsManager::Initialize";
constexpr char kUninitialize[] = "Norvane::Bootstrap::AnalyticsManager::Uninitialize";
constexpr char kCheckDisabled[] = "Norvane::Bootstrap::AnalyticsManager::CheckAnalyticsDisabled";
constexpr char kTrackQmpEvent[] = "Norvane::Bootstrap::AnalyticsManager::TrackQmpEvent";

constexpr char kProductLine[] = "NORVANEINSTALLSERVICE";
constexpr char kProductRelease[] = "2024";
constexpr char kProgramVersion[] = "2.12.0.3";
constexpr char kIdentifierProvider[] = "upi2";
constexpr char kEventsCategory[] = "Bootstrap";
constexpr int kCoreScope = 35;  // the letter "C"
// Shipped default of the deployment setting "analytics"/"productId".
constexpr char kDefaultProductMasterId[] = "{4F6A2C1E-8B3D-4E7F-9A05-6C2D1B8E3F47}";

// The bootstrap values that become product metadata, in the order they are written.
constexpr const char* kBootstrapValueNames[] = {
    "target_product_name", "target_product_line_name", "target_product_id", "target_product_release_id",
    "analytics_id",        "download_id",              "portal_session_id", "install_type"};

QMPString Q(const std::string& text) { return QMPString(text.c_str()); }

// A member of an object, or null for anything else, without adding anything.
Json::Value MemberOf(const Json::Value& value, const char* name) {
  // JsonCpp treats a lookup by name in a number, string or array as an error, so the type is
  // checked first. Calls can therefore be nested over members that may be missing.
  return value.isObject() ? value[name] : Json::Value();
}

// The analytics product's master identifier: a setting of the deployment file.
std::string ProductMasterId() {
  // A missing file section, a missing setting and a setting that is no string all end at the
  // shipped default.
  const Json::Value productId = MemberOf(MemberOf(Win::ReadDeployment(), "analytics"), "productId");
  return productId.isString() ? productId.asString() : kDefaultProductMasterId;
}

std::string& MutableProductMetadataText() {
  static auto* text = new std::string;  // read by events logged at any time, also during exit
  return *text;
}

// Null counts as well, so a configuration without an "analytics" section is not reported as
// unparsable, while a list or a number in its place is.
bool HoldsMembers(const Json::Value& value) { return value.isNull() || value.isObject(); }

}  // namespace

AnalyticsManager& AnalyticsManager::GetInstance() {
  static auto* instance = new AnalyticsManager;  // used until the very end of the run
  return *instance;
}

const std::string& AnalyticsManager::ProductMetadataText() { return MutableProductMetadataText(); }

bool AnalyticsManager::Initialize(const fs::path& configurationJson, const Json::Value& bootstrapData,
                                  bool useSdk) {
  // A repeated call succeeds at once and leaves the session and product facet as they are.
  if (initialised_) return true;
  if (!KWZUtils::IsAnalyticsAllowedByTrustLevel()) {
    WriteLogLine(kFlagError, kInitialize, "AnalyticsManager cannot be initialized due to trust level");
    return false;
  }
  installationId_ = KWZUtils::StringUtils::GenerateUUID("");
  // Sets disabled_, which is read right below and again by TrackQmpEvent.
  CheckAnalyticsDisabled(configurationJson);
  if (disabled_) {
    WriteLogLine(kFlagInfo, kInitialize, "AnalyticsManager is not initialized");
    return false;
  }
  if (useSdk) {
    if (int result = SDK::SetInstallerMode(); result != 0) {
      WriteLogLine(kFlagError, kInitialize, "SetInstallerMode failed with error code: ", result);
      return false;
    }
  }
  SetCoreFacetTypeAndScope(core_);
  auto* product = static_cast<SDK::Facet::Product*>(
      core_.GetFacetByName(SDK::Facet::Product::Name(), SDK::Facet::kCreateIfMissing));
  const std::string shortVersion = ShortBuildVersion(kProgramVersion);
  // Read once and used twice, so "product_master_id" and the third part of "product_id" agree.
  const std::string masterId = ProductMasterId();
  const std::string productId =
      std::string(kProductLine) + "&" + kProductRelease + "&" + masterId + "&" + shortVersion;
  SetFacetEntry(*product, "product_line_name", QMPString(kProductLine));
  SetFacetEntry(*product, "product_release_id", QMPString(kProductRelease));
  SetFacetEntry(*product, "product_master_id", Q(masterId));
  SetFacetEntry(*product, "product_build_id", Q(shortVersion));
  SetFacetEntry(*product, "product_id_provider", QMPString(kIdentifierProvider));
  SetFacetEntry(*product, "product_id", Q(productId));
  // The SDK receives the product facet here, so the identifying entries above have to be in place
  // first.
  if (useSdk) {
    if (int result = SDK::Initialize(*product, session_); result != 0) {
      WriteLogLine(kFlagError, kInitialize, "QMPDesktopSDK::Initialize failed with error code: ", result);
      return false;
    }
    if (!SDK::SetHostProduct(session_)) {
      WriteLogLine(kFlagError, kInitialize, "QMPDesktopSDK::SetHostProduct failed");
      return false;
    }
  }
  // Follows the SDK start, which is given session_, because the metadata includes the session id.
  FillProductFacet(bootstrapData);
  // Must precede the loop: TrackQmpEvent queues events while this is false, so each replayed event
  // would return to the queue and the loop would not end.
  initialised_ = true;
  while (!queue_.empty()) {
    AnalyticsEvent event = std::move(queue_.front());
    queue_.pop_front();
    // The event took its operation id when it was built, before this session was opened, so it is
    // stamped anew. Without the SDK the queue is emptied and nothing is sent.
    event.SetOperationId(GetSessionId());
    if (useSdk) TrackQmpEvent(event);
  }
  return true;
}

void AnalyticsManager::FillProductFacet(const Json::Value& bootstrapData) {
  // This is the facet Initialize has already filled; the lookup by the same name finds it again.
  auto& product = *core_.GetFacetByName(SDK::Facet::Product::Name(), SDK::Facet::kCreateIfMissing);
  const std::pair<const char*, std::string> leading[] = {
      {"tarn_session_id", GetSessionId()}, {"tarn_events_category", kEventsCategory}, {"installation_id", installationId_}};
  for (const auto& [key, value] : leading) SetFacetMapEntry(product, "product_meta", QMPString(key), Q(value));
  // All eight bootstrap values go into the facet. When bootstrapData is not an object, each of
  // them is looked up as null.
  for (const char* name : kBootstrapValueNames) {
    SetFacetMapEntry(product, "product_meta", QMPString(name),
                     Q(KWZUtils::JsonUtils::ToString(MemberOf(bootstrapData, name))));
  }
  // The first seven keys, read back from the facet; nothing escaped.
  std::string text = "\"product_meta\":{";
  // The indexes 0 to 3 depend on the order of kBootstrapValueNames: moving a name there changes
  // which values appear in the text of logged events.
  const char* rendered[] = {"tarn_session_id", "tarn_events_category", "installation_id", kBootstrapValueNames[0],
                            kBootstrapValueNames[1], kBootstrapValueNames[2], kBootstrapValueNames[3]};
  for (std::size_t i = 0; i < std::size(rendered); ++i) {
    if (i > 0) text += ",";
    text += "\"" + std::string(rendered[i]) + "\":\"" + ToNarrowText(GetProductMetaValue(product, QMPString(rendered[i]))) +
            "\"";
  }
  // The text closes its own brace only, since the event text adds it as one more member of its
  // object.
  MutableProductMetadataText() += text + "}";
}

void AnalyticsManager::Uninitialize(bool useSdk) {
  if (!initialised_) return;
  if (useSdk) {
    if (session_.c_str() == nullptr) return;
    // On failure initialised_ stays true, so a later call can try to close the session again.
    if (int result = SDK::UnInitialize(session_); result != 0) {
      WriteLogLine(kFlagError, kUninitialize, "QMPDesktopSDK::UnInitialize failed with error code:", result);
      return;
    }
  }
  // From here on TrackQmpEvent queues events again instead of sending them.
  initialised_ = false;
}

// Decides disabled_ from the configuration file. A missing file, or one whose root or "analytics"
// value cannot hold members, leaves collection enabled.
void AnalyticsManager::CheckAnalyticsDisabled(const fs::path& configurationJson) {
  const std::wstring path = KWZUtils::StringUtils::StringToWString(configurationJson.string(), "");
  if (!KWZUtils::FileSystemUtil::IsFileExists(configurationJson, "")) {
    disabled_ = false;
    WriteLogLine(kFlagInfo, kCheckDisabled, "CONFIG JSON: File not found: ", path);
    return;
  }
  WriteLogLine(kFlagInfo, kCheckDisabled, "CONFIG JSON: File found: ", path);
  const Json::Value root = KWZUtils::JsonUtils::ParseJson(path, "");
  const Json::Value analytics = MemberOf(root, "analytics");
  if (!HoldsMembers(root) || !HoldsMembers(analytics)) {
    disabled_ = false;
    WriteLogLine(kFlagError, kCheckDisabled, "CONFIG JSON: Unable to parse Configuration JSON");
    return;
  }
  // A boolean decides either way, while a text can only switch collection off. A missing switch,
  // another type or a text that does not read as true leaves disabled_ as it was.
  const Json::Value switchValue = MemberOf(analytics, "disableCollection");
  if (switchValue.isBool()) {
    disabled_ = switchValue.asBool();
  } else if (switchValue.isString() && KWZUtils::JsonUtils::ToBool(switchValue, "")) {
    // An opt-out written as text is still an opt-out.
    disabled_ = true;
  }
  if (disabled_) {
    WriteLogLine(kFlagInfo, kCheckDisabled, "CONFIG JSON: Analytics collection is disabled in configuration.json");
  }
}

// Returns true only when the SDK accepted the event; dropped, queued and failed events all give
// false.
bool AnalyticsManager::TrackQmpEvent(const AnalyticsEvent& event) {
  // Comes before the queue check, so nothing is stored for later once collection is disabled.
  if (disabled_ || event.IsEmpty()) return false;
  if (!initialised_) {
    queue_.push_back(event);
    return false;
  }
  // The core facet is reused for each event, so the old operation facet is removed first.
  // FillOperationFacet skips unset fields and would otherwise leave the previous event's values in
  // place.
  core_.GetFacetByName(SDK::Facet::Operation::Name(), SDK::Facet::kRemove);
  FillOperationFacet(*core_.GetFacetByName(SDK::Facet::Operation::Name(), SDK::Facet::kCreateIfMissing), event);
  WriteLogLine(kFlagInfo, kTrackQmpEvent, "TrackEvent data: ", event);
  if (int result = SDK::TrackEvent(session_, core_, nullptr); result != 0) {
    WriteLogLine(kFlagError, kTrackQmpEvent, "QMPDesktopSDK TrackEvent failed. error code:", result);
    return false;
  }
  return true;
}

// Both entries go in under one lock, so another thread cannot slip in between a code and its text.
void AnalyticsManager::TrackError(const std::string& code, const std::string& text) {
  std::lock_guard lock(errorsMutex_);
  errors_.push_back(code);
  errors_.push_back(text);
}

// Takes no lock of its own, because the string overload it ends in locks the list.
void AnalyticsManager::TrackError(std::int32_t code, const std::string& text) {
  char digits[16];
  TrackError(std::string(digits, std::to_chars(digits, digits + sizeof digits, code).ptr), text);
}

// The strings must alternate code and text like the list itself. An odd number of them would shift
// every later pair, and codes would be read as texts.
void AnalyticsManager::AddErrors(const std::vector<std::string>& texts) {
  std::lock_guard lock(errorsMutex_);
  errors_.insert(errors_.end(), texts.begin(), texts.end());
}

// Returns a copy made under the lock, so the caller can walk it while other threads add errors.
std::vector<std::string> AnalyticsManager::GetErrors() const {
  std::lock_guard lock(errorsMutex_);
  return errors_;
}

bool AnalyticsManager::HasErrors() const {
  std::lock_guard lock(errorsMutex_);
  return !errors_.empty();
}

std::vector<std::string> AnalyticsManager::GetErrorCodes() const {
  std::lock_guard lock(errorsMutex_);
  std::vector<std::string> codes;
  // Codes sit at the even positions: from "12", "disk full", "34", "no access" this takes "12" and
  // "34".
  for (std::size_t i = 0; i < errors_.size(); i += 2) codes.push_back(errors_[i]);
  return codes;
}

namespace {
// Joins every second entry from `offset` on: 0 selects codes, 1 selects texts. With "###" and
// offset 1, the list c1, t1, c2, t2 gives "t1###t2"; an empty list gives an empty string. Callers
// hold errorsMutex_ while it runs.
std::string JoinEvery(const std::vector<std::string>& flat, std::size_t offset, const std::string& separator) {
  std::string joined;
  for (std::size_t i = offset; i < flat.size(); i += 2) {
    if (i > offset) joined += separator;
    joined += flat[i];
  }
  return joined;
}
}  // namespace

std::string AnalyticsManager::JoinErrorCodes() const {
  std::lock_guard lock(errorsMutex_);
  return JoinEvery(errors_, 0, ", ");
}

std::string AnalyticsManager::JoinErrorTexts() const {
  std::lock_guard lock(errorsMutex_);
  return JoinEvery(errors_, 1, "###");
}

void AnalyticsManager::SetCoreFacetTypeAndScope(SDK::Facet::Core& core) {
  SetFacetEntry(core, "type", QMPString("B"));
  SetScopeLetter(core, kCoreScope);
}

// An absent key and a key stored with an empty value look the same to the caller.
std::string AnalyticsManager::GetProperty(const std::string& key) const {
  auto it = properties_.find(key);
  return it == properties_.end() ? std::string() : it->second;
}

// Puts the separator between a closing and an opening quote but leaves out the outermost quotes:
// a=1 and b=2 with "," give a:1","b:2.
std::string AnalyticsManager::JoinKeyValuePairs(const std::vector<std::pair<std::string, std::string>>& pairs,
                                                const std::string& separator) {
  std::string joined;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) joined += "\"" + separator + "\"";
    joined += pairs[i].first + ":" + pairs[i].second;
  }
  return joined;
}

std::string AnalyticsManager::ShortBuildVersion(const std::string& version) {
  std::size_t at = std::string::npos;
  for (int dots = 0; dots < 3; ++dots) {
    at = version.find('.', at == std::string::npos ? 0 : at + 1);
    if (at == std::string::npos) return version;
  }
  return version.substr(0, at);
}

// Stores the pair in the manager's error list; no event is sent from here.
void RecordRunError(const std::string& code, const std::string& text) {
  AnalyticsManager::GetInstance().TrackError(code, text);
}

}  // namespace Norvane::Bootstrap
