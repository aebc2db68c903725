// The module's image implementation: the data of a raster image and the
// operations the shell forwards to it. Clip operations live in
// image_clip.cpp, filing in image_filing.cpp, the rest in imp_raster_image.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "imgenabler/kv_db_raster_image.h"
#include "imgenabler/kv_db_raster_image_def.h"
#include "geometry/kv_ge_plane.h"

class KvDbImpRasterImage : public RasterImageImp {
 public:
  KvDbImpRasterImage(KvDbRasterImage* owner, RasterImageImp* previous, RasterImageImp* next);
  ~KvDbImpRasterImage() override;
  KvDbImpRasterImage(const KvDbImpRasterImage&) = delete;
  KvDbImpRasterImage& operator=(const KvDbImpRasterImage&) = delete;

  static constexpr const KvChar* kId = u"KVPQV";
  const KvChar* id() const override { return kId; }

  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;

  // Drawing (image_display.cpp) and the listing (image_listing.cpp).
  bool subWorldDraw(KvGiWorldDraw* draw) override;
  void subViewportDraw(KvGiViewportDraw* draw) override;
  void subList() const override;
  void saveAs(KvGiWorldDraw* draw, KvDb::SaveType saveType) override;
  // Editing in place: grips (image_grips.cpp), moves and copies
  // (image_edits.cpp), snaps, subentities and crossings (image_snaps.cpp).
  Kv::ErrorStatus subSwapIdWith(KvDbObjectId otherId, bool swapXdata, bool swapExtDict) override;
  Kv::ErrorStatus subGetOsnapPoints(KvDb::OsnapMode mode, KvGsMarker gsMarker, const KvGePoint3d& pickPoint,
                                    const KvGePoint3d& lastPoint, const KvGeMatrix3d& viewXform,
                                    KvGePoint3dArray& snapPoints, KvDbIntArray& geomIds) const override;
  Kv::ErrorStatus subGetGripPoints(KvGePoint3dArray& gripPoints, KvDbIntArray& osnapModes,
                                   KvDbIntArray& geomIds) const override;
  Kv::ErrorStatus subGetGripPoints(KvDbGripDataPtrArray& grips, double curViewUnitSize, int gripSize,
                                   const KvGeVector3d& curViewDir, int bitFlags) const override;
  void subGripStatus(KvDb::GripStat status) override;
  Kv::ErrorStatus subMoveGripPointsAt(const KvDbIntArray& indices, const KvGeVector3d& offset) override;
  Kv::ErrorStatus subMoveGripPointsAt(const KvDbVoidPtrArray& appData, const KvGeVector3d& offset,
                                      int bitFlags) override;
  Kv::ErrorStatus subGetStretchPoints(KvGePoint3dArray& stretchPoints) const override;
  Kv::ErrorStatus subMoveStretchPointsAt(const KvDbIntArray& indices, const KvGeVector3d& offset) override;
  Kv::ErrorStatus subTransformBy(const KvGeMatrix3d& transform) override;
  Kv::ErrorStatus subGetTransformedCopy(const KvGeMatrix3d& transform, KvDbEntity*& copy) const override;
  Kv::ErrorStatus subExplode(KvDbVoidPtrArray& entitySet) const override;
  Kv::ErrorStatus subGetGeomExtents(KvDbExtents& extents) const override;
  Kv::ErrorStatus subGetSubentPathsAtGsMarker(KvDb::SubentType type, KvGsMarker gsMarker, const KvGePoint3d& pickPoint,
                                              const KvGeMatrix3d& viewXform,
                                              KvArray<KvDbFullSubentPath>& paths) const override;
  Kv::ErrorStatus subGetGsMarkersAtSubentPath(const KvDbFullSubentPath& path, KvGsMarkerArray& markers) const override;
  KvDbEntity* subSubentPtr(const KvDbFullSubentPath& path) const override;
  Kv::ErrorStatus subIntersectWith(const KvDbEntity* other, KvDb::Intersect type, const KvGePlane& projPlane,
                                   KvGePoint3dArray& points, KvGsMarker thisGsMarker,
                                   KvGsMarker otherGsMarker) const override;
  Kv::ErrorStatus subIntersectWith(const KvDbEntity* other, KvDb::Intersect type, KvGePoint3dArray& points,
                                   KvGsMarker thisGsMarker, KvGsMarker otherGsMarker) const override;

  KvGiSentScanLines* getScanLines(KvGiRequestScanLines& request) const override;
  bool freeScanLines(KvGiSentScanLines* answer) const override;
  Kv::ErrorStatus setImageDefId(KvDbObjectId id) override;
  KvDbObjectId imageDefId() const override;
  void setReactorId(KvDbObjectId id) override;
  KvDbObjectId reactorId() const override;
  KvGeVector2d imageSize(bool cached) const override;
  const KvGePoint2dArray& clipBoundary() const override;
  ClipBndy::ClipBoundaryType clipBoundaryType() const override;
  bool isClipped() const override;
  Kv::ErrorStatus setBrightness(std::int8_t value) override;
  std::int8_t brightness() const override;
  Kv::ErrorStatus setContrast(std::int8_t value) override;
  std::int8_t contrast() const override;
  Kv::ErrorStatus setFade(std::int8_t value) override;
  std::int8_t fade() const override;
  void setDisplayOpt(KvImage::ImageDisplayOpt option, bool on) override;
  bool isSetDisplayOpt(KvImage::ImageDisplayOpt option) const override;
  bool setOrientation(const KvGePoint3d& origin, const KvGeVector3d& u, const KvGeVector3d& v) override;
  void getOrientation(KvGePoint3d& origin, KvGeVector3d& u, KvGeVector3d& v) const override;
  KvGeVector2d scale() const override;
  Kv::ErrorStatus setClipBoundaryToWholeImage(const KvGeVector2d& size) override;
  Kv::ErrorStatus setClipBoundary(ClipBndy::ClipBoundaryType type, const KvGePoint2dArray& points) override;
  Kv::ErrorStatus getVertices(KvGePoint3dArray& points, bool clipAware) const override;
  Kv::ErrorStatus getPixelToModelTransform(KvGeMatrix3d& matrix) const override;
  bool isClipInverted() const override;
  void setClipInverted(bool inverted) override;
  // Takes a definition that lives outside any database as this image's own.
  virtual void adoptImageDef(KvDbRasterImageDef*& definition);

  // The definition, opened in the mode (the owned one without opening);
  // eOk with null for an object of another class. The caller closes it.
  Kv::ErrorStatus openDefinition(KvDb::OpenMode mode, KvDbRasterImageDef*& definition) const;
  // Ends what openDefinition gave: an owned definition is not closed, as
  // closing an object outside any drawing deletes it.
  void closeDefinition(KvDbRasterImageDef* definition) const;
  bool isDetachedImage() const;
  // The outline in pixel space (clip-aware: the clip polygon without its
  // closing point when shown clipped; else the four picture corners).
  void pixelOutline(KvGePoint2dArray& points, bool clipAware) const;
  // One non-inverted polygon covering what an inverted clip shows.
  void decomposedClipBoundary(KvGePoint2dArray& out) const;
  void removeXrecRoundTrip();
  bool writeInvertedClipRoundTrip();
  Kv::ErrorStatus readInvertedClipRoundTrip();
  const ClipBndy& roundtripBoundary() const { return roundtripBoundary_; }
  // The plane grips move in: the image's, or, when it shows its clip,
  // the one spanned by the clip's pixel extent in the model.
  Kv::ErrorStatus clipAwarePlane(KvGeBoundedPlane& plane) const;
  // Scales the image about the corner opposite corner `index` so that the
  // corner follows the offset as far as the aspect ratio lets it.
  Kv::ErrorStatus scaleByCornerGrip(const KvGeVector3d& u, const KvGeVector3d& v, const KvGePoint3dArray& vertices,
                                    int index, const KvGeVector3d& offset);
  // Moves one point of the clip boundary by a model-space offset; a
  // boundary that leaves the picture is put back and refused.
  Kv::ErrorStatus moveClipVertex(int index, const KvGeVector3d& offset);

 private:
  KvDbRasterImage* owner() const { return self(); }
  void assertRead() const;
  void assertWrite() const;
  void copyClipToRoundtrip() { roundtripBoundary_ = clipBoundary_; }
  // After the clip boundary changed: the roundtrip data of an inverted
  // clip in a drawing, else a copy of the boundary.
  void refreshRoundtrip();
  // The model-space outline's grips: every vertex but the closing one.
  Kv::ErrorStatus gripVertices(KvGePoint3dArray& vertices) const;
  // The unit normal of the image's plane.
  KvGeVector3d planeNormal() const;
  // Crossings of the visible outline with another entity, and of the
  // picture's border too when the clip is inverted, each point once.
  Kv::ErrorStatus intersectOutlines(const KvDbEntity* other, KvDb::Intersect type, const KvGePlane* projection,
                                    KvGePoint3dArray& points, KvGsMarker thisGsMarker, KvGsMarker otherGsMarker) const;

  KvDbObjectId definitionId_;
  KvDbObjectId reactorId_;
  KvGePoint3d origin_{0.0, 0.0, 0.0};
  KvGeVector3d u_{1.0, 0.0, 0.0};
  KvGeVector3d v_{0.0, 1.0, 0.0};
  KvGeVector2d storedSize_{0.0, 0.0};
  ClipBndy clipBoundary_;
  ClipBndy roundtripBoundary_;
  // Handed out with grip data, which the host may ask for on an image open
  // for read; freed when the host ends grip editing.
  mutable KvArray<ImageGripAppData*> gripData_{0, 8};
  std::uint16_t displayOptions_ = KvImage::kShow | KvImage::kShowUnAligned | KvImage::kClip;
  bool clippingEnabled_ = false;
  std::int8_t brightness_ = 50;
  std::int8_t contrast_ = 50;
  std::int8_t fade_ = 0;
  bool clipInverted_ = false;
  KvDbRasterImageDef* ownedDefinition_ = nullptr;
  bool dragPreview_ = false;
};

RasterImageImp* newImpRasterImage(KvDbRasterImage* owner, RasterImageImp* previous, RasterImageImp* next);
