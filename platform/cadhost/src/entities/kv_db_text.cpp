// Single-line text: its data and filing, and its move by affine
// transforms (in its own coordinate system, fixed by its normal).
#include <cmath>
#include <numbers>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_text.h"
#include "database/kv_db_model_support.h"
#include "geometry/kv_db_ocs.h"

namespace {

// A full turn, used to bring a recomputed slant back into the range from -pi to pi.
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Takes v by value, so the transform changes the copy and not the caller's vector.
KvGeVector3d movedDirection(const KvGeMatrix3d& m, KvGeVector3d v) { return v.transformBy(m); }

}  // namespace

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
  // Writing the test as !(height > 0.0) rejects NaN along with zero and negative heights.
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
  // Stored as given, without reduction to one turn: 7.0 stays 7.0.
  rotation_ = radians;
  return Kv::eOk;
}

double KvDbText::widthFactor() const {
  assertReadEnabled();
  return widthFactor_;
}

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
  // The range test relies on kTextLeft and kTextFit being the first and last modes; dwgInFields
  // has the same limits and must follow if a mode is added.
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
  // The id has to pass as a reference to a text style record before anything changes, so a refused
  // id leaves both the style and the stored name alone.
  const Kv::ErrorStatus status = kvdbCheckRecordReference(*this, style, KvDbTextStyleTableRecord::desc());
  if (status != Kv::eOk) return status;
  style_ = style;
  // The name would otherwise be filed next to an id it no longer matches.
  pendingStyleName_.clear();
  return Kv::eOk;
}

// True only when both modes are at their defaults; kTextFit with kTextBase, for instance, gives
// false.
bool KvDbText::isDefaultAlignment() const {
  assertReadEnabled();
  return horizontalMode_ == KvDb::kTextLeft && verticalMode_ == KvDb::kTextBase;
}

KvGeVector3d KvDbText::normal() const {
  assertReadEnabled();
  return normal_;
}

// The field order is the file layout and must match dwgInFields. Both modes go out as 16-bit
// integers, and the style goes out as an id together with the stored name.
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
  filer->writeInt16(static_cast<std::int16_t>(horizontalMode_));
  filer->writeInt16(static_cast<std::int16_t>(verticalMode_));
  filer->writeString(text_);
  filer->writeHardPointerId(style_);
  filer->writeString(pendingStyleName_);
  return kvdbDwgOutResBufs(filer, otherTextGroups_);
}

Kv::ErrorStatus KvDbText::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgInFields(filer); status != Kv::eOk) return status;
  // The modes are read as plain integers and become enum values only after the range check, so the
  // members never receive a mode outside the known ones.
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
  // The results of the single reads above are not looked at, so this one check covers them. It
  // comes before the mode check so that a failed read is reported with the filer's own status.
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  if (horizontal < KvDb::kTextLeft || horizontal > KvDb::kTextFit || vertical < KvDb::kTextBase ||
      vertical > KvDb::kTextTop) {
    // The filer is marked as failed too, so code that looks only at its status also learns of the
    // bad mode.
    filer->setFilerStatus(Kv::eFilerError);
    return Kv::eFilerError;
  }
  horizontalMode_ = static_cast<KvDb::TextHorzMode>(horizontal);
  verticalMode_ = static_cast<KvDb::TextVertMode>(vertical);
  return Kv::eOk;
}


// ---- Text

Kv::ErrorStatus KvDbText::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  KvDbPlaneMove image;
  // Works out how the text's plane moves, and everything below up to the new position goes into
  // locals. A refused transform therefore leaves the text unchanged.
  if (!kvdbMovePlane(normal_, transform, KvDbNormalSide::kKeepTurning, image)) return Kv::eInvalidInput;
  // Maps the unit vector at the given angle in the text's plane; the result's length is the
  // stretch in that direction.
  auto image2d = [&](double angle) {
    return movedDirection(image.ocsMap, KvGeVector3d(std::cos(angle), std::sin(angle), 0.0));
  };
  const KvGeVector3d along = image2d(rotation_);
  const KvGeVector3d up = image2d(rotation_ + std::numbers::pi / 2.0);
  // The baseline's image gives the new angle: for rotation 0 and a quarter turn, along is (0, 1)
  // and atan2 returns pi / 2.
  const double newRotation = std::atan2(along.y, along.x);
  // The height is measured across the new baseline; the width factor
  // relates the stretch along it to that.
  const double acrossScale = std::fabs(along.x * up.y - along.y * up.x) / along.length();
  // Catches a map that flattens the text, including the NaN that arises when the baseline itself
  // shrinks to zero.
  if (!(acrossScale > 0.0) || !std::isfinite(acrossScale)) return Kv::eInvalidInput;
  double oblique = oblique_;
  if (!image.even) {
    // An uneven scale turns the text's slanted strokes: their slant is
    // measured again from the new upright.
    const KvGeVector3d stroke = image2d(rotation_ + std::numbers::pi / 2.0 - oblique_);
    // The slant is the angle from the new upright to the stroke. At rotation 0 with a slant of pi
    // / 4, doubling x turns the stroke to about 0.46, so the slant grows to about 1.11.
    oblique = std::remainder(newRotation + std::numbers::pi / 2.0 - std::atan2(stroke.y, stroke.x), kTwoPi);
  }
  position_ = kvdbMovedInPlane(image, position_);
  alignmentPoint_ = kvdbMovedInPlane(image, alignmentPoint_);
  widthFactor_ *= along.length() / acrossScale;
  height_ *= acrossScale;
  oblique_ = oblique;
  rotation_ = newRotation;
  // Needs the old normal as well as the new one, so it must run before normal_ is replaced.
  thickness_ = kvdbMovedThickness(thickness_, normal_, transform, image.normal);
  normal_ = image.normal;
  return Kv::eOk;
}

