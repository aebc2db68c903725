// Raster images: the drawing entity that places one image file of the
// drawing (its definition, see kv_db_raster_image_def.h) with an insertion
// point and two pixel vectors, display options, brightness, contrast, fade
// and a clip boundary in pixel space. The public class is a shell over a
// chain of implementation objects, so another module can install its own
// implementation through the creator registry.
#pragma once

#include <cstdint>

#include "cadhost/kv_array.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_filer.h"
#include "geometry/kv_ge.h"
#include "imgenabler/kv_db_raster_image_def.h"

class KvDbRasterImage;
class KvDbRasterImageDef;

// A clip boundary in pixel space. A rectangle holds its four corners and
// the first again; a polygon at least two points, its last equal to its
// first.
class ClipBndy {
 public:
  enum ClipBoundaryType : std::int32_t { kInvalid = 0, kRect = 1, kPoly = 2 };

  ClipBndy();
  ClipBndy(const ClipBndy& other);
  ClipBndy& operator=(const ClipBndy& other);
  ~ClipBndy();

  ClipBoundaryType type() const { return type_; }
  bool isValid() const { return type_ != kInvalid; }
  int length() const { return points_.length(); }
  operator const KvGePoint2dArray&() const { return points_; }  // NOLINT: the host's conversion
  operator const KvGePoint2dArray*() const { return &points_; }  // NOLINT
  const KvGePoint2dArray& points() const { return points_; }

  // A rectangle needs exactly five points and a polygon more than one;
  // otherwise (and for any other type) the type becomes kInvalid.
  Kv::ErrorStatus setType(ClipBoundaryType type);
  void clear();
  Kv::ErrorStatus setRectangle(const KvGePoint2d& a, const KvGePoint2d& b);
  // eInvalidInput for an invalid boundary.
  Kv::ErrorStatus getExtent(KvGePoint2d& min, KvGePoint2d& max) const;
  // Clamps every point into the rectangle; eInvalidInput when what is left
  // is not wider and taller than 1e-7 (the points stay clamped).
  Kv::ErrorStatus trimToRect(const KvGePoint2d& a, const KvGePoint2d& b);
  // A closed list of at least two points becomes a polygon.
  Kv::ErrorStatus setBoundary(const KvGePoint2dArray& points);
  ClipBndy& transformBy(const KvGeMatrix2d& matrix);

  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const;
  // A polygon count is checked against what the filer still holds, so a
  // hostile count fails with eFilerError instead of allocating.
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer);
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer);

 private:
  ClipBoundaryType type_ = kInvalid;
  KvGePoint2dArray points_;
};

// Host status numbers the images answer beyond the common ones.
namespace KvImage {
// Display option bits.
enum ImageDisplayOpt : std::uint16_t { kShow = 1, kShowUnAligned = 2, kClip = 4, kTransparent = 8 };
}  // namespace KvImage

// One link of an image's implementation chain. The base implements the
// chain, the filing (forwarded to the next link) and the shadow defaults;
// everything else is the concrete implementation's.
class RasterImageImp {
 public:
  RasterImageImp(KvDbRasterImage* owner, RasterImageImp* previous, RasterImageImp* next);
  RasterImageImp(const RasterImageImp& other);
  RasterImageImp& operator=(const RasterImageImp& other);
  virtual ~RasterImageImp();

  RasterImageImp* prevImageImp() const { return previous_; }
  void setPrevImageImp(RasterImageImp* imp) { previous_ = imp; }
  RasterImageImp* nextImageImp() const { return next_; }
  void setNextImageImp(RasterImageImp* imp) { next_ = imp; }
  Kv::ErrorStatus setClipBoundaryToWholeImage();

  // Deletes the rest of the chain, then this link.
  virtual void chainDelete();
  // A constant name of the implementation.
  virtual const KvChar* id() const = 0;
  virtual Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer);
  virtual Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const;
  virtual Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer);
  virtual Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const;
  // Drawing and listing (kv_gi.h, kv_ut_print.h).
  virtual bool subWorldDraw(KvGiWorldDraw* draw) = 0;
  virtual void subViewportDraw(KvGiViewportDraw* draw) = 0;
  virtual void subList() const = 0;
  virtual void saveAs(KvGiWorldDraw* draw, KvDb::SaveType saveType) = 0;
  // Editing in place: the operations of the host's entity of the same
  // names (kv_db_entity.h) without "sub", which the shell forwards here.
  virtual Kv::ErrorStatus subSwapIdWith(KvDbObjectId otherId, bool swapXdata, bool swapExtDict) = 0;
  virtual Kv::ErrorStatus subGetOsnapPoints(KvDb::OsnapMode mode, KvGsMarker gsMarker, const KvGePoint3d& pickPoint,
                                            const KvGePoint3d& lastPoint, const KvGeMatrix3d& viewXform,
                                            KvGePoint3dArray& snapPoints, KvDbIntArray& geomIds) const = 0;
  virtual Kv::ErrorStatus subGetGripPoints(KvGePoint3dArray& gripPoints, KvDbIntArray& osnapModes,
                                           KvDbIntArray& geomIds) const = 0;
  virtual Kv::ErrorStatus subGetGripPoints(KvDbGripDataPtrArray& grips, double curViewUnitSize, int gripSize,
                                           const KvGeVector3d& curViewDir, int bitFlags) const = 0;
  virtual void subGripStatus(KvDb::GripStat status) = 0;
  virtual Kv::ErrorStatus subMoveGripPointsAt(const KvDbIntArray& indices, const KvGeVector3d& offset) = 0;
  virtual Kv::ErrorStatus subMoveGripPointsAt(const KvDbVoidPtrArray& appData, const KvGeVector3d& offset,
                                              int bitFlags) = 0;
  virtual Kv::ErrorStatus subGetStretchPoints(KvGePoint3dArray& stretchPoints) const = 0;
  virtual Kv::ErrorStatus subMoveStretchPointsAt(const KvDbIntArray& indices, const KvGeVector3d& offset) = 0;
  virtual Kv::ErrorStatus subTransformBy(const KvGeMatrix3d& transform) = 0;
  virtual Kv::ErrorStatus subGetTransformedCopy(const KvGeMatrix3d& transform, KvDbEntity*& copy) const = 0;
  virtual Kv::ErrorStatus subExplode(KvDbVoidPtrArray& entitySet) const = 0;
  virtual Kv::ErrorStatus subGetGeomExtents(KvDbExtents& extents) const = 0;
  virtual Kv::ErrorStatus subGetSubentPathsAtGsMarker(KvDb::SubentType type, KvGsMarker gsMarker,
                                                      const KvGePoint3d& pickPoint, const KvGeMatrix3d& viewXform,
                                                      KvArray<KvDbFullSubentPath>& paths) const = 0;
  virtual Kv::ErrorStatus subGetGsMarkersAtSubentPath(const KvDbFullSubentPath& path,
                                                      KvGsMarkerArray& markers) const = 0;
  virtual KvDbEntity* subSubentPtr(const KvDbFullSubentPath& path) const = 0;
  virtual Kv::ErrorStatus subIntersectWith(const KvDbEntity* other, KvDb::Intersect type, const KvGePlane& projPlane,
                                           KvGePoint3dArray& points, KvGsMarker thisGsMarker,
                                           KvGsMarker otherGsMarker) const = 0;
  virtual Kv::ErrorStatus subIntersectWith(const KvDbEntity* other, KvDb::Intersect type, KvGePoint3dArray& points,
                                           KvGsMarker thisGsMarker, KvGsMarker otherGsMarker) const = 0;
  virtual bool castShadows() const;
  virtual void setCastShadows(bool cast);
  virtual bool receiveShadows() const;
  virtual void setReceiveShadows(bool receive);
  virtual KvGiSentScanLines* getScanLines(KvGiRequestScanLines& request) const = 0;
  virtual bool freeScanLines(KvGiSentScanLines* answer) const = 0;
  virtual Kv::ErrorStatus setImageDefId(KvDbObjectId id) = 0;
  virtual KvDbObjectId imageDefId() const = 0;
  virtual void setReactorId(KvDbObjectId id) = 0;
  virtual KvDbObjectId reactorId() const = 0;
  virtual KvGeVector2d imageSize(bool cached) const = 0;
  virtual const KvGePoint2dArray& clipBoundary() const = 0;
  virtual ClipBndy::ClipBoundaryType clipBoundaryType() const = 0;
  virtual bool isClipped() const = 0;
  virtual Kv::ErrorStatus setBrightness(std::int8_t value) = 0;
  virtual std::int8_t brightness() const = 0;
  virtual Kv::ErrorStatus setContrast(std::int8_t value) = 0;
  virtual std::int8_t contrast() const = 0;
  virtual Kv::ErrorStatus setFade(std::int8_t value) = 0;
  virtual std::int8_t fade() const = 0;
  virtual void setDisplayOpt(KvImage::ImageDisplayOpt option, bool on) = 0;
  virtual bool isSetDisplayOpt(KvImage::ImageDisplayOpt option) const = 0;
  virtual bool setOrientation(const KvGePoint3d& origin, const KvGeVector3d& u, const KvGeVector3d& v) = 0;
  virtual void getOrientation(KvGePoint3d& origin, KvGeVector3d& u, KvGeVector3d& v) const = 0;
  virtual KvGeVector2d scale() const = 0;
  virtual Kv::ErrorStatus setClipBoundaryToWholeImage(const KvGeVector2d& size) = 0;
  virtual Kv::ErrorStatus setClipBoundary(ClipBndy::ClipBoundaryType type, const KvGePoint2dArray& points) = 0;
  virtual Kv::ErrorStatus getVertices(KvGePoint3dArray& points, bool clipAware) const = 0;
  virtual Kv::ErrorStatus getPixelToModelTransform(KvGeMatrix3d& matrix) const = 0;
  KvDbRasterImage* self() const { return owner_; }
  virtual bool isClipInverted() const = 0;
  virtual void setClipInverted(bool inverted) = 0;

 private:
  RasterImageImp* previous_;
  RasterImageImp* next_;
  KvDbRasterImage* owner_;
};

using RasterImageImpCreator = RasterImageImp* (*)(KvDbRasterImage* owner, RasterImageImp* previous,
                                                  RasterImageImp* next);

// Told when a creator is withdrawn; does nothing by default.
class RasterImageImpCreateInstanceReactor {
 public:
  RasterImageImpCreateInstanceReactor() = default;
  RasterImageImpCreateInstanceReactor(const RasterImageImpCreateInstanceReactor&) = default;
  RasterImageImpCreateInstanceReactor& operator=(const RasterImageImpCreateInstanceReactor&) = default;
  virtual ~RasterImageImpCreateInstanceReactor();
  virtual void CreateInstanceInvalid(RasterImageImpCreator oldCreator, RasterImageImpCreator newCreator);
};

// Which implementation new images get.
class RasterImageImpCreatorMgr {
 public:
  RasterImageImpCreatorMgr() = default;
  RasterImageImpCreatorMgr(const RasterImageImpCreatorMgr&) = default;
  RasterImageImpCreatorMgr& operator=(const RasterImageImpCreatorMgr&) = default;
  virtual ~RasterImageImpCreatorMgr();

  static RasterImageImpCreator getCreateInstance();
  static void setCreateInstance(RasterImageImpCreator creator);
  // Appends a non-null reactor not yet registered.
  static void registerReactor(RasterImageImpCreateInstanceReactor* reactor);
  static void unregisterReactor(RasterImageImpCreateInstanceReactor* reactor);
  // Tells every reactor, then makes `newCreator` current when `oldCreator` was.
  static void createInstanceGoingInvalid(RasterImageImpCreator oldCreator, RasterImageImpCreator newCreator);
  static const KvArray<RasterImageImpCreateInstanceReactor*>& reactors();
};

// The host's abstract base of image entities.
class KvDbRasterImage : public KvDbImage {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRasterImage);
  using ClipBoundaryType = ClipBndy::ClipBoundaryType;
  using ImageDisplayOpt = KvImage::ImageDisplayOpt;
  static constexpr double kEpsilon = 1e-07;
  static const std::int32_t mVersion;
  static std::int32_t classVersion() { return 0; }
  static const KvChar* className() { return u"KvDbRasterImage"; }

  KvDbRasterImage();
  ~KvDbRasterImage() override;
  // Arrays of images cannot be made.
  static void* operator new[](std::size_t) noexcept { return nullptr; }
  static void operator delete[](void*) noexcept {}
  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(void* pointer) { ::operator delete(pointer); }

  RasterImageImp* ptrImp() const { return imp_; }
  RasterImageImp* setPtrImp(RasterImageImp* imp);

  // Rows of the image for a graphics system's request (never null: a
  // failed answer has no pixels and status 1). The sign bit of the
  // request's display word, which asks for transparency, is cleared.
  virtual KvGiSentScanLines* getScanLines(KvGiRequestScanLines& request) const;
  virtual bool freeScanLines(KvGiSentScanLines* answer) const;

  virtual Kv::ErrorStatus setImageDefId(KvDbObjectId id);
  virtual KvDbObjectId imageDefId() const;
  virtual void setReactorId(KvDbObjectId id);
  virtual KvDbObjectId reactorId() const;
  virtual bool setOrientation(const KvGePoint3d& origin, const KvGeVector3d& u, const KvGeVector3d& v);
  virtual void getOrientation(KvGePoint3d& origin, KvGeVector3d& u, KvGeVector3d& v) const;
  virtual KvGeVector2d scale() const;
  virtual KvGeVector2d imageSize(bool cached = false) const;
  virtual Kv::ErrorStatus setClipBoundaryToWholeImage(KvGeVector2d& size);
  Kv::ErrorStatus setClipBoundaryToWholeImage();
  virtual Kv::ErrorStatus setClipBoundary(ClipBoundaryType type, const KvGePoint2dArray& points);
  virtual const KvGePoint2dArray& clipBoundary() const;
  virtual ClipBoundaryType clipBoundaryType() const;
  // Model-space outline: the clip boundary when shown clipped, else the
  // four corners and the first again.
  virtual Kv::ErrorStatus getVertices(KvGePoint3dArray& points) const;
  virtual Kv::ErrorStatus getPixelToModelTransform(KvGeMatrix3d& matrix) const;
  virtual void setDisplayOpt(ImageDisplayOpt option, bool on);
  virtual bool isSetDisplayOpt(ImageDisplayOpt option) const;
  virtual Kv::ErrorStatus setBrightness(std::int8_t value);
  virtual std::int8_t brightness() const;
  virtual Kv::ErrorStatus setContrast(std::int8_t value);
  virtual std::int8_t contrast() const;
  virtual Kv::ErrorStatus setFade(std::int8_t value);
  virtual std::int8_t fade() const;
  virtual bool isClipInverted() const;
  virtual void setClipInverted(bool inverted);

  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  bool worldDraw(KvGiWorldDraw* draw) override;
  void viewportDraw(KvGiViewportDraw* draw) override;
  void list() const override;
  void saveAs(KvGiWorldDraw* draw, KvDb::SaveType saveType) override;
  Kv::ErrorStatus swapIdWith(KvDbObjectId otherId, bool swapXdata = false, bool swapExtDict = false) override;
  Kv::ErrorStatus getOsnapPoints(KvDb::OsnapMode mode, KvGsMarker gsMarker, const KvGePoint3d& pickPoint,
                                 const KvGePoint3d& lastPoint, const KvGeMatrix3d& viewXform,
                                 KvGePoint3dArray& snapPoints, KvDbIntArray& geomIds) const override;
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;
  Kv::ErrorStatus getTransformedCopy(const KvGeMatrix3d& transform, KvDbEntity*& copy) const override;
  // One line per edge of the outline.
  Kv::ErrorStatus explode(KvDbVoidPtrArray& entitySet) const override;
  Kv::ErrorStatus getGripPoints(KvDbGripDataPtrArray& grips, double curViewUnitSize, int gripSize,
                                const KvGeVector3d& curViewDir, int bitFlags) const override;
  Kv::ErrorStatus getGripPoints(KvGePoint3dArray& gripPoints, KvDbIntArray& osnapModes,
                                KvDbIntArray& geomIds) const override;
  Kv::ErrorStatus moveGripPointsAt(const KvDbVoidPtrArray& appData, const KvGeVector3d& offset,
                                   int bitFlags) override;
  Kv::ErrorStatus moveGripPointsAt(const KvDbIntArray& indices, const KvGeVector3d& offset) override;
  Kv::ErrorStatus getStretchPoints(KvGePoint3dArray& stretchPoints) const override;
  Kv::ErrorStatus moveStretchPointsAt(const KvDbIntArray& indices, const KvGeVector3d& offset) override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const override;
  Kv::ErrorStatus getSubentPathsAtGsMarker(KvDb::SubentType type, KvGsMarker gsMarker, const KvGePoint3d& pickPoint,
                                           const KvGeMatrix3d& viewXform,
                                           KvArray<KvDbFullSubentPath>& paths) const override;
  Kv::ErrorStatus getGsMarkersAtSubentPath(const KvDbFullSubentPath& path, KvGsMarkerArray& markers) const override;
  KvDbEntity* subentPtr(const KvDbFullSubentPath& path) const override;
  void gripStatus(KvDb::GripStat status) override;
  Kv::ErrorStatus intersectWith(const KvDbEntity* other, KvDb::Intersect type, const KvGePlane& projPlane,
                                KvGePoint3dArray& points, KvGsMarker thisGsMarker = 0,
                                KvGsMarker otherGsMarker = 0) const override;
  Kv::ErrorStatus intersectWith(const KvDbEntity* other, KvDb::Intersect type, KvGePoint3dArray& points,
                                KvGsMarker thisGsMarker = 0, KvGsMarker otherGsMarker = 0) const override;
  virtual bool castShadows() const;
  virtual void setCastShadows(bool cast);
  virtual bool receiveShadows() const;
  virtual void setReceiveShadows(bool receive);
  // Fixed per class; only the host's automation layer reads it.
  virtual Kv::ErrorStatus subGetClassID(KvGuid* classId) const;

  virtual bool isClipped() const;
  double width() const;
  double height() const;
  double imageWidth() const;
  double imageHeight() const;
  // eInvalidInput for a value of 0 or less or an orientation refused.
  Kv::ErrorStatus setWidth(double width);
  Kv::ErrorStatus setHeight(double height);
  // The corner diagonally opposite the insertion point.
  KvGePoint3d position() const;
  double rotation() const;
  // Lays the image flat in the XY plane, turned by the angle.
  Kv::ErrorStatus setRotation(double rotation);
  bool isImageShown() const;
  void setShowImage(bool show);
  bool isImageTransparent() const;
  void setImageTransparency(bool transparent);
  bool isShownClipped() const;
  void setShowClipped(bool clipped);

 private:
  RasterImageImp* imp_ = nullptr;
};

// A grip of an image: a vertex index, or -1 for the clip-flip grip.
class ImageGripAppData : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(ImageGripAppData);
  ImageGripAppData() = default;
  ImageGripAppData(std::int32_t index, const KvGePoint3d& point) : index(index), gripPoint(point) {}
  std::int32_t index = -1;
  KvGePoint3d gripPoint;
};

// Points the definition's file at a new path through the first
// implementation of its chain that this module made; eNotImplementedYet
// when the chain holds none.
Kv::ErrorStatus repathImageDef(KvDbRasterImageDef* definition, const KvChar* path);

// What another module may change of each image as it is drawn: brightness,
// contrast, fade, transparency, the pixel transform, the clip polygon (null
// when there is none) and whether it is a draft.
using RasterRegenInterceptFunc = void (*)(KvDbObjectId image, std::int8_t& brightness, std::int8_t& contrast,
                                          std::int8_t& fade, bool& transparency, KvGeMatrix2d& transform,
                                          KvGePoint2dArray* clip, bool& draft);
// Installs the process's intercept (null removes it) and answers the one
// it replaces.
RasterRegenInterceptFunc setRasterRegenInterceptFunc(RasterRegenInterceptFunc intercept);
