// An image's grips: one per corner of its visible outline, and on a plain
// clipped image a grip that flips the clip between showing the inside and
// the outside. Dragging a corner scales the image about the opposite one;
// when the image shows its clip, dragging moves the clip's vertex instead.
#include <algorithm>
#include <cmath>

#include "cadhost/kv_ad_internal_services.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_gi.h"
#include "cadhost/kv_rx_resource.h"
#include "imgenabler/pqv_utils.h"
#include "imp_raster_image.h"
#include "module_services.h"
#include "view_offsets.h"

namespace {

// The tooltip of the clip-flip grip, from the host's texts.
constexpr unsigned kFlipClipToolTipId = 15622;
// The grip index the clip-flip grip's application data carries.
constexpr std::int32_t kFlipGripIndex = -1;
// Context bits of a hot grip made during another grip's drag or a
// multi-entity edit, where flipping one image's clip makes no sense.
constexpr int kNotFlippableContext = 0x3;
// Below this an axis scaled by a corner drag has no length left.
constexpr double kSmallestScaledAxis = 1e-06;

// The cast is unchecked: a grip that reaches these callbacks must carry the ImageGripAppData that
// subGetGripPoints attached, or nothing.
const ImageGripAppData* gripAppData(const KvDbGripData* grip) {
  return grip != nullptr ? static_cast<const ImageGripAppData*>(grip->appData()) : nullptr;
}

// Returning eOk for an ordinary corner leaves its hot grip handling to the host. For the flip grip
// the image is opened for write, flipped and closed again before the host is answered.
KvDbGripOperationStatus flipClipHotGrip(KvDbGripData* grip, const KvDbObjectId& entity, int contextFlags) {
  if ((contextFlags & kNotFlippableContext) != 0) return kGripOpNotInThisContext;
  const ImageGripAppData* data = gripAppData(grip);
  if (data == nullptr) return kGripOpFailure;
  if (data->index != kFlipGripIndex) return kGripOpOk;
  KvDbRasterImage* image = nullptr;
  if (kvdbOpenObject(image, entity, KvDb::kForWrite) != Kv::eOk) return kGripOpFailure;
  image->setClipInverted(!image->isClipInverted());
  image->close();
  // The flip can change the visible outline, so the host is told to fetch the grips anew.
  return kGripOpGetNewGripPoints;
}

const KvChar* flipClipToolTip(KvDbGripData* grip) {
  const ImageGripAppData* data = gripAppData(grip);
  if (data == nullptr || data->index != kFlipGripIndex) return nullptr;
  // The text is loaded on first use and kept for good, so the pointer handed to the host stays
  // valid after the call.
  static const KvString text = [] {
    KvString loaded;
    kvdbResourceInstance().tryLoadString(loaded, kFlipClipToolTipId);
    return loaded;
  }();
  return text.text();
}

// The preference element that holds the colour of grip glyphs.
constexpr std::size_t kGripGlyphColorPreference = 5499;
// The colour of the glyph's outline, drawn over the fill.
constexpr std::uint16_t kGlyphOutlineColor = 251;
constexpr int kRegularGripDraw = 0;

// The arrow across the first edge that shows which way the clip flips: it
// points into the picture, or out of it while the clip is inverted.
void flipClipViewportDraw(KvDbGripData*, KvGiViewportDraw* draw, const KvDbObjectId& entity, int drawType,
                          KvGePoint3d* gripPoint, int gripSize) {
  if (draw == nullptr || gripPoint == nullptr) return;
  KvDbRasterImage* image = nullptr;
  if (kvdbOpenObject(image, entity, KvDb::kForRead) != Kv::eOk) return;
  KvGePoint3dArray vertices;
  const bool inverted = image->isClipInverted();
  // More than two vertices are needed because the first three are read below. The image is closed
  // right after its values are copied, so it is not held open while drawing.
  const bool outlined = image->getVertices(vertices) == Kv::eOk && vertices.length() > 2;
  image->close();
  if (!outlined) return;
  const KvGePoint3d a = vertices[0];
  const KvGePoint3d b = vertices[1];
  const KvGePoint3d c = vertices[2];
  KvGeVector3d along = b - a;
  if (!along.isZeroLength()) along.normalize();
  // The first two edges span the picture's plane. If they lie on one line, the cross product has
  // no length and the Z axis is used instead.
  KvGeVector3d normal = along.crossProduct(c - b);
  normal = normal.isZeroLength() ? KvGeVector3d::kZAxis : normal.normal();
  const KvGeVector3d view = draw->viewport().viewDir();
  // A picture seen edge-on would show the flat arrow as a line, so nothing is drawn.
  if (std::fabs(normal.dotProduct(view.normal())) <= KvGeContext::gTol.equalVector()) return;
  KvGeVector3d pointing = normal.crossProduct(along).normal();
  const KvGePoint3d middle = b + (c - b) * 0.5;
  // The middle of the second edge tells which side is inside. For a (0,0), b (10,0) and c (10,6),
  // the normal is +Z and pointing is +Y; the middle (10,3) gives a dot product of 3, so the arrow
  // keeps its direction. A negative product turns it round.
  if (pointing.dotProduct(middle - a) < 0.0) pointing = -pointing;
  if (inverted) pointing = -pointing;

  KvGiSubEntityTraits& traits = draw->subEntityTraits();
  if (const KvAdInternalServices* services = kvadInternalServices()) {
    const std::vector<std::int16_t>* preferences = services->preferences();
    if (preferences != nullptr && preferences->size() > kGripGlyphColorPreference)
      traits.setColor(static_cast<std::uint16_t>((*preferences)[kGripGlyphColorPreference]));
  }
  KvGePoint2d pixels;
  draw->viewport().getNumPixelsInUnitSquare(*gripPoint, pixels);
  // Written as a negated comparison so that NaN is refused along with zero and negative values,
  // before the divisions below.
  if (!(pixels.x > 0.0) || !(pixels.y > 0.0)) return;
  // Dividing by pixels per unit keeps the arrow the same size on screen at any zoom: a grip size
  // of 5 at 20 pixels per unit gives 0.25 units.
  const KvGeVector3d p = pointing * (gripSize / pixels.x);
  const KvGeVector3d d = along * (gripSize / pixels.y);
  const KvGePoint3d base = *gripPoint;
  // The points run round a shaft one d wide, from -p to the grip point, and a head three d wide
  // with its tip at 1.5 p. The eighth point repeats the first: the filled polygon takes seven,
  // while the outline below needs all eight to close.
  KvGePoint3d arrow[] = {base - p - d * 0.5, base - d * 0.5, base - d * 1.5, base + p * 1.5,
                         base + d * 1.5,     base + d * 0.5, base - p + d * 0.5, base - p - d * 0.5};
  traits.setFillType(kKvGiFillAlways);
  draw->geometry().polygon(7, arrow);
  const KvDbDatabase* working = imgenabler::workingDatabase();
  if (drawType == kRegularGripDraw && working != nullptr && working->fillmode()) {
    traits.setColor(kGlyphOutlineColor);
    draw->geometry().polyline(8, arrow, nullptr, kKvGsNullMarker);
  }
}

}  // namespace

// getVertices gives a closed outline that ends with its first point again. Dropping that last
// point leaves one grip per corner, so five vertices become four; an empty outline stays empty.
Kv::ErrorStatus KvDbImpRasterImage::gripVertices(KvGePoint3dArray& vertices) const {
  if (const Kv::ErrorStatus status = owner()->getVertices(vertices); status != Kv::eOk) return status;
  if (!vertices.isEmpty()) vertices.removeLast();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbImpRasterImage::subGetGripPoints(KvGePoint3dArray& gripPoints, KvDbIntArray& osnapModes,
                                                     KvDbIntArray&) const {
  KvGePoint3dArray vertices;
  if (const Kv::ErrorStatus status = gripVertices(vertices); status != Kv::eOk) return status;
  for (const KvGePoint3d& vertex : vertices) {
    gripPoints.append(vertex);
    osnapModes.append(KvDb::kOsModeEnd);
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbImpRasterImage::subGetGripPoints(KvDbGripDataPtrArray& grips, double, int, const KvGeVector3d&,
                                                     int) const {
  KvGePoint3dArray vertices;
  if (const Kv::ErrorStatus status = gripVertices(vertices); status != Kv::eOk) return status;
  // The count is taken before the flip grip's midpoint is appended, so in the loop index i equals
  // corners only for that extra point. Without a flip grip the loop ends before reaching it.
  const int corners = vertices.length();
  // A class built on the image (a wipeout) has no clip to flip.
  const bool flipGrip = isClipped() && corners >= 2 && owner()->isA() == KvDbRasterImage::desc();
  if (flipGrip) vertices.append(vertices[0] + (vertices[1] - vertices[0]) * 0.5);
  for (int i = 0; i < vertices.length(); ++i) {
    const bool flip = i == corners;
    auto* data = new ImageGripAppData(flip ? kFlipGripIndex : i, vertices[i]);
    // The image owns the application data and frees it in subGripStatus; the grip only borrows the
    // pointer. The grip itself goes to the caller through the array.
    gripData_.append(data);
    auto* grip = new KvDbGripData(vertices[i]);
    grip->setAppData(data);
    grip->setAppDataKvRxClass(ImageGripAppData::desc());
    if (flip) {
      grip->setHotGripFunc(&flipClipHotGrip);
      grip->setViewportDraw(&flipClipViewportDraw);
      grip->setToolTipFunc(&flipClipToolTip);
      // With the flag cleared the host leaves the glyph to flipClipViewportDraw; otherwise its own
      // grip mark would be drawn as well.
      grip->setBitFlags(grip->bitFlags() & ~KvDbGripData::kHostDrawsGlyph);
    }
    grips.append(grip);
  }
  return Kv::eOk;
}

void KvDbImpRasterImage::subGripStatus(KvDb::GripStat status) {
  // Only the notice that the grips are going away frees the data. After it their application data
  // pointers are dangling, so no grip callback may use them any more.
  if (status != KvDb::kGripsToBeDeleted) return;
  for (ImageGripAppData* data : gripData_) delete data;
  gripData_.removeAll();
}

Kv::ErrorStatus KvDbImpRasterImage::subMoveGripPointsAt(const KvDbVoidPtrArray& appData, const KvGeVector3d& offset,
                                                        int) {
  // Only the first entry is used. A missing entry counts as nothing to move rather than as an
  // error.
  if (appData.isEmpty() || appData[0] == nullptr) return Kv::eOk;
  const auto* data = static_cast<const ImageGripAppData*>(appData[0]);
  // The clip-flip grip acts when made hot; dragging it moves nothing.
  if (data->index == kFlipGripIndex) return Kv::eOk;
  KvDbIntArray indices;
  indices.append(data->index);
  // The drag goes through the owner's public call with the corner's index, so both grip interfaces
  // share one way of moving.
  return owner()->moveGripPointsAt(indices, offset);
}

// The offset is first brought into the picture's plane. Then either the clip's vertices move, when
// clipping is on and shown, or the whole image is scaled.
Kv::ErrorStatus KvDbImpRasterImage::subMoveGripPointsAt(const KvDbIntArray& indices, const KvGeVector3d& offset) {
  assertWrite();
  if (indices.isEmpty()) return Kv::eInvalidInput;
  KvGeBoundedPlane plane;
  if (const Kv::ErrorStatus status = clipAwarePlane(plane); status != Kv::eOk) return status;
  KvGePoint3d origin;
  KvGeVector3d u;
  KvGeVector3d v;
  plane.get(origin, u, v);
  KvGePoint3dArray vertices;
  if (const Kv::ErrorStatus status = owner()->getVertices(vertices); status != Kv::eOk) return status;

  // The plane's normal is the direction used unless currentViewDirection replaces it, so the
  // offset can be worked out even without a view to ask.
  KvGeVector3d direction = plane.normal();
  imgenabler::currentViewDirection(direction);
  const KvGeVector3d moved = imgenabler::offsetInPlane(offset, plane.normal(), direction);

  if (clippingEnabled_ && (displayOptions_ & KvImage::kClip) != 0) {
    // A rectangle's corner takes its two neighbours along, so only the last index is applied.
    // Moving both corners of one side by 5 in turn would shift that side by 10.
    if (clipBoundary_.type() == ClipBndy::kRect) return moveClipVertex(indices[indices.length() - 1], moved);
    // Polygon vertices are independent, so each index is moved in turn. The first failure ends the
    // loop, and the vertices already moved stay where they are.
    for (const int index : indices) {
      if (const Kv::ErrorStatus status = moveClipVertex(index, moved); status != Kv::eOk) return status;
    }
    return Kv::eOk;
  }
  // One uniform scale can follow only one corner, so the last index decides.
  return scaleByCornerGrip(u, v, vertices, indices[indices.length() - 1], moved);
}

// Without a visible clip the plane is spanned by the image's full axes; with one, by the clip's
// extents carried from pixels to the model. Extents from (10,20) to (110,70) give a corner at
// (10,20) and axes 100 and 50 pixels long.
Kv::ErrorStatus KvDbImpRasterImage::clipAwarePlane(KvGeBoundedPlane& plane) const {
  KvGePoint3d origin;
  KvGeVector3d u;
  KvGeVector3d v;
  owner()->getOrientation(origin, u, v);
  if (!clippingEnabled_ || (displayOptions_ & KvImage::kClip) == 0) {
    plane = KvGeBoundedPlane(origin, u, v);
    return Kv::eOk;
  }
  KvGePoint2d low;
  KvGePoint2d high;
  if (const Kv::ErrorStatus status = clipBoundary_.getExtent(low, high); status != Kv::eOk) return status;
  KvGeMatrix3d pixelToModel;
  if (const Kv::ErrorStatus status = owner()->getPixelToModelTransform(pixelToModel); status != Kv::eOk) {
    return status;
  }
  KvGePoint3d corner(low.x, low.y, 0.0);
  KvGePoint3d alongRow(high.x, low.y, 0.0);
  KvGePoint3d alongColumn(low.x, high.y, 0.0);
  corner.transformBy(pixelToModel);
  alongRow.transformBy(pixelToModel);
  alongColumn.transformBy(pixelToModel);
  plane = KvGeBoundedPlane(corner, alongRow - corner, alongColumn - corner);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbImpRasterImage::scaleByCornerGrip(const KvGeVector3d& u, const KvGeVector3d& v,
                                                      const KvGePoint3dArray& vertices, int index,
                                                      const KvGeVector3d& offset) {
  // Four corners and the first again; a grip beyond them names no corner.
  if (index < 0 || index >= 4 || vertices.length() < 4) return Kv::eInvalidInput;
  if (u.isZeroLength() || v.isZeroLength()) return Kv::eInvalidInput;
  // The corner two steps on stays fixed; for index 3 that is (3 + 2) % 4 = 1.
  const KvGePoint3d opposite = vertices[(index + 2) % 4];
  const KvGeVector3d diagonal = vertices[index] - opposite + offset;
  // Each term compares the dragged diagonal with one axis, and the larger wins, so the image keeps
  // its proportions. With axes 10 and 5 long, dragging corner (10,5) by (5,1) gives 15 / 10 = 1.5
  // and 6 / 5 = 1.2, hence 1.5 both ways. The absolute values keep the image from being mirrored
  // when the drag passes the fixed corner.
  const double scale = std::max(std::fabs(diagonal.dotProduct(u.normal())) / u.length(),
                                std::fabs(diagonal.dotProduct(v.normal())) / v.length());
  // The check precedes transformBy, so a drag that would collapse the image leaves it as it was.
  if ((u * scale).length() < kSmallestScaledAxis || (v * scale).length() < kSmallestScaledAxis) {
    return Kv::eInvalidInput;
  }
  KvGeMatrix3d scaling;
  scaling.setToScaling(scale, opposite);
  owner()->transformBy(scaling);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbImpRasterImage::moveClipVertex(int index, const KvGeVector3d& offset) {
  KvGePoint2dArray points = clipBoundary_.points();
  // Copied before any change, so that a clip dragged wholly out of the image can be put back
  // below.
  const ClipBndy backup = clipBoundary_;
  // The closing point follows the first; an index past it names no vertex.
  if (index < 0 || index + 1 >= points.length()) return Kv::eInvalidInput;
  KvGeMatrix3d pixelToModel;
  if (const Kv::ErrorStatus status = owner()->getPixelToModelTransform(pixelToModel); status != Kv::eOk) {
    return status;
  }
  KvGeMatrix3d modelToPixel;
  if (!pixelToModel.inverse(modelToPixel)) return Kv::eInvalidInput;
  KvGePoint3d moved(points[index].x, points[index].y, 0.0);
  // The offset is in model units and the clip in pixels. The vertex therefore goes to the model,
  // moves there, and comes back through the inverse; a transform without an inverse is refused.
  moved.transformBy(pixelToModel);
  moved = moved + offset;
  moved.transformBy(modelToPixel);
  const KvGePoint2d target(moved.x, moved.y);

  if (clipBoundary_.type() == ClipBndy::kRect) {
    // The neighbours sharing the moved corner's x take the new x, the
    // others the new y, so the rectangle stays one.
    const KvGePoint2d old = points[index];
    // Indices wrap over the four corners. In a rectangle (0,0), (10,0), (10,6), (0,6), moving
    // corner 2 to (12,9) turns neighbour 1 into (12,0), as it shares the x, and neighbour 3 into
    // (0,9).
    for (const int neighbour : {index == 0 ? 3 : index - 1, index == 3 ? 0 : index + 1}) {
      if (points[neighbour].x == old.x) {
        points[neighbour].x = target.x;
      } else {
        points[neighbour].y = target.y;
      }
    }
    points[index] = target;
    KvGePoint2d low = points[0];
    KvGePoint2d high = points[0];
    // A corner may be dragged past the opposite one, so the lowest and highest coordinates are
    // found again instead of trusting the corner order.
    for (int i = 1; i < 4; ++i) {
      low = {std::min(low.x, points[i].x), std::min(low.y, points[i].y)};
      high = {std::max(high.x, points[i].x), std::max(high.y, points[i].y)};
    }
    clipBoundary_.setRectangle(low, high);
  } else {
    points[index] = target;
    // Moving vertex 0 would otherwise leave the closing copy at the old place and the polygon
    // open.
    points.last() = points.first();
    if (const Kv::ErrorStatus status = clipBoundary_.setBoundary(points); status != Kv::eOk) return status;
  }

  const KvGeVector2d size = owner()->imageSize(false);
  // Pixel centres lie on whole numbers, so a 640 by 480 image reaches from -0.5 to 639.5 and from
  // -0.5 to 479.5. The clip is cut to that area; if this fails, the old boundary is restored and
  // the move is refused.
  if (clipBoundary_.trimToRect({-0.5, -0.5}, {size.x - 0.5, size.y - 0.5}) != Kv::eOk) {
    owner()->setClipBoundary(backup.type(), backup.points());
    return Kv::eInvalidInput;
  }
  // This follows the trimming, so the roundtrip copy is made from the final boundary.
  refreshRoundtrip();
  return Kv::eOk;
}

// The stretch points are the grip points in the same order, which is why subMoveStretchPointsAt
// can pass its indices straight on as grip indices. The snap modes and ids are needed only for the
// call and are dropped.
Kv::ErrorStatus KvDbImpRasterImage::subGetStretchPoints(KvGePoint3dArray& stretchPoints) const {
  KvDbIntArray osnapModes;
  KvDbIntArray geomIds;
  return owner()->getGripPoints(stretchPoints, osnapModes, geomIds);
}

Kv::ErrorStatus KvDbImpRasterImage::subMoveStretchPointsAt(const KvDbIntArray& indices, const KvGeVector3d& offset) {
  assertWrite();
  return owner()->moveGripPointsAt(indices, offset);
}
