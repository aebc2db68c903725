#include "brep_data_internal.h"
#include "brepwalk/kv_br_hit.h"
#include "module_classes.h"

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

KVBR_DEFINE_RX_MEMBERS(KvBrHit, kClassHit)

KvBrHit::KvBrHit() : imp_(new KvBrImpHit()) {}

KvBrHit::KvBrHit(const KvBrHit& other)
    : KvRxObject(), imp_(other.imp_ == nullptr ? nullptr : new KvBrImpHit(other.imp_->data, other.imp_->level)) {}

KvBrHit::~KvBrHit() {
  delete imp_;
  imp_ = nullptr;
}

KvBrHit& KvBrHit::operator=(const KvBrHit& other) {
  if (this == &other || other.imp_ == nullptr || other.imp_->isNull()) return *this;
  delete imp_;
  imp_ = new KvBrImpHit(other.imp_->data, other.imp_->level);
  return *this;
}

bool KvBrHit::isEqualTo(const KvRxObject* other) const {
  if (other == nullptr || !other->isKindOf(KvBrHit::desc())) return false;
  const KvBrImpHit* theirs = static_cast<const KvBrHit*>(other)->imp_;
  if (imp_ == nullptr || imp_->isNull() || theirs == nullptr || theirs->isNull()) return false;
  const KvBrHitData& mine = *imp_->data;
  const KvBrHitData& that = *theirs->data;
  return *mine.brepData() == *that.brepData() && mine.point().isEqualTo(that.point(), KvGeContext::gTol) &&
         mine.entityHit() == that.entityHit() && mine.entityEntered() == that.entityEntered();
}

bool KvBrHit::isNull() const { return imp_ == nullptr || imp_->isNull(); }

KvBr::ErrorStatus KvBrHit::setHitPath(KvBrHitData&) { return imp_ == nullptr ? KvBr::kNullHandle : KvBr::kNotSupported; }

KvBr::ErrorStatus KvBrHit::getPoint(KvGePoint3d& point) const {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  if (imp_->isNull()) return KvBr::kEntityNotSet;
  point = imp_->data->point();
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrHit::getPoint(KvGePoint3d*& point) const {
  KvGePoint3d found;
  const KvBr::ErrorStatus status = getPoint(found);
  if (status == KvBr::kOk) point = new KvGePoint3d(found);
  return status;
}

KvBr::ErrorStatus KvBrHit::setValidationLevel(const KvBr::ValidationLevel& level) {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  imp_->level = level;
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrHit::getValidationLevel(KvBr::ValidationLevel& level) const {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  level = imp_->level;
  return KvBr::kOk;
}
