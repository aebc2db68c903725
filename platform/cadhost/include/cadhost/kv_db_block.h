// Block references and what belongs to them: the attributes that follow a
// reference, the attribute definitions of a block, references repeated in
// a grid, and tables drawn through a block of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_follower_run.h"
#include "cadhost/kv_db_text.h"
#include "geometry/kv_ge.h"
#include "cadhost/kv_resbuf.h"

// Walks a list of ids in order. Whoever asked for the iterator deletes it.
class KvDbObjectIterator {
 public:
  explicit KvDbObjectIterator(KvDbObjectIdArray ids) : ids_(std::move(ids)) {}
  void start() { position_ = 0; }
  bool done() const { return position_ >= ids_.size(); }
  void step() {
    if (!done()) ++position_;
  }
  // Null once done.
  KvDbObjectId objectId() const { return done() ? KvDbObjectId::kNull : ids_[position_]; }

 private:
  KvDbObjectIdArray ids_;
  std::size_t position_ = 0;
};

// What attributes and attribute definitions hold beside their text: the
// tag, the flags (1 invisible, 2 constant, 4 verify, 8 preset), the field
// length, whether the position is locked in the block, and the groups of
// their own data the host does not model (multi-line data among them),
// kept as read and written back after the modelled ones.
struct KvDbAttributeData {
  KvString tag;
  std::int16_t flags = 0;
  std::int16_t fieldLength = 0;
  bool lockPosition = false;
  std::vector<KvResBuf> otherGroups;
};

// The value of a tag for one block reference, following the reference.
class KvDbAttribute : public KvDbText {
 public:
  KVRX_DECLARE_MEMBERS(KvDbAttribute);
  KvString tag() const;
  // eInvalidInput for an empty tag or one with spaces.
  Kv::ErrorStatus setTag(const KvChar* tag);
  bool isInvisible() const;
  Kv::ErrorStatus setInvisible(bool invisible);
  bool isConstant() const;
  std::int16_t fieldLength() const;
  bool lockPositionInBlock() const;
  // A plain text with the attribute's text data and properties, that the
  // caller owns.
  KvDbText* convertToText() const;

  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  KvDbAttributeData data_;
};

// A tag of a block with its prompt and default value, in the block's
// definition. Block explosion leaves definitions out.
class KvDbAttributeDefinition : public KvDbText {
 public:
  KVRX_DECLARE_MEMBERS(KvDbAttributeDefinition);
  KvString tag() const;
  Kv::ErrorStatus setTag(const KvChar* tag);  // as for attributes
  KvString prompt() const;
  Kv::ErrorStatus setPrompt(const KvChar* prompt);
  bool isInvisible() const;
  bool isConstant() const;
  std::int16_t fieldLength() const;

  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  KvDbAttributeData data_;
  KvString prompt_;
};

// A block placed in a drawing: the block's contents drawn through
// blockTransform(). The position is kept as the file keeps it (in the
// reference's own coordinate system, fixed by its normal); the accessors
// speak world coordinates. Rotation in radians about the normal.
//
// A reference owns the attributes that follow it. One in a database holds
// them there; one not in a database (a new one, or a copy) holds them
// itself, and they join the database when the reference does.
class KvDbBlockReference : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbBlockReference);
  KvDbBlockReference();
  KvDbBlockReference(const KvGePoint3d& position, KvDbObjectId blockTableRecord);
  ~KvDbBlockReference() override;

  KvDbObjectId blockTableRecord() const;
  // eNullObjectId for a null id, eNotThatKindOfClass for an id that is not
  // a block, eWrongDatabase for another database's block.
  Kv::ErrorStatus setBlockTableRecord(KvDbObjectId block);
  // The position in world coordinates.
  KvGePoint3d position() const;
  Kv::ErrorStatus setPosition(const KvGePoint3d& position);
  KvGeScale3d scaleFactors() const;
  // eInvalidInput for a zero or non-finite factor.
  Kv::ErrorStatus setScaleFactors(const KvGeScale3d& scale);
  double rotation() const;
  Kv::ErrorStatus setRotation(double radians);
  KvGeVector3d normal() const;
  // The world position stays where it is.
  Kv::ErrorStatus setNormal(const KvGeVector3d& normal);
  // Block coordinates to world coordinates: the block's origin moved to
  // the position, after the scale, the rotation about the normal and the
  // reference's own coordinate system.
  KvGeMatrix3d blockTransform() const;
  // The reference's own coordinate system turned by its rotation, without
  // scale or translation: its axes are the block's x, y and z in the world.
  KvGeMatrix3d rotatedAxes() const;

  // The attributes in the database, in order; whoever asked deletes it.
  KvDbObjectIterator* attributeIterator() const;
  // A plain text for each attribute that is not invisible, in order (those
  // held outside a database too), with the attribute's properties.
  std::vector<std::unique_ptr<KvDbText>> visibleAttributeTexts() const;
  // Adds an attribute after the others. A reference in a database puts it
  // there (it stays open for write for the caller, as for entities
  // appended to a block); one outside a database takes it over, and the
  // id is null until the reference joins a database. eAlreadyInDb for an
  // attribute in a database or already held.
  Kv::ErrorStatus appendAttribute(KvDbAttribute* attribute);
  Kv::ErrorStatus appendAttribute(KvDbObjectId& attributeId, KvDbAttribute* attribute);

  bool ownsFollowers() const override;
  KvDbObjectIdArray followerIds() const override;
  KvDbObjectId sequenceEndId() const override;
  Kv::ErrorStatus adoptFollower(KvDbObjectId follower) override;
  // A reference joining a database gets its end marker here; the
  // attributes it held join with it.
  Kv::ErrorStatus adoptSequenceEnd(KvDbObjectId sequenceEnd) override;

  // The block's contents placed by blockTransform() (see
  // kvdbExplodeBlockContents), then a text for each attribute that is not
  // invisible. eSelfReference when the block is one whose explosion led
  // here, eNestingTooDeep past the nesting bound, eNotApplicable when the
  // block does not open; nothing is appended then.
  Kv::ErrorStatus explode(KvDbVoidPtrArray& entitySet) const override;
  // Position, rotation, scale and normal follow the transform, and the
  // attributes with them. eCannotScaleNonUniformly when the transform does
  // not keep the reference's axes perpendicular (an uneven scale across
  // its rotated axes), eInvalidInput when it flattens them.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;

  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

  // For explosion: the blocks whose explosion made this copy, outermost
  // first. Only in memory; a copy keeps none.
  const KvDbObjectIdArray& explodeChain() const { return explodeChain_; }
  void setExplodeChain(KvDbObjectIdArray chain) { explodeChain_ = std::move(chain); }

 protected:
  // The grid of a multiple insert: counts and spacings in the reference's
  // own rotated axes. A plain reference has one column and one row.
  std::int16_t columns_ = 1;
  std::int16_t rows_ = 1;
  double columnSpacing_ = 0.0;
  double rowSpacing_ = 0.0;

 private:
  Kv::ErrorStatus transformAttributes(const KvGeMatrix3d& transform);

  KvDbObjectId block_;
  KvString pendingBlockName_;  // a block the file named that the drawing lacks
  KvGePoint3d position_;       // in the reference's own coordinate system
  KvGeScale3d scale_;
  double rotation_ = 0.0;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  bool attributesFollow_ = false;  // the file said attributes follow
  KvDbFollowerRun attributes_{&KvDbAttribute::desc, KvDbFollowerProperties::kOwn};
  KvDbObjectId sequenceEnd_;
  KvDbObjectIdArray explodeChain_;
  std::vector<KvResBuf> otherGroups_;  // groups of the reference's data the host does not model
};

// The references to a block anywhere in its drawing (in every block,
// layouts included, erased ones left out), in block and then entity order.
Kv::ErrorStatus kvdbBlockReferenceIds(KvDbObjectId block, KvDbObjectIdArray& references);

// A block reference repeated in a grid of columns along its rotated x axis
// and rows along its rotated y axis, the spacings not scaled. It explodes
// into the block's contents and the attribute texts once per grid cell;
// a grid of more than 100,000 cells is refused with eInvalidInput.
class KvDbMInsertBlock : public KvDbBlockReference {
 public:
  KVRX_DECLARE_MEMBERS(KvDbMInsertBlock);
  std::int16_t columns() const;
  std::int16_t rows() const;
  double columnSpacing() const;
  double rowSpacing() const;
  // Counts below 1 or above 32767 are eInvalidInput.
  Kv::ErrorStatus setGrid(int columns, int rows, double columnSpacing, double rowSpacing);
};

// A table, drawn through an anonymous block of its own; the host models
// its block and position and keeps everything else as read.
class KvDbTable : public KvDbBlockReference {
 public:
  KVRX_DECLARE_MEMBERS(KvDbTable);
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  std::vector<KvResBuf> tableGroups_;
};
