// Editing a wipeout: its boundary's grips, transforms and copies, and
// placing a new wipeout in the working drawing.
#include <memory>

#include "cadhost/kv_ad_internal_services.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_symtab.h"
#include "imgenabler/kv_db_wipeout.h"
#include "wipeout_shared_definition.h"
#include "imgenabler/kv_pqv_module.h"
#include "module_services.h"
#include "open_object.h"
#include "view_offsets.h"

namespace {

constexpr const KvChar* kModelSpace = u"*Model_Space";
constexpr const KvChar* kPaperSpace = u"*Paper_Space";

// Paper space takes new wipeouts while a layout is current and the user
// works in its paper-space viewport rather than in one of its model views.
bool worksInPaperSpace(const KvDbDatabase& database) {
  if (database.tilemode()) return false;
  const KvAdInternalServices* services = kvadInternalServices();
  return services != nullptr && services->currentViewportNumber() == services->paperSpaceViewportNumber();
}

}  // namespace

KvRxObject* KvDbWipeout::clone() const {
  std::unique_ptr<KvRxObject> copied(KvDbRasterImage::clone());
  KvDbWipeout* copy = cast(copied.get());
  if (copy == nullptr) return nullptr;
  copy->setPropertiesFrom(this);
  KvGeBoundedPlane plane;
  getPlane(plane);
  KvGePoint3d origin;
  KvGeVector3d u;
  KvGeVector3d v;
  plane.get(origin, u, v);
  copy->setOrientation(origin, u, v);
  copy->setClipBoundary(ClipBndy::kPoly, clipBoundary());
  return copied.release();
}

Kv::ErrorStatus KvDbWipeout::transformBy(const KvGeMatrix3d& transform) {
  if (transform.isSingular()) return Kv::eInvalidInput;
  return KvDbRasterImage::transformBy(transform);
}

Kv::ErrorStatus KvDbWipeout::getTransformedCopy(const KvGeMatrix3d& transform, KvDbEntity*& copy) const {
  copy = nullptr;
  if (transform.isSingular()) return Kv::eInvalidInput;
  // The boundary lives in a square picture: an uneven scale has no place in it.
  if (!transform.isUniScaledOrtho()) return Kv::eCannotScaleNonUniformly;
  std::unique_ptr<KvDbWipeout> moved(cast(clone()));
  if (moved == nullptr) return Kv::eNotThatKindOfClass;
  if (const Kv::ErrorStatus status = moved->transformBy(transform); status != Kv::eOk) return status;
  copy = moved.release();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbWipeout::moveGripPointsAt(const KvDbIntArray& indices, const KvGeVector3d& offset) {
  assertWriteEnabled();
  KvGePoint3d origin;
  KvGeVector3d u;
  KvGeVector3d v;
  getOrientation(origin, u, v);
  if (u.isZeroLength()) return Kv::eInvalidInput;
  KvGeVector3d direction = KvGeVector3d::kZAxis;
  imgenabler::currentViewDirection(direction);
  const KvGeVector3d normal = u.crossProduct(v).normal();
  const KvGeVector3d moved = imgenabler::offsetInPlane(offset, normal, direction);

  // The picture's rows run down the v axis, so a move along v lowers the
  // pixel y.
  const double a2 = 1.0 / u.lengthSqrd();
  const double dx = a2 * (moved.x * u.x + moved.y * u.y);
  const double dy = -a2 * (moved.x * v.x + moved.y * v.y);

  KvGePoint2dArray points = clipBoundary();
  const int last = points.length() - 1;
  for (const int index : indices) {
    // The closing vertex follows the first; past it no vertex is named.
    if (index < 0 || index >= last) return Kv::eInvalidInput;
    points[index].x += dx;
    points[index].y += dy;
    if (index == 0) points[last] = points[0];
  }
  KvGePoint2d low(0.0, 0.0);
  double size = 0.0;
  if (fitPointsToImage(points, low, size, false) != Kv::eOk) return Kv::eInvalidInput;

  KvGePoint3d oldOrigin = origin;
  const KvGeVector3d oldU = u;
  const KvGeVector3d oldV = v;
  if (!low.isEqualTo(KvGePoint2d(0.0, 0.0)) || size != 1.0) {
    origin = origin + u * (low.x + 0.5) - v * (low.y + size - 0.5);
    u = u * size;
    v = v * size;
    if (!setOrientation(origin, u, v)) return Kv::eInvalidInput;
  }
  if (const Kv::ErrorStatus status = setClipBoundary(ClipBndy::kPoly, points); status != Kv::eOk) {
    setOrientation(oldOrigin, oldU, oldV);
    return status;
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbWipeout::append(KvDbObjectId& id) {
  if (!imgenabler::isImageServiceRegistered()) return Kv::eNotApplicable;
  // The picture every wipeout draws from is made before the first one is
  // in a drawing; without it a wipeout still draws its frame.
  createImageDefinition();
  KvDbDatabase* database = imgenabler::workingDatabase();
  if (database == nullptr) return Kv::eNoDatabase;
  KvDbBlockTable* opened = nullptr;
  if (const Kv::ErrorStatus status = database->getBlockTable(opened, KvDb::kForRead); status != Kv::eOk) {
    return status;
  }
  const imgenabler::OpenObject<KvDbBlockTable> table(opened);
  KvDbSymbolTableRecord* record = nullptr;
  if (const Kv::ErrorStatus status =
          table->getAt(worksInPaperSpace(*database) ? kPaperSpace : kModelSpace, record, KvDb::kForWrite);
      status != Kv::eOk) {
    return status;
  }
  const imgenabler::OpenObject<KvDbSymbolTableRecord> space(record);
  KvDbBlockTableRecord* block = KvDbBlockTableRecord::cast(record);
  return block != nullptr ? block->appendKvDbEntity(id, this) : Kv::eNotThatKindOfClass;
}
