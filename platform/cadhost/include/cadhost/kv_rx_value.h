// Property values of the host: a value type describes a kind of value (its
// name, its size and how to copy and destroy it), and KvRxValue holds one
// value of any such type. Values up to 24 bytes live inside the holder,
// larger ones in a host-heap block, so property getters can fill a caller's
// holder without knowing where it came from.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "cadhost/kv_rx.h"
#include "cadhost/kv_string.h"

class KvRxValueType : public KvRxObject {
 public:
  // How values of the type are copied, destroyed and compared. Each
  // operation may be null: copies are then byte copies, destruction does
  // nothing, and values compare as bytes (or, for a type that has a copy
  // operation, are equal only to themselves). `copyConstruct` builds into
  // uninitialised storage of the type's size; the others work on live values.
  struct Operations {
    void (*copyConstruct)(void* target, const void* source);
    void (*assign)(void* target, const void* source);
    void (*destroy)(void* value);
    bool (*isEqual)(const void* left, const void* right);
  };

  // `operations` null means the value is copied and compared as bytes. The
  // type keeps the pointers it is given; both must outlive it. A type is not
  // entered in the class dictionary by itself: a module that publishes one
  // there removes it again before deleting it.
  KvRxValueType(const KvChar* name, std::uint32_t size, const Operations* operations = nullptr);

  static KvRxClass* desc();
  static KvRxValueType* cast(const KvRxObject* object);
  KvRxClass* isA() const override;

  const KvChar* name() const { return name_.text(); }
  std::uint32_t size() const { return size_; }
  const Operations* operations() const { return operations_; }
  // Whether values of this type live inside a KvRxValue.
  bool isInline() const;
  virtual bool isEqual(const void* left, const void* right) const;

 private:
  KvString name_;
  std::uint32_t size_;
  const Operations* operations_;
};

// The operations of a C++ type, for the table below.
template <class T>
struct KvRxValueOperationsOf {
  static void copyConstruct(void* target, const void* source) { new (target) T(*static_cast<const T*>(source)); }
  static void assign(void* target, const void* source) { *static_cast<T*>(target) = *static_cast<const T*>(source); }
  static void destroy(void* value) { static_cast<T*>(value)->~T(); }
  static bool isEqual(const void* left, const void* right) {
    return *static_cast<const T*>(left) == *static_cast<const T*>(right);
  }
  static constexpr auto equality() {
    using Equality = bool (*)(const void*, const void*);
    if constexpr (std::equality_comparable<T>) return Equality{&isEqual};
    else return Equality{nullptr};
  }
};

// The operations table for a C++ type: its copy constructor, copy
// assignment and destructor unless it may be copied as bytes, and its
// operator== when it has one; null when none of these is needed.
template <class T>
const KvRxValueType::Operations* kvrxValueOperations() {
  static_assert(alignof(T) <= 8, "values are stored with 8-byte alignment");
  using Of = KvRxValueOperationsOf<T>;
  if constexpr (std::is_trivially_copyable_v<T>) {
    if constexpr (!std::equality_comparable<T>) return nullptr;
    static constexpr KvRxValueType::Operations operations{nullptr, nullptr, nullptr, Of::equality()};
    return &operations;
  } else {
    static constexpr KvRxValueType::Operations operations{&Of::copyConstruct, &Of::assign, &Of::destroy,
                                                          Of::equality()};
    return &operations;
  }
}

// One long-lived value type of T under the name (the first call's name
// stands), for the type() of a KvRxValueTypeOf specialisation. Call it from
// one source file per T: each library has its own object.
template <class T>
const KvRxValueType& kvrxValueTypeOf(const KvChar* name) {
  static const KvRxValueType type(name, sizeof(T), kvrxValueOperations<T>());
  return type;
}

// The value type of a C++ type. The host defines it for KvString, bool,
// std::uint8_t, std::int32_t and double (and, in kv_rx_value_types.h, for
// its database and geometry types); a module specialises it for its own types with a
// `static const KvRxValueType& type()` of one long-lived type object.
template <class T>
struct KvRxValueTypeOf;

template <>
struct KvRxValueTypeOf<KvString> {
  static const KvRxValueType& type();
};
template <>
struct KvRxValueTypeOf<std::int32_t> {
  static const KvRxValueType& type();
};
template <>
struct KvRxValueTypeOf<double> {
  static const KvRxValueType& type();
};
template <>
struct KvRxValueTypeOf<bool> {
  static const KvRxValueType& type();
};
template <>
struct KvRxValueTypeOf<std::uint8_t> {
  static const KvRxValueType& type();
};

template <class T>
concept KvRxValueTyped = requires { KvRxValueTypeOf<T>::type(); };

// One value of any type, or no value (the void type). Not for concurrent
// change: a value belongs to one thread at a time.
class KvRxValue {
 public:
  static constexpr std::size_t kInlineBytes = 24;

  KvRxValue() = default;
  KvRxValue(const KvRxValue& other);
  KvRxValue& operator=(const KvRxValue& other);
  ~KvRxValue();

  // A copy of `*source`, which is a value of `type`.
  KvRxValue(const KvRxValueType& type, const void* source);
  template <KvRxValueTyped T>
  explicit KvRxValue(const T& value) : KvRxValue(KvRxValueTypeOf<T>::type(), &value) {}

  // Null for the void type.
  const KvRxValueType* type() const { return type_; }
  bool isEmpty() const { return type_ == nullptr; }
  // Where the value lives; null for the void type.
  const void* valuePtr() const;
  void* valuePtr();

  // Replaces the value with a copy of `*source` of `type`.
  void set(const KvRxValueType& type, const void* source);
  template <KvRxValueTyped T>
  void set(const T& value) {
    set(KvRxValueTypeOf<T>::type(), &value);
  }
  // Back to the void type.
  void clear();

  // The value as a T, or null when it holds another type.
  template <KvRxValueTyped T>
  const T* as() const {
    return type_ == &KvRxValueTypeOf<T>::type() ? static_cast<const T*>(valuePtr()) : nullptr;
  }

  // The host's marker for a property whose value differs between the
  // objects it was read from.
  static const KvRxValue& varies();
  bool isVaries() const;

  // Same type and equal by the type's comparison; two void values are equal.
  bool operator==(const KvRxValue& other) const;

 private:
  // The host-heap blocks of values longer than the inline storage.
  static void* allocate(std::size_t bytes);
  static void* reallocate(void* block, std::size_t oldBytes, std::size_t newBytes);
  static void deallocate(void* block);

  void* block() const;
  void setBlock(void* block);
  void destroyValue();
  void constructFrom(const KvRxValueType& type, const void* source, void* target);

  const KvRxValueType* type_ = nullptr;
  alignas(8) unsigned char storage_[kInlineBytes] = {};
};
