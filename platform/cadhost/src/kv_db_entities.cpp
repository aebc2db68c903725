// The concrete entities the host provides: lines, circles, arcs, ellipses,
// single-line texts, lightweight polylines, and the end markers of the
// followers of complex entities.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_filer.h"
#include "kv_db_bulge.h"
#include "kv_db_curve_ops.h"
#include "kv_db_model_support.h"
#include "kv_db_ocs.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// How far from perpendicular an ellipse's normal may be to its major axis
// (the cosine of the angle between them), so that computed axes pass.
constexpr double kPerpendicularTolerance = 1e-9;

// Extents of the curve center + cos(t) u + sin(t) v for t from `start`
// counter-clockwise to `end` (one turn at most): the two ends and every
// point where a world coordinate turns.
KvDbExtents conicExtents(const KvGePoint3d& center, const KvGeVector3d& u, const KvGeVector3d& v, double start,
                         double end) {
  // The end is unrolled to lie after the start, so that the test below is a plain comparison.
  // Equal angles become a whole turn.
  end = start + kvcurve::sweepOf(start, end);
  auto at = [&](double t) { return center + u * std::cos(t) + v * std::sin(t); };
  KvDbExtents extents;
  extents.addPoint(at(start));
  extents.addPoint(at(end));
  const double us[3] = {u.x, u.y, u.z};
  const double vs[3] = {v.x, v.y, v.z};
  // Each world coordinate has the form c + u cos t + v sin t. Its slope is zero where tan t = v /
  // u, that is at atan2(v, u) and half a turn further on, which are its largest and smallest
  // values.
  for (int axis = 0; axis < 3; ++axis) {
    // This coordinate is constant along the curve, so it has no turning point.
    if (us[axis] == 0.0 && vs[axis] == 0.0) continue;
    const double turn = std::atan2(vs[axis], us[axis]);
    for (double t : {turn, turn + std::numbers::pi}) {
      // Moves t by whole turns into the first turn from the start. The inner fmod may be negative,
      // hence the added turn and the second fmod. For a unit circle's arc from 3π/2 to π/2, `end`
      // is 5π/2: the x coordinate's turn at 0 moves to 2π and counts, while the one at π moves to
      // 3π and is left out.
      double shifted = start + std::fmod(std::fmod(t - start, kTwoPi) + kTwoPi, kTwoPi);
      if (shifted <= end) extents.addPoint(at(shifted));
    }
  }
  return extents;
}

}  // namespace

// Gives the target the source's common properties. A null layer or linetype is passed over,
// leaving the target with the one it has.
void kvdbTakeProperties(KvDbEntity& target, const KvDbEntity& source) {
  if (!source.layerId().isNull()) target.setLayer(source.layerId(), false, true);
  if (!source.linetypeId().isNull()) target.setLinetype(source.linetypeId(), false);
  target.setColor(source.color(), false);
  target.setLinetypeScale(source.linetypeScale(), false);
  target.setLineWeight(source.lineWeight(), false);
  target.setVisible(source.visible(), false);
}

// Makes the end marker as an object owned by `owner`, gives it the owner's properties and closes
// it. `sequenceEnd` is written only on success.
Kv::ErrorStatus kvdbMakeSequenceEnd(const KvDbEntity& owner, KvDbObjectId& sequenceEnd) {
  auto* marker = new KvDbSequenceEnd;
  KvDbObjectId id;
  if (Kv::ErrorStatus status = kvdbAttachOwned(owner.database(), marker, owner.objectId(), id); status != Kv::eOk) {
    // The id tells who must free the marker: while it is null the marker was never attached and
    // still belongs to this function.
    if (id.isNull()) delete marker;  // once attached, the database owns it
    return status;
  }
  kvdbTakeProperties(*marker, owner);
  marker->close();
  sequenceEnd = id;
  return Kv::eOk;
}

// ---- Line

KvDbLine::KvDbLine(const KvGePoint3d& start, const KvGePoint3d& end) : start_(start), end_(end) {}

KvGePoint3d KvDbLine::startPoint() const {
  assertReadEnabled();
  return start_;
}

KvGePoint3d KvDbLine::endPoint() const {
  assertReadEnabled();
  return end_;
}

// As with the other setters here, a refused value leaves the stored one untouched.
Kv::ErrorStatus KvDbLine::setStartPoint(const KvGePoint3d& p) {
  assertWriteEnabled();
  if (!kvdbIsFinite(p)) return Kv::eInvalidInput;
  start_ = p;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLine::setEndPoint(const KvGePoint3d& p) {
  assertWriteEnabled();
  if (!kvdbIsFinite(p)) return Kv::eInvalidInput;
  end_ = p;
  return Kv::eOk;
}

double KvDbLine::thickness() const {
  assertReadEnabled();
  return thickness_;
}

KvGeVector3d KvDbLine::normal() const {
  assertReadEnabled();
  return normal_;
}

Kv::ErrorStatus KvDbLine::setNormal(const KvGeVector3d& normal) {
  assertWriteEnabled();
  if (!kvdbIsFinite(normal) || normal.isZeroLength()) return Kv::eInvalidInput;
  // Kept at unit length because getGeomExtents multiplies it by the thickness to get the offset.
  normal_ = normal.normal();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLine::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  KvDbExtents result;
  result.addPoint(start_);
  result.addPoint(end_);
  // A thick line is a flat strip, so the two ends moved along the normal are its other corners. A
  // line in the plane z = 0 with normal (0,0,1) and thickness 5 reaches up to z = 5; a negative
  // thickness reaches the other way.
  if (thickness_ != 0.0) {
    result.addPoint(start_ + normal_ * thickness_);
    result.addPoint(end_ + normal_ * thickness_);
  }
  extents = result;
  return Kv::eOk;
}

// Maps both ends and the direction of the normal, and brings the normal back to unit length, since
// scaling in the transform would stretch it.
Kv::ErrorStatus KvDbLine::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  // The normal is tried on a copy first, so that a transform that flattens it to nothing is
  // refused before either end has moved.
  KvGeVector3d normal = normal_;
  normal.transformBy(transform);
  if (normal.isZeroLength()) return Kv::eInvalidInput;
  start_.transformBy(transform);
  end_.transformBy(transform);
  normal_ = normal.normal();
  return Kv::eOk;
}

// The base class writes first, then the fields in a fixed order. dwgInFields must read the same
// fields in the same order, so a change to one needs the same change in the other.
Kv::ErrorStatus KvDbLine::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writePoint3d(start_);
  filer->writePoint3d(end_);
  filer->writeDouble(thickness_);
  filer->writeVector3d(normal_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbLine::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgInFields(filer); status != Kv::eOk) return status;
  // The values go straight into the members, past the checks of the setters, and the filer's
  // status is asked for once after the last. The caller must heed that status before using the
  // line.
  filer->readPoint3d(&start_);
  filer->readPoint3d(&end_);
  filer->readDouble(&thickness_);
  filer->readVector3d(&normal_);
  return filer->filerStatus();
}

// ---- Circle

KvDbCircle::KvDbCircle(const KvGePoint3d& center, const KvGeVector3d& normal, double radius)
    : center_(center), normal_(normal.isZeroLength() ? KvGeVector3d::kZAxis : normal.normal()), radius_(radius) {}

KvGePoint3d KvDbCircle::center() const {
  assertReadEnabled();
  return center_;
}

// The centre is in the circle's own coordinate system, fixed by the normal, and not in world
// coordinates.
Kv::ErrorStatus KvDbCircle::setCenter(const KvGePoint3d& center) {
  assertWriteEnabled();
  if (!kvdbIsFinite(center)) return Kv::eInvalidInput;
  center_ = center;
  return Kv::eOk;
}

double KvDbCircle::radius() const {
  assertReadEnabled();
  return radius_;
}

Kv::ErrorStatus KvDbCircle::setRadius(double radius) {
  assertWriteEnabled();
  // Written as a negated comparison so that NaN is refused along with zero and negative radii.
  if (!(radius > 0.0) || !std::isfinite(radius)) return Kv::eInvalidInput;
  radius_ = radius;
  return Kv::eOk;
}

KvGeVector3d KvDbCircle::normal() const {
  assertReadEnabled();
  return normal_;
}

// The centre's numbers are not converted to the new system, so the same centre may stand for
// another world point afterwards.
Kv::ErrorStatus KvDbCircle::setNormal(const KvGeVector3d& normal) {
  assertWriteEnabled();
  if (!kvdbIsFinite(normal) || normal.isZeroLength()) return Kv::eInvalidInput;
  normal_ = normal.normal();
  return Kv::eOk;
}

double KvDbCircle::thickness() const {
  assertReadEnabled();
  return thickness_;
}

Kv::ErrorStatus KvDbCircle::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  KvGeVector3d xAxis, yAxis;
  // The axes are unit world directions; multiplied by the radius they are the two half axes
  // conicExtents expects.
  kvdbOcsAxes(normal_, xAxis, yAxis);
  // The centre is kept in the circle's own coordinate system, as the file
  // keeps it.
  extents = conicExtents(kvdbOcsToWorld(normal_, center_), xAxis * radius_, yAxis * radius_, 0.0, kTwoPi);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbCircle::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writePoint3d(center_);
  filer->writeVector3d(normal_);
  filer->writeDouble(radius_);
  filer->writeDouble(thickness_);
  return filer->filerStatus();
}

// Mirrors dwgOutFields field by field. A radius read here does not pass through setRadius, so the
// curve operations must cope with a radius of zero.
Kv::ErrorStatus KvDbCircle::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readPoint3d(&center_);
  filer->readVector3d(&normal_);
  filer->readDouble(&radius_);
  filer->readDouble(&thickness_);
  return filer->filerStatus();
}

// ---- Arc

KvDbArc::KvDbArc(const KvGePoint3d& center, double radius, double startAngle, double endAngle)
    : center_(center), radius_(radius), startAngle_(startAngle), endAngle_(endAngle) {}

KvGePoint3d KvDbArc::center() const {
  assertReadEnabled();
  return center_;
}

Kv::ErrorStatus KvDbArc::setCenter(const KvGePoint3d& center) {
  assertWriteEnabled();
  if (!kvdbIsFinite(center)) return Kv::eInvalidInput;
  center_ = center;
  return Kv::eOk;
}

double KvDbArc::radius() const {
  assertReadEnabled();
  return radius_;
}

Kv::ErrorStatus KvDbArc::setRadius(double radius) {
  assertWriteEnabled();
  if (!(radius > 0.0) || !std::isfinite(radius)) return Kv::eInvalidInput;
  radius_ = radius;
  return Kv::eOk;
}

double KvDbArc::startAngle() const {
  assertReadEnabled();
  return startAngle_;
}

// A finite angle is kept as given, without bringing it into one turn; sweepOf does that when the
// arc is measured or its extents are taken.
Kv::ErrorStatus KvDbArc::setStartAngle(double angle) {
  assertWriteEnabled();
  if (!std::isfinite(angle)) return Kv::eInvalidInput;
  startAngle_ = angle;
  return Kv::eOk;
}

double KvDbArc::endAngle() const {
  assertReadEnabled();
  return endAngle_;
}

// The end may be smaller than the start: the arc then runs counter-clockwise through angle zero.
// An end equal to the start makes a whole circle.
Kv::ErrorStatus KvDbArc::setEndAngle(double angle) {
  assertWriteEnabled();
  if (!std::isfinite(angle)) return Kv::eInvalidInput;
  endAngle_ = angle;
  return Kv::eOk;
}

KvGeVector3d KvDbArc::normal() const {
  assertReadEnabled();
  return normal_;
}

// Also turns the plane in which the centre and both angles are read, as their stored numbers stay
// the same.
Kv::ErrorStatus KvDbArc::setNormal(const KvGeVector3d& normal) {
  assertWriteEnabled();
  if (!kvdbIsFinite(normal) || normal.isZeroLength()) return Kv::eInvalidInput;
  normal_ = normal.normal();
  return Kv::eOk;
}

double KvDbArc::thickness() const {
  assertReadEnabled();
  return thickness_;
}

Kv::ErrorStatus KvDbArc::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  KvGeVector3d xAxis, yAxis;
  kvdbOcsAxes(normal_, xAxis, yAxis);
  // The centre is kept in the arc's own coordinate system.
  const KvGePoint3d worldCenter = kvdbOcsToWorld(normal_, center_);
  extents = conicExtents(worldCenter, xAxis * radius_, yAxis * radius_, startAngle_, endAngle_);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbArc::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writePoint3d(center_);
  filer->writeVector3d(normal_);
  filer->writeDouble(radius_);
  filer->writeDouble(startAngle_);
  filer->writeDouble(endAngle_);
  filer->writeDouble(thickness_);
  return filer->filerStatus();
}

// The order matches dwgOutFields: the thickness comes last, after both angles.
Kv::ErrorStatus KvDbArc::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readPoint3d(&center_);
  filer->readVector3d(&normal_);
  filer->readDouble(&radius_);
  filer->readDouble(&startAngle_);
  filer->readDouble(&endAngle_);
  filer->readDouble(&thickness_);
  return filer->filerStatus();
}

// ---- Ellipse

Kv::ErrorStatus KvDbEllipse::set(const KvGePoint3d& center, const KvGeVector3d& unitNormal,
                                 const KvGeVector3d& majorAxis, double radiusRatio, double startAngle,
                                 double endAngle) {
  assertWriteEnabled();
  // The checks all come before the first assignment, so a refused call leaves the ellipse as it
  // was.
  if (!kvdbIsFinite(center) || !kvdbIsFinite(unitNormal) || !kvdbIsFinite(majorAxis) || !std::isfinite(startAngle) ||
      !std::isfinite(endAngle))
    return Kv::eInvalidInput;
  // A vector without length has no direction, so this has to precede the calls to normal() below.
  if (majorAxis.isZeroLength() || unitNormal.isZeroLength()) return Kv::eInvalidInput;
  // The ratio is minor to major, so 1 is a circle and a larger value would make the minor axis the
  // longer one. NaN fails both comparisons and is refused.
  if (!(radiusRatio > 0.0 && radiusRatio <= 1.0)) return Kv::eInvalidInput;
  const KvGeVector3d normal = unitNormal.normal();
  // With both vectors at unit length the dot product is the cosine of the angle between them, so
  // the tolerance does not depend on the size of the ellipse.
  if (std::fabs(normal.dotProduct(majorAxis.normal())) > kPerpendicularTolerance) return Kv::eInvalidInput;
  center_ = center;
  normal_ = normal;
  // Kept at full length, unlike the normal: its length is the major radius.
  majorAxis_ = majorAxis;
  radiusRatio_ = radiusRatio;
  startAngle_ = startAngle;
  endAngle_ = endAngle;
  return Kv::eOk;
}

KvGePoint3d KvDbEllipse::center() const {
  assertReadEnabled();
  return center_;
}

KvGeVector3d KvDbEllipse::normal() const {
  assertReadEnabled();
  return normal_;
}

KvGeVector3d KvDbEllipse::majorAxis() const {
  assertReadEnabled();
  return majorAxis_;
}

KvGeVector3d KvDbEllipse::minorAxis() const {
  assertReadEnabled();
  // Derived on demand rather than stored, so it cannot disagree with the other fields. With normal
  // (0,0,1), major axis (4,0,0) and ratio 0.5 it is (0,2,0). The order of the cross product makes
  // growing parameters run counter-clockwise about the normal.
  return normal_.crossProduct(majorAxis_) * radiusRatio_;
}

double KvDbEllipse::radiusRatio() const {
  assertReadEnabled();
  return radiusRatio_;
}

double KvDbEllipse::startAngle() const {
  assertReadEnabled();
  return startAngle_;
}

double KvDbEllipse::endAngle() const {
  assertReadEnabled();
  return endAngle_;
}

Kv::ErrorStatus KvDbEllipse::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  // Unlike those of a circle or an arc, the centre and axes are already world values and need no
  // conversion through the normal.
  extents = conicExtents(center_, majorAxis_, minorAxis(), startAngle_, endAngle_);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbEllipse::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writePoint3d(center_);
  filer->writeVector3d(normal_);
  filer->writeVector3d(majorAxis_);
  filer->writeDouble(radiusRatio_);
  filer->writeDouble(startAngle_);
  filer->writeDouble(endAngle_);
  return filer->filerStatus();
}

// Reads in the order dwgOutFields writes. The minor axis is not in the data, since it follows from
// the normal, the major axis and the ratio.
Kv::ErrorStatus KvDbEllipse::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readPoint3d(&center_);
  filer->readVector3d(&normal_);
  filer->readVector3d(&majorAxis_);
  filer->readDouble(&radiusRatio_);
  filer->readDouble(&startAngle_);
  filer->readDouble(&endAngle_);
  return filer->filerStatus();
}

// ---- Text

KvGePoint3d KvDbText::position() const {
  assertReadEnabled();
  return position_;
}

Kv::ErrorStatus KvDbText::setPosition(const KvGePoint3d& position) {
  assertWriteEnabled();
  if (!kvdbIsFinite(position)) return Kv::eInvalidInput;
  position_ = position;
  return Kv::eOk;
}

KvGePoint3d KvDbText::alignmentPoint() const {
  assertReadEnabled();
  return alignmentPoint_;
}

Kv::ErrorStatus KvDbText::setAlignmentPoint(const KvGePoint3d& point) {
  assertWriteEnabled();
  if (!kvdbIsFinite(point)) return Kv::eInvalidInput;
  alignmentPoint_ = point;
  return Kv::eOk;
}

double KvDbText::height() const {
  assertReadEnabled();
  return height_;
}

Kv::ErrorStatus KvDbText::setHeight(double height) {
  assertWriteEnabled();
  if (!(height > 0.0) || !std::isfinite(height)) return Kv::eInvalidInput;
  height_ = height;
  return Kv::eOk;
}

double KvDbText::rotation() const {
  assertReadEnabled();
  return rotation_;
}

Kv::ErrorStatus KvDbText::setRotation(double radians) {
  assertWriteEnabled();
  if (!std::isfinite(radians)) return Kv::eInvalidInput;
  rotation_ = radians;
  return Kv::eOk;
}

double KvDbText::widthFactor() const {
  assertReadEnabled();
  return widthFactor_;
}

// Asks only for a finite factor, so zero and negative values are accepted here, unlike in
// setHeight.
Kv::ErrorStatus KvDbText::setWidthFactor(double factor) {
  assertWriteEnabled();
  if (!std::isfinite(factor)) return Kv::eInvalidInput;
  widthFactor_ = factor;
  return Kv::eOk;
}

double KvDbText::oblique() const {
  assertReadEnabled();
  return oblique_;
}

Kv::ErrorStatus KvDbText::setOblique(double radians) {
  assertWriteEnabled();
  if (!std::isfinite(radians)) return Kv::eInvalidInput;
  oblique_ = radians;
  return Kv::eOk;
}

KvDb::TextHorzMode KvDbText::horizontalMode() const {
  assertReadEnabled();
  return horizontalMode_;
}

Kv::ErrorStatus KvDbText::setHorizontalMode(KvDb::TextHorzMode mode) {
  assertWriteEnabled();
  // An enum variable can hold a number outside its enumerators, for instance after a cast from
  // file data. The test relies on kTextLeft being the lowest and kTextFit the highest value.
  if (mode < KvDb::kTextLeft || mode > KvDb::kTextFit) return Kv::eInvalidInput;
  horizontalMode_ = mode;
  return Kv::eOk;
}

KvDb::TextVertMode KvDbText::verticalMode() const {
  assertReadEnabled();
  return verticalMode_;
}

Kv::ErrorStatus KvDbText::setVerticalMode(KvDb::TextVertMode mode) {
  assertWriteEnabled();
  if (mode < KvDb::kTextBase || mode > KvDb::kTextTop) return Kv::eInvalidInput;
  verticalMode_ = mode;
  return Kv::eOk;
}

KvString KvDbText::textString() const {
  assertReadEnabled();
  return text_;
}

Kv::ErrorStatus KvDbText::setTextString(const KvChar* text) {
  assertWriteEnabled();
  // Null is an error of its own, while an empty string is an ordinary value.
  if (text == nullptr) return Kv::eNullPtr;
  text_ = text;
  return Kv::eOk;
}

KvDbObjectId KvDbText::textStyle() const {
  assertReadEnabled();
  return style_;
}

Kv::ErrorStatus KvDbText::setTextStyle(KvDbObjectId style) {
  assertWriteEnabled();
  // The id is checked as a reference to a text style record before anything changes.
  const Kv::ErrorStatus status = kvdbCheckRecordReference(*this, style, KvDbTextStyleTableRecord::desc());
  if (status != Kv::eOk) return status;
  style_ = style;
  // Once a style is set by id, the name kept beside it no longer applies.
  pendingStyleName_.clear();
  return Kv::eOk;
}

// True only for the pair of left and baseline; any other value in either mode makes the alignment
// a non-default one.
bool KvDbText::isDefaultAlignment() const {
  assertReadEnabled();
  return horizontalMode_ == KvDb::kTextLeft && verticalMode_ == KvDb::kTextBase;
}

KvGeVector3d KvDbText::normal() const {
  assertReadEnabled();
  return normal_;
}

Kv::ErrorStatus KvDbText::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writePoint3d(position_);
  filer->writePoint3d(alignmentPoint_);
  filer->writeVector3d(normal_);
  filer->writeDouble(height_);
  filer->writeDouble(rotation_);
  filer->writeDouble(widthFactor_);
  filer->writeDouble(oblique_);
  filer->writeDouble(thickness_);
  // The modes travel as 16-bit integers, which is what dwgInFields reads back before it checks
  // their range.
  filer->writeInt16(static_cast<std::int16_t>(horizontalMode_));
  filer->writeInt16(static_cast<std::int16_t>(verticalMode_));
  filer->writeString(text_);
  filer->writeHardPointerId(style_);
  // The style's id and its pending name are both written, so a style still known by name only is
  // carried along too.
  filer->writeString(pendingStyleName_);
  return kvdbDwgOutResBufs(filer, otherTextGroups_);
}

Kv::ErrorStatus KvDbText::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgInFields(filer); status != Kv::eOk) return status;
  // The modes are read into plain integers so that a number outside the enumerators is caught
  // before it is cast and stored.
  std::int16_t horizontal = 0;
  std::int16_t vertical = 0;
  filer->readPoint3d(&position_);
  filer->readPoint3d(&alignmentPoint_);
  filer->readVector3d(&normal_);
  filer->readDouble(&height_);
  filer->readDouble(&rotation_);
  filer->readDouble(&widthFactor_);
  filer->readDouble(&oblique_);
  filer->readDouble(&thickness_);
  filer->readInt16(&horizontal);
  filer->readInt16(&vertical);
  filer->readString(&text_);
  filer->readHardPointerId(&style_);
  filer->readString(&pendingStyleName_);
  if (Kv::ErrorStatus status = kvdbDwgInResBufs(filer, otherTextGroups_); status != Kv::eOk) return status;
  // A failed read is reported with its own status first; judging the modes would mean little if
  // they were never read.
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  if (horizontal < KvDb::kTextLeft || horizontal > KvDb::kTextFit || vertical < KvDb::kTextBase ||
      vertical > KvDb::kTextTop) {
    // The bad value is recorded in the filer as well as returned, so that whoever checks the filer
    // afterwards sees the failure too.
    filer->setFilerStatus(Kv::eFilerError);
    return Kv::eFilerError;
  }
  horizontalMode_ = static_cast<KvDb::TextHorzMode>(horizontal);
  verticalMode_ = static_cast<KvDb::TextVertMode>(vertical);
  return Kv::eOk;
}

// ---- Lightweight polyline

namespace {

// These two are separate bits of flags_ and can be set together: a closed polyline with plinegen
// on holds 129.
constexpr std::int16_t kClosedFlag = 1;
constexpr std::int16_t kPlinegenFlag = 128;

}  // namespace

unsigned int KvDbPolyline::numVerts() const {
  assertReadEnabled();
  return static_cast<unsigned int>(vertices_.size());
}

Kv::ErrorStatus KvDbPolyline::addVertexAt(unsigned int index, const KvGePoint2d& point, double bulge,
                                          double startWidth, double endWidth, std::int32_t vertexIdentifier) {
  assertWriteEnabled();
  // An index equal to the number of vertices is allowed and appends; validIndex is not used here
  // for that reason.
  if (index > vertices_.size()) return Kv::eInvalidIndex;
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(bulge) || !std::isfinite(startWidth) ||
      !std::isfinite(endWidth))
    return Kv::eInvalidInput;
  Vertex vertex;
  vertex.point = point;
  vertex.bulge = bulge;
  // A negative width is taken as zero here, whereas setWidthsAt refuses it.
  vertex.startWidth = std::max(startWidth, 0.0);
  vertex.endWidth = std::max(endWidth, 0.0);
  vertex.identifier = vertexIdentifier;
  // Later vertices move up by one with their bulges and widths, so indices a caller holds from
  // this position on become out of date.
  vertices_.insert(vertices_.begin() + index, vertex);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::removeVertexAt(unsigned int index) {
  assertWriteEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  vertices_.erase(vertices_.begin() + index);
  return Kv::eOk;
}

KvGePoint3d KvDbPolyline::toWorld(const KvGePoint2d& point) const {
  // The vertices are flat points in the polyline's own plane; the elevation is their shared third
  // coordinate, and the normal turns the result into the world.
  return kvdbOcsToWorld(normal_, KvGePoint3d(point.x, point.y, elevation_));
}

// This overload gives the stored point in the polyline's own plane; the one taking a 3D point
// gives world coordinates.
Kv::ErrorStatus KvDbPolyline::getPointAt(unsigned int index, KvGePoint2d& point) const {
  assertReadEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  point = vertices_[index].point;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::getPointAt(unsigned int index, KvGePoint3d& point) const {
  assertReadEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  point = toWorld(vertices_[index].point);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::setPointAt(unsigned int index, const KvGePoint2d& point) {
  assertWriteEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return Kv::eInvalidInput;
  vertices_[index].point = point;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::getBulgeAt(unsigned int index, double& bulge) const {
  assertReadEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  bulge = vertices_[index].bulge;
  return Kv::eOk;
}

// The bulge bends the segment that leaves this vertex; zero makes it straight. On the last vertex
// it takes effect only when the polyline is closed.
Kv::ErrorStatus KvDbPolyline::setBulgeAt(unsigned int index, double bulge) {
  assertWriteEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  if (!std::isfinite(bulge)) return Kv::eInvalidInput;
  vertices_[index].bulge = bulge;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::getWidthsAt(unsigned int index, double& startWidth, double& endWidth) const {
  assertReadEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  startWidth = vertices_[index].startWidth;
  endWidth = vertices_[index].endWidth;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::setWidthsAt(unsigned int index, double startWidth, double endWidth) {
  assertWriteEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  // The negated comparisons refuse NaN, and both widths are checked before either is stored.
  if (!(startWidth >= 0.0) || !(endWidth >= 0.0) || !std::isfinite(startWidth) || !std::isfinite(endWidth))
    return Kv::eInvalidInput;
  vertices_[index].startWidth = startWidth;
  vertices_[index].endWidth = endWidth;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::getVertexIdentifierAt(unsigned int index, std::int32_t& vertexIdentifier) const {
  assertReadEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  vertexIdentifier = vertices_[index].identifier;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::setVertexIdentifierAt(unsigned int index, std::int32_t vertexIdentifier) {
  assertWriteEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  vertices_[index].identifier = vertexIdentifier;
  return Kv::eOk;
}

bool KvDbPolyline::hasBulges() const {
  assertReadEnabled();
  return std::any_of(vertices_.begin(), vertices_.end(), [](const Vertex& v) { return v.bulge != 0.0; });
}

bool KvDbPolyline::hasWidth() const {
  assertReadEnabled();
  // A constant width of zero does not settle the matter, and the vertices are still looked at.
  if (hasConstantWidth_ && constantWidth_ != 0.0) return true;
  return std::any_of(vertices_.begin(), vertices_.end(),
                     [](const Vertex& v) { return v.startWidth != 0.0 || v.endWidth != 0.0; });
}

bool KvDbPolyline::isClosed() const {
  assertReadEnabled();
  return (flags_ & kClosedFlag) != 0;
}

Kv::ErrorStatus KvDbPolyline::setClosed(bool closed) {
  assertWriteEnabled();
  kvdbSetFlag(flags_, kClosedFlag, closed);
  return Kv::eOk;
}

bool KvDbPolyline::hasPlinegen() const {
  assertReadEnabled();
  return (flags_ & kPlinegenFlag) != 0;
}

Kv::ErrorStatus KvDbPolyline::setPlinegen(bool plinegen) {
  assertWriteEnabled();
  kvdbSetFlag(flags_, kPlinegenFlag, plinegen);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::getConstantWidth(double& width) const {
  assertReadEnabled();
  // Having no constant width is different from having one of zero, so it is reported by status and
  // `width` is left alone.
  if (!hasConstantWidth_) return Kv::eNotApplicable;
  width = constantWidth_;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::setConstantWidth(double width) {
  assertWriteEnabled();
  if (!(width >= 0.0) || !std::isfinite(width)) return Kv::eInvalidInput;
  // The flag, not the value, says that a constant width is in force, so a width of zero can be set
  // as one.
  hasConstantWidth_ = true;
  constantWidth_ = width;
  // A constant width replaces every vertex's own.
  for (Vertex& vertex : vertices_) vertex.startWidth = vertex.endWidth = width;
  return Kv::eOk;
}

double KvDbPolyline::elevation() const {
  assertReadEnabled();
  return elevation_;
}

// Moves the whole polyline along its normal, since toWorld uses the elevation for every vertex.
Kv::ErrorStatus KvDbPolyline::setElevation(double elevation) {
  assertWriteEnabled();
  if (!std::isfinite(elevation)) return Kv::eInvalidInput;
  elevation_ = elevation;
  return Kv::eOk;
}

double KvDbPolyline::thickness() const {
  assertReadEnabled();
  return thickness_;
}

// Any finite value is accepted, including a negative one.
Kv::ErrorStatus KvDbPolyline::setThickness(double thickness) {
  assertWriteEnabled();
  if (!std::isfinite(thickness)) return Kv::eInvalidInput;
  thickness_ = thickness;
  return Kv::eOk;
}

KvGeVector3d KvDbPolyline::normal() const {
  assertReadEnabled();
  return normal_;
}

Kv::ErrorStatus KvDbPolyline::setNormal(const KvGeVector3d& normal) {
  assertWriteEnabled();
  if (!kvdbIsFinite(normal) || normal.isZeroLength()) return Kv::eInvalidInput;
  // The vertices and the elevation keep their numbers and are read in the new plane from now on.
  normal_ = normal.normal();
  return Kv::eOk;
}

// Hands each segment to kvdbAppendSegmentPiece with the plane it lies in; the polyline itself is
// not changed.
Kv::ErrorStatus KvDbPolyline::explode(KvDbVoidPtrArray& entitySet) const {
  assertReadEnabled();
  const std::size_t count = vertices_.size();
  // A single vertex has no segment to give, which counts as success with nothing added, even when
  // the closed flag is set.
  if (count < 2) return Kv::eOk;
  // An open polyline has one segment fewer than vertices, a closed one as many: four vertices give
  // three or four.
  const std::size_t segments = (flags_ & kClosedFlag) != 0 ? count : count - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const Vertex& from = vertices_[i];
    const Vertex& to = vertices_[(i + 1) % count];
    kvdbAppendSegmentPiece(*this, from.point, to.point, from.bulge, elevation_, normal_, entitySet);
  }
  return Kv::eOk;
}

// Collects the vertices, which are enough for straight segments, and adds the extents of each
// bulged segment as an arc, because an arc can reach beyond its two ends.
Kv::ErrorStatus KvDbPolyline::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  if (vertices_.empty()) return Kv::eNotApplicable;
  KvGeVector3d xAxis, yAxis;
  kvdbOcsAxes(normal_, xAxis, yAxis);
  KvDbExtents result;
  const std::size_t count = vertices_.size();
  for (std::size_t i = 0; i < count; ++i) {
    result.addPoint(toWorld(vertices_[i].point));
    // The last vertex of an open polyline starts no segment, so its bulge must not add an arc back
    // to the first vertex.
    const bool lastOpen = i + 1 == count && (flags_ & kClosedFlag) == 0;
    const Vertex& to = vertices_[(i + 1) % count];
    // Two vertices at the same place have no chord from which an arc could be built.
    if (lastOpen || vertices_[i].bulge == 0.0 || vertices_[i].point.distanceTo(to.point) == 0.0) continue;
    // A bulge is the tangent of a quarter of the swept angle, so a bulge of 1 is a half circle.
    // From (0,0) to (2,0) it has centre (1,0) and radius 1 and dips to (1,-1), a point that
    // neither vertex covers.
    const KvDbBulgeArc shape = kvdbBulgeArc(vertices_[i].point, to.point, vertices_[i].bulge);
    const KvDbExtents arc = conicExtents(toWorld(shape.center), xAxis * shape.radius, yAxis * shape.radius,
                                         shape.startAngle, shape.endAngle);
    result.addExt(arc);
  }
  // Replaces whatever the caller's extents held; nothing is merged into them.
  extents = result;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeInt16(flags_);
  filer->writeBool(hasConstantWidth_);
  filer->writeDouble(constantWidth_);
  filer->writeDouble(elevation_);
  filer->writeDouble(thickness_);
  filer->writeVector3d(normal_);
  // The count goes ahead of the vertices, because the reader needs it to know when to stop.
  filer->writeUInt32(static_cast<std::uint32_t>(vertices_.size()));
  for (const Vertex& vertex : vertices_) {
    filer->writePoint2d(vertex.point);
    filer->writeDouble(vertex.startWidth);
    filer->writeDouble(vertex.endWidth);
    filer->writeDouble(vertex.bulge);
    filer->writeInt32(vertex.identifier);
  }
  return filer->filerStatus();
}

// Reads the fields in the order dwgOutFields writes them, then builds the vertices in a local
// list.
Kv::ErrorStatus KvDbPolyline::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readInt16(&flags_);
  filer->readBool(&hasConstantWidth_);
  filer->readDouble(&constantWidth_);
  filer->readDouble(&elevation_);
  filer->readDouble(&thickness_);
  filer->readVector3d(&normal_);
  std::uint32_t count = 0;
  filer->readUInt32(&count);
  // The count is not trusted for room: a vertex is added only once read.
  std::vector<Vertex> vertices;
  // The status is part of the condition so that a count far larger than the data ends at the first
  // failed read instead of running on.
  for (std::uint32_t i = 0; i < count && filer->filerStatus() == Kv::eOk; ++i) {
    Vertex vertex;
    filer->readPoint2d(&vertex.point);
    filer->readDouble(&vertex.startWidth);
    filer->readDouble(&vertex.endWidth);
    filer->readDouble(&vertex.bulge);
    filer->readInt32(&vertex.identifier);
    // Checked again after the fields, so a vertex that was cut off half-way is not added.
    if (filer->filerStatus() == Kv::eOk) vertices.push_back(vertex);
  }
  // The old vertices are replaced even when a read failed, by those that were read whole; the
  // returned status tells the two cases apart.
  vertices_ = std::move(vertices);
  return filer->filerStatus();
}
