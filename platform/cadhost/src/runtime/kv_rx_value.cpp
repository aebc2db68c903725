#include "cadhost/kv_rx_value.h"

#include <atomic>
#include <cstring>

#include "cadhost/kv_pal.h"

KvRxValueType::KvRxValueType(const KvChar* name, std::uint32_t size, const Operations* operations)
    : name_(name), size_(size), operations_(operations) {}

KvRxClass* KvRxValueType::desc() {
  // Atomic because worker threads may test kinds too.
  static std::atomic<KvRxClass*> cache{nullptr};
  KvRxClass* cls = cache.load(std::memory_order_acquire);
  if (cls == nullptr) {
    cls = kvrxFindKvRxClass(u"KvRxValueType");
    cache.store(cls, std::memory_order_release);
  }
  return cls;
}

KvRxValueType* KvRxValueType::cast(const KvRxObject* object) {
  return object != nullptr && object->isKindOf(desc()) ? static_cast<KvRxValueType*>(const_cast<KvRxObject*>(object))
                                                       : nullptr;
}

KvRxClass* KvRxValueType::isA() const { return desc(); }

bool KvRxValueType::isInline() const { return size_ <= KvRxValue::kInlineBytes; }

bool KvRxValueType::isEqual(const void* left, const void* right) const {
  if (operations_ != nullptr && operations_->isEqual != nullptr) return operations_->isEqual(left, right);
  if (operations_ != nullptr && operations_->copyConstruct != nullptr) return left == right;
  return std::memcmp(left, right, size_) == 0;
}

const KvRxValueType& KvRxValueTypeOf<KvString>::type() { return kvrxValueTypeOf<KvString>(u"KvString"); }

const KvRxValueType& KvRxValueTypeOf<std::int32_t>::type() { return kvrxValueTypeOf<std::int32_t>(u"int"); }

const KvRxValueType& KvRxValueTypeOf<double>::type() { return kvrxValueTypeOf<double>(u"double"); }

const KvRxValueType& KvRxValueTypeOf<bool>::type() { return kvrxValueTypeOf<bool>(u"bool"); }

const KvRxValueType& KvRxValueTypeOf<std::uint8_t>::type() { return kvrxValueTypeOf<std::uint8_t>(u"unsigned char"); }

KvRxValue::KvRxValue(const KvRxValue& other) { *this = other; }

KvRxValue::KvRxValue(const KvRxValueType& type, const void* source) { set(type, source); }

KvRxValue::~KvRxValue() { clear(); }

KvRxValue& KvRxValue::operator=(const KvRxValue& other) {
  if (this == &other) return *this;
  if (other.type_ == nullptr) {
    clear();
    return *this;
  }
  set(*other.type_, other.valuePtr());
  return *this;
}

const void* KvRxValue::valuePtr() const {
  if (type_ == nullptr) return nullptr;
  return type_->isInline() ? static_cast<const void*>(storage_) : block();
}

void* KvRxValue::valuePtr() { return const_cast<void*>(static_cast<const KvRxValue*>(this)->valuePtr()); }

void KvRxValue::set(const KvRxValueType& type, const void* source) {
  if (&type == type_) {
    // Same type: the value is assigned where it is.
    void* target = valuePtr();
    if (source == target) return;
    const KvRxValueType::Operations* operations = type.operations();
    if (operations != nullptr && operations->assign != nullptr) {
      operations->assign(target, source);
    } else if (type.size() != 0) {
      std::memcpy(target, source, type.size());
    }
    return;
  }
  const KvRxValueType* old = type_;
  destroyValue();
  type_ = nullptr;
  if (type.isInline()) {
    if (old != nullptr && !old->isInline()) deallocate(block());
    constructFrom(type, source, storage_);
  } else {
    void* target = old != nullptr && !old->isInline() ? reallocate(block(), old->size(), type.size())
                                                      : allocate(type.size());
    setBlock(target);
    try {
      constructFrom(type, source, target);
    } catch (...) {
      // A copy that throws leaves the void value, and no block behind.
      deallocate(target);
      throw;
    }
  }
  type_ = &type;
}

void KvRxValue::clear() {
  if (type_ == nullptr) return;
  destroyValue();
  if (!type_->isInline()) deallocate(block());
  type_ = nullptr;
  std::memset(storage_, 0, sizeof storage_);
}

const KvRxValue& KvRxValue::varies() {
  static const KvRxValueType variesType(u"KvRxValue::varies", 0);
  static const KvRxValue value(variesType, nullptr);
  return value;
}

bool KvRxValue::isVaries() const { return type_ != nullptr && type_ == varies().type_; }

bool KvRxValue::operator==(const KvRxValue& other) const {
  if (type_ != other.type_) return false;
  return type_ == nullptr || type_->isEqual(valuePtr(), other.valuePtr());
}

void* KvRxValue::allocate(std::size_t bytes) {
  void* block = kvHeapAlloc(nullptr, bytes);
  if (block == nullptr) kvrx_abort(u"Out of memory");
  return block;
}

void* KvRxValue::reallocate(void* block, std::size_t oldBytes, std::size_t newBytes) {
  if (oldBytes == newBytes) return block;
  deallocate(block);
  return allocate(newBytes);
}

void KvRxValue::deallocate(void* block) { kvHeapFree(nullptr, block); }

void* KvRxValue::block() const {
  void* pointer;
  std::memcpy(&pointer, storage_, sizeof pointer);
  return pointer;
}

void KvRxValue::setBlock(void* block) { std::memcpy(storage_, &block, sizeof block); }

void KvRxValue::destroyValue() {
  if (type_ == nullptr) return;
  const KvRxValueType::Operations* operations = type_->operations();
  if (operations != nullptr && operations->destroy != nullptr) operations->destroy(valuePtr());
}

void KvRxValue::constructFrom(const KvRxValueType& type, const void* source, void* target) {
  const KvRxValueType::Operations* operations = type.operations();
  if (operations != nullptr && operations->copyConstruct != nullptr) {
    operations->copyConstruct(target, source);
  } else if (type.size() != 0) {
    std::memcpy(target, source, type.size());
  }
}
