// Pairs of a copy, by key and in the order they were added.
#include "cadhost/kv_db_id_mapping.h"

// Keeps pairs in a vector and maps each key to its index there, so lookups by key and the
// iterator's walk in insertion order see the same pairs.
Kv::ErrorStatus KvDbIdMapping::assign(const KvDbIdPair& pair) {
  if (pair.key().isNull()) return Kv::eNullObjectId;
  // The size before the push is the new pair's index.
  const auto [position, added] = positions_.try_emplace(pair.key(), pairs_.size());
  if (!added) return Kv::eDuplicateKey;
  pairs_.push_back(pair);
  return Kv::eOk;
}

bool KvDbIdMapping::compute(KvDbIdPair& pair) const {
  const auto found = positions_.find(pair.key());
  if (found == positions_.end()) return false;
  pair = pairs_[found->second];
  return true;
}

bool KvDbIdMapping::change(const KvDbIdPair& pair) {
  const auto found = positions_.find(pair.key());
  if (found == positions_.end()) return false;
  pairs_[found->second] = pair;
  return true;
}

bool KvDbIdMappingIter::getMap(KvDbIdPair& pair) const {
  if (done()) return false;
  pair = mapping_.pairs_[position_];
  return true;
}

bool KvDbIdMappingIter::next() {
  // When done, the position stays put, so repeated calls keep answering false.
  if (!done()) ++position_;
  return !done();
}
