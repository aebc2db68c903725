// The image shell: every operation forwards to the first implementation of
// the image's chain; a few are computed from the virtual ones so that a
// derived class's overrides apply.
#include <cmath>
#include <string_view>
#include <utility>

#include "imgenabler/kv_db_raster_image.h"
#include "imgenabler/kv_db_raster_image_def.h"
#include "imp_raster_image.h"
#include "imp_raster_image_def.h"
#include "module_classes.h"

// Connects the image entity to a chain of implementation objects made by a replaceable creator
// function. The constructor asks the current creator for the head link and passes itself as owner;
// from then on the shell owns the chain, and the destructor deletes it. The creator and the
// reactors that hear of its replacement are shared static state, and a change affects images
// constructed afterwards. Width, height and rotation are worked out from the orientation's u and v
// vectors, while repathImageDef works on the separate chain of an image definition.
KVPQV_DEFINE_RX_MEMBERS(KvDbRasterImage, kClassRasterImage)
KVPQV_DEFINE_RX_MEMBERS(ImageGripAppData, kClassImageGripAppData)

const std::int32_t KvDbRasterImage::mVersion = 0;

// ---- the implementation base and its creator registry

RasterImageImp::RasterImageImp(KvDbRasterImage* owner, RasterImageImp* previous, RasterImageImp* next)
    : previous_(previous), next_(next), owner_(owner) {}
RasterImageImp::RasterImageImp(const RasterImageImp& other) = default;
RasterImageImp& RasterImageImp::operator=(const RasterImageImp& other) = default;
RasterImageImp::~RasterImageImp() = default;

Kv::ErrorStatus RasterImageImp::setClipBoundaryToWholeImage() { return setClipBoundaryToWholeImage(KvGeVector2d()); }

void RasterImageImp::chainDelete() {
  // Deletion runs from the tail: for links A, B, C the order is C, B, A. Called on B it would
  // leave A with a dangling next pointer, so it belongs on the head. Links must come from new, and
  // the pointer is dead after the call.
  if (next_ != nullptr) next_->chainDelete();
  next_ = nullptr;
  delete this;
}

// A link that does not file its own fields hands the filer on; a chain
// without a link that files answers eNotImplementedYet instead of failing
// silently.
Kv::ErrorStatus RasterImageImp::dwgInFields(KvDbDwgFiler* filer) {
  return next_ != nullptr ? next_->dwgInFields(filer) : Kv::eNotImplementedYet;
}
Kv::ErrorStatus RasterImageImp::dwgOutFields(KvDbDwgFiler* filer) const {
  return next_ != nullptr ? next_->dwgOutFields(filer) : Kv::eNotImplementedYet;
}
Kv::ErrorStatus RasterImageImp::dxfInFields(KvDbDxfFiler* filer) {
  return next_ != nullptr ? next_->dxfInFields(filer) : Kv::eNotImplementedYet;
}
Kv::ErrorStatus RasterImageImp::dxfOutFields(KvDbDxfFiler* filer) const {
  return next_ != nullptr ? next_->dxfOutFields(filer) : Kv::eNotImplementedYet;
}
// The shadow calls default to no shadows and ignore settings. Unlike the filing calls they do not
// go on to the next link, so a link placed in front must forward them itself if a later one
// handles them.
bool RasterImageImp::castShadows() const { return false; }
void RasterImageImp::setCastShadows(bool) {}
bool RasterImageImp::receiveShadows() const { return false; }
void RasterImageImp::setReceiveShadows(bool) {}

RasterImageImpCreateInstanceReactor::~RasterImageImpCreateInstanceReactor() = default;
void RasterImageImpCreateInstanceReactor::CreateInstanceInvalid(RasterImageImpCreator, RasterImageImpCreator) {}

namespace {

RasterImageImpCreator& currentImageCreator() {
  // The local static is initialised on first use, so a creator is there even when asked for during
  // static initialisation elsewhere. The manager's functions read and write this one variable
  // through the returned reference.
  static RasterImageImpCreator creator = &newImpRasterImage;
  return creator;
}

KvArray<RasterImageImpCreateInstanceReactor*>& imageCreatorReactors() {
  // The list holds plain pointers and does not own the reactors, so a reactor must be unregistered
  // before it is destroyed.
  static KvArray<RasterImageImpCreateInstanceReactor*> reactors;
  return reactors;
}

}  // namespace

RasterImageImpCreatorMgr::~RasterImageImpCreatorMgr() = default;
RasterImageImpCreator RasterImageImpCreatorMgr::getCreateInstance() { return currentImageCreator(); }
// Takes effect for images constructed later and tells no reactor; createInstanceGoingInvalid is
// the call that notifies.
void RasterImageImpCreatorMgr::setCreateInstance(RasterImageImpCreator creator) { currentImageCreator() = creator; }

void RasterImageImpCreatorMgr::registerReactor(RasterImageImpCreateInstanceReactor* reactor) {
  // Null and repeated registrations are ignored, so a reactor is called once per change and a
  // single unregister removes it.
  if (reactor != nullptr && !imageCreatorReactors().contains(reactor)) imageCreatorReactors().append(reactor);
}

void RasterImageImpCreatorMgr::unregisterReactor(RasterImageImpCreateInstanceReactor* reactor) {
  if (const int at = imageCreatorReactors().find(reactor); at >= 0) imageCreatorReactors().removeAt(at);
}

void RasterImageImpCreatorMgr::createInstanceGoingInvalid(RasterImageImpCreator oldCreator,
                                                          RasterImageImpCreator newCreator) {
  // The reactors are told before the replacement below. The loop runs over the live list, so a
  // reactor must not register or unregister during the callback.
  for (RasterImageImpCreateInstanceReactor* reactor : imageCreatorReactors()) {
    reactor->CreateInstanceInvalid(oldCreator, newCreator);
  }
  // The swap happens just when the outgoing creator is the one in use. If another was set in the
  // meantime, for instance by a reactor during the loop, it stays: with old A, new B and current
  // C, C remains.
  if (currentImageCreator() == oldCreator) currentImageCreator() = newCreator;
}

const KvArray<RasterImageImpCreateInstanceReactor*>& RasterImageImpCreatorMgr::reactors() {
  return imageCreatorReactors();
}

// ---- the shell

KvDbRasterImage::KvDbRasterImage() : imp_(currentImageCreator()(this, nullptr, nullptr)) {}

KvDbRasterImage::~KvDbRasterImage() {
  // imp_ is null when setPtrImp took the chain away without giving a new one. Starting at the head
  // deletes the whole chain.
  if (imp_ != nullptr) imp_->chainDelete();
}

// Swaps the head and hands the old one back undeleted, so the caller takes over the old chain, or
// links it behind the new head to keep it in use. The new head belongs to the shell from here on.
// After a null head no forwarding call may follow, as they use imp_ without a test.
RasterImageImp* KvDbRasterImage::setPtrImp(RasterImageImp* imp) { return std::exchange(imp_, imp); }

KvGiSentScanLines* KvDbRasterImage::getScanLines(KvGiRequestScanLines& request) const {
  return imp_->getScanLines(request);
}
// The answer goes to the current head, so it should be freed before setPtrImp replaces the chain
// that produced it.
bool KvDbRasterImage::freeScanLines(KvGiSentScanLines* answer) const { return imp_->freeScanLines(answer); }
bool KvDbRasterImage::worldDraw(KvGiWorldDraw* draw) { return imp_->subWorldDraw(draw); }
void KvDbRasterImage::viewportDraw(KvGiViewportDraw* draw) { imp_->subViewportDraw(draw); }
void KvDbRasterImage::list() const {
  assertReadEnabled();
  imp_->subList();
}
void KvDbRasterImage::saveAs(KvGiWorldDraw* draw, KvDb::SaveType saveType) { imp_->saveAs(draw, saveType); }
Kv::ErrorStatus KvDbRasterImage::setImageDefId(KvDbObjectId id) { return imp_->setImageDefId(id); }
KvDbObjectId KvDbRasterImage::imageDefId() const { return imp_->imageDefId(); }
void KvDbRasterImage::setReactorId(KvDbObjectId id) { imp_->setReactorId(id); }
KvDbObjectId KvDbRasterImage::reactorId() const { return imp_->reactorId(); }
bool KvDbRasterImage::setOrientation(const KvGePoint3d& origin, const KvGeVector3d& u, const KvGeVector3d& v) {
  return imp_->setOrientation(origin, u, v);
}
void KvDbRasterImage::getOrientation(KvGePoint3d& origin, KvGeVector3d& u, KvGeVector3d& v) const {
  imp_->getOrientation(origin, u, v);
}
KvGeVector2d KvDbRasterImage::scale() const { return imp_->scale(); }
KvGeVector2d KvDbRasterImage::imageSize(bool cached) const { return imp_->imageSize(cached); }
Kv::ErrorStatus KvDbRasterImage::setClipBoundaryToWholeImage(KvGeVector2d& size) {
  return imp_->setClipBoundaryToWholeImage(size);
}
Kv::ErrorStatus KvDbRasterImage::setClipBoundaryToWholeImage() {
  // Goes through the shell's own overload, not straight to imp_, so that a derived class
  // overriding that one is obeyed here. The size variable serves the call and is then dropped.
  KvGeVector2d size;
  return setClipBoundaryToWholeImage(size);
}
Kv::ErrorStatus KvDbRasterImage::setClipBoundary(ClipBoundaryType type, const KvGePoint2dArray& points) {
  return imp_->setClipBoundary(type, points);
}
const KvGePoint2dArray& KvDbRasterImage::clipBoundary() const { return imp_->clipBoundary(); }
KvDbRasterImage::ClipBoundaryType KvDbRasterImage::clipBoundaryType() const { return imp_->clipBoundaryType(); }
Kv::ErrorStatus KvDbRasterImage::getVertices(KvGePoint3dArray& points) const { return imp_->getVertices(points, true); }
Kv::ErrorStatus KvDbRasterImage::getPixelToModelTransform(KvGeMatrix3d& matrix) const {
  return imp_->getPixelToModelTransform(matrix);
}
void KvDbRasterImage::setDisplayOpt(ImageDisplayOpt option, bool on) { imp_->setDisplayOpt(option, on); }
bool KvDbRasterImage::isSetDisplayOpt(ImageDisplayOpt option) const { return imp_->isSetDisplayOpt(option); }
Kv::ErrorStatus KvDbRasterImage::setBrightness(std::int8_t value) { return imp_->setBrightness(value); }
std::int8_t KvDbRasterImage::brightness() const { return imp_->brightness(); }
Kv::ErrorStatus KvDbRasterImage::setContrast(std::int8_t value) { return imp_->setContrast(value); }
std::int8_t KvDbRasterImage::contrast() const { return imp_->contrast(); }
Kv::ErrorStatus KvDbRasterImage::setFade(std::int8_t value) { return imp_->setFade(value); }
std::int8_t KvDbRasterImage::fade() const { return imp_->fade(); }
bool KvDbRasterImage::isClipInverted() const { return imp_->isClipInverted(); }
void KvDbRasterImage::setClipInverted(bool inverted) { imp_->setClipInverted(inverted); }
bool KvDbRasterImage::isClipped() const { return imp_->isClipped(); }

// The shell files nothing itself, not even for its base class, so the chain answers for the whole
// record in these four calls.
Kv::ErrorStatus KvDbRasterImage::dwgInFields(KvDbDwgFiler* filer) { return imp_->dwgInFields(filer); }
Kv::ErrorStatus KvDbRasterImage::dwgOutFields(KvDbDwgFiler* filer) const { return imp_->dwgOutFields(filer); }
Kv::ErrorStatus KvDbRasterImage::dxfInFields(KvDbDxfFiler* filer) { return imp_->dxfInFields(filer); }
Kv::ErrorStatus KvDbRasterImage::dxfOutFields(KvDbDxfFiler* filer) const { return imp_->dxfOutFields(filer); }
bool KvDbRasterImage::castShadows() const { return imp_->castShadows(); }
void KvDbRasterImage::setCastShadows(bool cast) { imp_->setCastShadows(cast); }
bool KvDbRasterImage::receiveShadows() const { return imp_->receiveShadows(); }
void KvDbRasterImage::setReceiveShadows(bool receive) { imp_->setReceiveShadows(receive); }

Kv::ErrorStatus KvDbRasterImage::subGetClassID(KvGuid* classId) const {
  if (classId == nullptr) return Kv::eNullPtr;
  *classId = KvGuid{0x5c1a7e21u, 0x4b0e, 0x4d3c, {0x9a, 0x61, 0x2f, 0x0d, 0x6e, 0x17, 0x8b, 0x40}};
  return Kv::eOk;
}

double KvDbRasterImage::width() const {
  KvGePoint3d origin;
  KvGeVector3d u, v;
  getOrientation(origin, u, v);
  // u spans the full width of the image, so its length is the width: u = (3, 4, 0) gives 5,
  // whatever the rotation.
  return u.length();
}

double KvDbRasterImage::height() const {
  KvGePoint3d origin;
  KvGeVector3d u, v;
  getOrientation(origin, u, v);
  return v.length();
}

double KvDbRasterImage::imageWidth() const { return imageSize(false).x; }
double KvDbRasterImage::imageHeight() const { return imageSize(false).y; }

Kv::ErrorStatus KvDbRasterImage::setWidth(double width) {
  if (!(width > 0.0)) return Kv::eInvalidInput;
  KvGePoint3d origin;
  KvGeVector3d u, v;
  getOrientation(origin, u, v);
  // The direction stays and the length changes: u = (3, 4, 0) with width 10 becomes (6, 8, 0). v
  // is passed unchanged, so the proportions of the image change. u needs a length above zero to
  // have a direction at all.
  return setOrientation(origin, u.normal() * width, v) ? Kv::eOk : Kv::eInvalidInput;
}

Kv::ErrorStatus KvDbRasterImage::setHeight(double height) {
  if (!(height > 0.0)) return Kv::eInvalidInput;
  KvGePoint3d origin;
  KvGeVector3d u, v;
  getOrientation(origin, u, v);
  return setOrientation(origin, u, v.normal() * height) ? Kv::eOk : Kv::eInvalidInput;
}

KvGePoint3d KvDbRasterImage::position() const {
  KvGePoint3d origin;
  KvGeVector3d u, v;
  getOrientation(origin, u, v);
  return origin + u + v;
}

double KvDbRasterImage::rotation() const {
  KvGePoint3d origin;
  KvGeVector3d u, v;
  getOrientation(origin, u, v);
  // The angle of u seen in the XY plane.
  if (u.x == 0.0 && u.y == 0.0) return 0.0;
  // The z part is dropped: u = (1, 1, 7) gives a quarter of pi. A u that points straight along Z
  // has no direction in the plane, which is why it was answered with 0 above.
  return KvGeVector2d(u.x, u.y).angle();
}

Kv::ErrorStatus KvDbRasterImage::setRotation(double rotation) {
  KvGePoint3d origin;
  KvGeVector3d u, v;
  getOrientation(origin, u, v);
  KvGeMatrix3d turn;
  turn.setToRotation(rotation, KvGeVector3d(0.0, 0.0, 0.1));
  // The vectors are rebuilt flat in the XY plane from their lengths alone, so the angle is
  // absolute and not added to the present one. An image with u of length 4 and v of length 2
  // starts from (4, 0, 0) and (0, 2, 0); a former tilt, skew or mirroring is lost.
  KvGeVector3d flatU(u.length(), 0.0, 0.0);
  KvGeVector3d flatV(0.0, v.length(), 0.0);
  flatU.transformBy(turn);
  flatV.transformBy(turn);
  return setOrientation(origin, flatU, flatV) ? Kv::eOk : Kv::eInvalidInput;
}

bool KvDbRasterImage::isImageShown() const { return isSetDisplayOpt(KvImage::kShow); }
void KvDbRasterImage::setShowImage(bool show) { setDisplayOpt(KvImage::kShow, show); }
bool KvDbRasterImage::isImageTransparent() const { return isSetDisplayOpt(KvImage::kTransparent); }
void KvDbRasterImage::setImageTransparency(bool transparent) { setDisplayOpt(KvImage::kTransparent, transparent); }
bool KvDbRasterImage::isShownClipped() const { return isSetDisplayOpt(KvImage::kClip); }
void KvDbRasterImage::setShowClipped(bool clipped) { setDisplayOpt(KvImage::kClip, clipped); }

Kv::ErrorStatus repathImageDef(KvDbRasterImageDef* definition, const KvChar* path) {
  if (definition == nullptr) return Kv::eNotImplementedYet;
  // Walks from the head, so links of other implementations placed in front are passed over until
  // the one with the known id turns up. A link may have no id, and a string_view must not be built
  // from null, hence the test. A chain without such a link ends in eNotImplementedYet, like a null
  // definition.
  for (RasterImageDefImp* imp = definition->ptrImp(); imp != nullptr; imp = imp->nextImageImp()) {
    // The five letters and the terminator: a longer or shorter name is another's.
    if (imp->id() != nullptr && std::u16string_view(imp->id()) == KvDbImpRasterImageDef::kId) {
      return imp->assignSourceFile(path, false);
    }
  }
  return Kv::eNotImplementedYet;
}

// ---- editing in place, forwarded

Kv::ErrorStatus KvDbRasterImage::swapIdWith(KvDbObjectId otherId, bool swapXdata, bool swapExtDict) {
  return imp_->subSwapIdWith(otherId, swapXdata, swapExtDict);
}
Kv::ErrorStatus KvDbRasterImage::getOsnapPoints(KvDb::OsnapMode mode, KvGsMarker gsMarker, const KvGePoint3d& pickPoint,
                                                const KvGePoint3d& lastPoint, const KvGeMatrix3d& viewXform,
                                                KvGePoint3dArray& snapPoints, KvDbIntArray& geomIds) const {
  return imp_->subGetOsnapPoints(mode, gsMarker, pickPoint, lastPoint, viewXform, snapPoints, geomIds);
}
Kv::ErrorStatus KvDbRasterImage::transformBy(const KvGeMatrix3d& transform) { return imp_->subTransformBy(transform); }
Kv::ErrorStatus KvDbRasterImage::getTransformedCopy(const KvGeMatrix3d& transform, KvDbEntity*& copy) const {
  return imp_->subGetTransformedCopy(transform, copy);
}
Kv::ErrorStatus KvDbRasterImage::explode(KvDbVoidPtrArray& entitySet) const { return imp_->subExplode(entitySet); }
Kv::ErrorStatus KvDbRasterImage::getGripPoints(KvDbGripDataPtrArray& grips, double curViewUnitSize, int gripSize,
                                               const KvGeVector3d& curViewDir, int bitFlags) const {
  // Grips come in two forms, data objects here and plain points below. The shell does not turn one
  // into the other, so the chain has to answer both, along with the matching forms of
  // moveGripPointsAt.
  return imp_->subGetGripPoints(grips, curViewUnitSize, gripSize, curViewDir, bitFlags);
}
Kv::ErrorStatus KvDbRasterImage::getGripPoints(KvGePoint3dArray& gripPoints, KvDbIntArray& osnapModes,
                                               KvDbIntArray& geomIds) const {
  return imp_->subGetGripPoints(gripPoints, osnapModes, geomIds);
}
Kv::ErrorStatus KvDbRasterImage::moveGripPointsAt(const KvDbVoidPtrArray& appData, const KvGeVector3d& offset,
                                                  int bitFlags) {
  return imp_->subMoveGripPointsAt(appData, offset, bitFlags);
}
Kv::ErrorStatus KvDbRasterImage::moveGripPointsAt(const KvDbIntArray& indices, const KvGeVector3d& offset) {
  return imp_->subMoveGripPointsAt(indices, offset);
}
Kv::ErrorStatus KvDbRasterImage::getStretchPoints(KvGePoint3dArray& stretchPoints) const {
  return imp_->subGetStretchPoints(stretchPoints);
}
Kv::ErrorStatus KvDbRasterImage::moveStretchPointsAt(const KvDbIntArray& indices, const KvGeVector3d& offset) {
  return imp_->subMoveStretchPointsAt(indices, offset);
}
Kv::ErrorStatus KvDbRasterImage::getGeomExtents(KvDbExtents& extents) const { return imp_->subGetGeomExtents(extents); }
Kv::ErrorStatus KvDbRasterImage::getSubentPathsAtGsMarker(KvDb::SubentType type, KvGsMarker gsMarker,
                                                          const KvGePoint3d& pickPoint, const KvGeMatrix3d& viewXform,
                                                          KvArray<KvDbFullSubentPath>& paths) const {
  return imp_->subGetSubentPathsAtGsMarker(type, gsMarker, pickPoint, viewXform, paths);
}
Kv::ErrorStatus KvDbRasterImage::getGsMarkersAtSubentPath(const KvDbFullSubentPath& path,
                                                          KvGsMarkerArray& markers) const {
  return imp_->subGetGsMarkersAtSubentPath(path, markers);
}
KvDbEntity* KvDbRasterImage::subentPtr(const KvDbFullSubentPath& path) const { return imp_->subSubentPtr(path); }
void KvDbRasterImage::gripStatus(KvDb::GripStat status) { imp_->subGripStatus(status); }
Kv::ErrorStatus KvDbRasterImage::intersectWith(const KvDbEntity* other, KvDb::Intersect type, const KvGePlane& projPlane,
                                               KvGePoint3dArray& points, KvGsMarker thisGsMarker,
                                               KvGsMarker otherGsMarker) const {
  // The form with a projection plane and the one without are separate calls on the chain too;
  // neither falls back on the other here.
  return imp_->subIntersectWith(other, type, projPlane, points, thisGsMarker, otherGsMarker);
}
Kv::ErrorStatus KvDbRasterImage::intersectWith(const KvDbEntity* other, KvDb::Intersect type, KvGePoint3dArray& points,
                                               KvGsMarker thisGsMarker, KvGsMarker otherGsMarker) const {
  return imp_->subIntersectWith(other, type, points, thisGsMarker, otherGsMarker);
}
