// How an image draws itself: the world draw hands the picture to the
// host's own kernel when it can take it; otherwise the viewport draw gives
// the raster primitive, the frame by the drawing's image frame setting, an
// invisible selectable frame, and the file name of a picture whose file is
// missing.
#include <algorithm>
#include <cmath>
#include <system_error>

#include "cadhost/kv_ad_internal_services.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_db_symbol_util.h"
#include "imgenabler/kv_db_raster_variables.h"
#include "image_async_loader.h"
#include "image_frame.h"
#include "imp_raster_image.h"
#include "imp_raster_image_def.h"
#include "module_services.h"

namespace {

using imgenabler::drawFrame;
using imgenabler::drawSelectableFrame;

bool drawsNoFrame(const KvGiCommonDraw& draw) {
  return (draw.subEntityTraits().drawFlags() & KvGiSubEntityTraits::kDrawNoFrame) != 0;
}

// Notes the image as waiting for its definition's background load, so the
// idle hook asks for it to be drawn again once the pixels are there. A
// system that gives no worker thread leaves nothing to wait for.
void recordWaitingImage(KvDbObjectId image, KvDbObjectId definition) {
  try {
    imgenabler::imageAsyncLoader().registerWaitingImage(image, definition);
  } catch (const std::system_error&) {
  }
}

KvGePoint2d xy(const KvGePoint3d& point) { return {point.x, point.y}; }
KvGeVector2d xy(const KvGeVector3d& vector) { return {vector.x, vector.y}; }

KvGeVector3d absolute(const KvGeVector3d& v) { return {std::abs(v.x), std::abs(v.y), std::abs(v.z)}; }

// The rotation that turns `from` onto the X axis (about their common
// normal, or half a turn about Z when they point apart).
KvGeMatrix3d rotationOntoXAxis(const KvGeVector3d& from) {
  KvGeMatrix3d rotation;
  const KvGeVector3d direction = from.normal();
  if (direction.isZeroLength() || direction.isEqualTo(KvGeVector3d::kXAxis)) return rotation;
  if (direction.isParallelTo(KvGeVector3d::kXAxis))
    return rotation.setToRotation(std::acos(-1.0), KvGeVector3d::kZAxis);
  const KvGeVector3d axis = direction.crossProduct(KvGeVector3d::kXAxis);
  return rotation.setToRotation(direction.angleTo(KvGeVector3d::kXAxis), axis);
}

// What the definition tells the viewport draw.
struct DefinitionFacts {
  bool opened = false;
  bool loaded = false;
  KvGiImageOrg organization = kKvGiRGBA32;
  std::int16_t colorDepth = 32;
  KvString sourceFileName;
  KvString activeFileName;
  // The picture is still being decoded in the background.
  bool waiting = false;
};

}  // namespace

bool KvDbImpRasterImage::subWorldDraw(KvGiWorldDraw* draw) {
  if (draw == nullptr || draw->regenAbort()) return true;
  if (definitionId_.isNull()) return true;
  KvGiSubEntityTraits& traits = draw->subEntityTraits();
  KvGiContext* context = draw->context();
  ShareDB::disableVisualStyleEdgeModifiers(traits, context, true, true, false);
  traits.setShadowFlags(KvGiShadow::kNone);
  auto* kernel = context != nullptr ? dynamic_cast<KvGsIntGraphicsKernel*>(context->graphicsKernel()) : nullptr;
  if (kernel == nullptr) return false;
  if (!kernel->takesImage(*owner(), *draw)) {
    if (kvdbRasterImageIsLoadingAsync(definitionId_)) recordWaitingImage(owner()->objectId(), definitionId_);
    return false;
  }
  const bool plotting = context->isPlotGeneration();
  const int frame = imgenabler::currentImageFrame();
  const bool frameWanted = draw->isDragging() || frame == KvDbRasterVariables::kImageFrameAbove ||
                           (frame == KvDbRasterVariables::kImageFrameOnNoPlot && !plotting);
  // The kernel draws the picture; the frame edges still have to be there
  // to be picked when no visible frame is drawn.
  if (!plotting && !frameWanted && imgenabler::isFrameSelectionOn() && !drawsNoFrame(*draw)) {
    KvGePoint3dArray vertices;
    if (owner()->getVertices(vertices) == Kv::eOk) drawSelectableFrame(draw->geometry(), traits, vertices);
  }
  return true;
}

void KvDbImpRasterImage::subViewportDraw(KvGiViewportDraw* draw) {
  if (draw == nullptr || draw->regenAbort()) return;
  if (definitionId_.isNull() && !isDetachedImage()) return;
  KvGiSubEntityTraits& traits = draw->subEntityTraits();
  KvGiViewportGeometry& geometry = draw->geometry();
  const bool dragging = draw->isDragging();
  const bool plotting = draw->context() != nullptr && draw->context()->isPlotGeneration();

  KvGeMatrix3d modelToEye;
  draw->viewport().getModelToEyeTransform(modelToEye);
  KvGePoint3d origin;
  KvGeVector3d u;
  KvGeVector3d v;
  owner()->getOrientation(origin, u, v);
  const KvGeVector3d normal = u.normal().crossProduct(v.normal()).normal();
  KvGePoint3d eyeOrigin = origin;
  eyeOrigin.transformBy(modelToEye);
  KvGeVector3d eyeU = u;
  eyeU.transformBy(modelToEye);
  KvGeVector3d eyeV = v;
  eyeV.transformBy(modelToEye);
  KvGeVector3d eyeNormal = normal;
  eyeNormal.transformBy(modelToEye);

  const bool edgeOn = std::abs(eyeNormal.normal().dotProduct(KvGeVector3d::kZAxis)) <= KvGeContext::gTol.equalVector();
  bool pixels = isSetDisplayOpt(KvImage::kShow) && !edgeOn;
  if (pixels && dragging) {
    // During a drag the preview setting decides; the last value read
    // stands when the variable cannot be read now.
    const KvAdInternalServices* internal = kvadInternalServices();
    if (kvdbHostApplicationServices() == nullptr || internal == nullptr) {
      pixels = false;
    } else {
      KvResBuf value;
      if (internal->getVariable(u"IMAGEDRAGPREVIEW", value) == kKvAdNormal) dragPreview_ = value.integer == 1;
      pixels = dragPreview_;
    }
  }

  // The rectangle the pixels fill: the clip's pixel extent when shown
  // clipped, else the whole picture.
  KvGePoint3d rectangleOrigin = eyeOrigin;
  KvGeVector3d rectangleU = eyeU;
  KvGeVector3d rectangleV = eyeV;
  const bool clipOption = isSetDisplayOpt(KvImage::kClip);
  if (clipBoundary_.length() < 4 && clipOption) {
    pixels = false;
  } else if (pixels && clipOption && !clipInverted_) {
    KvGePoint2d low;
    KvGePoint2d high;
    KvGeMatrix3d pixelToModel;
    if (clipBoundary_.getExtent(low, high) == Kv::eOk && getPixelToModelTransform(pixelToModel) == Kv::eOk) {
      const KvGeMatrix3d pixelToEye = modelToEye * pixelToModel;
      auto toEye = [&pixelToEye](double x, double y) { return KvGePoint3d(x, y, 0.0).transformBy(pixelToEye); };
      rectangleOrigin = toEye(low.x, high.y);
      rectangleU = toEye(high.x, high.y) - rectangleOrigin;
      rectangleV = toEye(low.x, low.y) - rectangleOrigin;
    }
  }

  const bool aligned = eyeNormal.isParallelTo(KvGeVector3d::kZAxis) &&
                       (eyeU.isParallelTo(KvGeVector3d::kXAxis) || eyeV.isParallelTo(KvGeVector3d::kXAxis));
  if (pixels && !aligned) pixels = isSetDisplayOpt(KvImage::kShowUnAligned);

  const KvGeVector2d size = imageSize(false);
  DefinitionFacts facts;
  KvDbRasterImageDef* definition = nullptr;
  if (openDefinition(KvDb::kForRead, definition) == Kv::eOk && definition != nullptr) {
    facts.opened = true;
    facts.organization = definition->organization();
    facts.colorDepth = static_cast<std::int16_t>(definition->colorDepth());
    facts.sourceFileName = definition->sourceFileName();
    facts.activeFileName = definition->activeFileName();
    facts.loaded = definition->isLoaded();
    auto* implementation = dynamic_cast<KvDbImpRasterImageDef*>(definition->ptrImp());
    if (implementation != nullptr && pixels && facts.loaded && !plotting &&
        (imgenabler::isAsyncLoadEnabled(implementation) || kvdbRasterImageIsLoadingAsync(definitionId_))) {
      const std::shared_ptr<DefinitionImageState> state = implementation->imageState();
      const std::lock_guard lock(state->mutex);
      facts.waiting = state->wrapper == nullptr || !state->wrapper->isLoaded();
    }
    closeDefinition(definition);
  }
  pixels = pixels && facts.opened && facts.loaded;
  if (facts.waiting) recordWaitingImage(owner()->objectId(), definitionId_);

  const int frame = dragging ? int{KvDbRasterVariables::kImageFrameAbove} : imgenabler::currentImageFrame();
  KvGePoint3dArray vertices;
  owner()->getVertices(vertices);
  const bool frameAllowed = !drawsNoFrame(*draw);
  if (frame == KvDbRasterVariables::kImageFrameBelow && frameAllowed) drawFrame(geometry, traits, vertices);

  if (pixels) {
    KvGiRasterImageArgs args;
    const KvGePoint2d pixelOrigin(-0.5, -0.5);
    const KvGeVector2d pixelX(size.x, 0.0);
    const KvGeVector2d pixelY(0.0, size.y);
    args.pixelToDc.setToAlignCoordSys(pixelOrigin, pixelX, pixelY, xy(eyeOrigin + eyeV), xy(eyeU), xy(-eyeV));
    // The picture laid flat and upright, as a graphics system that only
    // scales images needs it.
    const KvGeMatrix3d upright = rotationOntoXAxis(u);
    KvGeVector3d flatU = u;
    KvGeVector3d flatV = v;
    flatU = absolute(flatU.transformBy(upright));
    flatV = absolute(flatV.transformBy(upright));
    args.alignedTransform.setToAlignCoordSys(pixelOrigin, pixelX, pixelY, xy(eyeOrigin + flatV), xy(flatU),
                                             xy(-flatV));

    // The device pixels the outline covers, taken back to image pixels.
    KvGePoint3dArray outline;
    if (clipInverted_) {
      getVertices(outline, false);
    } else {
      outline = vertices;
    }
    double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
    for (int i = 0; i < outline.length(); ++i) {
      KvGePoint3d point = outline[i];
      point.transformBy(modelToEye);
      minX = i == 0 ? point.x : std::min(minX, point.x);
      maxX = i == 0 ? point.x : std::max(maxX, point.x);
      minY = i == 0 ? point.y : std::min(minY, point.y);
      maxY = i == 0 ? point.y : std::max(maxY, point.y);
    }
    KvGeMatrix2d linear = args.pixelToDc;
    linear.entry[0][2] = linear.entry[1][2] = 0.0;
    KvGeMatrix2d linearInverse;
    if (linear.inverse(linearInverse)) {
      const KvGePoint2d needed = linearInverse.transform({maxX - minX, maxY - minY});
      args.width = static_cast<std::int32_t>(std::ceil(std::abs(needed.x)));
      args.height = static_cast<std::int32_t>(std::ceil(std::abs(needed.y)));
    }

    const bool transparent = isSetDisplayOpt(KvImage::kTransparent);
    args.composite = !aligned || transparent || (clipOption && clipBoundary_.type() == ClipBndy::kPoly) ||
                     clipInverted_;
    args.organization = facts.organization;
    args.colorDepth = facts.colorDepth;
    // A composited bitonal picture is drawn from a two-entry palette.
    if (facts.organization == kKvGiBitonal && args.composite && !transparent) {
      args.organization = kKvGiPalette;
      args.colorDepth = 2;
    }
    args.origin = rectangleOrigin;
    args.u = rectangleU;
    args.v = rectangleV;
    args.reserved = 0;
    args.imageOrigin = eyeOrigin;
    args.sourceOrganization = facts.organization;
    args.imageWidth = static_cast<std::int32_t>(size.x);
    args.imageHeight = static_cast<std::int32_t>(size.y);
    traits.setSelectionMarker(0);
    if (isDetachedImage()) {
      geometry.rasterImageDc(static_cast<const KvDbEntity*>(owner()), args);
    } else {
      geometry.rasterImageDc(owner()->objectId(), args);
    }
  }

  if (frameAllowed && (frame == KvDbRasterVariables::kImageFrameAbove ||
                       (frame == KvDbRasterVariables::kImageFrameOnNoPlot && !plotting))) {
    drawFrame(geometry, traits, vertices);
  } else if (frameAllowed && !plotting && imgenabler::isFrameSelectionOn()) {
    imgenabler::drawInvisibleFrame(geometry, traits, vertices);
  }

  // A picture whose file is missing shows its file name instead.
  if (!pixels && !dragging && facts.activeFileName.isEmpty() && !facts.sourceFileName.isEmpty()) {
    KvGiTextStyle style;
    KvDbDatabase* database = draw->context() != nullptr ? draw->context()->database() : nullptr;
    fromKvDbTextStyle(KvDbSymbolUtil::textStyleStandardId(database), style);
    style.setTrackingPercent(80.0);
    const double width = u.length();
    style.setTextSize(width / std::max<std::uint32_t>(facts.sourceFileName.length(), 1));
    const KvGePoint2d extents = style.extents(facts.sourceFileName);
    const KvGePoint3d position =
        origin + v.normal() * ((v.length() - extents.y) / 2.0) + u.normal() * ((width - extents.x) / 2.0);
    geometry.text(position, KvGeVector3d::kZAxis, u, facts.sourceFileName.text(), -1, false, style);
  }
}

void KvDbImpRasterImage::saveAs(KvGiWorldDraw* draw, KvDb::SaveType /*saveType*/) {
  if (draw == nullptr) return;
  KvGePoint3dArray vertices;
  if (owner()->getVertices(vertices) != Kv::eOk) return;
  draw->geometry().polyline(static_cast<std::uint32_t>(vertices.length()), vertices.asArrayPtr(), nullptr,
                            kKvGsNullMarker);
}
