// Drawing contexts that keep what is drawn: every primitive with its
// arguments and the traits it was drawn with, in order. A display list of
// this kind is what the host builds before it renders; tests read it to see
// what an entity drew.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cadhost/kv_gi.h"

struct KvGiRecordedPrimitive {
  enum Kind { kPolyline, kPolygon, kText, kRasterImage };
  Kind kind = kPolyline;
  // Traits in force when it was drawn.
  KvGsMarker selectionMarker = kKvGsNullMarker;
  bool selectionOnly = false;
  std::uint16_t color = 256;
  KvCmTransparency transparency;
  KvGiFillType fillType = kKvGiFillNever;
  std::uint32_t trueColor = 0;
  KvDb::PlotStyleNameType plotStyleType = KvDb::kPlotStyleNameByLayer;
  KvDbObjectId plotStyleId;
  std::uint32_t drawFlags = 0;
  // Polylines and polygons: the points; a polyline's normal and marker
  // argument.
  std::vector<KvGePoint3d> points;
  std::optional<KvGeVector3d> normal;
  KvGsMarker markerArgument = kKvGsNullMarker;
  // Text: position in points[0], the direction, the text and its style.
  KvGeVector3d direction;
  KvString text;
  bool raw = false;
  KvGiTextStyle style;
  // Raster images: the image by id, or by pointer for one in no database.
  KvDbObjectId imageId;
  const KvDbEntity* imagePointer = nullptr;
  KvGiRasterImageArgs raster;
};

// Geometry that appends to a list, with the traits it reads at each call;
// it serves world and viewport draws alike.
class KvGiRecordingGeometry : public KvGiWorldGeometry, public KvGiViewportGeometry {
 public:
  explicit KvGiRecordingGeometry(const KvGiSubEntityTraits& traits) : traits_(traits) {}
  bool polyline(std::uint32_t count, const KvGePoint3d* points, const KvGeVector3d* normal,
                KvGsMarker marker) override;
  bool polygon(std::uint32_t count, const KvGePoint3d* points) override;
  bool text(const KvGePoint3d& position, const KvGeVector3d& normal, const KvGeVector3d& direction,
            const KvChar* message, std::int32_t length, bool raw, const KvGiTextStyle& style) override;
  bool rasterImageDc(const KvDbObjectId& image, const KvGiRasterImageArgs& args) override;
  bool rasterImageDc(const KvDbEntity* image, const KvGiRasterImageArgs& args) override;
  bool setExtents(const KvGePoint3d* minMax) override;

  const std::vector<KvGiRecordedPrimitive>& primitives() const { return primitives_; }
  // The corners of the last extents set, lowest then highest.
  const std::optional<std::pair<KvGePoint3d, KvGePoint3d>>& extents() const { return extents_; }

 private:
  KvGiRecordedPrimitive& record(KvGiRecordedPrimitive::Kind kind);
  const KvGiSubEntityTraits& traits_;
  std::vector<KvGiRecordedPrimitive> primitives_;
  std::optional<std::pair<KvGePoint3d, KvGePoint3d>> extents_;
};

// A kernel whose answer to "do you draw this image yourself" is set.
class KvGsRecordingKernel : public KvGsIntGraphicsKernel {
 public:
  explicit KvGsRecordingKernel(bool takesImages) : takesImages_(takesImages) {}
  bool takesImage(const KvDbEntity& image, const KvGiWorldDraw& draw) const override;
  // The images it was asked about, in order.
  const std::vector<const KvDbEntity*>& asked() const { return asked_; }

 private:
  bool takesImages_;
  mutable std::vector<const KvDbEntity*> asked_;
};

// What both recording draws share: the settings a test chooses, the
// traits and the record.
struct KvGiRecordingSettings {
  KvDbDatabase* database = nullptr;
  bool plotGeneration = false;
  bool dragging = false;
  bool regenAborted = false;
  // Null: a kernel that is not the host's own.
  KvGiGraphicsKernel* kernel = nullptr;
  std::uint32_t drawFlags = 0;
  // The viewport's view: model-to-eye transform, view direction and
  // device pixels per drawing unit.
  KvGeMatrix3d modelToEye;
  KvGeMatrix3d modelToWorld;
  KvGeVector3d viewDir{0.0, 0.0, 1.0};
  KvGePoint2d pixelsPerUnit{1.0, 1.0};
};

class KvGiRecordingContext : public KvGiContext {
 public:
  explicit KvGiRecordingContext(const KvGiRecordingSettings& settings) : settings_(settings) {}
  KvDbDatabase* database() const override { return settings_.database; }
  bool isPlotGeneration() const override { return settings_.plotGeneration; }
  KvGiGraphicsKernel* graphicsKernel() const override;

 private:
  const KvGiRecordingSettings& settings_;
  mutable std::unique_ptr<KvGiGraphicsKernel> plainKernel_;
};

class KvGiRecordingWorldDraw : public KvGiWorldDraw {
 public:
  explicit KvGiRecordingWorldDraw(KvGiRecordingSettings settings = {});
  bool regenAbort() const override { return settings_.regenAborted; }
  bool isDragging() const override { return settings_.dragging; }
  KvGiSubEntityTraits& subEntityTraits() const override { return traits_; }
  KvGiContext* context() const override { return &context_; }
  KvGiWorldGeometry& geometry() const override { return geometry_; }
  const std::vector<KvGiRecordedPrimitive>& primitives() const { return geometry_.primitives(); }
  const std::optional<std::pair<KvGePoint3d, KvGePoint3d>>& extents() const { return geometry_.extents(); }

 private:
  KvGiRecordingSettings settings_;
  mutable KvGiSubEntityTraits traits_;
  mutable KvGiRecordingContext context_;
  mutable KvGiRecordingGeometry geometry_;
};

class KvGiRecordingViewportDraw : public KvGiViewportDraw, private KvGiViewport {
 public:
  explicit KvGiRecordingViewportDraw(KvGiRecordingSettings settings = {});
  bool regenAbort() const override { return settings_.regenAborted; }
  bool isDragging() const override { return settings_.dragging; }
  KvGiSubEntityTraits& subEntityTraits() const override { return traits_; }
  KvGiContext* context() const override { return &context_; }
  KvGiViewportGeometry& geometry() const override { return geometry_; }
  KvGiViewport& viewport() const override { return const_cast<KvGiRecordingViewportDraw&>(*this); }
  const std::vector<KvGiRecordedPrimitive>& primitives() const { return geometry_.primitives(); }

 private:
  void getModelToEyeTransform(KvGeMatrix3d& transform) const override { transform = settings_.modelToEye; }
  void getModelToWorldTransform(KvGeMatrix3d& transform) const override { transform = settings_.modelToWorld; }
  KvGeVector3d viewDir() const override { return settings_.viewDir; }
  void getNumPixelsInUnitSquare(const KvGePoint3d& point, KvGePoint2d& pixels) const override;

  KvGiRecordingSettings settings_;
  mutable KvGiSubEntityTraits traits_;
  mutable KvGiRecordingContext context_;
  mutable KvGiRecordingGeometry geometry_;
};
