/*
 * Describes class members and runs property reads and writes through a chain of overrules. A call
 * goes to the first property overrule in the member's list; the default overrule passes it to the
 * next, and after the last one the property's own subGetValue or subSetValue does the work. A
 * class's members sit in a collection filled through the builder, and the query engine searches
 * these collections from a class up through its parents. Collections and parent members delete the
 * members they hold, while overrules are only referenced.
 */
#include "cadhost/kv_rx_member.h"

#include <algorithm>
#include <string_view>

KVRX_DEFINE_MEMBERS(KvRxMember, KvRxObject, nullptr, nullptr)
KVRX_DEFINE_MEMBERS(KvRxProperty, KvRxMember, nullptr, nullptr)
KVRX_DEFINE_MEMBERS(KvRxMemberOverrule, KvRxObject, nullptr, nullptr)
KVRX_DEFINE_MEMBERS(KvRxPropertyOverrule, KvRxMemberOverrule, nullptr, nullptr)
KVRX_DEFINE_MEMBERS(KvRxPropagatePropertyChange, KvRxObject, nullptr, nullptr)

// --- KvRxMember ---

KvRxMember::KvRxMember(const KvChar* name, const KvRxValueType* type, const KvRxObject* owner)
    : name_(name), type_(type), owner_(owner) {}

KvRxMember::~KvRxMember() {
  for (const KvRxMember* child : children_) deleteMember(child);
}

void KvRxMember::deleteMember(const KvRxMember* member) { delete member; }

// Success with nothing added means a member without children.
Kv::ErrorStatus KvRxMember::subChildren(KvRxMemberArray& /*children*/) const { return Kv::eOk; }

const KvRxMemberArray* KvRxMember::children() const {
  if (!childrenMade_) {
    // Set before the query, so a nested call does not start it again and a failed query is not
    // repeated.
    childrenMade_ = true;
    KvRxMemberArray made;
    const Kv::ErrorStatus status = subChildren(made);
    // The member owns what it was given even when the query then failed.
    children_ = made;
    if (status != Kv::eOk) {
      for (const KvRxMember* child : children_) deleteMember(child);
      // Emptied after the deletion, or the destructor would delete the same children again.
      children_.setLogicalLength(0);
    }
  }
  // No children is reported as null, not as an empty array.
  return children_.isEmpty() ? nullptr : &children_;
}

// --- KvRxProperty ---

KvRxProperty::KvRxProperty(const KvChar* name, const KvRxValueType* type, const KvRxObject* owner)
    : KvRxMember(name, type, owner) {}

Kv::ErrorStatus KvRxProperty::subGetValue(const KvRxObject* /*object*/, KvRxValue& /*value*/) const {
  return Kv::eNotImplementedYet;
}

// A property that supplies only subGetValue is thereby read-only.
Kv::ErrorStatus KvRxProperty::subSetValue(KvRxObject* /*object*/, const KvRxValue& /*value*/) const {
  return Kv::eNotApplicable;
}

namespace {

// The property overrule after `overrule` in the member's list (the first
// one for null), or null when none follows.
const KvRxPropertyOverrule* nextPropertyOverrule(const std::vector<KvRxMemberOverrule*>& overrules,
                                                const KvRxMemberOverrule* overrule) {
  // With a property overrule, another kind and a second property overrule in the list, null yields
  // the first, the first yields the second, and the second yields null. An overrule that is not in
  // the list also yields null, which sends the call to the property itself.
  auto next = overrules.begin();
  if (overrule != nullptr) {
    next = std::find(overrules.begin(), overrules.end(), overrule);
    if (next != overrules.end()) ++next;
  }
  for (; next != overrules.end(); ++next) {
    if (auto* property = dynamic_cast<const KvRxPropertyOverrule*>(*next)) return property;
  }
  return nullptr;
}

}  // namespace

Kv::ErrorStatus KvRxProperty::getValue(const KvRxObject* object, KvRxValue& value) const {
  return getValueAfter(nullptr, object, value);
}

Kv::ErrorStatus KvRxProperty::setValue(KvRxObject* object, const KvRxValue& value) const {
  return setValueAfter(nullptr, object, value);
}

// Passing the current overrule marks the position in the chain. An overrule that answers without
// calling its base getValue ends the chain there, and the later ones are not asked.
Kv::ErrorStatus KvRxProperty::getValueAfter(const KvRxMemberOverrule* overrule, const KvRxObject* object,
                                            KvRxValue& value) const {
  if (const KvRxPropertyOverrule* next = nextPropertyOverrule(overrules(), overrule)) {
    return next->getValue(this, object, value);
  }
  return subGetValue(object, value);
}

Kv::ErrorStatus KvRxProperty::setValueAfter(const KvRxMemberOverrule* overrule, KvRxObject* object,
                                            const KvRxValue& value) const {
  if (const KvRxPropertyOverrule* next = nextPropertyOverrule(overrules(), overrule)) {
    return next->setValue(this, object, value);
  }
  return subSetValue(object, value);
}

// --- collections ---

KvRxMemberCollection::~KvRxMemberCollection() {
  // The member added last is deleted first.
  for (auto member = members_.rbegin(); member != members_.rend(); ++member) KvRxMember::deleteMember(*member);
}

KvRxMember* KvRxMemberCollection::getAt(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return members_[static_cast<std::size_t>(index)];
}

KvRxMember* KvRxMemberCollection::find(const KvChar* name) const {
  if (name == nullptr) return nullptr;
  for (KvRxMember* member : members_) {
    // The view makes this a comparison of text, not of pointers. With equal names, the member
    // added first is found.
    if (std::u16string_view(member->name()) == name) return member;
  }
  return nullptr;
}

void KvRxMemberCollectionBuilder::add(KvRxMember* member) {
  if (member == nullptr) return;
  // From here on the collection owns the member and deletes it.
  member->owner_ = owner_;
  collection_.members_.push_back(member);
}

KvRxMemberQueryContext::~KvRxMemberQueryContext() = default;

KvRxMemberQueryEngine* KvRxMemberQueryEngine::theEngine() {
  static KvRxMemberQueryEngine engine;
  return &engine;
}

const KvRxMemberCollection* KvRxMemberQueryEngine::members(const KvRxClass* cls) const {
  return cls != nullptr ? cls->members() : nullptr;
}

const KvRxMember* KvRxMemberQueryEngine::find(const KvRxClass* cls, const KvChar* name,
                                              const KvRxMemberQueryContext* /*context*/) const {
  // A member of the nearer class hides a parent's member of the same name. members() builds a
  // missing collection on the way, so its result can be used directly.
  for (; cls != nullptr; cls = cls->myParent()) {
    if (const KvRxMember* member = cls->members()->find(name)) return member;
  }
  return nullptr;
}

// --- overrules ---

Kv::ErrorStatus KvRxMemberOverrule::addOverrule(const KvRxMember* member, KvRxMemberOverrule* overrule,
                                                bool addAtLast) {
  if (member == nullptr || overrule == nullptr) return Kv::eInvalidInput;
  // The member is the host's; overrules are the one part of it a module
  // may change.
  auto& overrules = const_cast<KvRxMember*>(member)->overrules_;
  // Duplicates would trap the chain: the search for the current position stops at the first match,
  // so the second entry would lead back to itself without end.
  if (std::find(overrules.begin(), overrules.end(), overrule) != overrules.end()) return Kv::eDuplicateKey;
  // An overrule added at the front is asked before those already there.
  overrules.insert(addAtLast ? overrules.end() : overrules.begin(), overrule);
  return Kv::eOk;
}

Kv::ErrorStatus KvRxMemberOverrule::removeOverrule(const KvRxMember* member, KvRxMemberOverrule* overrule) {
  if (member == nullptr || overrule == nullptr) return Kv::eInvalidInput;
  auto& overrules = const_cast<KvRxMember*>(member)->overrules_;
  auto found = std::find(overrules.begin(), overrules.end(), overrule);
  if (found == overrules.end()) return Kv::eKeyNotFound;
  overrules.erase(found);
  return Kv::eOk;
}

Kv::ErrorStatus KvRxMemberOverrule::removeOverrules(const KvArray<Record>& records) {
  Kv::ErrorStatus first = Kv::eOk;
  for (const Record& record : records) {
    const Kv::ErrorStatus status = removeOverrule(record.member, record.overrule);
    // Later records are still removed after a failure, and the first failure is kept: eOk,
    // eKeyNotFound, eOk returns eKeyNotFound. An empty array returns eOk.
    if (first == Kv::eOk) first = status;
  }
  return first;
}

// The default adds nothing and moves on to whatever follows this overrule. A derived overrule
// calls it to obtain the value it would otherwise replace.
Kv::ErrorStatus KvRxPropertyOverrule::getValue(const KvRxProperty* property, const KvRxObject* object,
                                               KvRxValue& value) const {
  if (property == nullptr) return Kv::eInvalidInput;
  return property->getValueAfter(this, object, value);
}

Kv::ErrorStatus KvRxPropertyOverrule::setValue(const KvRxProperty* property, KvRxObject* object,
                                               const KvRxValue& value) const {
  if (property == nullptr) return Kv::eInvalidInput;
  return property->setValueAfter(this, object, value);
}
