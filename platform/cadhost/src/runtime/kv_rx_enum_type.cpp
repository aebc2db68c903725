#include "cadhost/kv_rx_enum_type.h"

#include <atomic>
#include <charconv>
#include <cstring>
#include <string>

KVRX_DEFINE_MEMBERS(KvRxEnumTag, KvRxMember, nullptr, nullptr)

KvRxEnumTag::KvRxEnumTag(const KvChar* name, const KvRxValue& value)
    : KvRxMember(name, value.type()), value_(value) {}

std::int32_t KvRxEnumTag::integer() const {
  const std::int32_t* integer = value_.as<std::int32_t>();
  return integer != nullptr ? *integer : 0;
}

void kvdbImpSetOwnerForEnumTag(KvRxMember* tag, const KvRxEnumType* owner) {
  if (tag != nullptr) tag->owner_ = owner;
}

// A member-building callback and its data are taken for the host's
// signature; enumerations have no members beyond their tags.
KvRxEnumType::KvRxEnumType(const KvChar* name, std::uint32_t size, KvRxMemberCollectionConstructorPtr, void*)
    : KvRxValueType(name, size) {}

KvRxEnumType::~KvRxEnumType() {
  for (int i = tags_.length() - 1; i >= 0; --i) KvRxMember::deleteMember(tags_[i]);
}

KvRxClass* KvRxEnumType::desc() {
  // Looked up each time: enumeration types are rare and the class is the
  // host's own, so there is nothing worth caching.
  return kvrxFindKvRxClass(u"KvRxEnumType");
}

KvRxEnumType* KvRxEnumType::cast(const KvRxObject* object) {
  return object != nullptr && object->isKindOf(desc()) ? static_cast<KvRxEnumType*>(const_cast<KvRxObject*>(object))
                                                       : nullptr;
}

KvRxClass* KvRxEnumType::isA() const { return desc(); }

void KvRxEnumType::append(KvRxEnumTag* tag) {
  if (tag != nullptr) tags_.append(tag);
}

const KvRxEnumTag* KvRxEnumType::getAt(int index) const {
  if (index < 0 || index >= tags_.length()) return nullptr;
  return tags_[index];
}

namespace {

// The value as a signed integer of the type's width.
std::int64_t integerOf(const void* value, std::uint32_t size) {
  switch (size) {
    case 1: return *static_cast<const std::int8_t*>(value);
    case 2: {
      std::int16_t integer;
      std::memcpy(&integer, value, sizeof integer);
      return integer;
    }
    case 8: {
      std::int64_t integer;
      std::memcpy(&integer, value, sizeof integer);
      return integer;
    }
    default: {
      std::int32_t integer;
      std::memcpy(&integer, value, sizeof integer);
      return integer;
    }
  }
}

}  // namespace

KvString KvRxEnumType::toString(const void* value) const {
  if (value == nullptr) return KvString();
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, integerOf(value, size())).ptr;
  return kvStringFromUtf8(std::string(digits, end));
}

bool KvRxEnumType::isEqual(const void* left, const void* right) const {
  return integerOf(left, size()) == integerOf(right, size());
}
