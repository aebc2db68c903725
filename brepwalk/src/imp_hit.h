// The implementation behind a hit handle: the counted hit data (one
// reference held) and the validation level.
#pragma once

#include "brep_data_internal.h"
#include "brepwalk/kv_br_hit.h"

class KvBrImpHit {
 public:
  KvBrImpHit() = default;
  KvBrImpHit(KvBrHitData* data, KvBr::ValidationLevel level) : level(level) { replaceHeld(this->data, data); }
  KvBrImpHit(const KvBrImpHit&) = delete;
  KvBrImpHit& operator=(const KvBrImpHit&) = delete;
  virtual ~KvBrImpHit() { replaceHeld<KvBrHitData>(data, nullptr); }

  bool isNull() const { return data == nullptr || data->isNull(); }

  KvBrHitData* data = nullptr;
  KvBr::ValidationLevel level = KvBr::kValidateEachQuery;
};

struct KvBrHitAccess {
  static KvBrImpHit* imp(const KvBrHit& hit) { return hit.imp_; }
};
