// The module's properties as rows of a table: each row names the property,
// its value type, its attributes, its getter and (unless read-only) its
// setter. One property class serves every row and keeps the contract the
// host expects of them all:
// - getter: eInvalidOwnerObject (46) for a null object or one not of the
//   owning class, else the row's getter;
// - setter: eNotApplicable (2) at once for a read-only row, then 46 as for
//   the getter, eInvalidInput (3) for a value of another type (or none),
//   else the row's setter.
#pragma once

#include <type_traits>

#include "cadhost/kv_rx_member.h"
#include "image_value_types.h"

namespace imgenabler {

// What the host's user interface is told of a property; zero or null
// fields add nothing.
struct PropertyAttributes {
  int unitType = -1;
  unsigned nameId = 0;
  unsigned descriptionId = 0;
  const KvChar* category = nullptr;
  unsigned weight = 0;
  const KvChar* automationName = nullptr;
  bool lightViewer = false;
  bool filePath = false;
  const KvChar* refersTo = nullptr;
  const KvChar* displayAs = nullptr;
};

// The resource source the module's names and descriptions come with.
inline constexpr int kResourceSource = 1;

void addAttributes(KvRxAttributeCollection& attributes, const PropertyAttributes& wanted);

template <class Owner>
struct PropertyRow {
  const KvChar* name;
  const KvRxValueType& (*type)();
  Kv::ErrorStatus (*get)(const Owner& owner, KvRxValue& value);
  // Called with a value of the row's type; null for a read-only property.
  Kv::ErrorStatus (*set)(Owner& owner, const KvRxValue& value, const KvRxProperty& property) = nullptr;
  PropertyAttributes attributes = {};
  // The property's children query; null for a property without children.
  Kv::ErrorStatus (*children)(const KvRxProperty& property, KvRxMemberArray& children) = nullptr;
};

template <class Owner>
class TableProperty : public KvRxProperty {
 public:
  explicit TableProperty(const PropertyRow<Owner>& row) : KvRxProperty(row.name, &row.type()), row_(row) {
    addAttributes(attributes(), row.attributes);
  }

 protected:
  Kv::ErrorStatus subGetValue(const KvRxObject* object, KvRxValue& value) const override {
    const Owner* owner = Owner::cast(object);
    if (owner == nullptr) return Kv::eInvalidOwnerObject;
    return row_.get(*owner, value);
  }

  Kv::ErrorStatus subSetValue(KvRxObject* object, const KvRxValue& value) const override {
    if (row_.set == nullptr) return Kv::eNotApplicable;
    Owner* owner = Owner::cast(object);
    if (owner == nullptr) return Kv::eInvalidOwnerObject;
    if (value.type() != type()) return Kv::eInvalidInput;
    return row_.set(*owner, value, *this);
  }

  Kv::ErrorStatus subChildren(KvRxMemberArray& children) const override {
    return row_.children != nullptr ? row_.children(*this, children) : Kv::eOk;
  }

 private:
  const PropertyRow<Owner>& row_;
};

// Adds one property per row, in row order.
template <class Owner, std::size_t N>
void addProperties(KvRxMemberCollectionBuilder& builder, const PropertyRow<Owner> (&rows)[N]) {
  for (const PropertyRow<Owner>& row : rows) builder.add(new TableProperty<Owner>(row));
}

// Row helpers for the common shapes.

template <class T>
const KvRxValueType& typeOf() {
  return KvRxValueTypeOf<T>::type();
}

template <EnumValueType Which>
const KvRxValueType& enumType() {
  return enumValueType(Which);
}

template <class>
struct MemberFunction;
template <class R, class O, class... A>
struct MemberFunction<R (O::*)(A...) const> {
  using Owner = O;
  using Result = R;
};
template <class R, class O, class P>
struct MemberFunction<R (O::*)(P)> {
  using Owner = O;
  using Result = R;
  using Param = std::remove_cvref_t<P>;
};

// Answers the getter's result as a T.
template <class T, auto Getter>
Kv::ErrorStatus answer(const typename MemberFunction<decltype(Getter)>::Owner& owner, KvRxValue& value) {
  value.set(static_cast<T>((owner.*Getter)()));
  return Kv::eOk;
}

// Answers the getter's result as a value of the enumeration.
template <EnumValueType Which, auto Getter>
Kv::ErrorStatus answerEnum(const typename MemberFunction<decltype(Getter)>::Owner& owner, KvRxValue& value) {
  const auto integer = static_cast<std::int32_t>((owner.*Getter)());
  value.set(enumValueType(Which), &integer);
  return Kv::eOk;
}

// The value held (of the row's type T, or the enumeration's 32-bit integer)
// handed to the setter; its status, or eOk for a setter without one.
template <class T, auto Setter>
Kv::ErrorStatus take(typename MemberFunction<decltype(Setter)>::Owner& owner, const KvRxValue& value,
                     const KvRxProperty& /*property*/) {
  using Param = typename MemberFunction<decltype(Setter)>::Param;
  const auto argument = static_cast<Param>(*static_cast<const T*>(value.valuePtr()));
  if constexpr (std::is_void_v<typename MemberFunction<decltype(Setter)>::Result>) {
    (owner.*Setter)(argument);
    return Kv::eOk;
  } else {
    return (owner.*Setter)(argument);
  }
}

}  // namespace imgenabler
