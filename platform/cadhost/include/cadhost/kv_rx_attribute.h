// Attributes of run-time classes and their members: what the host's user
// interface and automation layer read to show a property (its localized
// name and description by resource number, its unit, where it is placed,
// the name automation knows it by, what it refers to). The host passes the
// numbers through unchanged; their texts belong to resource modules.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cadhost/kv_string.h"

class KvRxAttribute {
 public:
  virtual ~KvRxAttribute();
};

// A collection owns its attributes. At most one attribute of each kind is
// meant to be there: `override` replaces the one of the same kind, `add`
// appends regardless.
class KvRxAttributeCollection {
 public:
  KvRxAttributeCollection();
  ~KvRxAttributeCollection();
  KvRxAttributeCollection(const KvRxAttributeCollection&) = delete;
  KvRxAttributeCollection& operator=(const KvRxAttributeCollection&) = delete;

  // Takes ownership; a null attribute is ignored.
  void add(KvRxAttribute* attribute);
  // Takes ownership and deletes the attribute of the same kind it replaces.
  void override(KvRxAttribute* attribute);
  int count() const { return static_cast<int>(attributes_.size()); }
  const KvRxAttribute* getAt(int index) const;

  // The first attribute of the kind, or null.
  template <class T>
  const T* get() const {
    for (const auto& attribute : attributes_) {
      if (const auto* found = dynamic_cast<const T*>(attribute.get())) return found;
    }
    return nullptr;
  }

 private:
  std::vector<std::unique_ptr<KvRxAttribute>> attributes_;
};

// The kind of unit a number is shown in; the codes are the host's.
class KvRxUnitTypeAttribute : public KvRxAttribute {
 public:
  explicit KvRxUnitTypeAttribute(int unitType) : unitType_(unitType) {}
  int unitType() const { return unitType_; }

 private:
  int unitType_;
};

// A resource number with the host's source flag beside it.
class KvRxResourceAttribute : public KvRxAttribute {
 public:
  unsigned id() const { return id_; }
  int source() const { return source_; }

 protected:
  KvRxResourceAttribute(unsigned id, int source) : id_(id), source_(source) {}

 private:
  unsigned id_;
  int source_;
};

class KvRxLocalizedNameAttribute : public KvRxResourceAttribute {
 public:
  explicit KvRxLocalizedNameAttribute(unsigned id, int source = 0) : KvRxResourceAttribute(id, source) {}
};

class KvRxDescriptionAttribute : public KvRxResourceAttribute {
 public:
  explicit KvRxDescriptionAttribute(unsigned id, int source = 0) : KvRxResourceAttribute(id, source) {}
};

// The category a property is listed under and its weight in it.
class KvRxUiPlacementAttribute : public KvRxAttribute {
 public:
  KvRxUiPlacementAttribute(const KvChar* category, unsigned weight) : category_(category), weight_(weight) {}
  const KvString& category() const { return category_; }
  unsigned weight() const { return weight_; }

 private:
  KvString category_;
  unsigned weight_;
};

// A text-valued attribute: the automation name, the path a reference
// follows, the property shown in place of an id.
class KvRxTextAttribute : public KvRxAttribute {
 public:
  const KvString& text() const { return text_; }

 protected:
  explicit KvRxTextAttribute(const KvChar* text) : text_(text) {}

 private:
  KvString text_;
};

class KvRxCOMAttribute : public KvRxTextAttribute {
 public:
  explicit KvRxCOMAttribute(const KvChar* name) : KvRxTextAttribute(name) {}
};

// An id property that refers to objects found along a path from the
// database, such as "/NamedObjectDictionaryId/Items[KEY]/Items".
class KvRxRefersToAttribute : public KvRxTextAttribute {
 public:
  explicit KvRxRefersToAttribute(const KvChar* path) : KvRxTextAttribute(path) {}
};

// An id property shown by a property of the object it names.
class KvRxDisplayAsAttribute : public KvRxTextAttribute {
 public:
  explicit KvRxDisplayAsAttribute(const KvChar* property) : KvRxTextAttribute(property) {}
};

// Marks a property the host's light model viewers show.
class KvRxLMVAttribute : public KvRxAttribute {};

// Marks a text property that holds a file path.
class KvRxFilePathAttribute : public KvRxAttribute {};
