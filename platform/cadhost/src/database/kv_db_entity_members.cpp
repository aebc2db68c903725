// The properties every entity has, whichever module made it.
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_rx_member.h"
#include "cadhost/kv_rx_value_types.h"
#include "database/kv_db_internal.h"

namespace {

// A read-only entity property answering one getter of the entity.
template <class T, T (KvDbEntity::*Getter)() const>
class KvDbEntityReadOnlyProperty : public KvRxProperty {
 public:
  explicit KvDbEntityReadOnlyProperty(const KvChar* name) : KvRxProperty(name, &KvRxValueTypeOf<T>::type()) {}

 protected:
  Kv::ErrorStatus subGetValue(const KvRxObject* object, KvRxValue& value) const override {
    const KvDbEntity* entity = KvDbEntity::cast(object);
    if (entity == nullptr) return Kv::eInvalidOwnerObject;
    value.set((entity->*Getter)());
    return Kv::eOk;
  }
};

}  // namespace

void kvdbBuildEntityMembers(KvRxMemberCollectionBuilder& builder, void* /*userData*/) {
  builder.add(new KvDbEntityReadOnlyProperty<KvDbObjectId, &KvDbEntity::materialId>(u"MaterialId"));
  builder.add(new KvDbEntityReadOnlyProperty<std::int32_t, &KvDbEntity::shadowDisplay>(u"ShadowDisplay"));
}
