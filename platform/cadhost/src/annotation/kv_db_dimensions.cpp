// The dimension family: the common data every kind shares, each kind's
// points read from the subclass data it keeps whole, the explode of the
// dimension's block, and how a record's type picks the kind. The family
// registers the leaders and multilines too.
#include <cmath>
#include <memory>
#include <numbers>

#include "blocks/kv_db_block_explode.h"
#include "cadhost/kv_db_dimension.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_symtab.h"
#include "database/kv_db_model_support.h"
#include "dxf/dxf_group_codes.h"
#include "entities/kv_db_entity_families.h"
#include "geometry/kv_db_ocs.h"

KVRX_DEFINE_MEMBERS(KvDbDimension, KvDbEntity, nullptr, nullptr)
KVRX_DEFINE_MEMBERS(KvDbRotatedDimension, KvDbDimension, KVDB_MAKE(KvDbRotatedDimension), nullptr)
KVRX_DEFINE_MEMBERS(KvDbAlignedDimension, KvDbDimension, KVDB_MAKE(KvDbAlignedDimension), nullptr)
KVRX_DEFINE_MEMBERS(KvDb2LineAngularDimension, KvDbDimension, KVDB_MAKE(KvDb2LineAngularDimension), nullptr)
KVRX_DEFINE_MEMBERS(KvDbDiametricDimension, KvDbDimension, KVDB_MAKE(KvDbDiametricDimension), nullptr)
KVRX_DEFINE_MEMBERS(KvDbRadialDimension, KvDbDimension, KVDB_MAKE(KvDbRadialDimension), nullptr)
KVRX_DEFINE_MEMBERS(KvDb3PointAngularDimension, KvDbDimension, KVDB_MAKE(KvDb3PointAngularDimension), nullptr)
KVRX_DEFINE_MEMBERS(KvDbOrdinateDimension, KvDbDimension, KVDB_MAKE(KvDbOrdinateDimension), nullptr)
KVRX_DEFINE_MEMBERS(KvDbArcDimension, KvDbDimension, KVDB_MAKE(KvDbArcDimension), u"ARC_DIMENSION")
KVRX_DEFINE_MEMBERS(KvDbRadialDimensionLarge, KvDbDimension, KVDB_MAKE(KvDbRadialDimensionLarge),
                    u"LARGE_RADIAL_DIMENSION")

namespace {

// The type numbers of the format (the low bits of group 70).
enum DimensionKind : std::int16_t {
  kRotatedKind = 0,
  kAlignedKind = 1,
  k2LineAngularKind = 2,
  kDiametricKind = 3,
  kRadialKind = 4,
  k3PointAngularKind = 5,
  kOrdinateKind = 6,
  kArcKind = 8,
  kRadialLargeKind = 9,
};
constexpr std::int64_t kKindMask = 0x0F;

// Points of the kinds' own data, all in world coordinates.
constexpr int kFirstKindPoint = 13;
constexpr int kLastKindPoint = 18;
constexpr int kRotationGroup = 50;  // degrees
constexpr int kLeaderLengthGroup = 40;

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }
double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

}  // namespace

void kvdbRegisterDimensionClasses() {
  KvDbDimension::rxInit();
  KvDbRotatedDimension::rxInit();
  KvDbAlignedDimension::rxInit();
  KvDb2LineAngularDimension::rxInit();
  KvDbDiametricDimension::rxInit();
  KvDbRadialDimension::rxInit();
  KvDb3PointAngularDimension::rxInit();
  KvDbOrdinateDimension::rxInit();
  KvDbArcDimension::rxInit();
  KvDbRadialDimensionLarge::rxInit();
  KvDbLeader::rxInit();
  KvDbMline::rxInit();
}

std::unique_ptr<KvDbObject> kvdbMakeDimension(std::int64_t type) {
  switch (type & kKindMask) {
    case kRotatedKind: return std::make_unique<KvDbRotatedDimension>();
    case kAlignedKind: return std::make_unique<KvDbAlignedDimension>();
    case k2LineAngularKind: return std::make_unique<KvDb2LineAngularDimension>();
    case kDiametricKind: return std::make_unique<KvDbDiametricDimension>();
    case kRadialKind: return std::make_unique<KvDbRadialDimension>();
    case k3PointAngularKind: return std::make_unique<KvDb3PointAngularDimension>();
    case kOrdinateKind: return std::make_unique<KvDbOrdinateDimension>();
    default: return nullptr;
  }
}

// ---- Dimension

KvDbDimension::KvDbDimension(std::int16_t kind) : typeFlags_(kind) {}

KvDbObjectId KvDbDimension::dimBlockId() const {
  assertReadEnabled();
  return block_;
}

Kv::ErrorStatus KvDbDimension::setDimBlockId(KvDbObjectId blockId) {
  assertWriteEnabled();
  if (!blockId.isNull()) {
    if (!kvdbClassIs(blockId.objectClass(), KvDbBlockTableRecord::desc())) return Kv::eInvalidInput;
    if (database() != nullptr && blockId.database() != database()) return Kv::eInvalidInput;
  }
  block_ = blockId;
  pendingBlockName_.clear();
  return Kv::eOk;
}

KvGePoint3d KvDbDimension::dimBlockPosition() const {
  assertReadEnabled();
  return KvGePoint3d(blockTransform_(0, 3), blockTransform_(1, 3), blockTransform_(2, 3));
}

Kv::ErrorStatus KvDbDimension::setDimBlockPosition(const KvGePoint3d& position) {
  assertWriteEnabled();
  if (!kvdbIsFinite(position)) return Kv::eInvalidInput;
  for (int row = 0; row < 3; ++row) blockTransform_(row, 3) = position[row];
  return Kv::eOk;
}

KvGeMatrix3d KvDbDimension::dimBlockTransform() const {
  assertReadEnabled();
  return blockTransform_;
}

KvGePoint3d KvDbDimension::definitionPoint() const {
  assertReadEnabled();
  return definitionPoint_;
}

KvGePoint3d KvDbDimension::textPosition() const {
  assertReadEnabled();
  return textPosition_;
}

Kv::ErrorStatus KvDbDimension::setTextPosition(const KvGePoint3d& position) {
  assertWriteEnabled();
  if (!kvdbIsFinite(position)) return Kv::eInvalidInput;
  textPosition_ = position;
  return Kv::eOk;
}

KvString KvDbDimension::dimensionText() const {
  assertReadEnabled();
  return text_;
}

Kv::ErrorStatus KvDbDimension::setDimensionText(const KvChar* text) {
  assertWriteEnabled();
  text_ = text != nullptr ? text : u"";
  return Kv::eOk;
}

KvGeVector3d KvDbDimension::normal() const {
  assertReadEnabled();
  return normal_;
}

KvDbObjectId KvDbDimension::dimensionStyle() const {
  assertReadEnabled();
  return style_;
}

double KvDbDimension::measurement() const {
  assertReadEnabled();
  return hasMeasurement_ ? measurement_ : measureFromPoints();
}

Kv::ErrorStatus KvDbDimension::explode(KvDbVoidPtrArray& entitySet) const {
  assertReadEnabled();
  if (block_.isNull() || block_.isErased()) return Kv::eNotApplicable;
  return kvdbExplodeBlockContents(block_, blockTransform_, {}, entitySet);
}

Kv::ErrorStatus KvDbDimension::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  // A normal stays upright on the moved plane, also under uneven scales,
  // and on the side the old one moved to.
  KvDbPlaneMove move;
  if (normal_.isZeroLength() || !kvdbMovePlane(normal_, transform, KvDbNormalSide::kKeepSide, move))
    return Kv::eInvalidInput;
  // The block the dimension draws with must keep a placement it can be
  // exploded by: a transform that flattens space is refused.
  if (KvGeMatrix3d inverse; !transform.inverse(inverse)) return Kv::eInvalidInput;
  const KvGeVector3d normal = move.normal;
  KvGePoint3d text = kvdbOcsToWorld(normal_, textPosition_);
  textPosition_ = kvdbWorldToOcs(normal, text.transformBy(transform));
  definitionPoint_.transformBy(transform);
  for (KvResBuf& group : kindGroups_) {
    if (group.restype >= kFirstKindPoint && group.restype <= kLastKindPoint) group.point.transformBy(transform);
  }
  blockTransform_ = transform * blockTransform_;
  normal_ = normal;
  return Kv::eOk;
}

const KvChar* KvDbDimension::dxfRecordName() const {
  const KvChar* own = KvDbEntity::dxfRecordName();
  return own != nullptr && own[0] != 0 ? own : u"DIMENSION";
}

KvGePoint3d KvDbDimension::kindPoint(int code) const {
  assertReadEnabled();
  for (const KvResBuf& group : kindGroups_)
    if (group.restype == code) return group.point;
  return KvGePoint3d::kOrigin;
}

double KvDbDimension::kindReal(int code, double fallback) const {
  assertReadEnabled();
  for (const KvResBuf& group : kindGroups_)
    if (group.restype == code) return group.real;
  return fallback;
}

// A group the record lacked goes at the end of the first subclass, where
// the kinds that have such a value keep it.
void KvDbDimension::setKindReal(int code, double value) {
  assertWriteEnabled();
  for (KvResBuf& group : kindGroups_) {
    if (group.restype != code) continue;
    group.real = value;
    return;
  }
  KvResBuf added;
  added.restype = code;
  added.real = value;
  auto at = kindGroups_.begin();
  if (at != kindGroups_.end() && at->restype == dxfcode::kSubclassMarker) ++at;
  while (at != kindGroups_.end() && at->restype != 100) ++at;
  kindGroups_.insert(at, added);
}

Kv::ErrorStatus KvDbDimension::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeHardPointerId(block_);
  filer->writeString(pendingBlockName_);
  filer->writeHardPointerId(style_);
  filer->writeString(pendingStyleName_);
  filer->writePoint3d(definitionPoint_);
  filer->writePoint3d(textPosition_);
  for (const auto& row : blockTransform_.entry)
    for (double value : row) filer->writeDouble(value);
  filer->writeBool(blockPositionFiled_);
  filer->writeInt16(typeFlags_);
  filer->writeString(text_);
  filer->writeBool(hasMeasurement_);
  filer->writeDouble(measurement_);
  filer->writeVector3d(normal_);
  if (Kv::ErrorStatus status = kvdbDwgOutResBufs(filer, otherGroups_); status != Kv::eOk) return status;
  return kvdbDwgOutResBufs(filer, kindGroups_);
}

Kv::ErrorStatus KvDbDimension::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readHardPointerId(&block_);
  filer->readString(&pendingBlockName_);
  filer->readHardPointerId(&style_);
  filer->readString(&pendingStyleName_);
  filer->readPoint3d(&definitionPoint_);
  filer->readPoint3d(&textPosition_);
  for (auto& row : blockTransform_.entry)
    for (double& value : row) filer->readDouble(&value);
  filer->readBool(&blockPositionFiled_);
  filer->readInt16(&typeFlags_);
  filer->readString(&text_);
  filer->readBool(&hasMeasurement_);
  filer->readDouble(&measurement_);
  filer->readVector3d(&normal_);
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  if (Kv::ErrorStatus status = kvdbDwgInResBufs(filer, otherGroups_); status != Kv::eOk) return status;
  return kvdbDwgInResBufs(filer, kindGroups_);
}

// ---- The kinds

KvDbRotatedDimension::KvDbRotatedDimension() : KvDbDimension(kRotatedKind) {}
KvGePoint3d KvDbRotatedDimension::xLine1Point() const { return kindPoint(13); }
KvGePoint3d KvDbRotatedDimension::xLine2Point() const { return kindPoint(14); }
KvGePoint3d KvDbRotatedDimension::dimLinePoint() const { return definitionPoint(); }
double KvDbRotatedDimension::rotation() const { return radians(kindReal(kRotationGroup, 0.0)); }

// The rotation is an angle in the dimension's plane: it turns with the
// direction it stands for.
Kv::ErrorStatus KvDbRotatedDimension::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  KvGeVector3d direction = kvdbOcsDirection(normal(), rotation());
  if (Kv::ErrorStatus status = KvDbDimension::transformBy(transform); status != Kv::eOk) return status;
  setKindReal(kRotationGroup, degrees(kvdbOcsAngle(normal(), direction.transformBy(transform))));
  return Kv::eOk;
}

double KvDbRotatedDimension::measureFromPoints() const {
  return std::fabs((xLine2Point() - xLine1Point()).dotProduct(kvdbOcsDirection(normal(), rotation())));
}

KvDbAlignedDimension::KvDbAlignedDimension() : KvDbDimension(kAlignedKind) {}
KvGePoint3d KvDbAlignedDimension::xLine1Point() const { return kindPoint(13); }
KvGePoint3d KvDbAlignedDimension::xLine2Point() const { return kindPoint(14); }
KvGePoint3d KvDbAlignedDimension::dimLinePoint() const { return definitionPoint(); }
double KvDbAlignedDimension::measureFromPoints() const { return xLine1Point().distanceTo(xLine2Point()); }

KvDb2LineAngularDimension::KvDb2LineAngularDimension() : KvDbDimension(k2LineAngularKind) {}
KvGePoint3d KvDb2LineAngularDimension::xLine1Start() const { return kindPoint(13); }
KvGePoint3d KvDb2LineAngularDimension::xLine1End() const { return kindPoint(14); }
KvGePoint3d KvDb2LineAngularDimension::xLine2Start() const { return kindPoint(15); }
KvGePoint3d KvDb2LineAngularDimension::xLine2End() const { return definitionPoint(); }
KvGePoint3d KvDb2LineAngularDimension::arcPoint() const { return kindPoint(16); }

KvDbDiametricDimension::KvDbDiametricDimension() : KvDbDimension(kDiametricKind) {}
KvGePoint3d KvDbDiametricDimension::chordPoint() const { return kindPoint(15); }
KvGePoint3d KvDbDiametricDimension::farChordPoint() const { return definitionPoint(); }
double KvDbDiametricDimension::leaderLength() const { return kindReal(kLeaderLengthGroup, 0.0); }
double KvDbDiametricDimension::measureFromPoints() const { return chordPoint().distanceTo(farChordPoint()); }

KvDbRadialDimension::KvDbRadialDimension() : KvDbDimension(kRadialKind) {}
KvGePoint3d KvDbRadialDimension::center() const { return definitionPoint(); }
KvGePoint3d KvDbRadialDimension::chordPoint() const { return kindPoint(15); }
double KvDbRadialDimension::leaderLength() const { return kindReal(kLeaderLengthGroup, 0.0); }
double KvDbRadialDimension::measureFromPoints() const { return center().distanceTo(chordPoint()); }

KvDb3PointAngularDimension::KvDb3PointAngularDimension() : KvDbDimension(k3PointAngularKind) {}
KvGePoint3d KvDb3PointAngularDimension::centerPoint() const { return kindPoint(15); }
KvGePoint3d KvDb3PointAngularDimension::xLine1Point() const { return kindPoint(13); }
KvGePoint3d KvDb3PointAngularDimension::xLine2Point() const { return kindPoint(14); }
KvGePoint3d KvDb3PointAngularDimension::arcPoint() const { return definitionPoint(); }

// The angle between the two lines from the vertex, the smaller way round.
double KvDb3PointAngularDimension::measureFromPoints() const {
  const KvGeVector3d first = xLine1Point() - centerPoint();
  const KvGeVector3d second = xLine2Point() - centerPoint();
  if (first.isZeroLength() || second.isZeroLength()) return -1.0;
  return first.angleTo(second);
}

KvDbOrdinateDimension::KvDbOrdinateDimension() : KvDbDimension(kOrdinateKind) {}
KvGePoint3d KvDbOrdinateDimension::origin() const { return definitionPoint(); }
KvGePoint3d KvDbOrdinateDimension::definingPoint() const { return kindPoint(13); }
KvGePoint3d KvDbOrdinateDimension::leaderEndPoint() const { return kindPoint(14); }

KvDbArcDimension::KvDbArcDimension() : KvDbDimension(kArcKind) {}
KvGePoint3d KvDbArcDimension::centerPoint() const { return kindPoint(15); }
KvGePoint3d KvDbArcDimension::xLine1Point() const { return kindPoint(13); }
KvGePoint3d KvDbArcDimension::xLine2Point() const { return kindPoint(14); }
KvGePoint3d KvDbArcDimension::arcPoint() const { return definitionPoint(); }

KvDbRadialDimensionLarge::KvDbRadialDimensionLarge() : KvDbDimension(kRadialLargeKind) {}
KvGePoint3d KvDbRadialDimensionLarge::center() const { return definitionPoint(); }
KvGePoint3d KvDbRadialDimensionLarge::chordPoint() const { return kindPoint(15); }
KvGePoint3d KvDbRadialDimensionLarge::overrideCenter() const { return kindPoint(13); }
KvGePoint3d KvDbRadialDimensionLarge::jogPoint() const { return kindPoint(14); }
double KvDbRadialDimensionLarge::measureFromPoints() const { return center().distanceTo(chordPoint()); }
