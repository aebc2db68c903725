// The host's property system: a run-time class may carry named members
// (properties with a value type, a getter and a setter, and attributes for
// the user interface). A class's members are made by the member builder it
// was registered with, the first time anyone asks for them; the query
// engine finds a member on a class or its parents. Overrules let a module
// change what an inherited property answers without owning it, and the
// propagation protocol lets a class follow up a property change.
//
// Everything here runs on the host's main thread; none of it is safe for
// concurrent use. Results are the host's status numbers; nothing throws.
#pragma once

#include <vector>

#include "cadhost/kv_array.h"
#include "cadhost/kv_rx.h"
#include "cadhost/kv_rx_attribute.h"
#include "cadhost/kv_rx_value.h"

class KvRxMember;
class KvRxMemberOverrule;
class KvRxEnumType;

using KvRxMemberArray = KvArray<const KvRxMember*>;

class KvRxMember : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvRxMember);
  KvRxMember(const KvRxMember&) = delete;
  KvRxMember& operator=(const KvRxMember&) = delete;

  const KvChar* name() const { return name_.text(); }
  // Null for a member without a value (void).
  const KvRxValueType* type() const { return type_; }
  // The class (or enumeration type) the member belongs to; null until a
  // collection or type takes it.
  const KvRxObject* owner() const { return owner_; }
  KvRxAttributeCollection& attributes() { return attributes_; }
  const KvRxAttributeCollection& attributes() const { return attributes_; }

  // The member's children (sub-properties), made on the first call and
  // owned by the member; null when it has none or making them failed.
  const KvRxMemberArray* children() const;

  // Deletes a member and its children; null is ignored. Members are never
  // deleted any other way once a collection, a type or a parent holds them.
  static void deleteMember(const KvRxMember* member);

  // Overrules in the order they are asked.
  const std::vector<KvRxMemberOverrule*>& overrules() const { return overrules_; }

 protected:
  KvRxMember(const KvChar* name, const KvRxValueType* type, const KvRxObject* owner = nullptr);
  ~KvRxMember() override;
  // Appends the member's children to `children`, which the member then
  // owns; eOk by default without any.
  virtual Kv::ErrorStatus subChildren(KvRxMemberArray& children) const;

 private:
  friend class KvRxMemberCollectionBuilder;
  friend class KvRxMemberOverrule;
  friend void kvdbImpSetOwnerForEnumTag(KvRxMember* tag, const KvRxEnumType* owner);

  KvString name_;
  const KvRxValueType* type_;
  const KvRxObject* owner_;
  KvRxAttributeCollection attributes_;
  mutable KvRxMemberArray children_;
  mutable bool childrenMade_ = false;
  std::vector<KvRxMemberOverrule*> overrules_;
};

class KvRxProperty : public KvRxMember {
 public:
  KVRX_DECLARE_MEMBERS(KvRxProperty);

  // The value for the object: the first overrule answers when there is one
  // (it may hand on to the next and finally to the property's own getter).
  Kv::ErrorStatus getValue(const KvRxObject* object, KvRxValue& value) const;
  Kv::ErrorStatus setValue(KvRxObject* object, const KvRxValue& value) const;

 protected:
  KvRxProperty(const KvChar* name, const KvRxValueType* type, const KvRxObject* owner = nullptr);
  // eNotImplementedYet and eNotApplicable (read-only) by default.
  virtual Kv::ErrorStatus subGetValue(const KvRxObject* object, KvRxValue& value) const;
  virtual Kv::ErrorStatus subSetValue(KvRxObject* object, const KvRxValue& value) const;

 private:
  friend class KvRxPropertyOverrule;
  // What comes after `overrule` in the chain: the next overrule, or the
  // property's own getter or setter.
  Kv::ErrorStatus getValueAfter(const KvRxMemberOverrule* overrule, const KvRxObject* object,
                                KvRxValue& value) const;
  Kv::ErrorStatus setValueAfter(const KvRxMemberOverrule* overrule, KvRxObject* object,
                                const KvRxValue& value) const;
};

// A class's members, owned by the collection (deleted with deleteMember
// when the class goes).
class KvRxMemberCollection {
 public:
  KvRxMemberCollection() = default;
  ~KvRxMemberCollection();
  KvRxMemberCollection(const KvRxMemberCollection&) = delete;
  KvRxMemberCollection& operator=(const KvRxMemberCollection&) = delete;

  int count() const { return static_cast<int>(members_.size()); }
  KvRxMember* getAt(int index) const;
  // By name, case as given; null when absent.
  KvRxMember* find(const KvChar* name) const;

 private:
  friend class KvRxMemberCollectionBuilder;
  std::vector<KvRxMember*> members_;
};

// What a member builder is handed: the class being built and the
// collection to add to.
class KvRxMemberCollectionBuilder {
 public:
  KvRxMemberCollectionBuilder(KvRxMemberCollection& collection, const KvRxClass* owner)
      : collection_(collection), owner_(owner) {}
  const KvRxClass* owner() const { return owner_; }
  // Takes the member (null is ignored) and makes the class its owner.
  void add(KvRxMember* member);

 private:
  KvRxMemberCollection& collection_;
  const KvRxClass* owner_;
};

using KvRxMemberCollectionConstructorPtr = void (*)(KvRxMemberCollectionBuilder& builder, void* userData);

// Context of a query (the object asked about, for members that depend on
// it); the host's own queries pass none.
class KvRxMemberQueryContext {
 public:
  virtual ~KvRxMemberQueryContext();
};

class KvRxMemberQueryEngine {
 public:
  static KvRxMemberQueryEngine* theEngine();
  // The member of that name on the class or, failing that, its nearest
  // parent; null when none has it or the class is null.
  const KvRxMember* find(const KvRxClass* cls, const KvChar* name,
                         const KvRxMemberQueryContext* context = nullptr) const;
  // The class's own members, built on first request; null for a null class.
  const KvRxMemberCollection* members(const KvRxClass* cls) const;
};

// A module's change to a member it does not own. The caller keeps
// ownership of the overrule and removes it before deleting it.
class KvRxMemberOverrule : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvRxMemberOverrule);
  struct Record {
    const KvRxMember* member = nullptr;
    KvRxMemberOverrule* overrule = nullptr;
  };

  // Adds the overrule to the member, first in line unless `addAtLast`.
  // eInvalidInput for a null member or overrule; eDuplicateKey when it is
  // already there.
  static Kv::ErrorStatus addOverrule(const KvRxMember* member, KvRxMemberOverrule* overrule, bool addAtLast = false);
  // eKeyNotFound when the overrule is not on the member.
  static Kv::ErrorStatus removeOverrule(const KvRxMember* member, KvRxMemberOverrule* overrule);
  // Removes each record's overrule from its member; eOk, or the first
  // failure (the rest are still removed).
  static Kv::ErrorStatus removeOverrules(const KvArray<Record>& records);

 protected:
  KvRxMemberOverrule() = default;
};

// Overrules of a property's value. The defaults hand on to what comes next
// (another overrule, or the property itself).
class KvRxPropertyOverrule : public KvRxMemberOverrule {
 public:
  KVRX_DECLARE_MEMBERS(KvRxPropertyOverrule);
  virtual Kv::ErrorStatus getValue(const KvRxProperty* property, const KvRxObject* object, KvRxValue& value) const;
  virtual Kv::ErrorStatus setValue(const KvRxProperty* property, KvRxObject* object, const KvRxValue& value) const;

 protected:
  KvRxPropertyOverrule() = default;
};

// Protocol extension of a class whose objects follow up a change of one
// property (keeping a ratio, say). Found with queryX on the object.
class KvRxPropagatePropertyChange : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvRxPropagatePropertyChange);
  virtual Kv::ErrorStatus propagatePropertyChange(KvRxObject* object, const KvRxMember* member,
                                                  const KvRxValue& oldValue, const KvRxValue& newValue) const = 0;
};
