// Multi-line text: a block of formatted text placed by an attachment point,
// wrapped to a reference width, and the fragments it lays out into (runs of
// one format on one line, in world coordinates) for programs that draw or
// convert it piece by piece.
#pragma once

#include <cstdint>
#include <vector>

#include "cadhost/kv_cm.h"
#include "cadhost/kv_db_entity.h"
#include "geometry/kv_ge.h"
#include "cadhost/kv_resbuf.h"
#include "cadhost/kv_string.h"

// One run of text of one format on one line.
struct KvDbMTextFragment {
  KvGePoint3d location;        // world: the fragment's baseline start
  KvGeVector3d normal, direction;
  KvString text;               // plain text, codes resolved
  KvString font;               // TrueType typeface or font file name; empty when unknown
  KvString bigFont;
  KvGePoint2d extents;         // width and height in drawing units
  double capsHeight = 0.0;     // the fragment's text height
  double widthFactor = 1.0, obliqueAngle = 0.0, trackingFactor = 1.0;
  KvCmColor color;             // as coded in the text, else the entity's
  bool underlined = false, overlined = false, strikethrough = false;
  bool stackTop = false, stackBottom = false;
};

// Called once per fragment in reading order; answering 0 stops the walk.
typedef int (*KvDbMTextEnum)(KvDbMTextFragment* fragment, void* userData);

class KvDbMText : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbMText);

  // Where the text block attaches: its top, middle or bottom row by its
  // left, centre or right column.
  enum AttachmentPoint {
    kTopLeft = 1, kTopCenter, kTopRight,
    kMiddleLeft, kMiddleCenter, kMiddleRight,
    kBottomLeft, kBottomCenter, kBottomRight,
  };

  KvDbMText();
  ~KvDbMText() override;

  // The attachment point, in world coordinates.
  KvGePoint3d location() const;
  Kv::ErrorStatus setLocation(const KvGePoint3d& location);
  KvGeVector3d normal() const;
  // eInvalidInput for a zero or non-finite normal; the direction is laid
  // back into the new plane.
  Kv::ErrorStatus setNormal(const KvGeVector3d& normal);
  // The unit x-direction of the text, in world coordinates, in the plane of
  // the normal.
  KvGeVector3d direction() const;
  Kv::ErrorStatus setDirection(const KvGeVector3d& direction);
  // The angle of the direction in the entity's own coordinate system (the
  // arbitrary-axis system of the normal), radians in [0, 2π).
  double rotation() const;
  Kv::ErrorStatus setRotation(double radians);
  double textHeight() const;
  Kv::ErrorStatus setTextHeight(double height);  // eInvalidInput unless above 0
  // The reference width lines wrap to; 0 does not wrap.
  double width() const;
  Kv::ErrorStatus setWidth(double width);  // eInvalidInput below 0
  int attachment() const;
  Kv::ErrorStatus setAttachment(int attachment);  // eInvalidInput outside 1..9
  // The text with its formatting codes, as filed.
  KvString contents() const;
  Kv::ErrorStatus setContents(const KvChar* text);
  KvDbObjectId textStyle() const;
  Kv::ErrorStatus setTextStyle(KvDbObjectId style);
  double lineSpacingFactor() const;

  // Lays the text out and hands each fragment to `enumerator`, in reading
  // order. The layout's width model: a character advances by its glyph's
  // advance (FreeType, scaled so that an em is the text height) when the
  // run's font is a TrueType or OpenType face the system has, else by one
  // text height; both times the width factor. Words wrap at spaces to the
  // width; lines lie 5/3 × their height × the line spacing factor apart.
  // The font of a run is the one its codes name, else the style's typeface,
  // else the style's font file. `worldDraw` is accepted for the host's
  // signature and not used.
  void explodeFragments(KvDbMTextEnum enumerator, void* userData, void* worldDraw = nullptr) const;

  // One single-line text per fragment, at the fragment's place, with the
  // entity's properties.
  Kv::ErrorStatus explode(KvDbVoidPtrArray& entitySet) const override;
  // Moves location, direction and normal; the height scales with the
  // transform's scale along the direction. eCannotScaleNonUniformly when
  // the plane of the text is scaled unevenly.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;

  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  KvGePoint3d location_;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  KvGeVector3d direction_ = KvGeVector3d::kXAxis;
  double height_ = 2.5;
  double width_ = 0.0;
  double definedHeight_ = 0.0;
  double lineSpacingFactor_ = 1.0;
  std::int16_t attachment_ = kTopLeft;
  std::int16_t drawingDirection_ = 1;
  std::int16_t lineSpacingStyle_ = 1;
  KvString contents_;
  KvDbObjectId style_;
  KvString pendingStyleName_;
  // Groups of the text's own part the host does not model, kept as read:
  // those among the modelled groups (the computed extents...), written
  // back where the format places them, and the background, column and
  // embedded-object groups that end the part, kept whole in their order.
  std::vector<KvResBuf> keptGroups_;
  std::vector<KvResBuf> tailGroups_;
};
