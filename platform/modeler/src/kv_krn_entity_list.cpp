#include "modeler/kv_krn_entity.h"

namespace KvModeler {

int ENTITY_LIST::add(ENTITY* entity) {
  if (entity == nullptr) return -1;
  const auto [place, added] = index_.emplace(entity, count());
  if (added) entities_.push_back(entity);
  return place->second;
}

ENTITY* ENTITY_LIST::operator[](int index) const {
  return index >= 0 && index < count() ? entities_[static_cast<std::size_t>(index)] : nullptr;
}

int ENTITY_LIST::lookup(const ENTITY* entity) const {
  const auto found = index_.find(entity);
  return found == index_.end() ? -1 : found->second;
}

int ENTITY_LIST::remove(const ENTITY* entity) {
  const int index = lookup(entity);
  if (index < 0) return -1;
  index_.erase(entity);
  entities_.erase(entities_.begin() + index);
  for (std::size_t i = static_cast<std::size_t>(index); i < entities_.size(); ++i) index_[entities_[i]] = static_cast<int>(i);
  return index;
}

void ENTITY_LIST::clear() {
  entities_.clear();
  index_.clear();
}

}  // namespace KvModeler
