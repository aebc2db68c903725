// Drawing: what an entity draws itself into. A graphics system hands the
// entity a world draw (the same for every view, cached by the system) and,
// when that answers it was not enough, a viewport draw for each view. Both
// carry sub-entity traits (colour, selection marker, fill, transparency...)
// that apply to the primitives drawn after them, a context (the drawing,
// whether a plot is being made, the graphics kernel) and a geometry object
// taking the primitives. kv_gi_recording.h offers contexts that record.
#pragma once

#include <cstdint>

#include "cadhost/kv_db_object.h"
#include "cadhost/kv_string.h"
#include "cadhost/kv_types.h"
#include "geometry/kv_ge.h"

class KvDbDatabase;
class KvDbEntity;

// How the pixels of an image are organised.
enum KvGiImageOrg : int { kKvGiBitonal = 0, kKvGiPalette = 1, kKvGiGray = 2, kKvGiRGBA32 = 3, kKvGiUnknownOrg = 8 };

// A polyline drawn without a marker of its own.
inline constexpr KvGsMarker kKvGsNullMarker = -1;

enum KvGiFillType : int { kKvGiFillAlways = 1, kKvGiFillNever = 2 };

// What a drawable's setAttributes answers about itself: flags the graphics
// system reads to decide how to draw and cache it.
namespace KvGiDrawableFlags {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kIsAnEntity = 1;
}  // namespace KvGiDrawableFlags

// Shadow flags of the traits.
namespace KvGiShadow {
inline constexpr std::uint32_t kCastsAndReceives = 0;
inline constexpr std::uint32_t kNone = 3;  // neither casts nor receives
}  // namespace KvGiShadow

// A transparency as its alpha: 255 opaque, 0 clear.
class KvCmTransparency {
 public:
  KvCmTransparency() = default;
  explicit KvCmTransparency(std::uint8_t alpha) : alpha_(alpha) {}
  std::uint8_t alpha() const { return alpha_; }
  void setAlpha(std::uint8_t alpha) { alpha_ = alpha; }
  bool isClear() const { return alpha_ == 0; }
  bool operator==(const KvCmTransparency& other) const { return alpha_ == other.alpha_; }

 private:
  std::uint8_t alpha_ = 255;
};

// The traits that apply to the primitives drawn after they are set.
class KvGiSubEntityTraits {
 public:
  // A draw flag the graphics system sets for an entity whose frame it does
  // not want drawn (an image inside a clipped reference, say).
  static constexpr std::uint32_t kDrawNoFrame = 0x2000;

  virtual ~KvGiSubEntityTraits();
  virtual void setColor(std::uint16_t colorIndex) { color_ = colorIndex; }
  virtual std::uint16_t color() const { return color_; }
  virtual void setSelectionMarker(KvGsMarker marker) { marker_ = marker; }
  virtual KvGsMarker selectionMarker() const { return marker_; }
  virtual void setFillType(KvGiFillType fill) { fill_ = fill; }
  virtual KvGiFillType fillType() const { return fill_; }
  virtual void setTransparency(const KvCmTransparency& transparency) { transparency_ = transparency; }
  virtual KvCmTransparency transparency() const { return transparency_; }
  virtual void setShadowFlags(std::uint32_t flags) { shadowFlags_ = flags; }
  virtual std::uint32_t shadowFlags() const { return shadowFlags_; }
  // Geometry drawn while on can be picked but is never seen.
  virtual void setSelectionGeom(bool selectionOnly) { selectionGeom_ = selectionOnly; }
  virtual bool selectionGeom() const { return selectionGeom_; }
  virtual std::uint32_t drawFlags() const { return drawFlags_; }
  virtual void setDrawFlags(std::uint32_t flags) { drawFlags_ = flags; }
  // A colour as one 32-bit word: the colour method in the top byte and the
  // value (0x00RRGGBB for a true colour) below; 0 while none is set, when
  // the palette colour applies.
  virtual void setTrueColor(std::uint32_t colorValue) { trueColor_ = colorValue; }
  virtual std::uint32_t trueColor() const { return trueColor_; }
  // Which plot style the primitives plot with: by layer, by block, the
  // dictionary's default, or the one named by the id.
  virtual void setPlotStyleName(KvDb::PlotStyleNameType type, KvDbObjectId id = KvDbObjectId::kNull) {
    plotStyleType_ = type;
    plotStyleId_ = id;
  }
  virtual KvDb::PlotStyleNameType plotStyleNameType() const { return plotStyleType_; }
  virtual KvDbObjectId plotStyleNameId() const { return plotStyleId_; }
  // Whether the visual style's edge modifiers (jitter, overhang, halo...)
  // are kept off this entity's edges.
  bool edgeModifiersDisabled() const { return edgeModifiersDisabled_; }
  void setEdgeModifiersDisabled(bool disabled) { edgeModifiersDisabled_ = disabled; }

 private:
  std::uint16_t color_ = 256;
  KvGsMarker marker_ = kKvGsNullMarker;
  KvGiFillType fill_ = kKvGiFillNever;
  KvCmTransparency transparency_;
  std::uint32_t shadowFlags_ = KvGiShadow::kCastsAndReceives;
  bool selectionGeom_ = false;
  std::uint32_t drawFlags_ = 0;
  std::uint32_t trueColor_ = 0;
  KvDb::PlotStyleNameType plotStyleType_ = KvDb::kPlotStyleNameByLayer;
  KvDbObjectId plotStyleId_;
  bool edgeModifiersDisabled_ = false;
};

// A text style as drawing uses it: font, size, width factor and tracking.
class KvGiTextStyle {
 public:
  double textSize() const { return textSize_; }
  void setTextSize(double size) { textSize_ = size; }
  double xScale() const { return xScale_; }
  void setXScale(double scale) { xScale_ = scale; }
  // Extra space between characters as a percentage of normal (100).
  double trackingPercent() const { return trackingPercent_; }
  void setTrackingPercent(double percent) { trackingPercent_ = percent; }
  // A TrueType typeface, or else a font file as a text style names it.
  const KvString& typeface() const { return typeface_; }
  const KvString& fontFile() const { return fontFile_; }
  void setFont(const KvString& typeface, const KvString& fontFile);
  // The width and height of the text drawn in this style: its advance
  // (the font's glyph advances, or a fixed one for shape fonts and fonts
  // not found) and the text size.
  KvGePoint2d extents(const KvString& text) const;

 private:
  double textSize_ = 1.0;
  double xScale_ = 1.0;
  double trackingPercent_ = 100.0;
  KvString typeface_;
  KvString fontFile_ = u"txt";
};

// The style of a text style record: its font and width factor, its fixed
// size (0 keeps the style's size). eOk, or the record's open status.
Kv::ErrorStatus fromKvDbTextStyle(KvDbObjectId textStyle, KvGiTextStyle& style);

// What a raster image primitive draws: the device rectangle (origin and
// the two edge vectors, in eye space), the pixel-to-device transform, the
// pixels wanted and how they are organised, and the alignment of the whole
// picture. Which image it is goes beside it, by id or by pointer.
struct KvGiRasterImageArgs {
  KvGePoint3d origin;
  KvGeVector3d u;
  KvGeVector3d v;
  KvGeMatrix2d pixelToDc;
  KvGiImageOrg organization = kKvGiRGBA32;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int16_t colorDepth = 32;
  // The system must blend the picture (unaligned, transparent, clipped by
  // a polygon or inverted) rather than copy it.
  bool composite = false;
  std::int32_t reserved = 0;
  KvGePoint3d imageOrigin;
  KvGiImageOrg sourceOrganization = kKvGiRGBA32;
  KvGeMatrix2d alignedTransform;
  std::int32_t imageWidth = 0;
  std::int32_t imageHeight = 0;
};

class KvGiGeometry {
 public:
  virtual ~KvGiGeometry();
  virtual bool polyline(std::uint32_t count, const KvGePoint3d* points, const KvGeVector3d* normal = nullptr,
                        KvGsMarker marker = kKvGsNullMarker) = 0;
  virtual bool polygon(std::uint32_t count, const KvGePoint3d* points) = 0;
  // `length` -1 draws up to the terminating 0; `raw` draws control codes
  // as they are instead of interpreting them.
  virtual bool text(const KvGePoint3d& position, const KvGeVector3d& normal, const KvGeVector3d& direction,
                    const KvChar* message, std::int32_t length, bool raw, const KvGiTextStyle& style) = 0;
};

class KvGiWorldGeometry : public KvGiGeometry {
 public:
  // The entity's extents as two corners, lowest then highest, in place of
  // those of what it draws (an entity that draws its outline only in some
  // views still needs them). False when the system keeps no extents.
  virtual bool setExtents(const KvGePoint3d* minMax);
};

class KvGiViewportGeometry : public KvGiGeometry {
 public:
  // The image by id (a database resident) or by pointer (one in no
  // database); the system asks it for scan lines when it draws.
  virtual bool rasterImageDc(const KvDbObjectId& image, const KvGiRasterImageArgs& args) = 0;
  virtual bool rasterImageDc(const KvDbEntity* image, const KvGiRasterImageArgs& args) = 0;
};

class KvGiGraphicsKernel {
 public:
  virtual ~KvGiGraphicsKernel();
};

// The host's own kernel: it can draw some images itself, from the world
// draw, when their pixels are ready.
class KvGsIntGraphicsKernel : public KvGiGraphicsKernel {
 public:
  virtual bool takesImage(const KvDbEntity& image, const class KvGiWorldDraw& draw) const = 0;
};

class KvGiContext {
 public:
  virtual ~KvGiContext();
  virtual KvDbDatabase* database() const = 0;
  virtual bool isPlotGeneration() const = 0;
  virtual KvGiGraphicsKernel* graphicsKernel() const = 0;
};

class KvGiCommonDraw {
 public:
  virtual ~KvGiCommonDraw();
  // The user asked the regeneration to stop: draw nothing more.
  virtual bool regenAbort() const = 0;
  // The entity is being dragged (moved or copied in real time).
  virtual bool isDragging() const = 0;
  virtual KvGiSubEntityTraits& subEntityTraits() const = 0;
  virtual KvGiContext* context() const = 0;
};

class KvGiWorldDraw : public KvGiCommonDraw {
 public:
  virtual KvGiWorldGeometry& geometry() const = 0;
};

class KvGiViewport {
 public:
  virtual ~KvGiViewport();
  virtual void getModelToEyeTransform(KvGeMatrix3d& transform) const = 0;
  // Model space to world space: the identity, but inside a block reference,
  // which places the block's model in the world.
  virtual void getModelToWorldTransform(KvGeMatrix3d& transform) const = 0;
  virtual KvGeVector3d viewDir() const = 0;
  // Device pixels per drawing unit along x and y at the point.
  virtual void getNumPixelsInUnitSquare(const KvGePoint3d& point, KvGePoint2d& pixels) const = 0;
};

class KvGiViewportDraw : public KvGiCommonDraw {
 public:
  virtual KvGiViewportGeometry& geometry() const = 0;
  virtual KvGiViewport& viewport() const = 0;
};

namespace ShareDB {
// Keeps the visual style's edge modifiers off the entity being drawn; the
// three switches say which (the modifiers, silhouettes, and the halo gap).
void disableVisualStyleEdgeModifiers(KvGiSubEntityTraits& traits, const KvGiContext* context, bool modifiers,
                                     bool silhouettes, bool haloGap);
}  // namespace ShareDB
