#include "cadhost/kv_rx_sub_property.h"

#include "cadhost/kv_db_object.h"
#include "cadhost/kv_rx_value_types.h"

namespace {

// Stands for `target` of the object the parent's id names.
class KvRxSubProperty : public KvRxProperty {
 public:
  KvRxSubProperty(const KvChar* name, const KvRxProperty* parent, const KvRxProperty* target,
                  KvRxSubPropertyObjectFunc objectFunc, KvRxSubPropertyFilterFunc filterFunc)
      : KvRxProperty(name, target->type()),
        parent_(parent),
        target_(target),
        objectFunc_(objectFunc),
        filterFunc_(filterFunc) {}

 protected:
  Kv::ErrorStatus subGetValue(const KvRxObject* object, KvRxValue& value) const override {
    return withTarget(object, KvDb::kForRead,
                      [&](KvRxObject* target) { return target_->getValue(target, value); });
  }

  Kv::ErrorStatus subSetValue(KvRxObject* object, const KvRxValue& value) const override {
    return withTarget(object, KvDb::kForWrite,
                      [&](KvRxObject* target) { return target_->setValue(target, value); });
  }

 private:
  template <class Work>
  Kv::ErrorStatus withTarget(const KvRxObject* object, KvDb::OpenMode mode, Work work) const {
    if (filterFunc_ != nullptr && !filterFunc_(object, parent_)) return Kv::eNotApplicable;
    if (objectFunc_ != nullptr) {
      KvRxObject* target = objectFunc_(object, parent_);
      return target != nullptr ? work(target) : Kv::eNullPtr;
    }
    KvRxValue parentValue;
    if (const Kv::ErrorStatus status = parent_->getValue(object, parentValue); status != Kv::eOk) return status;
    const KvDbObjectId* id = parentValue.as<KvDbObjectId>();
    if (id == nullptr) return Kv::eInvalidInput;
    KvDbObject* target = nullptr;
    if (const Kv::ErrorStatus status = kvdbOpenObject(target, *id, mode); status != Kv::eOk) return status;
    const Kv::ErrorStatus status = work(target);
    target->close();
    return status;
  }

  const KvRxProperty* parent_;
  const KvRxProperty* target_;
  KvRxSubPropertyObjectFunc objectFunc_;
  KvRxSubPropertyFilterFunc filterFunc_;
};

}  // namespace

KvRxProperty* makeSubProperty(const KvChar* name, const KvChar* className, const KvRxProperty* parent,
                              KvRxSubPropertyObjectFunc objectFunc, KvRxSubPropertyFilterFunc filterFunc) {
  if (parent == nullptr || name == nullptr) return nullptr;
  const KvRxClass* cls = kvrxFindKvRxClass(className);
  const auto* target = KvRxProperty::cast(KvRxMemberQueryEngine::theEngine()->find(cls, name));
  if (target == nullptr) return nullptr;
  return new KvRxSubProperty(name, parent, target, objectFunc, filterFunc);
}
