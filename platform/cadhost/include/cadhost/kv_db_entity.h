// Entities: the drawable objects of a block, with their common properties
// (layer, colour, linetype, line weight, visibility), the curve base, and the
// markers that end a run of followers and bracket a block's records. The
// concrete entities have a header per family: kv_db_curves.h, kv_db_text.h,
// kv_db_polylines.h, kv_db_polyline2d.h, kv_db_planar.h, kv_db_spline.h,
// kv_db_block.h, kv_db_dimension.h, kv_db_mtext.h, kv_db_kept_entities.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cadhost/kv_array.h"
#include "cadhost/kv_cm.h"
#include "cadhost/kv_db_grip.h"
#include "cadhost/kv_db_object.h"
#include "cadhost/kv_db_subent.h"
#include "geometry/kv_ge.h"
#include "geometry/kv_ge_plane.h"
#include "cadhost/kv_resbuf.h"

class KvDbEntity;
class KvGiSubEntityTraits;
class KvGiViewportDraw;
class KvGiWorldDraw;
using KvDbVoidPtrArray = KvArray<void*>;

class KvDbEntity : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbEntity);
  KvDbEntity();
  ~KvDbEntity() override;

  // The block table record that owns the entity (null while not appended).
  KvDbObjectId blockId() const;

  KvCmColor color() const;
  Kv::ErrorStatus setColor(const KvCmColor& color, bool doSubents = true);
  std::uint16_t colorIndex() const;
  Kv::ErrorStatus setColorIndex(std::uint16_t colorIndex, bool doSubents = true);

  // The layer by name and by id. Setting refuses a null or foreign id
  // (eInvalidLayer) and a hidden layer unless allowed (eLayerHidden).
  KvString layer() const;
  KvDbObjectId layerId() const;
  Kv::ErrorStatus setLayer(const KvChar* layerName, bool doSubents = true, bool allowHiddenLayer = false);
  Kv::ErrorStatus setLayer(KvDbObjectId layerId, bool doSubents = true, bool allowHiddenLayer = false);

  KvString linetype() const;
  KvDbObjectId linetypeId() const;
  Kv::ErrorStatus setLinetype(const KvChar* linetypeName, bool doSubents = true);
  Kv::ErrorStatus setLinetype(KvDbObjectId linetypeId, bool doSubents = true);
  double linetypeScale() const;
  Kv::ErrorStatus setLinetypeScale(double scale, bool doSubents = true);

  KvDb::LineWeight lineWeight() const;
  Kv::ErrorStatus setLineWeight(KvDb::LineWeight weight, bool doSubents = true);
  bool visible() const;
  Kv::ErrorStatus setVisible(bool visible, bool doSubents = true);
  // The host does not model materials or shadows: every entity has the
  // null material (by layer) and casts and receives shadows (0). They are
  // here so that the entity's properties "MaterialId" and "ShadowDisplay"
  // have something to answer.
  KvDbObjectId materialId() const { return KvDbObjectId::kNull; }
  std::int32_t shadowDisplay() const { return 0; }

  // Takes layer, colour, linetype, scale, line weight and visibility from
  // the database's current settings (layer "0", by layer) when the entity
  // has none yet; the database append operations call it.
  void setDatabaseDefaults(KvDbDatabase* database);

  // Drawing (kv_gi.h). The world draw answers whether what it drew serves
  // every view; false makes the graphics system ask the viewport draw of
  // each view too. By default an entity draws nothing and needs no view.
  virtual bool worldDraw(KvGiWorldDraw* draw);
  virtual void viewportDraw(KvGiViewportDraw* draw);
  // Sets the traits the entity's primitives start from (its colour) and
  // answers what it is to the graphics system (KvGiDrawableFlags); by
  // default an entity.
  virtual std::uint32_t setAttributes(KvGiSubEntityTraits& traits);
  // The stand-in graphics written for programs that do not know the
  // entity's class; by default its world draw.
  virtual void saveAs(KvGiWorldDraw* draw, KvDb::SaveType saveType);
  // Prints the entity's properties on the command line (kv_ut_print.h): by
  // default its record name, layer, space and handle.
  virtual void list() const;

  // Pieces that stand for the entity, appended to `entitySet` as new
  // entities the caller owns; eNotApplicable for entities that do not
  // explode.
  virtual Kv::ErrorStatus explode(KvDbVoidPtrArray& entitySet) const;
  virtual Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const;
  // Moves the entity by an affine transform (eNotApplicable when it cannot
  // move; eCannotScaleNonUniformly when the transform scales it unevenly and
  // its kind cannot take that, as for a circle).
  virtual Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform);
  // A copy moved by `transform`, not in any database, that the caller owns.
  // An entity whose kind cannot take the transform gives the nearest kind
  // that can (a circle scaled unevenly gives an ellipse). By default a clone
  // moved by transformBy.
  virtual Kv::ErrorStatus getTransformedCopy(const KvGeMatrix3d& transform, KvDbEntity*& copy) const;

  // ---- Editing in place: grips, stretch points, object snaps, subentities
  // and intersections (vocabulary in kv_db_grip.h). A kind that offers none
  // of them keeps these defaults, which give nothing and answer
  // eNotApplicable.
  // One point per grip, with its snap mode and geometry id.
  virtual Kv::ErrorStatus getGripPoints(KvGePoint3dArray& gripPoints, KvDbIntArray& osnapModes,
                                        KvDbIntArray& geomIds) const;
  // Grip data the caller deletes; their application data stays the
  // entity's until gripStatus(kGripsToBeDeleted).
  virtual Kv::ErrorStatus getGripPoints(KvDbGripDataPtrArray& grips, double curViewUnitSize, int gripSize,
                                        const KvGeVector3d& curViewDir, int bitFlags) const;
  virtual void gripStatus(KvDb::GripStat status);
  virtual Kv::ErrorStatus moveGripPointsAt(const KvDbIntArray& indices, const KvGeVector3d& offset);
  // The grips named by their application data (from the grip-data form).
  virtual Kv::ErrorStatus moveGripPointsAt(const KvDbVoidPtrArray& appData, const KvGeVector3d& offset,
                                           int bitFlags);
  virtual Kv::ErrorStatus getStretchPoints(KvGePoint3dArray& stretchPoints) const;
  virtual Kv::ErrorStatus moveStretchPointsAt(const KvDbIntArray& indices, const KvGeVector3d& offset);
  // Snap points of the piece under `gsMarker` near `pickPoint`, seen
  // through `viewXform` (world to view); appended to `snapPoints`.
  virtual Kv::ErrorStatus getOsnapPoints(KvDb::OsnapMode mode, KvGsMarker gsMarker, const KvGePoint3d& pickPoint,
                                         const KvGePoint3d& lastPoint, const KvGeMatrix3d& viewXform,
                                         KvGePoint3dArray& snapPoints, KvDbIntArray& geomIds) const;
  // The subentities of a kind under a graphics marker, replacing `paths`.
  virtual Kv::ErrorStatus getSubentPathsAtGsMarker(KvDb::SubentType type, KvGsMarker gsMarker,
                                                   const KvGePoint3d& pickPoint, const KvGeMatrix3d& viewXform,
                                                   KvArray<KvDbFullSubentPath>& paths) const;
  // The graphics markers of a subentity, appended to `markers`.
  virtual Kv::ErrorStatus getGsMarkersAtSubentPath(const KvDbFullSubentPath& path, KvGsMarkerArray& markers) const;
  // A new entity (not in any database, the caller's) standing for the
  // subentity; null when the path names none.
  virtual KvDbEntity* subentPtr(const KvDbFullSubentPath& path) const;
  // Crossings with another entity appended to `points`; with a projection
  // plane, of both projected onto it, answered as points of this entity.
  virtual Kv::ErrorStatus intersectWith(const KvDbEntity* other, KvDb::Intersect type, KvGePoint3dArray& points,
                                        KvGsMarker thisGsMarker = 0, KvGsMarker otherGsMarker = 0) const;
  virtual Kv::ErrorStatus intersectWith(const KvDbEntity* other, KvDb::Intersect type, const KvGePlane& projPlane,
                                        KvGePoint3dArray& points, KvGsMarker thisGsMarker = 0,
                                        KvGsMarker otherGsMarker = 0) const;
  // Layer, colour, linetype, linetype scale, line weight and visibility of
  // another entity (of this entity's database, or named there).
  Kv::ErrorStatus setPropertiesFrom(const KvDbEntity* other, bool doSubents = true);
  // Moves the extended data's world points, displacements and directions
  // and scales its distances and scale factors as the entity moves.
  virtual Kv::ErrorStatus xDataTransformBy(const KvGeMatrix3d& transform);

  // Entities that own a run of entities following them in the file
  // (vertices, face records, attributes) and an end-of-sequence marker.
  virtual bool ownsFollowers() const { return false; }
  // The owned followers in order, and the end marker (null when none).
  virtual KvDbObjectIdArray followerIds() const { return {}; }
  virtual KvDbObjectId sequenceEndId() const { return KvDbObjectId::kNull; }
  // The reader hands over each follower, then the end marker; the entity
  // becomes their owner. eInvalidInput for a follower of the wrong class.
  virtual Kv::ErrorStatus adoptFollower(KvDbObjectId follower);
  virtual Kv::ErrorStatus adoptSequenceEnd(KvDbObjectId sequenceEnd);

  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  // What few entities hold, apart, so that the many without it stay small:
  // names given before the entity has a database, and the common entity
  // groups the host does not model (transparency, material, plot style,
  // shadows, proxy graphics, colour name...), kept as read and written
  // back after the modelled ones.
  struct Uncommon {
    KvString pendingLayerName;
    KvString pendingLinetypeName;
    std::vector<KvResBuf> otherCommonGroups;
  };
  // Empty when the entity has none of it.
  const Uncommon& uncommon() const;
  // Made on first use.
  Uncommon& uncommonForWrite();
  // Sets a pending name, making room for it only when there is one.
  void setPendingName(KvString Uncommon::*which, const KvString& name);

  KvDbObjectId layerId_;
  KvDbObjectId linetypeId_;
  std::unique_ptr<Uncommon> uncommon_;
  KvCmColor color_;
  double linetypeScale_ = 1.0;
  KvDb::LineWeight lineWeight_ = KvDb::kLineWeightByLayer;
  bool visible_ = true;
  bool paperSpace_ = false;
};

// Curve operations, in world coordinates. Distances run along the curve
// from its start point; a distance below 0 or beyond the curve's length is
// eInvalidInput. A curve kind that does not offer an operation answers
// eNotApplicable.
class KvDbCurve : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbCurve);
  virtual bool isClosed() const;
  virtual Kv::ErrorStatus getStartPoint(KvGePoint3d& point) const;
  virtual Kv::ErrorStatus getEndPoint(KvGePoint3d& point) const;
  virtual Kv::ErrorStatus getPointAtDist(double distance, KvGePoint3d& point) const;
  virtual Kv::ErrorStatus getLength(double& length) const;
};

// Base of image entities. The host has no image of its own: a module
// registers the concrete classes and their DXF names.
class KvDbImage : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbImage);
};

// End marker of a run of followers.
class KvDbSequenceEnd : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbSequenceEnd);
};

// Block begin and end markers (the BLOCK and ENDBLK records of a block).
class KvDbBlockBegin : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbBlockBegin);
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
};

class KvDbBlockEnd : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbBlockEnd);
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
};
