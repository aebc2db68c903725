/*
 * Keeps a raster image's placement, display settings and link to its definition, and works out
 * size and scale from them. The definition is reached through openDefinition and closeDefinition,
 * which hide whether it sits in a drawing or is owned by this object. Orientation is stored per
 * pixel: setOrientation divides the side vectors by the picture size and getOrientation multiplies
 * them back. assertRead and assertWrite pass the access check on to the owning entity.
 */
#include "imp_raster_image.h"

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_host.h"
#include "imgenabler/pqv_utils.h"
#include "module_services.h"

namespace {

// Below this a stored size is no picture at all.
constexpr double kMinimumPixels = 1.0;

}  // namespace

RasterImageImp* newImpRasterImage(KvDbRasterImage* owner, RasterImageImp* previous, RasterImageImp* next) {
  return new KvDbImpRasterImage(owner, previous, next);
}

KvDbImpRasterImage::KvDbImpRasterImage(KvDbRasterImage* owner, RasterImageImp* previous, RasterImageImp* next)
    : RasterImageImp(owner, previous, next) {}

KvDbImpRasterImage::~KvDbImpRasterImage() {
  // Set only by adoptImageDef; a definition known by its id belongs to its drawing and is left
  // alone.
  delete ownedDefinition_;
  // The grip data the image still holds is its own.
  for (ImageGripAppData* grip : gripData_) delete grip;
}

void KvDbImpRasterImage::assertRead() const { owner()->assertReadEnabled(); }
void KvDbImpRasterImage::assertWrite() const { owner()->assertWriteEnabled(); }

// An owned definition takes precedence over the id. Callers have to test the pointer as well as
// the status, since an object of the wrong class gives eOk with null.
Kv::ErrorStatus KvDbImpRasterImage::openDefinition(KvDb::OpenMode mode, KvDbRasterImageDef*& definition) const {
  definition = nullptr;
  if (ownedDefinition_ != nullptr) {
    definition = ownedDefinition_;
    return Kv::eOk;
  }
  KvDbObject* object = nullptr;
  const Kv::ErrorStatus status = kvdbOpenObject(object, definitionId_, mode);
  if (status != Kv::eOk) return status;
  definition = KvDbRasterImageDef::cast(object);
  // The object did open, but the caller gets null and could not close it, so it is closed here.
  if (definition == nullptr) object->close();
  return Kv::eOk;
}

void KvDbImpRasterImage::closeDefinition(KvDbRasterImageDef* definition) const {
  if (definition != nullptr && definition != ownedDefinition_) definition->close();
}

bool KvDbImpRasterImage::isDetachedImage() const {
  if (owner()->objectId().isNull()) return true;
  // Also detached: an image that has an id but no database and carries its own definition.
  return owner()->database() == nullptr && ownedDefinition_ != nullptr;
}

// The id is stored first so that the live size comes from the new definition. If 640 by 480 is
// stored and the new definition is 800 by 600, the stored size follows and the clip is reset to
// the whole picture. With equal sizes the clip is kept, and so it is when the definition cannot be
// opened, because the live size then falls back to the stored one.
Kv::ErrorStatus KvDbImpRasterImage::setImageDefId(KvDbObjectId id) {
  assertWrite();
  definitionId_ = id;
  const KvGeVector2d current = imageSize(false);
  const KvGeVector2d cached = imageSize(true);
  if (KvGePoint2d(current.x, current.y).isEqualTo(KvGePoint2d(cached.x, cached.y))) return Kv::eOk;
  storedSize_ = current;
  return owner()->setClipBoundaryToWholeImage();
}

KvDbObjectId KvDbImpRasterImage::imageDefId() const {
  assertRead();
  return definitionId_;
}

void KvDbImpRasterImage::setReactorId(KvDbObjectId id) {
  assertWrite();
  reactorId_ = id;
}

KvDbObjectId KvDbImpRasterImage::reactorId() const {
  assertRead();
  return reactorId_;
}

// The live size is read from the definition. A failed open, an object of another class or a zero
// side gives the stored size instead, so an image whose file is absent keeps its last known
// extent.
KvGeVector2d KvDbImpRasterImage::imageSize(bool cached) const {
  assertRead();
  if (cached) return storedSize_;
  KvDbRasterImageDef* definition = nullptr;
  if (openDefinition(KvDb::kForRead, definition) != Kv::eOk || definition == nullptr) return storedSize_;
  const KvGeVector2d size = definition->size();
  closeDefinition(definition);
  if (size.x == 0.0 || size.y == 0.0) return storedSize_;
  return size;
}

bool KvDbImpRasterImage::isClipped() const {
  assertRead();
  return clippingEnabled_;
}

namespace {

// Brightness, contrast and fade run from 0 to 100; a negative value read
// as unsigned is beyond that too.
bool adjustmentInRange(std::int8_t value) { return static_cast<std::uint8_t>(value) <= 100; }

}  // namespace

// The range is tested before the write check, so a refused value such as 101 returns with nothing
// touched. Contrast and fade work the same way.
Kv::ErrorStatus KvDbImpRasterImage::setBrightness(std::int8_t value) {
  if (!adjustmentInRange(value)) return Kv::eInvalidInput;
  assertWrite();
  brightness_ = value;
  return Kv::eOk;
}

std::int8_t KvDbImpRasterImage::brightness() const {
  assertRead();
  return brightness_;
}

Kv::ErrorStatus KvDbImpRasterImage::setContrast(std::int8_t value) {
  if (!adjustmentInRange(value)) return Kv::eInvalidInput;
  assertWrite();
  contrast_ = value;
  return Kv::eOk;
}

std::int8_t KvDbImpRasterImage::contrast() const {
  assertRead();
  return contrast_;
}

Kv::ErrorStatus KvDbImpRasterImage::setFade(std::int8_t value) {
  if (!adjustmentInRange(value)) return Kv::eInvalidInput;
  assertWrite();
  fade_ = value;
  return Kv::eOk;
}

std::int8_t KvDbImpRasterImage::fade() const {
  assertRead();
  return fade_;
}

// Options are single bits. With 1, 2 and 4 set (7), turning 4 off leaves 3, and turning 8 on gives
// 15.
void KvDbImpRasterImage::setDisplayOpt(KvImage::ImageDisplayOpt option, bool on) {
  assertWrite();
  displayOptions_ = on ? static_cast<std::uint16_t>(displayOptions_ | option)
                       : static_cast<std::uint16_t>(displayOptions_ & ~option);
}

bool KvDbImpRasterImage::isSetDisplayOpt(KvImage::ImageDisplayOpt option) const {
  assertRead();
  return (displayOptions_ & option) != 0;
}

// u and v are the full sides of the picture; what is kept is the step for one pixel. A side 32
// units long over 640 pixels is stored as 0.05. Every test comes before the first assignment, so a
// false answer leaves the old orientation whole.
bool KvDbImpRasterImage::setOrientation(const KvGePoint3d& origin, const KvGeVector3d& u, const KvGeVector3d& v) {
  const KvGeVector2d size = owner()->imageSize(false);
  if (u.isZeroLength() || v.isZeroLength()) return false;
  // A picture smaller than a pixel has no pixel vectors: dividing by its
  // size would give infinities.
  if (!(size.x >= kMinimumPixels) || !(size.y >= kMinimumPixels)) return false;
  // Parallel sides span no plane.
  if (u.isParallelTo(v)) return false;
  assertWrite();
  origin_ = origin;
  u_ = u / size.x;
  v_ = v / size.y;
  return true;
}

// Multiplies by the current size, not the one setOrientation saw: a step of 0.05 stored for 640
// pixels gives a side of 40 once the definition reports 800.
void KvDbImpRasterImage::getOrientation(KvGePoint3d& origin, KvGeVector3d& u, KvGeVector3d& v) const {
  assertRead();
  const KvGeVector2d size = owner()->imageSize(false);
  origin = origin_;
  u = u_ * size.x;
  v = v_ * size.y;
}

// Gives one of two things. Without usable units it is the picture's side lengths in the model;
// with them it is the ratio of drawn size to the size the resolution implies. For a step of 0.01,
// a factor of 25.4 and a resolution of 0.254 the ratio is 0.01 * 25.4 / 0.254 = 1. A definition
// that cannot be opened gives 0 by 0.
KvGeVector2d KvDbImpRasterImage::scale() const {
  KvDbRasterImageDef* definition = nullptr;
  if (openDefinition(KvDb::kForRead, definition) != Kv::eOk || definition == nullptr) return {0.0, 0.0};
  const std::int32_t units = definition->resolutionUnits();
  const KvGeVector2d resolution = definition->resolutionMMPerPixel();
  // Units and resolution are already copied out, as the definition must not be used after this.
  closeDefinition(definition);

  const KvGeVector2d size = owner()->imageSize(false);
  const KvGeVector2d plain{size.x * u_.length(), size.y * v_.length()};
  if (units == KvDbRasterImageDef::kNone) return plain;
  KvDbDatabase* working = imgenabler::workingDatabase();
  if (working == nullptr || PQVUtils::userScale(working) == KvDbRasterImageDef::kNone) return plain;
  KvChar drawingUnit[128];
  KvChar millimetre[128];
  PQVUtils::getUserScaleText(drawingUnit, 128, -1, working);
  PQVUtils::getUserScaleText(millimetre, 128, KvDbRasterImageDef::kMillimeter, working);
  double factor = 1.0;
  // A zero resolution would divide by zero: the plain size stands then.
  if (!PQVUtils::convertUnits(drawingUnit, millimetre, factor) || !(resolution.x > 0.0) || !(resolution.y > 0.0)) {
    return plain;
  }
  return {u_.length() * factor / resolution.x, v_.length() * factor / resolution.y};
}

// On success the caller's pointer becomes null, which shows that ownership has moved; on refusal
// it is left as it was and the caller still owns the object. Passing null drops the present
// definition.
void KvDbImpRasterImage::adoptImageDef(KvDbRasterImageDef*& definition) {
  // A definition of a drawing is the drawing's: it cannot be owned here.
  if (definition != nullptr && !definition->objectId().isNull()) return;
  assertWrite();
  // The image follows either an id or an owned definition, so the old link is cleared.
  definitionId_ = KvDbObjectId::kNull;
  KvDbRasterImageDef* previous = std::exchange(ownedDefinition_, definition);
  definition = nullptr;
  // Adopting the object already owned must not delete it.
  if (previous != ownedDefinition_) delete previous;
}
