// Block references, multiple inserts, tables, attributes and attribute
// definitions: their registration, the reader's choice of class, their
// accessors, their attributes and their binary filing.
#include <cmath>
#include <utility>

#include "blocks/kv_db_block_explode.h"
#include "cadhost/kv_db_block.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_db_text.h"
#include "database/kv_db_model_support.h"
#include "entities/kv_db_entity_families.h"
#include "entities/kv_db_heavy_polyline.h"
#include "geometry/kv_db_ocs.h"

// The plain reference and the multiple insert share the DXF name INSERT, so the name alone does
// not tell them apart. kvdbMakeInsert picks between them from the column and row counts. KvDbTable
// has a name of its own although it derives from the block reference, and the two attribute
// classes derive from KvDbText.
KVRX_DEFINE_MEMBERS(KvDbBlockReference, KvDbEntity, KVDB_MAKE(KvDbBlockReference), u"INSERT")
KVRX_DEFINE_MEMBERS(KvDbMInsertBlock, KvDbBlockReference, KVDB_MAKE(KvDbMInsertBlock), u"INSERT")
KVRX_DEFINE_MEMBERS(KvDbTable, KvDbBlockReference, KVDB_MAKE(KvDbTable), u"ACAD_TABLE")
KVRX_DEFINE_MEMBERS(KvDbAttribute, KvDbText, KVDB_MAKE(KvDbAttribute), u"ATTRIB")
KVRX_DEFINE_MEMBERS(KvDbAttributeDefinition, KvDbText, KVDB_MAKE(KvDbAttributeDefinition), u"ATTDEF")

void kvdbRegisterBlockClasses() {
  // KvDbBlockReference goes before the multiple insert and the table, which derive from it. The
  // attribute classes need KvDbText, which kvdbRegisterHostClasses has registered by the time it
  // calls this function.
  KvDbBlockReference::rxInit();
  KvDbMInsertBlock::rxInit();
  KvDbTable::rxInit();
  KvDbAttribute::rxInit();
  KvDbAttributeDefinition::rxInit();
}

// One count above 1 is enough for a grid: 3 columns by 1 row makes a KvDbMInsertBlock. Counts of 1
// by 1, and also zero or negative ones, make a plain reference.
std::unique_ptr<KvDbObject> kvdbMakeInsert(std::int64_t columns, std::int64_t rows) {
  if (columns > 1 || rows > 1) return std::make_unique<KvDbMInsertBlock>();
  return std::make_unique<KvDbBlockReference>();
}

// The owner's class decides. A null result means the owner is not a block reference, so the caller
// must be ready to get no object.
std::unique_ptr<KvDbObject> kvdbMakeAttribute(const KvRxClass* ownerClass) {
  if (!kvdbClassIs(ownerClass, KvDbBlockReference::desc())) return nullptr;
  return std::make_unique<KvDbAttribute>();
}

namespace {

// Bits of KvDbAttributeData::flags, tested and set by mask so that the other bits are filed back
// as they were read.
constexpr std::int16_t kInvisibleFlag = 1;
constexpr std::int16_t kConstantFlag = 2;
// The largest value a std::int16_t holds, which is the type the grid counts are stored and filed
// in.
constexpr std::int16_t kMaxGridCount = 32767;

// A tag names a value: it is not empty and has no spaces.
Kv::ErrorStatus setTagOf(KvDbAttributeData& data, const KvChar* tag) {
  // The tag is checked before it is stored, so a refused one leaves the old tag in place.
  // "PART_NO" is accepted, "PART NO" and an empty tag are not.
  const std::u16string_view text = kvdbView(tag);
  if (text.empty() || text.find(u' ') != std::u16string_view::npos) return Kv::eInvalidInput;
  data.tag = tag;
  return Kv::eOk;
}

// The order here is the format: readAttributeData must read the same fields in the same order.
// Attributes and attribute definitions share both functions, so a change to either one reaches
// both classes.
Kv::ErrorStatus writeAttributeData(KvDbDwgFiler* filer, const KvDbAttributeData& data) {
  filer->writeString(data.tag);
  filer->writeInt16(data.flags);
  filer->writeInt16(data.fieldLength);
  filer->writeBool(data.lockPosition);
  return kvdbDwgOutResBufs(filer, data.otherGroups);
}

// Everything is read into a local value and moved into `data` only when the result buffers and the
// filer both report success. A failed read therefore leaves the caller's data as it was.
Kv::ErrorStatus readAttributeData(KvDbDwgFiler* filer, KvDbAttributeData& data) {
  KvDbAttributeData read;
  filer->readString(&read.tag);
  filer->readInt16(&read.flags);
  filer->readInt16(&read.fieldLength);
  filer->readBool(&read.lockPosition);
  if (Kv::ErrorStatus status = kvdbDwgInResBufs(filer, read.otherGroups); status != Kv::eOk) return status;
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  data = std::move(read);
  return Kv::eOk;
}

}  // namespace

// ---- Attributes and attribute definitions

void KvDbText::copyTextDataTo(KvDbText& target) const {
  // The fields are copied directly and not through the setters, so the object coordinates and the
  // normal they belong to arrive together unchanged. The entity properties are not among them;
  // convertToText takes those over separately. A field added to KvDbText has to be added here as
  // well, or it is lost when an attribute becomes a text.
  target.position_ = position_;
  target.alignmentPoint_ = alignmentPoint_;
  target.normal_ = normal_;
  target.height_ = height_;
  target.rotation_ = rotation_;
  target.widthFactor_ = widthFactor_;
  target.oblique_ = oblique_;
  target.thickness_ = thickness_;
  target.horizontalMode_ = horizontalMode_;
  target.verticalMode_ = verticalMode_;
  target.text_ = text_;
  target.style_ = style_;
  target.pendingStyleName_ = pendingStyleName_;
  target.otherTextGroups_ = otherTextGroups_;
}

KvString KvDbAttribute::tag() const {
  assertReadEnabled();
  return data_.tag;
}

Kv::ErrorStatus KvDbAttribute::setTag(const KvChar* tag) {
  assertWriteEnabled();
  return setTagOf(data_, tag);
}

bool KvDbAttribute::isInvisible() const {
  assertReadEnabled();
  return (data_.flags & kInvisibleFlag) != 0;
}

Kv::ErrorStatus KvDbAttribute::setInvisible(bool invisible) {
  assertWriteEnabled();
  // The operators work on int, hence the cast back to 16 bits. Only the lowest bit changes: flags
  // of 3 become 2 when the attribute is made visible, so it stays constant.
  data_.flags = static_cast<std::int16_t>(invisible ? data_.flags | kInvisibleFlag : data_.flags & ~kInvisibleFlag);
  return Kv::eOk;
}

bool KvDbAttribute::isConstant() const {
  assertReadEnabled();
  return (data_.flags & kConstantFlag) != 0;
}

std::int16_t KvDbAttribute::fieldLength() const {
  assertReadEnabled();
  return data_.fieldLength;
}

bool KvDbAttribute::lockPositionInBlock() const {
  assertReadEnabled();
  return data_.lockPosition;
}

// Makes a plain text that looks like the attribute but drops its tag, flags and field length. The
// new object is not kept here, so the caller owns it; visibleAttributeTexts puts it straight into
// a unique_ptr.
KvDbText* KvDbAttribute::convertToText() const {
  assertReadEnabled();
  auto* text = new KvDbText;
  copyTextDataTo(*text);
  kvdbTakeProperties(*text, *this);
  return text;
}

Kv::ErrorStatus KvDbAttribute::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  // The text part comes first in the stream, as dwgInFields expects, and a failure there stops the
  // filing before any attribute data is written.
  if (Kv::ErrorStatus status = KvDbText::dwgOutFields(filer); status != Kv::eOk) return status;
  return writeAttributeData(filer, data_);
}

Kv::ErrorStatus KvDbAttribute::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbText::dwgInFields(filer); status != Kv::eOk) return status;
  return readAttributeData(filer, data_);
}

KvString KvDbAttributeDefinition::tag() const {
  assertReadEnabled();
  return data_.tag;
}

Kv::ErrorStatus KvDbAttributeDefinition::setTag(const KvChar* tag) {
  assertWriteEnabled();
  return setTagOf(data_, tag);
}

KvString KvDbAttributeDefinition::prompt() const {
  assertReadEnabled();
  return prompt_;
}

Kv::ErrorStatus KvDbAttributeDefinition::setPrompt(const KvChar* prompt) {
  assertWriteEnabled();
  // A null pointer is refused, but an empty prompt or one with spaces is accepted, unlike a tag.
  if (prompt == nullptr) return Kv::eNullPtr;
  prompt_ = prompt;
  return Kv::eOk;
}

bool KvDbAttributeDefinition::isInvisible() const {
  assertReadEnabled();
  return (data_.flags & kInvisibleFlag) != 0;
}

bool KvDbAttributeDefinition::isConstant() const {
  assertReadEnabled();
  return (data_.flags & kConstantFlag) != 0;
}

std::int16_t KvDbAttributeDefinition::fieldLength() const {
  assertReadEnabled();
  return data_.fieldLength;
}

Kv::ErrorStatus KvDbAttributeDefinition::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbText::dwgOutFields(filer); status != Kv::eOk) return status;
  // The prompt stands between the text part and the attribute data, so the stream of a definition
  // differs from that of an attribute and the two cannot be read as each other.
  filer->writeString(prompt_);
  return writeAttributeData(filer, data_);
}

Kv::ErrorStatus KvDbAttributeDefinition::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbText::dwgInFields(filer); status != Kv::eOk) return status;
  // The prompt waits in a local until the attribute data has been read too. A failure in either
  // leaves both prompt_ and data_ as they were.
  KvString prompt;
  if (filer->readString(&prompt) != Kv::eOk) return filer->filerStatus();
  if (Kv::ErrorStatus status = readAttributeData(filer, data_); status != Kv::eOk) return status;
  prompt_ = std::move(prompt);
  return Kv::eOk;
}

// ---- Block reference

KvDbBlockReference::KvDbBlockReference() = default;

// The point goes into position_ as given. That member holds object coordinates, which equal world
// coordinates while the normal is the z axis.
KvDbBlockReference::KvDbBlockReference(const KvGePoint3d& position, KvDbObjectId blockTableRecord)
    : block_(blockTableRecord), position_(position) {}

KvDbBlockReference::~KvDbBlockReference() = default;

KvDbObjectId KvDbBlockReference::blockTableRecord() const {
  assertReadEnabled();
  return block_;
}

Kv::ErrorStatus KvDbBlockReference::setBlockTableRecord(KvDbObjectId block) {
  assertWriteEnabled();
  // The id is checked before anything changes, so a refused block leaves the old one in place.
  // Once a block is set by id, a block name still waiting to be resolved no longer applies and is
  // cleared.
  const Kv::ErrorStatus status = kvdbCheckRecordReference(*this, block, KvDbBlockTableRecord::desc());
  if (status != Kv::eOk) return status;
  block_ = block;
  pendingBlockName_.clear();
  return Kv::eOk;
}

KvGePoint3d KvDbBlockReference::position() const {
  assertReadEnabled();
  // position_ is kept in the object coordinates of normal_, while callers give and receive world
  // points. Code that uses the member directly has to convert it with the normal it was stored
  // under.
  return kvdbOcsToWorld(normal_, position_);
}

Kv::ErrorStatus KvDbBlockReference::setPosition(const KvGePoint3d& position) {
  assertWriteEnabled();
  if (!kvdbIsFinite(position)) return Kv::eInvalidInput;
  position_ = kvdbWorldToOcs(normal_, position);
  return Kv::eOk;
}

KvGeScale3d KvDbBlockReference::scaleFactors() const {
  assertReadEnabled();
  return scale_;
}

Kv::ErrorStatus KvDbBlockReference::setScaleFactors(const KvGeScale3d& scale) {
  assertWriteEnabled();
  // A zero factor would flatten the block and leave blockTransform without an inverse. Negative
  // factors are allowed, since they are how a mirrored reference is stored.
  for (double factor : {scale.sx, scale.sy, scale.sz}) {
    if (factor == 0.0 || !std::isfinite(factor)) return Kv::eInvalidInput;
  }
  scale_ = scale;
  return Kv::eOk;
}

double KvDbBlockReference::rotation() const {
  assertReadEnabled();
  return rotation_;
}

Kv::ErrorStatus KvDbBlockReference::setRotation(double radians) {
  assertWriteEnabled();
  if (!std::isfinite(radians)) return Kv::eInvalidInput;
  // The angle is kept as given and is not brought into a single turn, so 3π stays 3π.
  rotation_ = radians;
  return Kv::eOk;
}

KvGeVector3d KvDbBlockReference::normal() const {
  assertReadEnabled();
  return normal_;
}

Kv::ErrorStatus KvDbBlockReference::setNormal(const KvGeVector3d& normal) {
  assertWriteEnabled();
  if (!std::isfinite(normal.x) || !std::isfinite(normal.y) || !std::isfinite(normal.z) || normal.isZeroLength())
    return Kv::eInvalidInput;
  // The world point has to be worked out under the old normal before normal_ is replaced, or the
  // reference would jump. By the DXF arbitrary axis rule, world point (3, 4, 0) is stored as (3,
  // 4, 0) under normal (0, 0, 1) and as (-3, 4, 0) under (0, 0, -1). The rotation is not adjusted
  // and counts from the new x axis.
  const KvGePoint3d world = kvdbOcsToWorld(normal_, position_);
  normal_ = normal.normal();
  position_ = kvdbWorldToOcs(normal_, world);
  return Kv::eOk;
}

// Maps the block's own coordinates to the world, with the matrices applied from right to left.
// Take origin (1, 0, 0), scale 2, a quarter turn, normal z and position (10, 0, 0): block point
// (3, 0, 0) moves to (2, 0, 0), scales to (4, 0, 0), turns to (0, 4, 0) and lands at (10, 4, 0).
KvGeMatrix3d KvDbBlockReference::blockTransform() const {
  assertReadEnabled();
  KvGePoint3d origin;
  {
    // The inner scope closes the block record as soon as its origin is copied. If the block does
    // not open, the origin keeps its default value and the transform is still returned.
    KvDbInternalAccess block(block_, KvDb::kForRead);
    if (const auto* record = block.as<KvDbBlockTableRecord>()) origin = record->origin();
  }
  KvGeMatrix3d fromOrigin, scaling, place;
  fromOrigin.setToTranslation(KvGePoint3d::kOrigin - origin);
  scaling.setToScaling(scale_);
  place.setToTranslation(kvdbOcsToWorld(normal_, position_).asVector());
  return place * rotatedAxes() * scaling * fromOrigin;
}

// Turns about the object z axis first and then tilts that axis to the normal. Scale and position
// are left out on purpose: transformBy needs pure unit axes to measure how far a transform
// stretches each of them.
KvGeMatrix3d KvDbBlockReference::rotatedAxes() const {
  assertReadEnabled();
  KvGeMatrix3d turning;
  turning.setToRotation(rotation_, KvGeVector3d::kZAxis);
  return kvgeObjectToWorld(normal_) * turning;
}

KvDbObjectIterator* KvDbBlockReference::attributeIterator() const {
  // The iterator is not kept here, so deleting it falls to the caller.
  return new KvDbObjectIterator(followerIds());
}

std::vector<std::unique_ptr<KvDbText>> KvDbBlockReference::visibleAttributeTexts() const {
  assertReadEnabled();
  std::vector<std::unique_ptr<KvDbText>> texts;
  attributes_.forEach([&](const KvDbEntity& follower) {
    // The cast skips followers that are not attributes, and invisible attributes are left out
    // because they must not turn into visible text when the reference is exploded.
    const auto* attribute = KvDbAttribute::cast(&follower);
    if (attribute != nullptr && !attribute->isInvisible()) texts.emplace_back(attribute->convertToText());
  });
  return texts;
}

Kv::ErrorStatus KvDbBlockReference::appendAttribute(KvDbAttribute* attribute) {
  KvDbObjectId ignored;
  return appendAttribute(ignored, attribute);
}

Kv::ErrorStatus KvDbBlockReference::appendAttribute(KvDbObjectId& attributeId, KvDbAttribute* attribute) {
  assertWriteEnabled();
  return kvdbAppendToRun(*this, attributes_, attribute, attributeId, sequenceEnd_);
}

bool KvDbBlockReference::ownsFollowers() const {
  assertReadEnabled();
  // The flag alone is enough, so a reference filed as having attributes answers true even while
  // none is held. A held attribute is enough when the flag is not set.
  return attributesFollow_ || !attributes_.empty();
}

KvDbObjectIdArray KvDbBlockReference::followerIds() const {
  assertReadEnabled();
  return attributes_.liveIds();
}

KvDbObjectId KvDbBlockReference::sequenceEndId() const {
  assertReadEnabled();
  return sequenceEnd_;
}

Kv::ErrorStatus KvDbBlockReference::adoptFollower(KvDbObjectId follower) { return attributes_.adopt(*this, follower); }

Kv::ErrorStatus KvDbBlockReference::adoptSequenceEnd(KvDbObjectId sequenceEnd) {
  return kvdbAdoptSequenceEnd(*this, {&attributes_}, sequenceEnd, sequenceEnd_);
}

Kv::ErrorStatus KvDbBlockReference::explode(KvDbVoidPtrArray& entitySet) const {
  assertReadEnabled();
  // explodeChain_ names the blocks whose explosion produced this reference. Passing it on is what
  // lets a block that contains itself be refused instead of exploded without end.
  return kvdbExplodeBlockReference(*this, explodeChain_, entitySet);
}

Kv::ErrorStatus KvDbBlockReference::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  if (!transform.isFinite()) return Kv::eInvalidInput;
  // The images of the reference's own unit axes under the transform. The present scale is not in
  // them, so their lengths are the factors by which the scale has to grow.
  const KvGeMatrix3d frame = transform * rotatedAxes();
  KvGeVector3d x = KvGeVector3d::kXAxis, y = KvGeVector3d::kYAxis, z = KvGeVector3d::kZAxis;
  x.transformBy(frame);
  y.transformBy(frame);
  z.transformBy(frame);
  const double lx = x.length(), ly = y.length(), lz = z.length();
  // Written as a negated comparison so that a NaN length is refused along with a zero one.
  if (!(lx > 0.0) || !(ly > 0.0) || !(lz > 0.0)) return Kv::eInvalidInput;
  // The reference can only stretch along its own axes: their images must
  // stay perpendicular.
  constexpr double kPerpendicular = 1e-9;
  // The tolerance is multiplied by the lengths, so it limits the cosine of the angle whatever the
  // size. Stretching world x by 2 is accepted at rotation 0, where the images are (2, 0) and (0,
  // 1). At 45 degrees the images of x and y have a dot product of -1.5, and the transform is
  // refused.
  if (std::fabs(x.dotProduct(y)) > kPerpendicular * lx * ly || std::fabs(x.dotProduct(z)) > kPerpendicular * lx * lz ||
      std::fabs(y.dotProduct(z)) > kPerpendicular * ly * lz)
    return Kv::eCannotScaleNonUniformly;
  const KvGeVector3d newNormal = z / lz;
  // A mirror leaves the image of y opposite to normal × x: the y scale
  // takes the sign.
  const double ySign = newNormal.crossProduct(x).dotProduct(y) < 0.0 ? -1.0 : 1.0;
  // The attributes go first because they can refuse. The reference's own fields are changed only
  // after all of them have accepted.
  if (Kv::ErrorStatus status = transformAttributes(transform); status != Kv::eOk) return status;
  // Taken with the old normal, before normal_ changes below.
  KvGePoint3d world = kvdbOcsToWorld(normal_, position_);
  world.transformBy(transform);
  // Mirroring x on an unrotated reference of scale 1 gives images (-1, 0, 0) and (0, 1, 0). Normal
  // × x is then (0, -1, 0), so ySign is -1, and the result is scale (1, -1, 1) with rotation π.
  // Block point (1, 1) goes to (1, -1) and then to (-1, 1), which is the mirror image.
  scale_ = KvGeScale3d(scale_.sx * lx, scale_.sy * ly * ySign, scale_.sz * lz);
  rotation_ = kvdbOcsAngle(newNormal, x);
  normal_ = newNormal;
  position_ = kvdbWorldToOcs(normal_, world);
  return Kv::eOk;
}

// Stops at the first attribute that refuses the transform.
Kv::ErrorStatus KvDbBlockReference::transformAttributes(const KvGeMatrix3d& transform) {
  Kv::ErrorStatus status = Kv::eOk;
  // The callback cannot end the walk. The test on `status` makes the visits after a refusal do
  // nothing and keeps the first error.
  attributes_.forEachForWrite([&](KvDbEntity& attribute) {
    if (status == Kv::eOk) status = attribute.transformBy(transform);
  });
  return status;
}

// A copy (the clone filer) holds copies of the attributes itself, so that
// moving it leaves the original's attributes where they are; every other
// filing keeps the attributes by id, with those held outside a database.
Kv::ErrorStatus KvDbBlockReference::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgOutFields(filer); status != Kv::eOk) return status;
  // dwgInFields reads these fields back in exactly this order. The unresolved block name is filed
  // beside the id, and the grid counts and spacings are written for plain references and tables
  // too, because this base class holds them.
  filer->writeHardPointerId(block_);
  filer->writeString(pendingBlockName_);
  filer->writePoint3d(position_);
  filer->writeDouble(scale_.sx);
  filer->writeDouble(scale_.sy);
  filer->writeDouble(scale_.sz);
  filer->writeDouble(rotation_);
  filer->writeVector3d(normal_);
  filer->writeInt16(columns_);
  filer->writeInt16(rows_);
  filer->writeDouble(columnSpacing_);
  filer->writeDouble(rowSpacing_);
  filer->writeBool(attributesFollow_);
  kvdbDwgOutResBufs(filer, otherGroups_);
  // The copy gets its own attributes, so it must not claim the end marker that the original owns;
  // a null id is written in its place.
  const bool copying = filer->filerType() == KvDb::kCopyFiler;
  filer->writeHardOwnershipId(copying ? KvDbObjectId::kNull : sequenceEnd_);
  return attributes_.dwgOut(filer);
}

Kv::ErrorStatus KvDbBlockReference::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readHardPointerId(&block_);
  filer->readString(&pendingBlockName_);
  filer->readPoint3d(&position_);
  filer->readDouble(&scale_.sx);
  filer->readDouble(&scale_.sy);
  filer->readDouble(&scale_.sz);
  filer->readDouble(&rotation_);
  filer->readVector3d(&normal_);
  filer->readInt16(&columns_);
  filer->readInt16(&rows_);
  filer->readDouble(&columnSpacing_);
  filer->readDouble(&rowSpacing_);
  filer->readBool(&attributesFollow_);
  if (Kv::ErrorStatus status = kvdbDwgInResBufs(filer, otherGroups_); status != Kv::eOk) return status;
  // Held back until the attributes have been read, so a failure there leaves the earlier end
  // marker id in place.
  KvDbObjectId sequenceEnd;
  filer->readHardOwnershipId(&sequenceEnd);
  if (Kv::ErrorStatus status = attributes_.dwgIn(filer, *this); status != Kv::eOk) return status;
  sequenceEnd_ = sequenceEnd;
  // The chain is never filed. One left from before the read would describe a different origin than
  // the contents just read, and could refuse an explosion for no reason.
  explodeChain_.clear();
  return filer->filerStatus();
}

// ---- Multiple insert

std::int16_t KvDbMInsertBlock::columns() const {
  assertReadEnabled();
  return columns_;
}

std::int16_t KvDbMInsertBlock::rows() const {
  assertReadEnabled();
  return rows_;
}

double KvDbMInsertBlock::columnSpacing() const {
  assertReadEnabled();
  return columnSpacing_;
}

double KvDbMInsertBlock::rowSpacing() const {
  assertReadEnabled();
  return rowSpacing_;
}

// All four values are checked before any is stored, so a refusal leaves the whole grid unchanged.
// The counts arrive as int so that they can be tested before narrowing: 40000 would otherwise
// become -25536. Spacings may be zero or negative.
Kv::ErrorStatus KvDbMInsertBlock::setGrid(int columns, int rows, double columnSpacing, double rowSpacing) {
  assertWriteEnabled();
  if (columns < 1 || rows < 1 || columns > kMaxGridCount || rows > kMaxGridCount) return Kv::eInvalidInput;
  if (!std::isfinite(columnSpacing) || !std::isfinite(rowSpacing)) return Kv::eInvalidInput;
  columns_ = static_cast<std::int16_t>(columns);
  rows_ = static_cast<std::int16_t>(rows);
  columnSpacing_ = columnSpacing;
  rowSpacing_ = rowSpacing;
  return Kv::eOk;
}

// ---- Table

Kv::ErrorStatus KvDbTable::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbBlockReference::dwgOutFields(filer); status != Kv::eOk) return status;
  // The table's own groups follow everything the block reference writes, and dwgInFields relies on
  // that order.
  return kvdbDwgOutResBufs(filer, tableGroups_);
}

Kv::ErrorStatus KvDbTable::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbBlockReference::dwgInFields(filer); status != Kv::eOk) return status;
  return kvdbDwgInResBufs(filer, tableGroups_);
}

// Searches the entities of every block in the database, so references nested in other blocks are
// found too. Each is listed once, however often the block around it is inserted. The list is
// cleared first and is empty after an error.
Kv::ErrorStatus kvdbBlockReferenceIds(KvDbObjectId block, KvDbObjectIdArray& references) {
  references.clear();
  KvDbDatabase* database = block.database();
  if (database == nullptr) return Kv::eNullObjectId;
  KvDbObjectIdArray blocks;
  {
    // The ids are copied out and the table is closed before any record is opened. The inner scope
    // in the loop does the same for each block before its entities are opened.
    KvDbInternalAccess table(database->blockTableId(), KvDb::kForRead);
    const auto* records = table.as<KvDbSymbolTable>();
    if (records == nullptr) return Kv::eNoDatabase;
    blocks = records->recordIds();
  }
  for (KvDbObjectId owner : blocks) {
    KvDbObjectIdArray entities;
    {
      KvDbInternalAccess record(owner, KvDb::kForRead);
      const auto* blockRecord = record.as<KvDbBlockTableRecord>();
      if (blockRecord == nullptr) continue;
      entities = blockRecord->entityIds();
    }
    for (KvDbObjectId entity : entities) {
      // Erased entities and other classes are ruled out through the id, so only possible
      // references are opened.
      if (entity.isErased() || !kvdbClassIs(entity.objectClass(), KvDbBlockReference::desc())) continue;
      KvDbInternalAccess reference(entity, KvDb::kForRead);
      const auto* blockReference = reference.as<KvDbBlockReference>();
      if (blockReference != nullptr && blockReference->blockTableRecord() == block) references.push_back(entity);
    }
  }
  return Kv::eOk;
}
