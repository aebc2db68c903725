/*
 * Records product usage through the QMP SDK, one session at a time per wrapper. Starting fills the
 * product facet and opens the session; each tracked call then rebuilds the operation facet in the
 * same core object and submits it under that session, until stop or destruction closes it. A
 * separate atomic pointer lets the program publish a client to other code without handing over
 * ownership.
 */
#include "estimating/analytics_client.h"

#include <atomic>

#include "analytics/qmp_sdk.h"
#include "decimal_text.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

namespace SDK = QMPDesktopSDK;
using SDK::QMPString;

void SetEntry(SDK::Facet::Base& facet, const char* name, const std::string& text) {
  facet.Data()[QMPString(name)].SetString(text.c_str());
}

const char* FlagText(bool flag) { return flag ? "true" : "false"; }

// One session over the SDK. The SDK records every call; nothing is sent.
class NrvnQMPWrapper final : public GenericQMP {
 public:
  ~NrvnQMPWrapper() override { stop(); }

  bool start(const std::string& product, const std::string& id, const std::wstring& version, int level, bool test,
             int /*reserved: the SDK defines no use for it*/) override {
    // A repeated start reports success but ignores its arguments; stop first to change the product
    // details.
    if (started_) return true;
    auto* facet = core_.GetFacetByName(SDK::Facet::Product::Name(), SDK::Facet::kCreateIfMissing);
    SetEntry(*facet, "product_line_name", product);
    SetEntry(*facet, "product_id", id);
    SetEntry(*facet, "product_build_id", Text::WideToUtf8Lossy(version));
    SetEntry(*facet, "product_level", decimalText(level));
    SetEntry(*facet, "product_test", FlagText(test));
    // On failure started_ stays false, so tracking is dropped, stop does nothing and start may be
    // tried again.
    if (SDK::Initialize(static_cast<const SDK::Facet::Product&>(*facet), session_) != 0) return false;
    started_ = true;
    return true;
  }

  void showOptions(Window* /*owner: nothing is shown*/, bool first_run) override {
    track("ShowOptions", {{"first_run", FlagText(first_run)}});
  }

  void trackEvent(const std::string& name, int value) override {
    const std::string number = decimalText(value);
    track(name.c_str(), {{"value", number.c_str()}});
  }

  void finish() override { track("Finish", {}); }

  void stop() override {
    if (!started_) return;
    SDK::UnInitialize(session_);
    session_ = QMPString();
    started_ = false;
  }

  bool started() const override { return started_; }

 private:
  // Borrowed text: both pointers must stay valid until track returns.
  struct Meta {
    const char* key;
    const char* value;
  };

  // Calls outside a session are dropped: there is nothing to attach them to.
  void track(const char* operation, std::initializer_list<Meta> meta) {
    if (!started_) return;
    // The facet is removed and made anew so that metadata of an earlier event, such as first_run,
    // does not travel with this one.
    core_.GetFacetByName(SDK::Facet::Operation::Name(), SDK::Facet::kRemove);
    auto* facet = core_.GetFacetByName(SDK::Facet::Operation::Name(), SDK::Facet::kCreateIfMissing);
    SetEntry(*facet, "operation_type", operation);
    for (const Meta& entry : meta)
      facet->Data()[QMPString("operation_meta")][QMPString(entry.key)].SetString(entry.value);
    SDK::TrackEvent(session_, core_, nullptr);
  }

  SDK::Facet::Core core_;
  QMPString session_;
  bool started_ = false;
};

// Not owned: the program that registers a client keeps it alive while registered.
std::atomic<GenericQMP*> g_registered{nullptr};

}  // namespace

std::unique_ptr<GenericQMP> makeQmpWrapper() { return std::make_unique<NrvnQMPWrapper>(); }

// Null clears the registration. Storing does not wait for code that already fetched the old
// pointer, so its owner must keep it alive until that code is done.
void setQmp(GenericQMP* client) { g_registered.store(client); }

GenericQMP* qmpWrapper() { return g_registered.load(); }

}  // namespace Norvane::Estimating
