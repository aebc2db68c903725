// The desktop analytics SDK: strings and JSON values behind handles, facets
// (Core with its Product and Operation children), and the session calls.
//
// Nothing leaves the machine: every call is recorded with a deep copy of
// what was passed (see analytics/recorder.h), and answers success unless a
// failure was asked for.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace Json {
class Value;
}

namespace QMPDesktopSDK {

// A string behind one handle; a new or cleared string holds no text (its
// c_str() is null). Setting the empty text clears it too.
class QMPString {
 public:
  QMPString() = default;
  explicit QMPString(const char* text) { SetString(text); }
  QMPString(const QMPString& other) { SetString(other.c_str()); }
  QMPString(QMPString&& other) noexcept { text_.swap(other.text_); }
  QMPString& operator=(const QMPString& other);
  QMPString& operator=(QMPString&& other) noexcept;
  ~QMPString() = default;

  void SetString(const char* text);
  const char* c_str() const { return text_ ? text_->c_str() : nullptr; }
  std::size_t size() const { return text_ ? text_->size() : 0; }

 private:
  std::unique_ptr<std::string> text_;
};

bool operator==(const QMPString& a, const QMPString& b);
bool operator<(const QMPString& a, const QMPString& b);
QMPString operator+(const QMPString& a, const QMPString& b);

// A JSON value behind a handle. A default value has a null handle ("no
// value"); a subscript gives a value that refers into its parent, so
// assigning to it changes the parent.
class JsonValue {
 public:
  JsonValue();
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other);
  ~JsonValue();

  // Takes the text; null or empty text leaves (or makes) the handle null.
  void SetString(const char* text);
  bool IsNull() const { return node_ == nullptr; }
  explicit operator QMPString() const;

  // -1 appends a new element at the end.
  JsonValue operator[](int index);
  // Creates the member when absent.
  JsonValue operator[](const QMPString& name);
  // A null handle when the member is absent.
  JsonValue operator[](const QMPString& name) const;
  int GetCount() const;
  void RemoveKey(const QMPString& name);

  // A deep copy as jsoncpp value (null for a null handle), for records and tests.
  Json::Value ToJson() const;

 private:
  JsonValue(std::shared_ptr<Json::Value> owner, Json::Value* node);
  void EnsureNode();

  std::shared_ptr<Json::Value> owner_;  // keeps the tree of node_ alive
  Json::Value* node_ = nullptr;
};

namespace Facet {

// What GetFacetByName does with the child facet of a name.
enum FacetCreationAction : int { kCreateIfMissing = 1, kRemove = 2 };

class Base {
 public:
  Base(JsonValue* value, bool flag);
  virtual ~Base();
  Base(const Base&) = delete;
  Base& operator=(const Base&) = delete;

  JsonValue& Data() { return data_; }
  const JsonValue& Data() const { return data_; }
  virtual void RemoveFacetEntries();
  virtual QMPString FacetName() const = 0;

 private:
  JsonValue data_;
};

class Product : public Base {
 public:
  Product() : Base(nullptr, false) {}
  static QMPString Name() { return QMPString("Product"); }
  QMPString FacetName() const override { return Name(); }
};

class Operation : public Base {
 public:
  Operation() : Base(nullptr, false) {}
  static QMPString Name() { return QMPString("Operation"); }
  QMPString FacetName() const override { return Name(); }
};

// The root facet; owns its child facets.
class Core : public Base {
 public:
  Core() : Base(nullptr, false) {}
  ~Core() override { Clear(); }

  static QMPString Name() { return QMPString("Core"); }
  QMPString FacetName() const override { return Name(); }
  virtual void Build() {}
  virtual std::unique_ptr<Core> Clone() const;

  // Action 1: the child of that name, created when missing (null for an
  // unknown name). Action 2: removes the child and answers null.
  Base* GetFacetByName(const QMPString& name, int action);
  void Clear();

  // The facet tree as one JSON object: the entries, then each child by name.
  Json::Value ToJson() const;

 private:
  std::map<std::string, std::unique_ptr<Base>> children_;
};

}  // namespace Facet

// The session calls. Results: 0 (or true) on success.
int SetInstallerMode();
int Initialize(const Facet::Product& product, QMPString& session);
bool SetHostProduct(const QMPString& session);
int TrackEvent(const QMPString& session, const Facet::Core& core, const JsonValue* payload);
int UnInitialize(const QMPString& session);

}  // namespace QMPDesktopSDK
