/*
 * Holds strings and JSON values behind handles, builds facet trees from them, and turns session
 * calls into records. A subscript gives a handle into the same JSON tree, so a chained assignment
 * writes through to the facet that owns the tree. A session call locks the shared state, looks for
 * a requested failure first, checks the product or session only when there is none, and keeps its
 * arguments with the result before it returns. Initialize opens a session, which SetHostProduct
 * and TrackEvent accept until UnInitialize removes it.
 */
#include "analytics/qmp_sdk.h"

#include <cstring>
#include <random>
#include <utility>

#include <json/value.h>

#include "recorder_state.h"

namespace QMPDesktopSDK {

// --- QMPString -------------------------------------------------------------

QMPString& QMPString::operator=(const QMPString& other) {
  if (this != &other) SetString(other.c_str());
  return *this;
}

// Swaps the texts, so the source ends up with this string's former text rather than none.
QMPString& QMPString::operator=(QMPString&& other) noexcept {
  text_.swap(other.text_);
  return *this;
}

void QMPString::SetString(const char* text) {
  if (text == nullptr || *text == '\0') {
    text_.reset();
  } else {
    // The new string is built before the old one is released, so the text may point into this
    // string's own buffer.
    text_ = std::make_unique<std::string>(text);
  }
}

namespace {
// Maps "no text" to "", so the comparisons treat a null string and an empty one as equal.
std::string TextOf(const QMPString& text) { return text.c_str() ? text.c_str() : ""; }
}  // namespace

bool operator==(const QMPString& a, const QMPString& b) { return TextOf(a) == TextOf(b); }

bool operator<(const QMPString& a, const QMPString& b) { return TextOf(a) < TextOf(b); }

QMPString operator+(const QMPString& a, const QMPString& b) {
  return QMPString((TextOf(a) + TextOf(b)).c_str());
}

// --- JsonValue -------------------------------------------------------------

JsonValue::JsonValue() = default;

JsonValue::JsonValue(std::shared_ptr<Json::Value> owner, Json::Value* node)
    : owner_(std::move(owner)), node_(node) {}

// Copies the JSON below the handle into a tree of its own: a copy of a subscript no longer writes
// to the parent, while a moved handle still does.
JsonValue::JsonValue(const JsonValue& other) {
  if (other.node_ == nullptr) return;
  owner_ = std::make_shared<Json::Value>(*other.node_);
  node_ = owner_.get();
}

JsonValue::JsonValue(JsonValue&& other) noexcept
    : owner_(std::move(other.owner_)), node_(std::exchange(other.node_, nullptr)) {}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this == &other) return *this;
  // The copy comes first because the other value may lie inside this one: in root = root[name],
  // overwriting the node would destroy the source. A null handle is assigned as JSON null, after
  // which this handle is not null.
  Json::Value copy = other.node_ ? *other.node_ : Json::Value();
  EnsureNode();
  *node_ = std::move(copy);
  return *this;
}

// Copies instead of taking over the handle: in root[name] = JsonValue(...) the left side is a
// temporary, and only a write to its node reaches the parent.
JsonValue& JsonValue::operator=(JsonValue&& other) {
  return *this = static_cast<const JsonValue&>(other);
}

JsonValue::~JsonValue() = default;

void JsonValue::EnsureNode() {
  if (node_ != nullptr) return;
  owner_ = std::make_shared<Json::Value>();
  node_ = owner_.get();
}

void JsonValue::SetString(const char* text) {
  if (text == nullptr || *text == '\0') {
    // A handle on the root of its tree becomes null again. A handle into a parent stays, and its
    // element becomes JSON null, so the parent keeps the member.
    if (node_ != nullptr && owner_.get() == node_) {
      owner_.reset();
      node_ = nullptr;
    } else if (node_ != nullptr) {
      *node_ = Json::Value();
    }
    return;
  }
  EnsureNode();
  *node_ = text;
}

JsonValue::operator QMPString() const {
  if (node_ == nullptr || !node_->isString()) return QMPString();
  return QMPString(node_->asCString());
}

JsonValue JsonValue::operator[](int index) {
  EnsureNode();
  // JSON null may stay as it is, since jsoncpp turns it into an array on first use. Any other
  // value that is not an array is replaced, and its content is lost.
  if (!node_->isArray() && !node_->isNull()) *node_ = Json::Value(Json::arrayValue);
  if (index < 0) return JsonValue(owner_, &node_->append(Json::Value()));
  return JsonValue(owner_, &(*node_)[static_cast<Json::ArrayIndex>(index)]);
}

JsonValue JsonValue::operator[](const QMPString& name) {
  EnsureNode();
  // A value that is not an object is replaced by an empty one. This lets root[a][b] work when a is
  // absent: the first subscript creates a as null, the second makes it an object.
  if (!node_->isObject()) *node_ = Json::Value(Json::objectValue);
  return JsonValue(owner_, &(*node_)[TextOf(name)]);
}

JsonValue JsonValue::operator[](const QMPString& name) const {
  // The membership test must come before the subscript below, which would otherwise insert the
  // missing member.
  if (node_ == nullptr || !node_->isObject() || !node_->isMember(TextOf(name))) return JsonValue();
  return JsonValue(owner_, const_cast<Json::Value*>(&(*node_)[TextOf(name)]));
}

int JsonValue::GetCount() const {
  return node_ != nullptr && (node_->isObject() || node_->isArray()) ? static_cast<int>(node_->size()) : 0;
}

void JsonValue::RemoveKey(const QMPString& name) {
  if (node_ != nullptr && node_->isObject()) node_->removeMember(TextOf(name));
}

Json::Value JsonValue::ToJson() const { return node_ ? *node_ : Json::Value(); }

// --- Facets ----------------------------------------------------------------

namespace Facet {

// The value and flag choose a facet's initial data; the program passes none.
Base::Base(JsonValue*, bool) {}

Base::~Base() = default;

void Base::RemoveFacetEntries() { data_ = JsonValue(); }

std::unique_ptr<Core> Core::Clone() const {
  auto copy = std::make_unique<Core>();
  copy->Data() = Data();
  for (const auto& [name, child] : children_) {
    // Never null here: GetFacetByName is the only place that fills children_, so each name is one
    // it can create.
    Base* made = copy->GetFacetByName(QMPString(name.c_str()), kCreateIfMissing);
    made->Data() = child->Data();
  }
  return copy;
}

// The returned pointer belongs to this facet and stays valid until the child is removed or the
// facet is cleared or destroyed; adding another child does not move it.
Base* Core::GetFacetByName(const QMPString& name, int action) {
  const std::string key = TextOf(name);
  if (action == kRemove) {
    children_.erase(key);
    return nullptr;
  }
  if (action != kCreateIfMissing) return nullptr;
  if (auto it = children_.find(key); it != children_.end()) return it->second.get();
  std::unique_ptr<Base> child;
  if (name == Product::Name()) child = std::make_unique<Product>();
  if (name == Operation::Name()) child = std::make_unique<Operation>();
  if (!child) return nullptr;
  return children_.emplace(key, std::move(child)).first->second.get();
}

void Core::Clear() {
  children_.clear();
  RemoveFacetEntries();
}

Json::Value Core::ToJson() const {
  Json::Value tree(Json::objectValue);
  tree["entries"] = Data().ToJson();
  // A child cannot overwrite "entries", because children exist only under the two names
  // GetFacetByName knows.
  for (const auto& [name, child] : children_) tree[name] = child->Data().ToJson();
  return tree;
}

}  // namespace Facet

// --- Session calls -----------------------------------------------------------

namespace {

using Record::Call;
using Record::GetState;

std::string NewSessionId() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string id = "qmp-";
  // Each draw gives four bits, an index from 0 to 15 into kHex; 32 digits after the prefix make an
  // id of 36 characters.
  for (int i = 0; i < 32; ++i) id += kHex[random() & 0xF];
  return id;
}

Json::Value Text(const QMPString& text) { return text.c_str() ? Json::Value(text.c_str()) : Json::Value(); }

}  // namespace

int SetInstallerMode() {
  auto& state = GetState();
  std::lock_guard lock(state.mutex);
  int result = Record::FailureOf(state, "SetInstallerMode");
  Record::Keep(state, Call{"SetInstallerMode", Json::Value(Json::objectValue), result});
  return result;
}

int Initialize(const Facet::Product& product, QMPString& session) {
  auto& state = GetState();
  std::lock_guard lock(state.mutex);
  Json::Value arguments(Json::objectValue);
  arguments["product"] = product.Data().ToJson();
  int result = Record::FailureOf(state, "Initialize");
  // A missing product_id gives a null handle, hence no text; a number gives no text either, so
  // both are refused with kInvalidProduct.
  if (result == 0 && TextOf(QMPString(product.Data()[QMPString("product_id")])).empty()) {
    result = Record::kInvalidProduct;
  }
  if (result == 0) {
    // The caller's string is written only on success; after a failure it keeps its value and the
    // record has no "session" member.
    session.SetString(NewSessionId().c_str());
    state.sessions.insert(TextOf(session));
    arguments["session"] = Text(session);
  }
  Record::Keep(state, Call{"Initialize", arguments, result});
  return result;
}

bool SetHostProduct(const QMPString& session) {
  auto& state = GetState();
  std::lock_guard lock(state.mutex);
  int result = Record::FailureOf(state, "SetHostProduct");
  // A session without text is looked up as "", which is never in the set because every id starts
  // with "qmp-".
  if (result == 0 && !state.sessions.contains(TextOf(session))) result = Record::kNoSession;
  Json::Value arguments(Json::objectValue);
  arguments["session"] = Text(session);
  // The record keeps the number, such as 3 for an unknown session, while the caller only gets
  // false.
  Record::Keep(state, Call{"SetHostProduct", arguments, result});
  return result == 0;
}

int TrackEvent(const QMPString& session, const Facet::Core& core, const JsonValue* payload) {
  auto& state = GetState();
  std::lock_guard lock(state.mutex);
  int result = Record::FailureOf(state, "TrackEvent");
  if (result == 0 && !state.sessions.contains(TextOf(session))) result = Record::kNoSession;
  Json::Value arguments(Json::objectValue);
  arguments["session"] = Text(session);
  arguments["core"] = core.ToJson();
  arguments["payload"] = payload ? payload->ToJson() : Json::Value();
  Record::Keep(state, Call{"TrackEvent", arguments, result});
  return result;
}

int UnInitialize(const QMPString& session) {
  auto& state = GetState();
  std::lock_guard lock(state.mutex);
  int result = Record::FailureOf(state, "UnInitialize");
  // The session is erased only when no failure is asked for, so a requested failure leaves it
  // open. Closing it a second time erases nothing and gives kNoSession.
  if (result == 0 && state.sessions.erase(TextOf(session)) == 0) result = Record::kNoSession;
  Json::Value arguments(Json::objectValue);
  arguments["session"] = Text(session);
  Record::Keep(state, Call{"UnInitialize", arguments, result});
  return result;
}

}  // namespace QMPDesktopSDK
