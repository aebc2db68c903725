// Multi-line text: its properties, its fragments in world coordinates (the
// layout itself is kv_mtext_layout), the single-line texts it explodes
// into, its transforms and its binary filing.
#include "cadhost/kv_db_mtext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_db_text.h"
#include "database/kv_db_model_support.h"
#include "dxf/fields/dxf_fields_common.h"
#include "entities/kv_db_entity_families.h"
#include "geometry/kv_db_ocs.h"
#include "text/kv_mtext_layout.h"

// Places formatted text in a plane fixed by a location, a normal and a direction. The setters and
// transformBy keep the last two unit length and perpendicular, which lets the text's up axis be
// taken as their cross product wherever it is needed. explodeFragments gathers the style's format
// and the text's own settings, has the layout place the pieces in flat coordinates, and hands each
// in world coordinates to a callback. explode is one user of it, with explodeFragment as the
// callback building single-line texts. The filing methods rely on one shared field order.
KVRX_DEFINE_MEMBERS(KvDbMText, KvDbEntity, KVDB_MAKE(KvDbMText), u"MTEXT")

void kvdbRegisterMTextClasses() { KvDbMText::rxInit(); }

namespace {

// Relative tolerance within which the images of the text's axes count as
// equally long and perpendicular.
constexpr double kEvenScaleTolerance = 1e-9;

std::u16string ownText(const KvString& text) { return std::u16string(text.view()); }

// The direction laid into the plane of `normal` (both world, the normal
// unit); the plane's own x axis when the direction has nothing in it.
KvGeVector3d directionInPlane(const KvGeVector3d& normal, const KvGeVector3d& direction) {
  // Takes away the part of the direction that lies along the normal. With normal (0, 0, 1) and
  // direction (3, 0, 4) the dot product is 4, which leaves (3, 0, 0) and so (1, 0, 0) once made
  // unit.
  const KvGeVector3d inPlane = direction - normal * normal.dotProduct(direction);
  // The length is compared with the direction's own, so the test works alike for long and short
  // vectors. A zero direction fails it, as 0 > 0 is false, and gets the fallback axis.
  if (kvdbIsFinite(inPlane) && inPlane.length() > kEvenScaleTolerance * direction.length())
    return inPlane.normal();
  return kvdbOcsDirection(normal, 0.0);
}

// The style's part of the format a text starts with, and its big font.
struct StyleFormat {
  kvmtext::FontChoice font;
  double widthFactor = 1.0;
  double obliqueAngle = 0.0;
  KvString bigFont;
};

StyleFormat styleFormat(KvDbObjectId styleId) {
  StyleFormat format;
  KvDbInternalAccess access(styleId, KvDb::kForRead);
  const auto* style = access.as<KvDbTextStyleTableRecord>();
  // An id that does not open as a text style is no error here; the text is laid out with the
  // defaults.
  if (style == nullptr) return format;
  KvString typeface;
  int charset = 0;
  int pitchAndFamily = 0;
  style->font(typeface, format.font.bold, format.font.italic, charset, pitchAndFamily);
  format.font.isTypeface = !typeface.isEmpty();
  // A style names either a typeface or a font file. An empty typeface means the file name is used,
  // and the next line then drops the bold and italic flags, which belong to typefaces.
  format.font.name = ownText(format.font.isTypeface ? typeface : style->fileName());
  if (!format.font.isTypeface) format.font.bold = format.font.italic = false;
  // A zero, negative or non-finite factor would flatten, mirror or lose the text, so the default
  // of 1 is kept.
  if (style->xScale() > 0.0 && std::isfinite(style->xScale())) format.widthFactor = style->xScale();
  if (std::isfinite(style->obliquingAngle())) format.obliqueAngle = style->obliquingAngle();
  format.bigFont = style->bigFontFileName();
  return format;
}

// Passed through the callback's void pointer. The callback's return value can only say go on or
// stop, so the reason for stopping travels in status.
struct ExplodeTarget {
  const KvDbMText* source;
  KvDbVoidPtrArray* pieces;
  Kv::ErrorStatus status;
};

// A text in the fragment's own plane, at its baseline start, moved into the
// world by the fragment's placement.
int explodeFragment(KvDbMTextFragment* fragment, void* userData) {
  auto* target = static_cast<ExplodeTarget*>(userData);
  auto text = std::make_unique<KvDbText>();
  kvdbTakeProperties(*text, *target->source);
  // Set after the source's properties are taken, so that a colour given within the text wins over
  // the entity's own.
  text->setColor(fragment->color, false);
  text->setTextString(fragment->text.text());
  text->setHeight(fragment->capsHeight);
  text->setWidthFactor(fragment->widthFactor);
  text->setOblique(fragment->obliqueAngle);
  const KvDbObjectId style = target->source->textStyle();
  if (!style.isNull()) text->setTextStyle(style);
  // With normal z and direction x this gives y, so the three axes form the right-handed frame the
  // placement needs.
  const KvGeVector3d up = fragment->normal.crossProduct(fragment->direction);
  KvGeMatrix3d placement;
  placement.setCoordSystem(fragment->location, fragment->direction, up, fragment->normal);
  // The text is built flat first and moved once, which turns its height, slant and baseline
  // together. On failure the unique_ptr still owns it and frees it, and returning 0 ends the
  // enumeration.
  if (Kv::ErrorStatus status = text->transformBy(placement); status != Kv::eOk) {
    target->status = status;
    return 0;
  }
  target->pieces->append(text.release());
  return 1;
}

}  // namespace

KvDbMText::KvDbMText() = default;
KvDbMText::~KvDbMText() = default;

KvGePoint3d KvDbMText::location() const {
  assertReadEnabled();
  return location_;
}

Kv::ErrorStatus KvDbMText::setLocation(const KvGePoint3d& location) {
  assertWriteEnabled();
  if (!kvdbIsFinite(location)) return Kv::eInvalidInput;
  location_ = location;
  return Kv::eOk;
}

KvGeVector3d KvDbMText::normal() const {
  assertReadEnabled();
  return normal_;
}

Kv::ErrorStatus KvDbMText::setNormal(const KvGeVector3d& normal) {
  assertWriteEnabled();
  if (!kvdbIsFinite(normal) || normal.isZeroLength()) return Kv::eInvalidInput;
  normal_ = normal.normal();
  // The old direction may lean out of the new plane, so it is laid back into it. If it runs along
  // the new normal, nothing is left of it and the plane's own x axis is taken.
  direction_ = directionInPlane(normal_, direction_);
  return Kv::eOk;
}

KvGeVector3d KvDbMText::direction() const {
  assertReadEnabled();
  return direction_;
}

Kv::ErrorStatus KvDbMText::setDirection(const KvGeVector3d& direction) {
  assertWriteEnabled();
  // A direction parallel to the normal has no part in the plane. It is refused here, where
  // setNormal falls back to an axis instead, because the direction is what the caller asked for.
  if (!kvdbIsFinite(direction) || direction.isZeroLength() || direction.isParallelTo(normal_))
    return Kv::eInvalidInput;
  direction_ = directionInPlane(normal_, direction);
  return Kv::eOk;
}

double KvDbMText::rotation() const {
  assertReadEnabled();
  // The angle is derived from direction_ and not stored, so it follows changes made through
  // setDirection, setNormal and transformBy.
  return kvdxf::oneTurn(kvdbOcsAngle(normal_, direction_));
}

Kv::ErrorStatus KvDbMText::setRotation(double radians) {
  assertWriteEnabled();
  if (!std::isfinite(radians)) return Kv::eInvalidInput;
  // Measured from the plane's own x axis, so the same angle can give different world directions
  // under different normals.
  direction_ = kvdbOcsDirection(normal_, radians);
  return Kv::eOk;
}

double KvDbMText::textHeight() const {
  assertReadEnabled();
  return height_;
}

Kv::ErrorStatus KvDbMText::setTextHeight(double height) {
  assertWriteEnabled();
  // The negated comparison also catches NaN, which a plain height <= 0.0 would let through to the
  // second test.
  if (!(height > 0.0) || !std::isfinite(height)) return Kv::eInvalidInput;
  height_ = height;
  return Kv::eOk;
}

double KvDbMText::width() const {
  assertReadEnabled();
  return width_;
}

Kv::ErrorStatus KvDbMText::setWidth(double width) {
  assertWriteEnabled();
  // Unlike the text height, a width of zero is accepted.
  if (!(width >= 0.0) || !std::isfinite(width)) return Kv::eInvalidInput;
  width_ = width;
  return Kv::eOk;
}

int KvDbMText::attachment() const {
  assertReadEnabled();
  return attachment_;
}

Kv::ErrorStatus KvDbMText::setAttachment(int attachment) {
  assertWriteEnabled();
  // The attachment values form one run from kTopLeft to kBottomRight, both included. The range is
  // checked before the value is narrowed to 16 bits, so a large int cannot wrap into a valid one.
  if (attachment < kTopLeft || attachment > kBottomRight) return Kv::eInvalidInput;
  attachment_ = static_cast<std::int16_t>(attachment);
  return Kv::eOk;
}

KvString KvDbMText::contents() const {
  assertReadEnabled();
  return contents_;
}

Kv::ErrorStatus KvDbMText::setContents(const KvChar* text) {
  assertWriteEnabled();
  if (text == nullptr) return Kv::eNullPtr;
  contents_ = text;
  return Kv::eOk;
}

KvDbObjectId KvDbMText::textStyle() const {
  assertReadEnabled();
  return style_;
}

Kv::ErrorStatus KvDbMText::setTextStyle(KvDbObjectId style) {
  assertWriteEnabled();
  const Kv::ErrorStatus status = kvdbCheckRecordReference(*this, style, KvDbTextStyleTableRecord::desc());
  if (status != Kv::eOk) return status;
  style_ = style;
  // The name is filed next to the id, so it is dropped once an id is set, lest the two disagree. A
  // refused style leaves both as they were.
  pendingStyleName_.clear();
  return Kv::eOk;
}

double KvDbMText::lineSpacingFactor() const {
  assertReadEnabled();
  return lineSpacingFactor_;
}

void KvDbMText::explodeFragments(KvDbMTextEnum enumerator, void* userData, void* /*worldDraw*/) const {
  assertReadEnabled();
  if (enumerator == nullptr) return;
  // A text without a style of its own is drawn with the drawing's current one.
  const KvDbDatabase* db = database();
  // styleFormat gets the text's own style when it has one. Without a database there is no current
  // style to ask for, and the null id is passed on.
  const StyleFormat style = styleFormat(style_.isNull() && db != nullptr ? db->textstyle() : style_);
  kvmtext::Settings settings;
  settings.base.font = style.font;
  settings.base.height = height_;
  settings.base.widthFactor = style.widthFactor;
  settings.base.obliqueAngle = style.obliqueAngle;
  settings.base.color = color();
  settings.width = width_;
  settings.attachment = attachment_;
  settings.lineSpacingFactor = lineSpacingFactor_;
  const KvGeVector3d up = normal_.crossProduct(direction_);
  for (const kvmtext::Fragment& laid : kvmtext::layOut(contents_.view(), settings)) {
    KvDbMTextFragment fragment;
    // The layout's x runs along the direction and its y along up. For a text at (10, 5, 0) with
    // direction (0, 1, 0) and normal (0, 0, 1), up is (-1, 0, 0), so a piece laid at x = 2, y = -3
    // stands at (13, 7, 0).
    fragment.location = location_ + direction_ * laid.x + up * laid.y;
    fragment.normal = normal_;
    fragment.direction = direction_;
    fragment.text.assign(laid.text.data(), static_cast<std::uint32_t>(laid.text.size()));
    fragment.font.assign(laid.format.font.name.data(), static_cast<std::uint32_t>(laid.format.font.name.size()));
    fragment.bigFont = style.bigFont;
    fragment.extents = KvGePoint2d(laid.advance, laid.format.height);
    fragment.capsHeight = laid.format.height;
    fragment.widthFactor = laid.format.widthFactor;
    fragment.obliqueAngle = laid.format.obliqueAngle;
    fragment.trackingFactor = laid.format.tracking;
    fragment.color = laid.format.color;
    fragment.underlined = laid.format.underlined;
    fragment.overlined = laid.format.overlined;
    fragment.strikethrough = laid.format.strikethrough;
    fragment.stackTop = laid.stack == kvmtext::StackPart::kTop;
    fragment.stackBottom = laid.stack == kvmtext::StackPart::kBottom;
    // The fragment lives for one turn of the loop, so the callback must copy what it wants to
    // keep. Returning 0 skips the remaining pieces.
    if (enumerator(&fragment, userData) == 0) return;
  }
}

Kv::ErrorStatus KvDbMText::explode(KvDbVoidPtrArray& entitySet) const {
  assertReadEnabled();
  KvDbVoidPtrArray pieces;
  ExplodeTarget target{this, &pieces, Kv::eOk};
  explodeFragments(explodeFragment, &target);
  // All or nothing: pieces made before the failure are freed here, and the caller's array gains
  // entries only when every fragment succeeded.
  if (target.status != Kv::eOk) {
    for (void* piece : pieces) delete static_cast<KvDbEntity*>(piece);
    return target.status;
  }
  for (void* piece : pieces) entitySet.append(piece);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbMText::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  KvGeVector3d x = direction_;
  // The up axis is moved as a vector of its own, since comparing its image with that of the
  // direction is what shows an uneven scale or a shear.
  KvGeVector3d y = normal_.crossProduct(direction_);
  x.transformBy(transform);
  y.transformBy(transform);
  KvGePoint3d location = location_;
  location.transformBy(transform);
  const double xx = x.lengthSqrd();
  const double yy = y.lengthSqrd();
  // Taken from the moved axes and not by moving the old normal, so the frame stays right-handed. A
  // mirror that sends x to -x and keeps y turns the normal (0, 0, 1) into (0, 0, -1).
  const KvGeVector3d normal = x.crossProduct(y);
  // Refuses transforms that flatten the plane. The cross product's length over sqrt(xx * yy) is
  // the sine of the angle between the moved axes, so axes that fall onto one line fail the last
  // test.
  if (!kvdbIsFinite(location) || !kvdbIsFinite(normal) || !(xx > 0.0) || !(yy > 0.0) ||
      !(normal.length() > kEvenScaleTolerance * std::sqrt(xx * yy)))
    return Kv::eInvalidInput;
  // One height and one width cannot hold two scales. Doubling x alone gives xx = 4 and yy = 1 for
  // an unturned text, which is refused. A scale along the normal alone passes, as neither axis
  // changes.
  if (std::fabs(xx - yy) > kEvenScaleTolerance * std::max(xx, yy) ||
      std::fabs(x.dotProduct(y)) > kEvenScaleTolerance * std::sqrt(xx * yy))
    return Kv::eCannotScaleNonUniformly;
  // The members change only from here on, after every test. The scale is the length of the moved
  // direction: at 3, a height of 2.5 becomes 7.5, and the two other lengths grow alike.
  const double scale = std::sqrt(xx);
  location_ = location;
  direction_ = x.normal();
  normal_ = normal.normal();
  height_ *= scale;
  width_ *= scale;
  definedHeight_ *= scale;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbMText::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writePoint3d(location_);
  filer->writeVector3d(normal_);
  filer->writeVector3d(direction_);
  filer->writeDouble(height_);
  filer->writeDouble(width_);
  filer->writeDouble(definedHeight_);
  filer->writeDouble(lineSpacingFactor_);
  filer->writeInt16(attachment_);
  filer->writeInt16(drawingDirection_);
  filer->writeInt16(lineSpacingStyle_);
  filer->writeString(contents_);
  filer->writeHardPointerId(style_);
  filer->writeString(pendingStyleName_);
  // Two separate lists are filed back to back, kept groups first, and must be read in that order
  // because nothing written here tells them apart.
  kvdbDwgOutResBufs(filer, keptGroups_);
  return kvdbDwgOutResBufs(filer, tailGroups_);
}

Kv::ErrorStatus KvDbMText::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readPoint3d(&location_);
  filer->readVector3d(&normal_);
  filer->readVector3d(&direction_);
  filer->readDouble(&height_);
  filer->readDouble(&width_);
  filer->readDouble(&definedHeight_);
  filer->readDouble(&lineSpacingFactor_);
  filer->readInt16(&attachment_);
  filer->readInt16(&drawingDirection_);
  filer->readInt16(&lineSpacingStyle_);
  filer->readString(&contents_);
  filer->readHardPointerId(&style_);
  filer->readString(&pendingStyleName_);
  if (kvdbDwgInResBufs(filer, keptGroups_) != Kv::eOk) return filer->filerStatus();
  return kvdbDwgInResBufs(filer, tailGroups_);
}
