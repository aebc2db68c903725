// The clip operations of the module's image implementation, and the
// roundtrip that carries an inverted clip through formats that cannot hold
// one. Such a format gets an ordinary clip polygon showing what the
// inverted clip shows; the image's roundtrip xrecord keeps the inverted
// clip and that polygon. When the file comes back with the polygon as it
// was written, the inverted clip is restored; a polygon another program
// changed is taken as the clip the user wants.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_xrec_roundtrip.h"
#include "clip_geometry.h"
#include "imp_raster_image.h"

namespace {

constexpr const KvChar* kInvertedClipSection = u"KVAD_INVERTEDCLIP_ROUNDTRIP";
constexpr const KvChar* kWrittenClipSection = u"KVAD_INVERTEDCLIP_ROUNDTRIP_COMPARE";
// Points in xrecords travel under the first point code.
constexpr int kPointItemCode = 10;

// Asked of the owner, whose class may answer for itself: a wipeout is
// always shown by its boundary, whatever a file stored.
bool showsClip(const KvDbRasterImage& owner) { return owner.isClipped() && owner.isSetDisplayOpt(KvImage::kClip); }

std::vector<KvResBuf> pointItems(const KvGePoint2dArray& points) {
  std::vector<KvResBuf> items;
  items.reserve(static_cast<std::size_t>(points.length()));
  for (const KvGePoint2d& point : points) {
    KvResBuf item;
    item.restype = kPointItemCode;
    item.point = KvGePoint3d(point.x, point.y, 0.0);
    items.push_back(item);
  }
  return items;
}

// False when an item is not a point: a section read from a file may hold
// anything.
bool pointsOf(const std::vector<KvResBuf>& items, KvGePoint2dArray& points) {
  for (const KvResBuf& item : items) {
    if (item.restype != kPointItemCode) return false;
    points.append({item.point.x, item.point.y});
  }
  return true;
}

bool samePoints(const KvGePoint2dArray& a, const KvGePoint2dArray& b) {
  if (a.length() != b.length()) return false;
  for (int i = 0; i < a.length(); ++i) {
    if (!a[i].isEqualTo(b[i])) return false;
  }
  return true;
}

KvGeVector3d edge(const KvGePoint2d& from, const KvGePoint2d& to) { return {to.x - from.x, to.y - from.y, 0.0}; }

bool arePerpendicular(const KvGeVector3d& a, const KvGeVector3d& b) {
  return std::fabs(a.normal().dotProduct(b.normal())) <= KvGeContext::gTol.equalVector();
}

// Five points whose four edges have length, the first two and the last
// two meeting at right angles.
bool isRectangleOutline(const KvGePoint2dArray& points) {
  if (points.length() != 5) return false;
  KvGeVector3d edges[4];
  for (int i = 0; i < 4; ++i) {
    edges[i] = edge(points[i], points[i + 1]);
    if (edges[i].isZeroLength()) return false;
  }
  return arePerpendicular(edges[0], edges[1]) && arePerpendicular(edges[2], edges[3]);
}

}  // namespace

const KvGePoint2dArray& KvDbImpRasterImage::clipBoundary() const {
  assertRead();
  return clipBoundary_.points();
}

ClipBndy::ClipBoundaryType KvDbImpRasterImage::clipBoundaryType() const {
  assertRead();
  return clipBoundary_.type();
}

bool KvDbImpRasterImage::isClipInverted() const {
  assertRead();
  return clipInverted_;
}

void KvDbImpRasterImage::setClipInverted(bool inverted) {
  assertWrite();
  clipInverted_ = inverted;
  if (clippingEnabled_ && owner()->database() != nullptr) {
    writeInvertedClipRoundTrip();
    return;
  }
  copyClipToRoundtrip();
}

Kv::ErrorStatus KvDbImpRasterImage::setClipBoundary(ClipBndy::ClipBoundaryType type, const KvGePoint2dArray& points) {
  assertWrite();
  if (type == ClipBndy::kRect && !isRectangleOutline(points)) return Kv::eInvalidInput;
  if (const Kv::ErrorStatus status = clipBoundary_.setBoundary(points); status != Kv::eOk) return status;
  if (type == ClipBndy::kRect) {
    clipBoundary_.setType(ClipBndy::kRect);
  } else if (type != ClipBndy::kPoly) {
    clipBoundary_.setType(ClipBndy::kInvalid);
  }
  clippingEnabled_ = true;
  refreshRoundtrip();
  return Kv::eOk;
}

void KvDbImpRasterImage::refreshRoundtrip() {
  if (clipInverted_ && owner()->database() != nullptr) {
    writeInvertedClipRoundTrip();
    return;
  }
  copyClipToRoundtrip();
}

Kv::ErrorStatus KvDbImpRasterImage::setClipBoundaryToWholeImage(const KvGeVector2d& size) {
  assertWrite();
  KvGeVector2d whole = size;
  if (size.x >= 1.0 && size.y >= 1.0) {
    storedSize_ = size;
  } else {
    whole = owner()->imageSize(false);
  }
  clipBoundary_.setRectangle({-0.5, -0.5}, {whole.x - 0.5, whole.y - 0.5});
  copyClipToRoundtrip();
  clippingEnabled_ = false;
  return Kv::eOk;
}

void KvDbImpRasterImage::pixelOutline(KvGePoint2dArray& points, bool clipAware) const {
  if (clipAware && showsClip(*owner())) {
    for (int i = 0; i + 1 < clipBoundary_.length(); ++i) points.append(clipBoundary_.points()[i]);
    return;
  }
  const KvGeVector2d size = owner()->imageSize(false);
  points.append({0.0, 0.0});
  points.append({size.x, 0.0});
  points.append({size.x, size.y});
  points.append({0.0, size.y});
}

Kv::ErrorStatus KvDbImpRasterImage::getVertices(KvGePoint3dArray& points, bool clipAware) const {
  assertRead();
  if (clipAware && showsClip(*owner())) {
    KvGeMatrix3d pixelToModel;
    if (const Kv::ErrorStatus status = owner()->getPixelToModelTransform(pixelToModel); status != Kv::eOk) {
      return status;
    }
    for (const KvGePoint2d& pixel : clipBoundary_.points()) {
      KvGePoint3d point(pixel.x, pixel.y, 0.0);
      points.append(point.transformBy(pixelToModel));
    }
    return Kv::eOk;
  }
  KvGePoint3d origin;
  KvGeVector3d u;
  KvGeVector3d v;
  owner()->getOrientation(origin, u, v);
  points.append(origin);
  points.append(origin + v);
  points.append(origin + u + v);
  points.append(origin + u);
  points.append(origin);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbImpRasterImage::getPixelToModelTransform(KvGeMatrix3d& matrix) const {
  assertRead();
  const KvGeVector2d size = owner()->imageSize(false);
  if (size.length() == 0.0) {
    matrix.setToIdentity();
    return Kv::eOk;
  }
  KvGePoint3d origin;
  KvGeVector3d u;
  KvGeVector3d v;
  owner()->getOrientation(origin, u, v);
  const KvGeVector3d normal = u.normal().crossProduct(v.normal()).normal();
  // A picture laid along a line, or without width or height, has no map
  // into the model: its matrix would not be finite.
  if (normal.isZeroLength() || size.x == 0.0 || size.y == 0.0) return Kv::eInvalidInput;
  // The top-left corner of the picture lands on origin + v; pixel rows run
  // along u and the rows follow each other down, along -v.
  matrix.setToAlignCoordSys({-0.5, -0.5, 0.0}, {size.x, 0.0, 0.0}, {0.0, size.y, 0.0}, KvGeVector3d::kZAxis, origin + v,
                            u, -v, normal);
  return Kv::eOk;
}

void KvDbImpRasterImage::decomposedClipBoundary(KvGePoint2dArray& out) const {
  KvGePoint2dArray inverted;
  pixelOutline(inverted, true);
  KvGePoint2dArray picture;
  pixelOutline(picture, false);
  // The plain outline counts from 0; in pixel space, where pixel centres
  // are whole numbers, the picture's border lies half a pixel lower.
  for (KvGePoint2d& corner : picture) corner = KvGePoint2d(corner.x - 0.5, corner.y - 0.5);
  decomposeInvertedClip(inverted, picture, out);
  if (!out.isEmpty()) out.append(KvGePoint2d(out.first()));
}

void KvDbImpRasterImage::removeXrecRoundTrip() {
  KvDbRasterImage* image = owner();
  const KvDbObjectId dictionaryId = image->extensionDictionary();
  if (dictionaryId.isNull()) return;
  KvDbDictionary* dictionary = nullptr;
  if (kvdbOpenObject(dictionary, dictionaryId, KvDb::kForWrite) != Kv::eOk) return;
  KvDbObjectId xrecordId;
  // The entry goes first: removing it opens the xrecord to clear its owner.
  if (dictionary->remove(KvXrecRoundTrip::kXrecordName, xrecordId) == Kv::eOk) {
    KvDbXrecord* xrecord = nullptr;
    if (kvdbOpenObject(xrecord, xrecordId, KvDb::kForWrite) == Kv::eOk) {
      xrecord->erase();
      xrecord->close();
    }
  }
  const bool emptied = dictionary->numEntries() == 0;
  dictionary->close();
  if (emptied && image->isWriteEnabled()) image->releaseExtensionDictionary();
}

bool KvDbImpRasterImage::writeInvertedClipRoundTrip() {
  if (!clippingEnabled_ || !clipInverted_) {
    removeXrecRoundTrip();
    copyClipToRoundtrip();
    return false;
  }
  // The sections live in the drawing, with the image open for write.
  KvDbRasterImage* image = owner();
  if (image->database() == nullptr || !image->isWriteEnabled()) return false;
  if (KvXrecRoundTrip::putSection(image, kInvertedClipSection, pointItems(clipBoundary_.points())) != Kv::eOk) {
    return false;
  }
  KvGePoint2dArray decomposed;
  decomposedClipBoundary(decomposed);
  if (roundtripBoundary_.length() > 1) roundtripBoundary_.setType(ClipBndy::kPoly);
  // An outline that is not closed is refused and the roundtrip stays.
  roundtripBoundary_.setBoundary(decomposed);
  return KvXrecRoundTrip::putSection(image, kWrittenClipSection, pointItems(roundtripBoundary_.points())) == Kv::eOk;
}

Kv::ErrorStatus KvDbImpRasterImage::readInvertedClipRoundTrip() {
  if (!clippingEnabled_) return Kv::eOk;
  KvDbRasterImage* image = owner();
  std::vector<KvResBuf> writtenItems;
  // Without the written polygon there is nothing to restore.
  if (KvXrecRoundTrip::yankSection(image, kWrittenClipSection, writtenItems) != Kv::eOk) return Kv::eOk;
  // Both go together: a pair that cannot be used is not left in the drawing.
  std::vector<KvResBuf> invertedItems;
  const bool invertedKept = KvXrecRoundTrip::yankSection(image, kInvertedClipSection, invertedItems) == Kv::eOk;
  KvGePoint2dArray written;
  if (writtenItems.empty() || !pointsOf(writtenItems, written)) return Kv::eInvalidInput;
  if (!invertedKept) return Kv::eInvalidInput;
  if (!samePoints(written, clipBoundary_.points())) return Kv::eOk;
  KvGePoint2dArray inverted;
  if (invertedItems.empty() || !pointsOf(invertedItems, inverted)) return Kv::eInvalidInput;
  // The boundary first: when it is refused the image stays as it was read.
  if (const Kv::ErrorStatus status = setClipBoundary(ClipBndy::kPoly, inverted); status != Kv::eOk) return status;
  setClipInverted(true);
  return Kv::eOk;
}
