// Enumeration value types: a 32-bit integer type with named tags, so the
// host's user interface can list the choices of a property. A tag is a
// member of its type holding an integer value.
#pragma once

#include <cstdint>

#include "cadhost/kv_array.h"
#include "cadhost/kv_rx_member.h"
#include "cadhost/kv_rx_value.h"

class KvRxEnumType;

class KvRxEnumTag : public KvRxMember {
 public:
  KVRX_DECLARE_MEMBERS(KvRxEnumTag);
  // `value` is the tag's integer (a value of the int type).
  KvRxEnumTag(const KvChar* name, const KvRxValue& value);

  const KvRxValue& value() const { return value_; }
  // The tag's integer; 0 when its value is not an integer.
  std::int32_t integer() const;

 private:
  KvRxValue value_;
};

// Makes the type the owner of the tag (a tag appended to a type but not
// owned by it is not listed by the user interface).
void kvdbImpSetOwnerForEnumTag(KvRxMember* tag, const KvRxEnumType* owner);

class KvRxEnumType : public KvRxValueType {
 public:
  // `memberConstruct` is the type's member builder, which may be null; it
  // is kept for the host to call and not called here. The type holds values
  // of `size` bytes (4 for a 32-bit enumeration).
  KvRxEnumType(const KvChar* name, std::uint32_t size, KvRxMemberCollectionConstructorPtr memberConstruct = nullptr,
               void* userData = nullptr);
  // Deletes the tags, last first.
  ~KvRxEnumType() override;

  static KvRxClass* desc();
  static KvRxEnumType* cast(const KvRxObject* object);
  KvRxClass* isA() const override;

  // Takes the tag; its owner is set apart (kvdbImpSetOwnerForEnumTag).
  void append(KvRxEnumTag* tag);
  int count() const { return tags_.length(); }
  // Null outside 0..count()-1.
  const KvRxEnumTag* getAt(int index) const;

  // A value prints as its decimal integer.
  KvString toString(const void* value) const;
  // Values are equal when their integers are.
  bool isEqual(const void* left, const void* right) const override;

 private:
  KvArray<KvRxEnumTag*> tags_{0, 8};
};
