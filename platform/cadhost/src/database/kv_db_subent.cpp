#include "cadhost/kv_db_subent.h"

KvDbFullSubentPath::KvDbFullSubentPath(KvDbObjectId entity, KvDbSubentId subent) : subent_(subent) {
  ids_.append(entity);
}

bool KvDbFullSubentPath::operator==(const KvDbFullSubentPath& other) const {
  if (!(subent_ == other.subent_) || ids_.length() != other.ids_.length()) return false;
  for (int i = 0; i < ids_.length(); ++i) {
    if (!(ids_[i] == other.ids_[i])) return false;
  }
  return true;
}
