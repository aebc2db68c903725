// One usage event of the bootstrapper: four fixed fields, error codes and a
// metadata map, built at the call site with event["key"] = value and sent with
// Track. Also the rules by which events and the product description are
// written into the analytics SDK's facets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "analytics/qmp_sdk.h"

namespace Norvane::Bootstrap {

using QMPDesktopSDK::QMPString;

// A string's text; a string without text reads as the empty text.
inline std::string ToNarrowText(const QMPString& text) { return text.c_str() ? text.c_str() : ""; }

class AnalyticsEvent;

// The target of one assignment to event[key]. A reserved key ("operationId",
// "operationStage", "operationStatus", "operationType") sets its field; any
// other key sets a metadata entry.
class AnalyticsEventProperty {
 public:
  AnalyticsEventProperty(AnalyticsEvent& event, const std::string& key) : event_(event), key_(key.c_str()) {}
  AnalyticsEventProperty(AnalyticsEvent& event, const QMPString& key) : event_(event), key_(key) {}

  // Stored as given, unmasked.
  AnalyticsEventProperty& operator=(const std::string& text);
  AnalyticsEventProperty& operator=(const char* text) { return *this = std::string(text ? text : ""); }
  // Written with six decimals whatever the locale; a metadata entry is masked.
  AnalyticsEventProperty& operator=(double number);
  // Appends each code to the event's error codes; the key is not used.
  AnalyticsEventProperty& operator=(const std::vector<std::string>& codes);
  // Replaces the event's error codes with `codes`; the key is not used.
  AnalyticsEventProperty& operator=(const std::vector<QMPString>& codes);

  // The key's value: its field for a reserved key, else its metadata entry,
  // else the empty text.
  std::string Value() const;
  std::vector<QMPString> Errors() const;
  AnalyticsEvent Event() const;

 private:
  AnalyticsEvent& event_;
  QMPString key_;
};

class AnalyticsEvent {
 public:
  // Status "OP_ENDED", stage "BOOTSTRAP", type "install", and the analytics
  // session (empty before it opens) as operation identifier.
  AnalyticsEvent();

  AnalyticsEventProperty operator[](const std::string& key) { return AnalyticsEventProperty(*this, key); }

  // Hands the event to the analytics manager: sent now, queued until the
  // session opens, or dropped when collection is off. True when sent.
  bool Track() const;
  // Sets a metadata entry after masking personal data (letter case ignored).
  void SetMaskedMeta(const std::string& key, const std::string& value);
  bool IsEmpty() const;
  void SetOperationId(const std::string& id);
  void SetOperationStatus(const std::string& status);
  void SetOperationStage(const std::string& stage);
  void SetOperationType(const std::string& type);

  // Append to the error codes: the code (a number as decimal text), then the text.
  void AddError(std::int32_t code, const std::string& text);
  void AddError(const std::string& code, const std::string& text);
  void AddErrors(const std::vector<std::string>& codes);
  // The metadata entry of `key`; a string without text when there is none.
  QMPString GetMeta(const std::string& key) const;

  // The event as the log shows it: {"operationId":"...",...} with the
  // product metadata of the session; nothing escaped.
  explicit operator std::string() const;

 private:
  friend class AnalyticsEventProperty;
  friend void FillOperationFacet(QMPDesktopSDK::Facet::Base& facet, const AnalyticsEvent& event);
  QMPString* ReservedField(const QMPString& key);

  QMPString operationStatus_;
  QMPString operationStage_;
  QMPString operationId_;
  QMPString operationType_;
  std::vector<QMPString> errors_;
  std::map<QMPString, QMPString> meta_;
};

// --- Facet rules -------------------------------------------------------------

// Sets entry `name` to `text`, or removes it when the text makes no value.
void SetFacetEntry(QMPDesktopSDK::Facet::Base& facet, const char* name, const QMPString& text);
// Sets `map`[`key`]; a value without text removes the key (and an emptied
// map); an empty key resets the map.
void SetFacetMapEntry(QMPDesktopSDK::Facet::Base& facet, const char* map, const QMPString& key,
                      const QMPString& value);
// Appends `code` to "operation_errors" (after emptying it when `reset`).
void AddOperationError(QMPDesktopSDK::Facet::Base& facet, const QMPString& code, bool reset);
QMPString GetProductMetaValue(const QMPDesktopSDK::Facet::Base& facet, const QMPString& key);
// "OP_STARTED" 3, "OP_ERROR" 4, "OP_ABORTED" 6, "OP_ENDED" 8, anything else 0.
int OperationStatusNumber(const QMPString& status);
// Writes the status letter (1 "D" ... 8 "E") to "operation_status"; other numbers remove it.
void SetStatusLetter(QMPDesktopSDK::Facet::Base& facet, int status);
// Writes the scope letter of 1 to 39 to "scope"; other numbers remove it.
void SetScopeLetter(QMPDesktopSDK::Facet::Base& facet, int scope);
// Writes the event into a fresh Operation facet.
void FillOperationFacet(QMPDesktopSDK::Facet::Base& facet, const AnalyticsEvent& event);

}  // namespace Norvane::Bootstrap
