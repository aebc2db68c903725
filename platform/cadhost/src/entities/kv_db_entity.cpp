// The common properties of every entity: layer, linetype, colour, line
// weight and visibility, with the defaults an entity takes when it joins a
// database and the passing of changes to the entities that follow it.
#include "cadhost/kv_db_entity.h"

#include <memory>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_gi.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_ut_print.h"
#include "database/kv_db_model_support.h"
#include "dxf/dxf_group_codes.h"

namespace {

// The name of a symbol-table record, empty when the id names none.
KvString recordName(KvDbObjectId id) {
  KvDbInternalAccess access(id, KvDb::kForRead);
  KvString name;
  if (auto* record = access.as<KvDbSymbolTableRecord>()) record->getName(name);
  return name;
}

// An erased record counts as absent, so setDatabaseDefaults replaces a layer or linetype that was
// erased after the entity took it.
bool belongsTo(KvDbObjectId id, const KvDbDatabase* database) {
  return !id.isNull() && id.database() == database && !id.isErased();
}

// Applies a property change to each entity that follows `owner` (vertices,
// faces, the end marker), which always share its properties.
template <class Change>
void changeFollowers(const KvDbEntity& owner, Change change) {
  // The followers come first and the end marker last. Each is held for writing only while its own
  // change runs, and an id that does not yield an entity is passed over without an error.
  KvDbObjectIdArray followers = owner.followerIds();
  if (!owner.sequenceEndId().isNull()) followers.push_back(owner.sequenceEndId());
  for (const KvDbObjectId& id : followers) {
    KvDbInternalAccess access(id, KvDb::kForWrite);
    if (auto* follower = access.as<KvDbEntity>()) change(*follower);
  }
}

}  // namespace

KvDbEntity::KvDbEntity() = default;
KvDbEntity::~KvDbEntity() = default;

// The owner counts only when it is a block table record. A vertex owned by a polyline therefore
// gets the null id here, not the block the polyline sits in.
KvDbObjectId KvDbEntity::blockId() const {
  assertReadEnabled();
  return kvdbClassIs(ownerId().objectClass(), KvDbBlockTableRecord::desc()) ? ownerId() : KvDbObjectId::kNull;
}

KvCmColor KvDbEntity::color() const {
  assertReadEnabled();
  return color_;
}

Kv::ErrorStatus KvDbEntity::setColor(const KvCmColor& color, bool doSubents) {
  assertWriteEnabled();
  // A colour name kept from a file named the colour that was there.
  if (!(color == color_)) {
    if (uncommon_) {
      // Only a colour that differs drops the stored name groups. Setting the same colour again
      // keeps them, and the other common groups stay either way.
      std::erase_if(uncommon_->otherCommonGroups,
                    [](const KvResBuf& group) { return group.restype == dxfcode::kColourName; });
    }
  }
  color_ = color;
  // Followers are given false for doSubents, so the change goes one level down and stops there.
  // The other property setters pass their changes on in the same way.
  if (doSubents) changeFollowers(*this, [&](KvDbEntity& e) { e.setColor(color, false); });
  return Kv::eOk;
}

std::uint16_t KvDbEntity::colorIndex() const {
  assertReadEnabled();
  return color_.colorIndex();
}

Kv::ErrorStatus KvDbEntity::setColorIndex(std::uint16_t colorIndex, bool doSubents) {
  assertWriteEnabled();
  // The index is tried on a local colour first, so one that is out of range leaves color_ and the
  // followers as they were.
  KvCmColor color;
  if (!color.setColorIndex(colorIndex)) return Kv::eOutOfRange;
  return setColor(color, doSubents);
}

KvString KvDbEntity::layer() const {
  assertReadEnabled();
  return layerId_.isNull() ? uncommon().pendingLayerName : recordName(layerId_);
}

KvDbObjectId KvDbEntity::layerId() const {
  assertReadEnabled();
  return layerId_;
}

// Without a database the name cannot be looked up, so it is stored as given, and eOk then says
// nothing about whether such a layer exists. With a database the name has to be in the layer
// table, and the id overload makes the remaining checks and the change.
Kv::ErrorStatus KvDbEntity::setLayer(const KvChar* layerName, bool doSubents, bool allowHiddenLayer) {
  assertWriteEnabled();
  if (kvdbView(layerName).empty()) return Kv::eInvalidInput;
  KvDbDatabase* db = database();
  if (db == nullptr) {
    // Resolved by setDatabaseDefaults when the entity joins a database.
    uncommonForWrite().pendingLayerName = layerName;
    // The old id has to go: layer() and setDatabaseDefaults turn to the pending name only when the
    // id is of no use, so an id left here could win over the newer name.
    layerId_ = KvDbObjectId::kNull;
    return Kv::eOk;
  }
  KvDbObjectId id = kvdbRecordNamed(db->layerTableId(), layerName);
  if (id.isNull()) return Kv::eKeyNotFound;
  return setLayer(id, doSubents, allowHiddenLayer);
}

// All checks come before the first assignment, so a refused layer changes nothing. An entity
// without a database accepts an id from any drawing for now; setDatabaseDefaults replaces it on
// joining if it belongs elsewhere.
Kv::ErrorStatus KvDbEntity::setLayer(KvDbObjectId layerId, bool doSubents, bool allowHiddenLayer) {
  assertWriteEnabled();
  if (layerId.isNull() || layerId.isErased()) return Kv::eInvalidLayer;
  KvDbDatabase* db = database();
  if (db != nullptr && layerId.database() != db) return Kv::eInvalidLayer;
  {
    // The inner block ends this read access before the entity and its followers are changed.
    KvDbInternalAccess access(layerId, KvDb::kForRead);
    auto* record = access.as<KvDbLayerTableRecord>();
    if (record == nullptr) return Kv::eInvalidLayer;
    if (record->isHidden() && !allowHiddenLayer) return Kv::eLayerHidden;
  }
  layerId_ = layerId;
  // The id now settles the layer. A name left from before would otherwise come back if the entity
  // later joined a database to which this id does not belong.
  if (uncommon_) uncommon_->pendingLayerName.clear();
  // Followers may go onto a hidden layer because the owner's own call has already passed that
  // check, and they have to share its layer.
  if (doSubents) changeFollowers(*this, [&](KvDbEntity& e) { e.setLayer(layerId, false, true); });
  return Kv::eOk;
}

KvString KvDbEntity::linetype() const {
  assertReadEnabled();
  if (!linetypeId_.isNull()) return recordName(linetypeId_);
  // No linetype of its own means the layer's, as drawings write it.
  const KvString& pending = uncommon().pendingLinetypeName;
  return pending.isEmpty() ? KvString(u"ByLayer") : pending;
}

KvDbObjectId KvDbEntity::linetypeId() const {
  assertReadEnabled();
  return linetypeId_;
}

// As with setLayer, a name given outside a database waits with the id nulled, and inside one it
// must be in the linetype table or the call fails with eKeyNotFound.
Kv::ErrorStatus KvDbEntity::setLinetype(const KvChar* linetypeName, bool doSubents) {
  assertWriteEnabled();
  if (kvdbView(linetypeName).empty()) return Kv::eInvalidInput;
  KvDbDatabase* db = database();
  if (db == nullptr) {
    uncommonForWrite().pendingLinetypeName = linetypeName;
    linetypeId_ = KvDbObjectId::kNull;
    return Kv::eOk;
  }
  KvDbObjectId id = kvdbRecordNamed(db->linetypeTableId(), linetypeName);
  if (id.isNull()) return Kv::eKeyNotFound;
  return setLinetype(id, doSubents);
}

Kv::ErrorStatus KvDbEntity::setLinetype(KvDbObjectId linetypeId, bool doSubents) {
  assertWriteEnabled();
  if (linetypeId.isNull() || linetypeId.isErased()) return Kv::eInvalidInput;
  KvDbDatabase* db = database();
  if (db != nullptr && linetypeId.database() != db) return Kv::eWrongDatabase;
  // The class is tested before the id is stored, so a layer's id passed by mistake is refused and
  // the old linetype stays.
  if (!kvdbClassIs(linetypeId.objectClass(), KvDbLinetypeTableRecord::desc())) return Kv::eNotThatKindOfClass;
  linetypeId_ = linetypeId;
  if (uncommon_) uncommon_->pendingLinetypeName.clear();
  if (doSubents) changeFollowers(*this, [&](KvDbEntity& e) { e.setLinetype(linetypeId, false); });
  return Kv::eOk;
}

double KvDbEntity::linetypeScale() const {
  assertReadEnabled();
  return linetypeScale_;
}

Kv::ErrorStatus KvDbEntity::setLinetypeScale(double scale, bool doSubents) {
  assertWriteEnabled();
  linetypeScale_ = scale;
  if (doSubents) changeFollowers(*this, [&](KvDbEntity& e) { e.setLinetypeScale(scale, false); });
  return Kv::eOk;
}

KvDb::LineWeight KvDbEntity::lineWeight() const {
  assertReadEnabled();
  return lineWeight_;
}

Kv::ErrorStatus KvDbEntity::setLineWeight(KvDb::LineWeight weight, bool doSubents) {
  assertWriteEnabled();
  lineWeight_ = weight;
  if (doSubents) changeFollowers(*this, [&](KvDbEntity& e) { e.setLineWeight(weight, false); });
  return Kv::eOk;
}

bool KvDbEntity::visible() const {
  assertReadEnabled();
  return visible_;
}

Kv::ErrorStatus KvDbEntity::setVisible(bool visible, bool doSubents) {
  assertWriteEnabled();
  visible_ = visible;
  if (doSubents) changeFollowers(*this, [&](KvDbEntity& e) { e.setVisible(visible, false); });
  return Kv::eOk;
}

// Gives the entity a layer and a linetype that live in this database, keeping those that already
// do. For the layer it tries the pending name, then the current layer, then layer zero: an entity
// waiting for "WALLS" lands on the current layer if there is no such record, and no error is
// reported. Colour, scale, weight and visibility are left alone.
void KvDbEntity::setDatabaseDefaults(KvDbDatabase* database) {
  assertWriteEnabled();
  if (database == nullptr) return;
  // A layer or linetype of another database is as good as none here.
  if (!belongsTo(layerId_, database)) {
    layerId_ = KvDbObjectId::kNull;
    const KvString& pendingLayer = uncommon().pendingLayerName;
    if (!pendingLayer.isEmpty()) layerId_ = kvdbRecordNamed(database->layerTableId(), pendingLayer.text());
    // The current layer is tested as well, since its id may be null or erased; layer zero is the
    // last resort.
    if (layerId_.isNull()) layerId_ = belongsTo(database->clayer(), database) ? database->clayer() : database->layerZero();
    // pendingLayer refers into this struct, so the name is cleared only after the lookup has used
    // it. A name that was not found is dropped too.
    if (uncommon_) uncommon_->pendingLayerName.clear();
  }
  if (!belongsTo(linetypeId_, database)) {
    linetypeId_ = KvDbObjectId::kNull;
    const KvString& pendingLinetype = uncommon().pendingLinetypeName;
    if (!pendingLinetype.isEmpty()) linetypeId_ = kvdbRecordNamed(database->linetypeTableId(), pendingLinetype.text());
    // This agrees with linetype(), which also answers ByLayer when there is neither an id nor a
    // waiting name.
    if (linetypeId_.isNull()) linetypeId_ = database->byLayerLinetype();
    if (uncommon_) uncommon_->pendingLinetypeName.clear();
  }
}

bool KvDbEntity::worldDraw(KvGiWorldDraw*) { return true; }

void KvDbEntity::viewportDraw(KvGiViewportDraw*) {}

std::uint32_t KvDbEntity::setAttributes(KvGiSubEntityTraits& traits) {
  assertReadEnabled();
  traits.setColor(colorIndex());
  return KvGiDrawableFlags::kIsAnEntity;
}

// Saving draws exactly what worldDraw draws, whatever the save type, and a null draw does nothing.
void KvDbEntity::saveAs(KvGiWorldDraw* draw, KvDb::SaveType) {
  if (draw != nullptr) worldDraw(draw);
}

void KvDbEntity::list() const {
  assertReadEnabled();
  const std::string name = kvStringToUtf8(kvdbDxfClassName(isA()));
  const std::string layerName = kvStringToUtf8(layer());
  kvutPrintf("\n%s  Layer: \"%s\"\n  Space: %s\n  Handle = %llx", name.c_str(), layerName.c_str(),
             paperSpace_ ? "Paper space" : "Model space", static_cast<unsigned long long>(objectId().handle().value()));
}

// This and the geometry, grip, snap and intersection queries below are defaults that check access
// and answer eNotApplicable. They leave their output arguments untouched, so a caller has to look
// at the status before using the results.
Kv::ErrorStatus KvDbEntity::explode(KvDbVoidPtrArray&) const {
  assertReadEnabled();
  return Kv::eNotApplicable;
}

Kv::ErrorStatus KvDbEntity::getGeomExtents(KvDbExtents&) const {
  assertReadEnabled();
  return Kv::eNotApplicable;
}

Kv::ErrorStatus KvDbEntity::transformBy(const KvGeMatrix3d&) {
  assertWriteEnabled();
  return Kv::eNotApplicable;
}

// The transform is applied to a clone, so this entity stays as it is. copy is null until the
// transform has succeeded, and from then on the caller owns the clone. On failure the unique_ptr
// destroys it, as happens for a class that keeps the transformBy above.
Kv::ErrorStatus KvDbEntity::getTransformedCopy(const KvGeMatrix3d& transform, KvDbEntity*& copy) const {
  assertReadEnabled();
  copy = nullptr;
  std::unique_ptr<KvDbEntity> moved(KvDbEntity::cast(clone()));
  if (moved == nullptr) return Kv::eNotApplicable;
  const Kv::ErrorStatus status = moved->transformBy(transform);
  if (status != Kv::eOk) return status;
  copy = moved.release();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbEntity::getGripPoints(KvGePoint3dArray&, KvDbIntArray&, KvDbIntArray&) const {
  assertReadEnabled();
  return Kv::eNotApplicable;
}

Kv::ErrorStatus KvDbEntity::getGripPoints(KvDbGripDataPtrArray&, double, int, const KvGeVector3d&, int) const {
  assertReadEnabled();
  return Kv::eNotApplicable;
}

void KvDbEntity::gripStatus(KvDb::GripStat) {}

Kv::ErrorStatus KvDbEntity::moveGripPointsAt(const KvDbIntArray&, const KvGeVector3d&) {
  assertWriteEnabled();
  return Kv::eNotApplicable;
}

Kv::ErrorStatus KvDbEntity::moveGripPointsAt(const KvDbVoidPtrArray&, const KvGeVector3d&, int) {
  assertWriteEnabled();
  return Kv::eNotApplicable;
}

Kv::ErrorStatus KvDbEntity::getStretchPoints(KvGePoint3dArray&) const {
  assertReadEnabled();
  return Kv::eNotApplicable;
}

Kv::ErrorStatus KvDbEntity::moveStretchPointsAt(const KvDbIntArray&, const KvGeVector3d&) {
  assertWriteEnabled();
  return Kv::eNotApplicable;
}

Kv::ErrorStatus KvDbEntity::getOsnapPoints(KvDb::OsnapMode, KvGsMarker, const KvGePoint3d&, const KvGePoint3d&,
                                           const KvGeMatrix3d&, KvGePoint3dArray&, KvDbIntArray&) const {
  assertReadEnabled();
  return Kv::eNotApplicable;
}

Kv::ErrorStatus KvDbEntity::getSubentPathsAtGsMarker(KvDb::SubentType, KvGsMarker, const KvGePoint3d&,
                                                     const KvGeMatrix3d&, KvArray<KvDbFullSubentPath>&) const {
  assertReadEnabled();
  return Kv::eNotApplicable;
}

Kv::ErrorStatus KvDbEntity::getGsMarkersAtSubentPath(const KvDbFullSubentPath&, KvGsMarkerArray&) const {
  assertReadEnabled();
  return Kv::eNotApplicable;
}

KvDbEntity* KvDbEntity::subentPtr(const KvDbFullSubentPath&) const {
  assertReadEnabled();
  return nullptr;
}

Kv::ErrorStatus KvDbEntity::intersectWith(const KvDbEntity*, KvDb::Intersect, KvGePoint3dArray&, KvGsMarker,
                                          KvGsMarker) const {
  assertReadEnabled();
  return Kv::eNotApplicable;
}

Kv::ErrorStatus KvDbEntity::intersectWith(const KvDbEntity*, KvDb::Intersect, const KvGePlane&, KvGePoint3dArray&,
                                          KvGsMarker, KvGsMarker) const {
  assertReadEnabled();
  return Kv::eNotApplicable;
}

Kv::ErrorStatus KvDbEntity::setPropertiesFrom(const KvDbEntity* other, bool doSubents) {
  assertWriteEnabled();
  if (other == nullptr) return Kv::eNullPtr;
  // Ids of another drawing mean nothing here: the names are taken instead.
  if (database() != nullptr && other->database() != database()) {
    // A layer name unknown here ends the call before anything has changed. An unknown linetype
    // ends it after the layer has been set, with colour, scale, weight and visibility still the
    // old ones.
    if (const Kv::ErrorStatus status = setLayer(other->layer().text(), doSubents); status != Kv::eOk) return status;
    if (const Kv::ErrorStatus status = setLinetype(other->linetype().text(), doSubents); status != Kv::eOk) {
      return status;
    }
  } else {
    // This branch also serves an entity that has no database yet. The ids may then belong to the
    // other's drawing, and setDatabaseDefaults replaces them if the entity joins a different one.
    layerId_ = other->layerId_;
    linetypeId_ = other->linetypeId_;
    // The waiting names travel with the ids, and an empty one overwrites a name held here, so that
    // id and name keep describing the same choice.
    setPendingName(&Uncommon::pendingLayerName, other->uncommon().pendingLayerName);
    setPendingName(&Uncommon::pendingLinetypeName, other->uncommon().pendingLinetypeName);
  }
  setColor(other->color(), doSubents);
  setLinetypeScale(other->linetypeScale(), doSubents);
  setLineWeight(other->lineWeight(), doSubents);
  return setVisible(other->visible(), doSubents);
}

namespace {

// Extended data group codes that hold geometry in world coordinates.
constexpr int kXdataWorldPoint = 1011;
constexpr int kXdataDisplacement = 1012;
constexpr int kXdataDirection = 1013;
constexpr int kXdataDistance = 1041;
constexpr int kXdataScaleFactor = 1042;

// Extended data stores vectors as points. Turning the value into a vector first makes the
// transform treat it as a direction with a length, not as a position.
KvGeVector3d movedVector(const KvGePoint3d& stored, const KvGeMatrix3d& transform) {
  KvGeVector3d vector = stored.asVector();
  return vector.transformBy(transform);
}

}  // namespace

Kv::ErrorStatus KvDbEntity::xDataTransformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  // The work is done on a copy of the list, which setXData puts back in one step once each item
  // has been handled.
  std::vector<KvResBuf> moved = xData();
  const double scale = transform.scale();
  for (KvResBuf& item : moved) {
    switch (item.restype) {
      case kXdataWorldPoint: item.point.transformBy(transform); break;
      case kXdataDisplacement: {
        const KvGeVector3d displacement = movedVector(item.point, transform);
        item.point = KvGePoint3d(displacement.x, displacement.y, displacement.z);
        break;
      }
      case kXdataDirection: {
        // A direction must keep unit length. If the transform doubles sizes, (1, 0, 0) becomes (2,
        // 0, 0), and normal() brings it back to (1, 0, 0).
        const KvGeVector3d direction = movedVector(item.point, transform).normal();
        item.point = KvGePoint3d(direction.x, direction.y, direction.z);
        break;
      }
      case kXdataDistance:
      // Lengths follow the overall scale: with a scale of 2, a stored distance of 5 becomes 10.
      // Items with group codes not named in this switch stay as they are.
      case kXdataScaleFactor: item.real *= scale; break;
      default: break;
    }
  }
  setXData(std::move(moved));
  return Kv::eOk;
}

// A curve class without answers of its own counts as open, and the queries below refuse without
// writing to their outputs.
bool KvDbCurve::isClosed() const { return false; }
Kv::ErrorStatus KvDbCurve::getStartPoint(KvGePoint3d&) const { return Kv::eNotApplicable; }
Kv::ErrorStatus KvDbCurve::getEndPoint(KvGePoint3d&) const { return Kv::eNotApplicable; }
Kv::ErrorStatus KvDbCurve::getPointAtDist(double, KvGePoint3d&) const { return Kv::eNotApplicable; }
Kv::ErrorStatus KvDbCurve::getLength(double&) const { return Kv::eNotApplicable; }

Kv::ErrorStatus KvDbEntity::adoptFollower(KvDbObjectId) { return Kv::eNotApplicable; }
Kv::ErrorStatus KvDbEntity::adoptSequenceEnd(KvDbObjectId) { return Kv::eNotApplicable; }

// The order of these writes is the format: dwgInFields reads the same fields in the same order, so
// a field added to one has to be added at the same place in the other. The pending names are
// written even when empty, which keeps the layout fixed.
Kv::ErrorStatus KvDbEntity::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbObject::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeHardPointerId(layerId_);
  filer->writeHardPointerId(linetypeId_);
  filer->writeString(uncommon().pendingLayerName);
  filer->writeString(uncommon().pendingLinetypeName);
  kvdbWriteColor(filer, color_);
  filer->writeDouble(linetypeScale_);
  filer->writeInt32(lineWeight_);
  filer->writeBool(visible_);
  filer->writeBool(paperSpace_);
  return kvdbDwgOutResBufs(filer, uncommon().otherCommonGroups);
}

Kv::ErrorStatus KvDbEntity::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbObject::dwgInFields(filer); status != Kv::eOk) return status;
  // The weight is read as a plain 32-bit integer and cast afterwards. Starting from the present
  // weight gives the local a defined value if the read stores nothing.
  std::int32_t weight = lineWeight_;
  filer->readHardPointerId(&layerId_);
  filer->readHardPointerId(&linetypeId_);
  KvString pendingLayer;
  KvString pendingLinetype;
  filer->readString(&pendingLayer);
  filer->readString(&pendingLinetype);
  setPendingName(&Uncommon::pendingLayerName, pendingLayer);
  setPendingName(&Uncommon::pendingLinetypeName, pendingLinetype);
  kvdbReadColor(filer, color_);
  filer->readDouble(&linetypeScale_);
  filer->readInt32(&weight);
  filer->readBool(&visible_);
  filer->readBool(&paperSpace_);
  lineWeight_ = static_cast<KvDb::LineWeight>(weight);
  // The single reads above are not checked one by one. A failure is caught here, before the group
  // list is read, and by then some members may already hold new values.
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  std::vector<KvResBuf> otherCommonGroups;
  const Kv::ErrorStatus status = kvdbDwgInResBufs(filer, otherCommonGroups);
  // An entity with no extra groups stays without an Uncommon. One that already has it takes the
  // list even when empty, so that old groups do not survive the read.
  if (uncommon_ || !otherCommonGroups.empty()) uncommonForWrite().otherCommonGroups = std::move(otherCommonGroups);
  return status;
}

// Readers of an entity without rare data share one empty object, so they need no null test and
// allocate nothing. A reference taken in that state does not follow a later uncommonForWrite,
// which creates a separate object.
const KvDbEntity::Uncommon& KvDbEntity::uncommon() const {
  static const Uncommon kNone;
  return uncommon_ ? *uncommon_ : kNone;
}

KvDbEntity::Uncommon& KvDbEntity::uncommonForWrite() {
  if (!uncommon_) uncommon_ = std::make_unique<Uncommon>();
  return *uncommon_;
}

// An empty name is written only when the struct exists, where it clears the old name. Otherwise
// there is nothing to clear and no reason to allocate.
void KvDbEntity::setPendingName(KvString Uncommon::*which, const KvString& name) {
  if (uncommon_ || !name.isEmpty()) uncommonForWrite().*which = name;
}

// A null layer or linetype id in the source leaves the target's own in place, and pending names
// are not carried over. Hidden layers are allowed, and the target's followers are not touched.
void kvdbTakeProperties(KvDbEntity& target, const KvDbEntity& source) {
  if (!source.layerId().isNull()) target.setLayer(source.layerId(), false, true);
  if (!source.linetypeId().isNull()) target.setLinetype(source.linetypeId(), false);
  target.setColor(source.color(), false);
  target.setLinetypeScale(source.linetypeScale(), false);
  target.setLineWeight(source.lineWeight(), false);
  target.setVisible(source.visible(), false);
}

Kv::ErrorStatus kvdbMakeSequenceEnd(const KvDbEntity& owner, KvDbObjectId& sequenceEnd) {
  auto* marker = new KvDbSequenceEnd;
  KvDbObjectId id;
  if (Kv::ErrorStatus status = kvdbAttachOwned(owner.database(), marker, owner.objectId(), id); status != Kv::eOk) {
    if (id.isNull()) delete marker;  // once attached, the database owns it
    return status;
  }
  // The property setters need the marker open for writing, so they run before close(). sequenceEnd
  // is set only when all has succeeded.
  kvdbTakeProperties(*marker, owner);
  marker->close();
  sequenceEnd = id;
  return Kv::eOk;
}
