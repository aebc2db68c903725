// A hit of a line with a brep: where the line meets an entity of the brep,
// and which entity it enters next. Hits are made by line containment; each
// owns an implementation holding the counted hit data.
#pragma once

#include "brepwalk/kv_br.h"
#include "brepwalk/kv_br_rx.h"
#include "geometry/kv_ge.h"

class KvBrImpHit;
class KvBrHitData;
class KvBrEntity;

class KvBrHit : public KvRxObject {
 public:
  KVBR_DECLARE_RX_MEMBERS(KvBrHit);
  KvBrHit();
  KvBrHit(const KvBrHit& other);
  ~KvBrHit() override;
  // Leaves this hit as it was when the source has no hit data or is this.
  KvBrHit& operator=(const KvBrHit& other);

  // Same brep data, the same point within the global tolerance, and the
  // same entities hit and entered.
  bool isEqualTo(const KvRxObject* other) const override;
  bool isNull() const;
  // kNotSupported: hits are made by line containment only.
  KvBr::ErrorStatus setHitPath(KvBrHitData& data);
  // The hit point in world coordinates; kEntityNotSet without hit data.
  KvBr::ErrorStatus getPoint(KvGePoint3d& point) const;
  // A new point the caller owns.
  KvBr::ErrorStatus getPoint(KvGePoint3d*& point) const;
  KvBr::ErrorStatus setValidationLevel(const KvBr::ValidationLevel& level);
  KvBr::ErrorStatus getValidationLevel(KvBr::ValidationLevel& level) const;
  // The database object changed since the hit was made.
  bool brepChanged() const;
  // Binds the hit to its data, which must have been made with new: its
  // count owns it from now on.
  KvBr::ErrorStatus set(KvBrHitData* data);
  // The data bound; it stays the hit's.
  KvBr::ErrorStatus get(KvBrHitData*& data) const;
  // New handles the caller owns: of the entity the line met here, of the
  // entity it meets next (none after the last hit: kOk, the pointer left
  // as it was), and of the entity whose containment made the hit.
  KvBr::ErrorStatus getEntityHit(KvBrEntity*& entity) const;
  KvBr::ErrorStatus getEntityEntered(KvBrEntity*& entity) const;
  KvBr::ErrorStatus getEntityAssociated(KvBrEntity*& entity) const;

 private:
  friend struct KvBrHitAccess;
  KvBrImpHit* imp_;
};
