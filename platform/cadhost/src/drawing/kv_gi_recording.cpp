/*
 * Keeps draw calls as a list of primitives instead of drawing them. The world and viewport draws
 * each join settings, a context, traits and a geometry; a caller sets traits, then calls the
 * geometry, which stores the shape together with the traits of that moment. The kernel at hand
 * records which images it was asked about.
 */
#include "cadhost/kv_gi_recording.h"

// Copies the traits now, so a later change of colour or marker does not reach primitives already
// recorded. Callers fill in the shape through the returned reference before anything else is
// appended.
KvGiRecordedPrimitive& KvGiRecordingGeometry::record(KvGiRecordedPrimitive::Kind kind) {
  KvGiRecordedPrimitive& primitive = primitives_.emplace_back();
  primitive.kind = kind;
  primitive.selectionMarker = traits_.selectionMarker();
  primitive.selectionOnly = traits_.selectionGeom();
  primitive.color = traits_.color();
  primitive.transparency = traits_.transparency();
  primitive.fillType = traits_.fillType();
  primitive.trueColor = traits_.trueColor();
  primitive.plotStyleType = traits_.plotStyleNameType();
  primitive.plotStyleId = traits_.plotStyleNameId();
  primitive.drawFlags = traits_.drawFlags();
  return primitive;
}

bool KvGiRecordingGeometry::polyline(std::uint32_t count, const KvGePoint3d* points, const KvGeVector3d* normal,
                                     KvGsMarker marker) {
  // The arguments are tested before record() runs, so a refused call leaves no half-filled
  // primitive in the list.
  if (count < 2 || points == nullptr) return false;
  KvGiRecordedPrimitive& primitive = record(KvGiRecordedPrimitive::kPolyline);
  primitive.points.assign(points, points + count);
  // Without a normal the primitive keeps its default one.
  if (normal != nullptr) primitive.normal = *normal;
  primitive.markerArgument = marker;
  return true;
}

bool KvGiRecordingGeometry::polygon(std::uint32_t count, const KvGePoint3d* points) {
  if (count < 3 || points == nullptr) return false;
  record(KvGiRecordedPrimitive::kPolygon).points.assign(points, points + count);
  return true;
}

bool KvGiRecordingGeometry::text(const KvGePoint3d& position, const KvGeVector3d& normal,
                                 const KvGeVector3d& direction, const KvChar* message, std::int32_t length,
                                 bool raw, const KvGiTextStyle& style) {
  if (message == nullptr) return false;
  KvGiRecordedPrimitive& primitive = record(KvGiRecordedPrimitive::kText);
  primitive.points.push_back(position);
  primitive.normal = normal;
  primitive.direction = direction;
  primitive.text = message;
  // A negative length means the whole message; a length of 3 keeps "ABC" of "ABCDE". The line
  // above copies up to the terminator first, so the message must be zero-terminated even when a
  // length is given.
  if (length >= 0) primitive.text = primitive.text.left(length);
  primitive.raw = raw;
  primitive.style = style;
  return true;
}

bool KvGiRecordingGeometry::rasterImageDc(const KvDbObjectId& image, const KvGiRasterImageArgs& args) {
  KvGiRecordedPrimitive& primitive = record(KvGiRecordedPrimitive::kRasterImage);
  primitive.imageId = image;
  primitive.raster = args;
  return true;
}

bool KvGiRecordingGeometry::rasterImageDc(const KvDbEntity* image, const KvGiRasterImageArgs& args) {
  if (image == nullptr) return false;
  KvGiRecordedPrimitive& primitive = record(KvGiRecordedPrimitive::kRasterImage);
  // Only the pointer is kept, so it may be followed only while the entity lives; the overload
  // above records an id instead.
  primitive.imagePointer = image;
  primitive.raster = args;
  return true;
}

// The argument must point to two points, the low corner followed by the high one.
bool KvGiRecordingGeometry::setExtents(const KvGePoint3d* minMax) {
  if (minMax == nullptr) return false;
  extents_.emplace(minMax[0], minMax[1]);
  return true;
}

// Notes the image before answering, so refused images are listed too. The answer is the same fixed
// setting for every image.
bool KvGsRecordingKernel::takesImage(const KvDbEntity& image, const KvGiWorldDraw& /*draw*/) const {
  asked_.push_back(&image);
  return takesImages_;
}

namespace {

// A kernel that is not the host's own: it draws no image itself.
class PlainKernel : public KvGiGraphicsKernel {};

}  // namespace

// The settings' kernel comes first; otherwise a plain one is made on the first request and reused,
// so the result is never null.
KvGiGraphicsKernel* KvGiRecordingContext::graphicsKernel() const {
  if (settings_.kernel != nullptr) return settings_.kernel;
  if (!plainKernel_) plainKernel_ = std::make_unique<PlainKernel>();
  return plainKernel_.get();
}

// The context is built from the member settings_, not from the parameter, which is gone once the
// constructor returns.
KvGiRecordingWorldDraw::KvGiRecordingWorldDraw(KvGiRecordingSettings settings)
    : settings_(settings), context_(settings_), geometry_(traits_) {
  traits_.setDrawFlags(settings_.drawFlags);
}

KvGiRecordingViewportDraw::KvGiRecordingViewportDraw(KvGiRecordingSettings settings)
    : settings_(settings), context_(settings_), geometry_(traits_) {
  traits_.setDrawFlags(settings_.drawFlags);
}

// The scale is the same at every point, as in a view without perspective.
void KvGiRecordingViewportDraw::getNumPixelsInUnitSquare(const KvGePoint3d& /*point*/, KvGePoint2d& pixels) const {
  pixels = settings_.pixelsPerUnit;
}
