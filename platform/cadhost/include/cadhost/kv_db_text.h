// Single-line text: its placement, height, style and alignment.
#pragma once

#include <vector>

#include "cadhost/kv_db_entity.h"
#include "geometry/kv_ge.h"
#include "cadhost/kv_resbuf.h"
#include "cadhost/kv_string.h"

class KvDbText : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbText);
  KvDbText() = default;
  KvGePoint3d position() const;
  Kv::ErrorStatus setPosition(const KvGePoint3d& position);
  KvGePoint3d alignmentPoint() const;
  Kv::ErrorStatus setAlignmentPoint(const KvGePoint3d& point);
  double height() const;
  Kv::ErrorStatus setHeight(double height);  // eInvalidInput unless above 0
  double rotation() const;                   // radians
  Kv::ErrorStatus setRotation(double radians);
  double widthFactor() const;
  Kv::ErrorStatus setWidthFactor(double factor);
  double oblique() const;
  Kv::ErrorStatus setOblique(double radians);  // eInvalidInput unless finite
  KvDb::TextHorzMode horizontalMode() const;
  Kv::ErrorStatus setHorizontalMode(KvDb::TextHorzMode mode);
  KvDb::TextVertMode verticalMode() const;
  Kv::ErrorStatus setVerticalMode(KvDb::TextVertMode mode);
  KvString textString() const;
  Kv::ErrorStatus setTextString(const KvChar* text);
  KvDbObjectId textStyle() const;
  Kv::ErrorStatus setTextStyle(KvDbObjectId style);
  // Left aligned on the baseline: the text stands at its position, and the
  // alignment point means nothing.
  bool isDefaultAlignment() const;
  KvGeVector3d normal() const;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  // Points, normal and rotation follow the transform; the height takes the
  // scale across the baseline and the width factor the ratio of the scale
  // along it to that, and an uneven scale slants the text (its oblique
  // angle). eInvalidInput when the transform flattens the text's plane.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;

 protected:
  // The text data that texts, attributes and attribute definitions file
  // alike under their first text marker; a text reads `sections` of them
  // (the vertical placement comes under a second one), attributes one.
  Kv::ErrorStatus dxfOutTextData(KvDbDxfFiler* filer) const;
  Kv::ErrorStatus dxfInTextData(KvDbDxfFiler* filer, int sections);
  // Gives `target` this text's placement, size, string and style (not the
  // common entity properties), as when an attribute becomes a plain text.
  void copyTextDataTo(KvDbText& target) const;

 private:
  KvGePoint3d position_;
  KvGePoint3d alignmentPoint_;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  double height_ = 1.0;
  double rotation_ = 0.0;
  double widthFactor_ = 1.0;
  double oblique_ = 0.0;
  double thickness_ = 0.0;
  KvDb::TextHorzMode horizontalMode_ = KvDb::kTextLeft;
  KvDb::TextVertMode verticalMode_ = KvDb::kTextBase;
  KvString text_;
  KvDbObjectId style_;
  KvString pendingStyleName_;
  // Groups of the text data the host does not model (the generation
  // flags among them), kept as read and written back after the others.
  std::vector<KvResBuf> otherTextGroups_;
};
