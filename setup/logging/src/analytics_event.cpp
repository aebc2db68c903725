/*
 * Collects one operation event and turns it into two forms: members of an SDK facet, and a
 * JSON-like text for the log. Assignments through a property land in one of four reserved fields,
 * in the error list or in the metadata map. Track hands the event to the process-wide
 * AnalyticsManager, which passes it to FillOperationFacet together with a newly created operation
 * facet. The facet helpers in the second half do the writing, and the manager uses them for its
 * core and product facets as well.
 */
#include "logging/analytics_event.h"

#include <array>
#include <charconv>
#include <string_view>

#include "logging/analytics_manager.h"
#include "process/privacy_utils.h"

namespace Norvane::Bootstrap {
namespace {

using QMPDesktopSDK::JsonValue;
using QMPDesktopSDK::Facet::Base;

constexpr char kOperationErrors[] = "operation_errors";
constexpr char kOperationMeta[] = "operation_meta";
// GetProductMetaValue reads under this name, while AnalyticsManager::FillProductFacet writes under
// a literal of its own, so the two must stay equal.
constexpr char kProductMeta[] = "product_meta";

QMPString Q(const std::string& text) { return QMPString(text.c_str()); }

JsonValue ValueOf(const QMPString& text) {
  JsonValue value;
  value.SetString(text.c_str());
  return value;
}

// "%f" in the classic locale: the event text must not depend on the user's locale.
std::string SixDecimals(double number) {
  // The longest finite double needs 317 characters: a sign, 309 digits, the point and six
  // decimals. 0.5 becomes "0.500000".
  char digits[400];
  auto end = std::to_chars(digits, digits + sizeof digits, number, std::chars_format::fixed, 6).ptr;
  return std::string(digits, end);
}

std::string DecimalText(std::int32_t number) {
  char digits[16];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

void AppendItem(std::string& text, const std::string& key, const std::string& value) {
  text += "\"" + key + "\":\"" + value + "\"";
}

}  // namespace

// --- Event -------------------------------------------------------------------

AnalyticsEvent::AnalyticsEvent()
    : operationStatus_("OP_ENDED"),
      operationStage_("BOOTSTRAP"),
      operationId_(Q(AnalyticsManager::GetInstance().GetSessionId())),
      operationType_("install") {}

// Null means the key is not reserved, and callers then turn to meta_. The pointer refers into this
// event, so writing through it changes the event itself.
QMPString* AnalyticsEvent::ReservedField(const QMPString& key) {
  const std::string name = ToNarrowText(key);
  if (name == "operationId") return &operationId_;
  if (name == "operationStage") return &operationStage_;
  if (name == "operationStatus") return &operationStatus_;
  if (name == "operationType") return &operationType_;
  return nullptr;
}

// False does not only mean failure: the manager also answers false when it queues the event until
// it is initialised.
bool AnalyticsEvent::Track() const { return AnalyticsManager::GetInstance().TrackQmpEvent(*this); }

// The value is masked before it is stored, the key is not. A second value for the same key
// replaces the first.
void AnalyticsEvent::SetMaskedMeta(const std::string& key, const std::string& value) {
  meta_[Q(key)] = Q(KWZUtils::PrivacyUtils::MaskPersonalData(value, false, ""));
}

// A field counts as unset when its c_str() is null; its length is not looked at.
bool AnalyticsEvent::IsEmpty() const {
  return !operationId_.c_str() && !operationStage_.c_str() && !operationStatus_.c_str() &&
         !operationType_.c_str() && errors_.empty() && meta_.empty();
}

void AnalyticsEvent::SetOperationId(const std::string& id) { operationId_.SetString(id.c_str()); }
void AnalyticsEvent::SetOperationStatus(const std::string& status) { operationStatus_.SetString(status.c_str()); }
void AnalyticsEvent::SetOperationStage(const std::string& stage) { operationStage_.SetString(stage.c_str()); }
void AnalyticsEvent::SetOperationType(const std::string& type) { operationType_.SetString(type.c_str()); }

void AnalyticsEvent::AddError(std::int32_t code, const std::string& text) { AddError(DecimalText(code), text); }

// Code and text become two neighbouring entries of one flat list, so one call adds two elements.
void AnalyticsEvent::AddError(const std::string& code, const std::string& text) {
  errors_.push_back(Q(code));
  errors_.push_back(Q(text));
}

// Adds each string as an entry of its own, with no text paired to it.
void AnalyticsEvent::AddErrors(const std::vector<std::string>& codes) {
  for (const auto& code : codes) errors_.push_back(Q(code));
}

// Uses find rather than a subscript, so asking for an unknown key does not add it to the map.
QMPString AnalyticsEvent::GetMeta(const std::string& key) const {
  auto it = meta_.find(Q(key));
  return it == meta_.end() ? QMPString() : it->second;
}

// Serves the log line of TrackQmpEvent; the data for the SDK is built separately by
// FillOperationFacet. Values are inserted as they stand, without escaping.
AnalyticsEvent::operator std::string() const {
  std::string text = "{";
  AppendItem(text, "operationId", ToNarrowText(operationId_));
  text += ",";
  AppendItem(text, "operationStage", ToNarrowText(operationStage_));
  text += ",";
  AppendItem(text, "operationStatus", ToNarrowText(operationStatus_));
  text += ",";
  AppendItem(text, "operationType", ToNarrowText(operationType_));
  if (!errors_.empty()) {
    text += ",\"operation_errors\":{";
    for (std::size_t i = 0; i < errors_.size(); ++i) text += (i ? ",\"" : "\"") + ToNarrowText(errors_[i]) + "\"";
    text += "}";
  }
  if (!meta_.empty()) {
    text += ",\"operation_meta\":{";
    bool first = true;
    for (const auto& [key, value] : meta_) {
      if (!first) text += ",";
      first = false;
      AppendItem(text, ToNarrowText(key), ToNarrowText(value));
    }
    text += "}";
  }
  // The metadata text is a bare "product_meta" member without outer braces, hence the comma before
  // it. It stays empty until the manager has filled its product facet.
  if (!AnalyticsManager::ProductMetadataText().empty()) text += "," + AnalyticsManager::ProductMetadataText();
  return text + "}";
}

AnalyticsEventProperty& AnalyticsEventProperty::operator=(const std::string& text) {
  // A reserved key overwrites the field itself and does not land in meta_.
  if (QMPString* field = event_.ReservedField(key_)) {
    field->SetString(text.c_str());
  } else {
    event_.meta_[key_] = Q(text);
  }
  return *this;
}

AnalyticsEventProperty& AnalyticsEventProperty::operator=(double number) {
  // The number is stored as text with six decimals, so 3 reads back as "3.000000".
  const std::string text = SixDecimals(number);
  if (QMPString* field = event_.ReservedField(key_)) {
    field->SetString(text.c_str());
  } else {
    event_.SetMaskedMeta(ToNarrowText(key_), text);
  }
  return *this;
}

// Appends to the errors already there, whatever the key; the QMPString overload below replaces the
// whole list instead.
AnalyticsEventProperty& AnalyticsEventProperty::operator=(const std::vector<std::string>& codes) {
  event_.AddErrors(codes);
  return *this;
}

AnalyticsEventProperty& AnalyticsEventProperty::operator=(const std::vector<QMPString>& codes) {
  event_.errors_ = codes;
  return *this;
}

// Resolves the key in the same order as assignment does, reserved field first and metadata second;
// an unknown key reads as an unset string.
std::string AnalyticsEventProperty::Value() const {
  if (const QMPString* field = event_.ReservedField(key_)) return ToNarrowText(*field);
  return ToNarrowText(event_.GetMeta(ToNarrowText(key_)));
}

std::vector<QMPString> AnalyticsEventProperty::Errors() const { return event_.errors_; }

// Hands out a copy, so changes made to it do not reach the event behind this property.
AnalyticsEvent AnalyticsEventProperty::Event() const { return event_; }

// --- Facet rules -------------------------------------------------------------

void SetFacetEntry(Base& facet, const char* name, const QMPString& text) {
  JsonValue value = ValueOf(text);
  // A text that yields a null JSON value removes the member, so the facet carries no explicit
  // null.
  if (value.IsNull()) {
    facet.Data().RemoveKey(QMPString(name));
  } else {
    facet.Data()[QMPString(name)] = value;
  }
}

namespace {
// Assigns the SDK's reset value to a member, which for a value without handle means removing it.
void ResetMember(Base& facet, const char* name) {
  JsonValue reset;
  if (reset.IsNull()) {
    facet.Data().RemoveKey(QMPString(name));
  } else {
    facet.Data()[QMPString(name)] = reset;
  }
}
}  // namespace

// Three cases: an empty key resets the whole map, a value that is set is stored under its key, and
// an unset value removes that key.
void SetFacetMapEntry(Base& facet, const char* map, const QMPString& key, const QMPString& value) {
  if (key.size() == 0) {
    ResetMember(facet, map);
    return;
  }
  if (value.c_str() != nullptr) {
    facet.Data()[QMPString(map)][key] = ValueOf(value);
    return;
  }
  // Looks the map up through a const reference, apart from the subscript that the write above uses
  // to create entries; a missing map has nothing to remove.
  const JsonValue& read_only = facet.Data();
  if (read_only[QMPString(map)].IsNull()) return;
  facet.Data()[QMPString(map)].RemoveKey(key);
  // Removing the last key takes the map along, so no empty map stays in the facet.
  if (facet.Data()[QMPString(map)].GetCount() == 0) ResetMember(facet, map);
}

// Reset with an empty code only clears the list. Index -1 appends, which is how FillOperationFacet
// adds its codes one after another.
void AddOperationError(Base& facet, const QMPString& code, bool reset) {
  if (reset) ResetMember(facet, kOperationErrors);
  if (code.size() != 0) facet.Data()[QMPString(kOperationErrors)][-1] = ValueOf(code);
}

QMPString GetProductMetaValue(const Base& facet, const QMPString& key) {
  return static_cast<QMPString>(facet.Data()[QMPString(kProductMeta)][key]);
}

int OperationStatusNumber(const QMPString& status) {
  static const std::map<std::string, int> kNumbers{
      {"OP_STARTED", 3}, {"OP_ERROR", 4}, {"OP_ABORTED", 6}, {"OP_ENDED", 8}};
  auto it = kNumbers.find(ToNarrowText(status));
  return it == kNumbers.end() ? 0 : it->second;
}

void SetStatusLetter(Base& facet, int status) {
  static constexpr std::array<const char*, 9> kStatusLetters{nullptr, "D", "I", "S", "R", "F", "A", "C", "E"};
  // Slot 0 is a placeholder, so the status indexes the table directly: "OP_ENDED" is 8 and gives
  // "E". Anything outside 1 to 8 gives null, which SetFacetEntry is handed as an unset text.
  const char* letter = status >= 1 && status <= 8 ? kStatusLetters[static_cast<std::size_t>(status)] : nullptr;
  SetFacetEntry(facet, "operation_status", QMPString(letter));
}

void SetScopeLetter(Base& facet, int scope) {
  static constexpr std::string_view kScopeLetters = "SEFDISEFNTOXIVALSEFNUAOPCDUOASCECCCUDIJ";
  static_assert(kScopeLetters.size() == 39);
  if (scope < 1 || scope > 39) {
    SetFacetEntry(facet, "scope", QMPString());
    return;
  }
  // Scopes count from 1, the table from 0: scope 35 picks index 34, the letter "C". The second
  // element ends the C string.
  const char letter[2] = {kScopeLetters[static_cast<std::size_t>(scope - 1)], '\0'};
  SetFacetEntry(facet, "scope", QMPString(letter));
}

// Unset fields are skipped rather than cleared, so the facet should arrive empty, or members of an
// earlier event remain in it.
void FillOperationFacet(Base& facet, const AnalyticsEvent& event) {
  if (event.operationId_.c_str()) SetFacetEntry(facet, "operation_id", event.operationId_);
  if (event.operationType_.c_str()) SetFacetEntry(facet, "operation_type", event.operationType_);
  if (event.operationStage_.c_str()) SetFacetEntry(facet, "operation_stage", event.operationStage_);
  if (event.operationStatus_.c_str()) SetStatusLetter(facet, OperationStatusNumber(event.operationStatus_));
  if (!event.errors_.empty()) {
    // Clears the old list once before the loop; resetting inside the loop would keep just the last
    // entry.
    AddOperationError(facet, QMPString(), true);
    for (const auto& code : event.errors_) AddOperationError(facet, code, false);
  }
  for (const auto& [key, value] : event.meta_) SetFacetMapEntry(facet, kOperationMeta, key, value);
}

}  // namespace Norvane::Bootstrap
