// The one usage-analytics client of Setup. It decides whether analytics may
// run (the privacy trust level, the "disableCollection" switch of
// configuration.json), opens the SDK session with the product description,
// sends events (queueing those that come before the session), and collects
// the run's error records for the summary event.
//
// Every operation runs on the caller's thread. Error records may come from
// the main thread and the worker thread at once; everything else is the main
// thread's.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <json/value.h>

#include "analytics/qmp_sdk.h"
#include "logging/analytics_event.h"

namespace Norvane::Bootstrap {

class AnalyticsManager {
 public:
  // The run's one manager; further instances serve tests and embedders and
  // share only the process-wide product metadata text.
  static AnalyticsManager& GetInstance();
  AnalyticsManager() = default;
  AnalyticsManager(const AnalyticsManager&) = delete;
  AnalyticsManager& operator=(const AnalyticsManager&) = delete;
  // Drops queued events unsent; the SDK session is neither ended nor told.
  ~AnalyticsManager() = default;

  // Opens the session once; false when the trust level or the configuration
  // forbids analytics or the SDK fails. `bootstrapData` gives the product
  // metadata values (an object, or null).
  bool Initialize(const std::filesystem::path& configurationJson, const Json::Value& bootstrapData, bool useSdk);
  void Uninitialize(bool useSdk);
  bool IsInitialized() const { return initialised_; }
  void CheckAnalyticsDisabled(const std::filesystem::path& configurationJson);
  bool IsDisabled() const { return disabled_; }

  bool TrackQmpEvent(const AnalyticsEvent& event);

  void TrackError(const std::string& code, const std::string& text);
  // The code recorded as its decimal text.
  void TrackError(std::int32_t code, const std::string& text);
  // Appends the texts to the flat record list as they are (code, text, ...).
  void AddErrors(const std::vector<std::string>& texts);
  std::vector<std::string> GetErrors() const;
  std::vector<AnalyticsEvent> GetQueuedEvents() const { return {queue_.begin(), queue_.end()}; }
  bool HasErrors() const;
  std::vector<std::string> GetErrorCodes() const;
  std::string JoinErrorCodes() const;  // ", " between codes
  std::string JoinErrorTexts() const;  // "###" between texts

  void SetProperty(const std::string& key, const std::string& value) { properties_[key] = value; }
  std::string GetProperty(const std::string& key) const;

  std::string GetInstallationId() const { return installationId_; }
  std::string GetSessionId() const { return session_.c_str() ? session_.c_str() : ""; }
  AnalyticsEvent CreateEvent() const { return AnalyticsEvent(); }

  // "k:v" items joined by a quote, `separator` and a quote; nothing escaped.
  static std::string JoinKeyValuePairs(const std::vector<std::pair<std::string, std::string>>& pairs,
                                       const std::string& separator);
  // The version up to its third "."; the whole text when it has fewer.
  static std::string ShortBuildVersion(const std::string& version);

  // The product metadata the session was opened with, as the event text shows it.
  static const std::string& ProductMetadataText();

  // "type" "B" and the scope letter of 35 ("C"), as every session describes itself.
  static void SetCoreFacetTypeAndScope(QMPDesktopSDK::Facet::Core& core);

 private:
  void FillProductFacet(const Json::Value& bootstrapData);

  bool initialised_ = false;
  bool disabled_ = false;
  QMPString session_;
  std::string installationId_;
  QMPDesktopSDK::Facet::Core core_;
  std::deque<AnalyticsEvent> queue_;
  std::unordered_map<std::string, std::string> properties_;
  mutable std::mutex errorsMutex_;  // guards errors_: both threads record errors
  std::vector<std::string> errors_;  // code, text, code, text, ...
};

// Records a failure of the run (a BS_ERROR code and its text) for the run's
// summary, on the one manager: what the bootstrapper calls "to record" an
// error. Any thread.
void RecordRunError(const std::string& code, const std::string& text);

}  // namespace Norvane::Bootstrap
