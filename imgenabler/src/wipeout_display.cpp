// How a wipeout draws itself: the picture of the shared definition handed
// to the system by id (or a filled polygon for the plot devices that take
// areas rather than pictures), and its frame by the drawing's wipeout frame
// setting.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "cadhost/kv_ad_internal_services.h"
#include "imgenabler/kv_db_wipeout.h"
#include "imgenabler/kv_db_wipeout_variables.h"
#include "image_frame.h"
#include "module_services.h"
#include "wipeout_geometry.h"
#include "wipeout_shared_definition.h"

namespace {

// The graphics system's mark of a wipeout among drawables.
constexpr std::uint32_t kWipeoutDrawableFlag = 0x10000;

// Plot devices that take filled areas better than pictures; the names are
// the plot configurations', compared exactly.
constexpr std::array<const KvChar*, 3> kAreaPlotDevices = {u"DWG To PDF", u"DWF6 ePlot",
                                                          u"DWFx ePlot (XPS Compatible)"};
// More points than this are not worth a polygon to those devices.
constexpr int kMostFilledPolygonPoints = 201;
// Opaque white as the colour word of a true colour, and the draw flag that
// keeps a filled area over what is drawn before it.
constexpr std::uint32_t kFilledPolygonColor = 0xC2FFFFFF;
constexpr std::uint32_t kFilledPolygonDrawFlag = 0x800;

constexpr int kFewestPicturePoints = 4;

KvGePoint2d xy(const KvGePoint3d& point) { return {point.x, point.y}; }
KvGeVector2d xy(const KvGeVector3d& vector) { return {vector.x, vector.y}; }

std::optional<KvDbWipeoutVariables::FrameSettings> drawingFrameSetting() {
  // Closing deletes an object made for a drawing being saved.
  KvDbWipeoutVariables* variables = KvDbWipeoutVariables::openWipeoutVariables(KvDb::kForRead);
  if (variables == nullptr) return std::nullopt;
  const KvDbWipeoutVariables::FrameSettings setting = variables->drawFrame();
  variables->close();
  return setting;
}

bool drawsAreasForPictures(const KvString& device) {
  return std::any_of(kAreaPlotDevices.begin(), kAreaPlotDevices.end(),
                     [&device](const KvChar* name) { return device == name; });
}

KvString currentPlotDevice() {
  const KvAdInternalServices* services = kvadInternalServices();
  return services != nullptr ? services->currentPlotDeviceName() : KvString();
}

// Puts back, on every path, the traits a filled polygon changes.
class FilledPolygonTraits {
 public:
  explicit FilledPolygonTraits(KvGiSubEntityTraits& traits)
      : traits_(traits),
        color_(traits.trueColor()),
        fill_(traits.fillType()),
        plotStyleType_(traits.plotStyleNameType()),
        plotStyleId_(traits.plotStyleNameId()),
        drawFlags_(traits.drawFlags()) {
    traits.setTrueColor(kFilledPolygonColor);
    traits.setPlotStyleName(KvDb::kPlotStyleNameById, KvDbObjectId::kNull);
    traits.setDrawFlags(drawFlags_ | kFilledPolygonDrawFlag);
    traits.setFillType(kKvGiFillAlways);
  }
  ~FilledPolygonTraits() {
    traits_.setDrawFlags(drawFlags_);
    traits_.setPlotStyleName(plotStyleType_, plotStyleId_);
    traits_.setTrueColor(color_);
    traits_.setFillType(fill_);
  }
  FilledPolygonTraits(const FilledPolygonTraits&) = delete;
  FilledPolygonTraits& operator=(const FilledPolygonTraits&) = delete;

 private:
  KvGiSubEntityTraits& traits_;
  std::uint32_t color_;
  KvGiFillType fill_;
  KvDb::PlotStyleNameType plotStyleType_;
  KvDbObjectId plotStyleId_;
  std::uint32_t drawFlags_;
};

// How the wipeout lies in the view.
struct ViewFacts {
  KvGePoint3d origin;
  KvGeVector3d u;
  KvGeVector3d v;
  bool edgeOn = false;
  bool aligned = false;
};

// The picture is placed in eye space, as every raster primitive is; whether
// it lies flat and square is judged in the world, whatever the view.
ViewFacts viewFacts(const KvDbWipeout& wipeout, const KvGiViewport& viewport) {
  KvGeMatrix3d modelToEye;
  viewport.getModelToEyeTransform(modelToEye);
  KvGeMatrix3d modelToWorld;
  viewport.getModelToWorldTransform(modelToWorld);
  ViewFacts facts;
  wipeout.getOrientation(facts.origin, facts.u, facts.v);
  KvGeVector3d worldU = facts.u;
  worldU.transformBy(modelToWorld);
  KvGeVector3d worldV = facts.v;
  worldV.transformBy(modelToWorld);
  const KvGeVector3d normal = worldU.crossProduct(worldV);
  facts.origin.transformBy(modelToEye);
  facts.u.transformBy(modelToEye);
  facts.v.transformBy(modelToEye);
  // A boundary with no area shows no picture, as one seen edge on.
  if (normal.isZeroLength()) {
    facts.edgeOn = true;
    return facts;
  }
  facts.edgeOn = std::abs(normal.normal().dotProduct(KvGeVector3d::kZAxis)) <= KvGeContext::gTol.equalVector();
  const bool plan = normal.isParallelTo(KvGeVector3d::kZAxis);
  facts.aligned = plan && (worldU.isParallelTo(KvGeVector3d::kXAxis) || worldV.isParallelTo(KvGeVector3d::kXAxis));
  return facts;
}

}  // namespace

bool KvDbWipeout::isFrameVisible(bool plotting) const {
  const std::optional<KvDbWipeoutVariables::FrameSettings> setting = drawingFrameSetting();
  if (!setting) return false;
  // The stored byte, not the fixed fade the wipeout answers.
  const bool marked = (ptrImp()->fade() & 1) != 0;
  switch (*setting) {
    case KvDbWipeoutVariables::kFrameOn:
    case KvDbWipeoutVariables::kFrameHighlightedWhereUnmarked: return true;
    case KvDbWipeoutVariables::kFrameWhereMarked: return marked;
    case KvDbWipeoutVariables::kFrameOnNoPlot: return !plotting;
    default: return false;
  }
}

bool KvDbWipeout::isHighlighted() const {
  const std::optional<KvDbWipeoutVariables::FrameSettings> setting = drawingFrameSetting();
  return setting == KvDbWipeoutVariables::kFrameHighlightedWhereUnmarked && (ptrImp()->fade() & 1) == 0;
}

bool KvDbWipeout::frame() const { return isFrameVisible(false); }

Kv::ErrorStatus KvDbWipeout::createImageDefinition() { return imgenabler::createWipeoutImageDefinition(); }

std::uint32_t KvDbWipeout::setAttributes(KvGiSubEntityTraits& traits) {
  return KvDbRasterImage::setAttributes(traits) | kWipeoutDrawableFlag;
}

bool KvDbWipeout::worldDraw(KvGiWorldDraw* draw) {
  if (draw == nullptr) return true;
  // The host's own object drawing, not the image's: the picture needs a view.
  KvDbEntity::worldDraw(draw);
  if (draw->regenAbort()) return true;
  if (!frame()) {
    KvGePoint3dArray vertices;
    if (getVertices(vertices) == Kv::eOk) setFrameExtents(draw, vertices);
  }
  return false;
}

void KvDbWipeout::viewportDraw(KvGiViewportDraw* draw) {
  if (draw == nullptr || draw->regenAbort()) return;
  const ViewFacts view = viewFacts(*this, draw->viewport());
  const bool dragging = draw->isDragging();
  const bool plotting = draw->context() != nullptr && draw->context()->isPlotGeneration();

  bool showImage = isSetDisplayOpt(KvImage::kShow) && !dragging && !view.edgeOn;
  if (clipBoundary().length() < kFewestPicturePoints && isSetDisplayOpt(KvImage::kClip)) showImage = false;
  if (!view.aligned && !isSetDisplayOpt(KvImage::kShowUnAligned)) showImage = false;
  KvGiImageOrg organization = kKvGiRGBA32;
  std::int16_t colorDepth = 32;
  const KvDbRasterImageDef* definition = imgenabler::sharedWipeoutDefinition();
  if (definition != nullptr) {
    organization = definition->organization();
    colorDepth = static_cast<std::int16_t>(definition->colorDepth());
  }
  showImage = showImage && definition != nullptr && definition->isLoaded();

  bool frameVisible = dragging || isFrameVisible(plotting);
  bool drawsFrame = frameVisible || (!plotting && imgenabler::isFrameSelectionOn());
  if (!imgenabler::isImageServiceRegistered()) {
    frameVisible = true;
    drawsFrame = true;
    showImage = false;
  }

  KvGePoint3dArray vertices;
  getVertices(vertices);
  if (plotting && showImage && drawsAreasForPictures(currentPlotDevice()) && drawFilledPloygon(draw, vertices)) {
    if (frameVisible) drawFrame(draw, vertices);
    return;
  }

  if (showImage) {
    const bool polygonClip = clipBoundaryType() == ClipBndy::kPoly;
    const bool composite = !view.aligned || polygonClip;
    KvGiRasterImageArgs args;
    // The unit picture's pixel centre (0, 0) sits half a pixel in from its
    // top-left corner; rows run down the v side.
    args.pixelToDc.setToAlignCoordSys(KvGePoint2d(-0.5, -0.5), KvGeVector2d(1.0, 0.0), KvGeVector2d(0.0, 1.0),
                                      xy(view.origin + view.v), xy(view.u), xy(-view.v));
    args.alignedTransform = args.pixelToDc;
    args.origin = view.origin;
    args.u = view.u;
    args.v = view.v;
    args.imageOrigin = view.origin;
    args.sourceOrganization = organization;
    args.organization = organization;
    args.colorDepth = colorDepth;
    // A composited bitonal picture is drawn from a two-entry palette.
    if (organization == kKvGiBitonal && composite) {
      args.organization = kKvGiPalette;
      args.colorDepth = 2;
    }
    args.width = args.height = 1;
    args.imageWidth = args.imageHeight = 1;
    args.composite = composite;
    draw->geometry().rasterImageDc(objectId(), args);
  }

  if (!drawsFrame) return;
  if (frameVisible) {
    drawFrame(draw, vertices);
  } else {
    imgenabler::drawInvisibleFrame(draw->geometry(), draw->subEntityTraits(), vertices);
  }
}

bool KvDbWipeout::drawFilledPloygon(KvGiViewportDraw* draw, const KvGePoint3dArray& points) const {
  if (draw == nullptr || points.length() > kMostFilledPolygonPoints || imgenabler::isSelfIntersecting(points)) {
    return false;
  }
  const FilledPolygonTraits filled(draw->subEntityTraits());
  draw->geometry().polygon(static_cast<std::uint32_t>(points.length()), points.asArrayPtr());
  return true;
}

void KvDbWipeout::drawFrame(KvGiViewportDraw* draw, const KvGePoint3dArray& points) const {
  if (draw == nullptr) return;
  imgenabler::drawFrame(draw->geometry(), draw->subEntityTraits(), points);
}

void KvDbWipeout::setFrameExtents(KvGiWorldDraw* draw, const KvGePoint3dArray& points) const {
  if (draw == nullptr || points.isEmpty()) return;
  KvGePoint3d corners[2] = {points[0], points[0]};
  for (int i = 1; i < points.length(); ++i) {
    const KvGePoint3d& point = points[i];
    corners[0] = KvGePoint3d(std::min(corners[0].x, point.x), std::min(corners[0].y, point.y),
                             std::min(corners[0].z, point.z));
    corners[1] = KvGePoint3d(std::max(corners[1].x, point.x), std::max(corners[1].y, point.y),
                             std::max(corners[1].z, point.z));
  }
  draw->geometry().setExtents(corners);
}

Kv::ErrorStatus KvDbWipeout::setDcToScreen(const KvGePoint2d& lowerLeft, const KvGePoint2d& upperRight,
                                           std::int32_t width, std::int32_t height, KvGeMatrix2d& matrix) {
  KvGeVector2d across(upperRight.x - lowerLeft.x, 0.0);
  KvGeVector2d down(0.0, lowerLeft.y - upperRight.y);
  const double shorter = std::min(across.length(), down.length());
  // A side of no length leaves nothing to map: answered, not divided by.
  if (shorter == 0.0 || !std::isfinite(shorter) || width <= 0 || height <= 0) return Kv::eInvalidInput;
  if (shorter < KvDbRasterImage::kEpsilon) {
    const double grow = KvDbRasterImage::kEpsilon / shorter;
    across = KvGeVector2d(across.x * grow, across.y * grow);
    down = KvGeVector2d(down.x * grow, down.y * grow);
  }
  // So long and thin a rectangle that its axes span no area would map by
  // the identity: refused as well.
  KvGeMatrix2d axes;
  axes.entry[0][0] = across.x;
  axes.entry[0][1] = down.x;
  axes.entry[1][0] = across.y;
  axes.entry[1][1] = down.y;
  if (axes.isSingular()) return Kv::eInvalidInput;
  matrix.setToAlignCoordSys(KvGePoint2d(lowerLeft.x, upperRight.y), across, down, KvGePoint2d(-0.5, -0.5),
                            KvGeVector2d(width, 0.0), KvGeVector2d(0.0, height));
  return Kv::eOk;
}
