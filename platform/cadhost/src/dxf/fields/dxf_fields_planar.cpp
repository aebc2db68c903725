// How faces, solids, traces, points, shapes, rays, construction lines,
// splines and the kept entities file themselves as DXF groups, in the order
// the format gives. Groups of a class's own part that it does not model
// are kept and written back at the end of that part.
#include <cstdint>

#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_kept_entities.h"
#include "cadhost/kv_db_planar.h"
#include "cadhost/kv_db_spline.h"
#include "dxf/dxf_group_codes.h"
#include "dxf/fields/dxf_fields_common.h"

namespace {

// Each entity files in two steps: KvDbEntity reads or writes its part first, and only if that
// succeeds does the class handle its own part. Writing puts out a subclass marker, then the
// modelled groups; reading goes up to the next marker and sorts items by group code. Faces,
// shapes, unbounded lines and splines do this by hand through the local readSubclass, while filled
// quads and points hand a group table to the helpers in kvdxf. A kept entity models nothing and
// holds all that follows the entity part, markers included.
constexpr int kCornerGroups[4] = {10, 11, 12, 13};

// Which corner a group code gives; -1 for none.
int cornerOf(int groupCode) {
  // The index found is also the index into corners_, so code 12 gives corner 2. Code 70 matches
  // none and gives -1, which sends the face's reader on to its other groups.
  for (int i = 0; i < 4; ++i)
    if (kCornerGroups[i] == groupCode) return i;
  return -1;
}

// Reads the items of the subclass `marker`, handing each to `model`; what it
// does not take (answers false) is kept when the marker was there.
template <class Model>
void readSubclass(KvDbDxfFiler* filer, const KvChar* marker, std::vector<KvResBuf>& kept, Model model) {
  // This has to come before the loop, because nextSubclassItem stops at a marker and would end the
  // loop on the class's own one. Without the marker, items are still offered to the model, but
  // those it does not take are dropped, since nothing shows that they belong to this class.
  const bool ownSubclass = filer->atSubclassData(marker);
  // keepGroup appends, so groups from an earlier read would otherwise be written back along with
  // the new ones.
  kept.clear();
  KvResBuf item;
  // The marker that ends the loop is pushed back, so whoever reads next still finds it.
  while (kvdxf::nextSubclassItem(filer, item)) {
    // The model must be asked first: with the two conditions swapped, items that came without the
    // marker would never reach the fields.
    if (!model(item) && ownSubclass) kvdxf::keepGroup(filer, kept, item);
  }
}

}  // namespace

// --- faces, solids and traces ---

Kv::ErrorStatus KvDbFace::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbFace");
  for (int i = 0; i < 4; ++i) filer->writePoint3d(kCornerGroups[i], corners_[i]);
  if (invisibleEdges_ != 0) filer->writeInt16(70, invisibleEdges_);
  kvdxf::writeItems(filer, otherGroups_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbFace::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  readSubclass(filer, u"AcDbFace", otherGroups_, [this](const KvResBuf& item) {
    if (const int corner = cornerOf(item.restype); corner >= 0) {
      corners_[corner] = item.point;
      return true;
    }
    if (item.restype != 70) return false;
    // Only the four low bits are edge flags, one per edge. A filed 21 (binary 10101) is held as 5,
    // and the higher bit is not written back.
    invisibleEdges_ = static_cast<std::int16_t>(item.integer & 0xF);
    return true;
  });
  return Kv::eOk;
}

// Solids and traces share the trace's marker.
constexpr kvdxf::SubclassGroup kTraceGroups[] = {
    {.code = 10},  // the four corners
    {.code = 11},
    {.code = 12},
    {.code = 13},
    {.code = dxfcode::kThickness, .omit = kvdxf::Omit::kWhenZero},
    {.code = dxfcode::kExtrusion, .omit = kvdxf::Omit::kWhenZAxis},
};

Kv::ErrorStatus KvDbFilledQuad::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  using kvdxf::memberOf;
  // The values carry no group codes of their own and are matched to kTraceGroups by position, so
  // the two must keep the same order and length.
  kvdxf::writeSubclass(filer, u"AcDbTrace", kTraceGroups,
                       {memberOf(corners_[0]), memberOf(corners_[1]), memberOf(corners_[2]), memberOf(corners_[3]),
                        memberOf(thickness_), memberOf(normal_)});
  kvdxf::writeItems(filer, otherGroups_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbFilledQuad::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  // The pointers follow the same table order as the values in dxfOutFields; a group added to the
  // table needs its member in both lists.
  kvdxf::readSubclass(filer, u"AcDbTrace", kTraceGroups,
                      {&corners_[0], &corners_[1], &corners_[2], &corners_[3], &thickness_, &normal_},
                      &otherGroups_);
  return Kv::eOk;
}

// --- points and shapes ---

constexpr kvdxf::SubclassGroup kPointGroups[] = {
    {.code = 10},  // position
    {.code = dxfcode::kThickness, .omit = kvdxf::Omit::kWhenZero},
    {.code = dxfcode::kExtrusion, .omit = kvdxf::Omit::kWhenZAxis},
    {.code = 50, .omit = kvdxf::Omit::kWhenZero, .real = kvdxf::Real::kDegrees},  // x axis of its own system
};

Kv::ErrorStatus KvDbPoint::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  using kvdxf::memberOf;
  kvdxf::writeSubclass(filer, u"AcDbPoint", kPointGroups,
                       {memberOf(position_), memberOf(thickness_), memberOf(normal_), memberOf(ecsRotation_)});
  kvdxf::writeItems(filer, otherGroups_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbPoint::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  kvdxf::readSubclass(filer, u"AcDbPoint", kPointGroups, {&position_, &thickness_, &normal_, &ecsRotation_},
                      &otherGroups_);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbShape::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbShape");
  if (thickness_ != 0.0) filer->writeDouble(39, thickness_);
  filer->writePoint3d(10, position_);
  filer->writeDouble(40, size_);
  filer->writeString(2, name_);
  // The last four groups go out only when they differ from their defaults, and the default width
  // factor is 1, not 0. The reader sets a field only when its group comes, so an omitted one
  // leaves the value the object already held.
  if (rotation_ != 0.0) filer->writeAngle(50, rotation_);
  if (widthFactor_ != 1.0) filer->writeDouble(41, widthFactor_);
  if (oblique_ != 0.0) filer->writeAngle(51, oblique_);
  if (!kvdxf::isZAxis(normal_)) filer->writeVector3d(210, normal_);
  kvdxf::writeItems(filer, otherGroups_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbShape::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  readSubclass(filer, u"AcDbShape", otherGroups_, [this](const KvResBuf& item) {
    switch (item.restype) {
      case 39:
        thickness_ = item.real;
        return true;
      case 10:
        position_ = item.point;
        return true;
      case 40:
        size_ = item.real;
        return true;
      case 2:
        name_ = item.text;
        return true;
      case 50:
        // Angles are filed in degrees and held in radians: a filed 90 becomes about 1.5708.
        rotation_ = kvdxf::degreesToRadians(item.real);
        return true;
      case 41:
        widthFactor_ = item.real;
        return true;
      case 51:
        oblique_ = kvdxf::degreesToRadians(item.real);
        return true;
      case 210:
        normal_ = item.point.asVector();
        return true;
      default:
        // Answering false leaves the item to readSubclass, which decides whether it is kept.
        return false;
    }
  });
  return Kv::eOk;
}

// --- rays and construction lines ---

Kv::ErrorStatus KvDbUnboundedLine::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  // The same marker is asked for when reading, so the classes that share this code need only
  // differ in what subclassMarker() gives.
  filer->writeString(dxfcode::kSubclassMarker, subclassMarker());
  filer->writePoint3d(10, basePoint_);
  // The direction is filed as a point, with the origin added only to change its type: (0.6, 0.8,
  // 0) goes out with just those coordinates, and asVector() turns it back on reading.
  filer->writePoint3d(11, KvGePoint3d::kOrigin + unitDir_);
  kvdxf::writeItems(filer, otherGroups_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbUnboundedLine::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  readSubclass(filer, subclassMarker(), otherGroups_, [this](const KvResBuf& item) {
    switch (item.restype) {
      case 10:
        basePoint_ = item.point;
        return true;
      case 11:
        unitDir_ = item.point.asVector();
        return true;
      default:
        return false;
    }
  });
  return Kv::eOk;
}

// --- splines ---

namespace {

constexpr std::int16_t kSplinePlanarFlag = 8;

}  // namespace

// The counts say how many knots, control points and fit points follow;
// the lists themselves come after the tolerances and tangents.
Kv::ErrorStatus KvDbSpline::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbSpline");
  // A planar spline states its normal even when it is the Z axis; any other spline does so only
  // when the normal differs from it.
  if ((flags_ & kSplinePlanarFlag) != 0 || !kvdxf::isZAxis(normal_)) filer->writeVector3d(210, normal_);
  filer->writeInt16(70, flags_);
  filer->writeInt16(71, degree_);
  // The counts are taken from the lists at the moment of writing, so they agree with the groups
  // that follow.
  filer->writeInt32(72, static_cast<std::int32_t>(knots_.size()));
  filer->writeInt32(73, static_cast<std::int32_t>(controlPoints_.size()));
  filer->writeInt32(74, static_cast<std::int32_t>(fitPoints_.size()));
  filer->writeDouble(42, knotTolerance_);
  filer->writeDouble(43, controlPointTolerance_);
  // The fit tolerance goes out only when there are fit points.
  if (!fitPoints_.empty()) filer->writeDouble(44, fitTolerance_);
  if (hasStartTangent_) filer->writeVector3d(12, startTangent_);
  if (hasEndTangent_) filer->writeVector3d(13, endTangent_);
  for (double knot : knots_) filer->writeDouble(40, knot);
  // Weights have no count of their own, and an empty list writes no group 41.
  for (double weight : weights_) filer->writeDouble(41, weight);
  for (const KvGePoint3d& point : controlPoints_) filer->writePoint3d(10, point);
  for (const KvGePoint3d& point : fitPoints_) filer->writePoint3d(11, point);
  kvdxf::writeItems(filer, otherGroups_);
  return filer->filerStatus();
}

// The counts in the file are not trusted: the lists hold what came.
Kv::ErrorStatus KvDbSpline::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  // The reader appends to these lists, so a second read into the same object would turn 8 knots
  // into 16 without this.
  knots_.clear();
  weights_.clear();
  controlPoints_.clear();
  fitPoints_.clear();
  // No group says that a tangent is absent; it shows only in 12 or 13 not coming, so both flags
  // must start out false.
  hasStartTangent_ = false;
  hasEndTangent_ = false;
  readSubclass(filer, u"AcDbSpline", otherGroups_, [this](const KvResBuf& item) {
    switch (item.restype) {
      case 210:
        normal_ = item.point.asVector();
        return true;
      case 70:
        flags_ = static_cast<std::int16_t>(item.integer);
        return true;
      case 71:
        degree_ = static_cast<std::int16_t>(item.integer);
        return true;
      // The counts are ignored but still taken. Answering false would put them among the kept
      // groups, and they would be written a second time beside the fresh ones.
      case 72:
      case 73:
      case 74:
        return true;
      case 42:
        knotTolerance_ = item.real;
        return true;
      case 43:
        controlPointTolerance_ = item.real;
        return true;
      case 44:
        fitTolerance_ = item.real;
        return true;
      case 12:
        hasStartTangent_ = true;
        startTangent_ = item.point.asVector();
        return true;
      case 13:
        hasEndTangent_ = true;
        endTangent_ = item.point.asVector();
        return true;
      case 40:
        // Each code fills its own list, so only the order within one code matters, not how knots,
        // weights and points are mixed.
        knots_.push_back(item.real);
        return true;
      case 41:
        weights_.push_back(item.real);
        return true;
      case 10:
        controlPoints_.push_back(item.point);
        return true;
      case 11:
        fitPoints_.push_back(item.point);
        return true;
      default:
        return false;
    }
  });
  return Kv::eOk;
}

// --- kept entities ---

Kv::ErrorStatus KvDbKeptEntity::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  // No marker is written here, because the kept groups already contain the markers that were read.
  return kvdxf::writeItems(filer, groups_);
}

Kv::ErrorStatus KvDbKeptEntity::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  // readRemainingItems adds to the end of the list and does not stop at subclass markers.
  groups_.clear();
  kvdxf::readRemainingItems(filer, groups_);
  // This comes last so that the call finds the complete new list.
  keptGroupsChanged();
  return Kv::eOk;
}
