// The clip boundary of an image in pixel space, and its filing. The
// binary form carries two corners of a rectangle and a polygon's points
// without the closing one, the drawing file two corners or every point;
// reading rebuilds the rest, so type and point count always agree with
// what setType accepts.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "clip_geometry.h"
#include "imgenabler/kv_db_raster_image.h"

namespace {

// Group codes of the boundary in a drawing file.
constexpr int kTypeCode = 71;
constexpr int kPointCountCode = 91;
constexpr int kVertexCode = 14;

// A boundary narrower or lower than this is no area at all.
constexpr double kMinTrimmedExtent = 1e-7;

constexpr int kPhysicalLength = 5;
constexpr int kGrowLength = 3;

}  // namespace

ClipBndy::ClipBndy() : points_(kPhysicalLength, kGrowLength) {}

ClipBndy::ClipBndy(const ClipBndy& other) : type_(other.type_), points_(other.points_) {}

ClipBndy& ClipBndy::operator=(const ClipBndy& other) {
  if (this == &other) return *this;
  type_ = other.type_;
  points_ = other.points_;
  return *this;
}

ClipBndy::~ClipBndy() = default;

Kv::ErrorStatus ClipBndy::setType(ClipBoundaryType type) {
  switch (type) {
    case kRect:
      type_ = points_.length() == 5 ? kRect : kInvalid;
      break;
    case kPoly:
      type_ = points_.length() > 1 ? kPoly : kInvalid;
      break;
    default:
      type_ = kInvalid;
      break;
  }
  return Kv::eOk;
}

void ClipBndy::clear() {
  points_.removeAll();
  type_ = kInvalid;
}

Kv::ErrorStatus ClipBndy::setRectangle(const KvGePoint2d& a, const KvGePoint2d& b) {
  const double xMin = std::min(a.x, b.x);
  const double xMax = std::max(a.x, b.x);
  const double yMin = std::min(a.y, b.y);
  const double yMax = std::max(a.y, b.y);
  points_.removeAll();
  points_.append({xMin, yMin});
  points_.append({xMin, yMax});
  points_.append({xMax, yMax});
  points_.append({xMax, yMin});
  points_.append({xMin, yMin});
  type_ = kRect;
  return Kv::eOk;
}

Kv::ErrorStatus ClipBndy::getExtent(KvGePoint2d& min, KvGePoint2d& max) const {
  if (!isValid()) return Kv::eInvalidInput;
  min = max = points_[0];
  for (const KvGePoint2d& point : points_) {
    min.x = std::min(min.x, point.x);
    min.y = std::min(min.y, point.y);
    max.x = std::max(max.x, point.x);
    max.y = std::max(max.y, point.y);
  }
  return Kv::eOk;
}

Kv::ErrorStatus ClipBndy::trimToRect(const KvGePoint2d& a, const KvGePoint2d& b) {
  if (points_.length() <= 1 || !isValid()) return Kv::eInvalidInput;
  const KvGePoint2d low(std::min(a.x, b.x), std::min(a.y, b.y));
  const KvGePoint2d high(std::max(a.x, b.x), std::max(a.y, b.y));
  for (KvGePoint2d& point : points_) {
    point.x = std::clamp(point.x, low.x, high.x);
    point.y = std::clamp(point.y, low.y, high.y);
  }
  KvGePoint2d min;
  KvGePoint2d max;
  getExtent(min, max);
  return max.x - min.x > kMinTrimmedExtent && max.y - min.y > kMinTrimmedExtent ? Kv::eOk : Kv::eInvalidInput;
}

Kv::ErrorStatus ClipBndy::setBoundary(const KvGePoint2dArray& points) {
  if (points.length() <= 1) return Kv::eInvalidInput;
  if (!points.at(0).isEqualTo(points.at(points.length() - 1))) return Kv::eInvalidInput;
  points_ = points;
  type_ = kPoly;
  return Kv::eOk;
}

ClipBndy& ClipBndy::transformBy(const KvGeMatrix2d& matrix) {
  for (KvGePoint2d& point : points_) point = matrix.transform(point);
  return *this;
}

Kv::ErrorStatus ClipBndy::dwgOutFields(KvDbDwgFiler* filer) const {
  filer->writeInt16(static_cast<std::int16_t>(type_));
  if (type_ == kRect) {
    filer->writePoint2d(points_[0]);
    filer->writePoint2d(points_[2]);
  } else if (type_ == kPoly) {
    // The closing point is the first again: readers add it back.
    const int written = points_.length() - 1;
    filer->writeInt32(written);
    for (int i = 0; i < written; ++i) filer->writePoint2d(points_[i]);
  }
  return filer->filerStatus();
}

Kv::ErrorStatus ClipBndy::dwgInFields(KvDbDwgFiler* filer) {
  clear();
  std::int16_t type = kInvalid;
  if (filer->readInt16(&type) != Kv::eOk) return filer->filerStatus();
  if (type == kRect) {
    KvGePoint2d first;
    KvGePoint2d third;
    filer->readPoint2d(&first);
    if (filer->readPoint2d(&third) != Kv::eOk) return filer->filerStatus();
    setRectangle(first, third);
  } else if (type == kPoly) {
    std::int32_t count = 0;
    if (filer->readInt32(&count) != Kv::eOk) return filer->filerStatus();
    if (count < 0 || count > kMaxClipBoundaryPoints || static_cast<std::size_t>(count) > filer->remainingValues()) {
      filer->setFilerStatus(Kv::eFilerError);
      return Kv::eFilerError;
    }
    // Point by point: a filer that cannot tell what is left still fails
    // at the end of its data, having made no more than it held.
    for (std::int32_t i = 0; i < count; ++i) {
      KvGePoint2d point;
      if (filer->readPoint2d(&point) != Kv::eOk) {
        clear();
        return filer->filerStatus();
      }
      points_.append(point);
    }
    if (count > 0) points_.append(KvGePoint2d(points_[0]));
  }
  // An unknown type, or a polygon of fewer than two points, must not claim
  // a kind its points do not make.
  setType(static_cast<ClipBoundaryType>(type));
  return filer->filerStatus();
}

Kv::ErrorStatus ClipBndy::dxfOutFields(KvDbDxfFiler* filer) const {
  filer->writeInt16(kTypeCode, static_cast<std::int16_t>(type_));
  filer->writeInt32(kPointCountCode, type_ == kRect ? 2 : points_.length());
  if (type_ == kRect) {
    filer->writePoint2d(kVertexCode, points_[0]);
    filer->writePoint2d(kVertexCode, points_[2]);
  } else if (type_ == kPoly) {
    for (const KvGePoint2d& point : points_) filer->writePoint2d(kVertexCode, point);
  }
  return filer->filerStatus();
}

Kv::ErrorStatus ClipBndy::dxfInFields(KvDbDxfFiler* filer) {
  clear();
  std::int64_t type = kInvalid;
  KvGePoint2dArray read(kPhysicalLength, kGrowLength);
  KvResBuf item;
  while (filer->readItem(&item) == Kv::eOk) {
    // The count is not trusted: the points are counted as they come.
    if (item.restype == kPointCountCode) continue;
    if (item.restype == kTypeCode) {
      type = item.integer;
    } else if (item.restype == kVertexCode) {
      if (read.length() >= kMaxClipBoundaryPoints) return Kv::eInvalidInput;
      read.append({item.point.x, item.point.y});
    } else {
      // The first group of whatever follows the boundary goes back.
      filer->pushBackItem();
      break;
    }
  }
  if (type == kRect) {
    if (read.length() < 2) return Kv::eInvalidInput;
    setRectangle(read[0], read[1]);
    return filer->filerStatus();
  }
  // An image that was never clipped is written with no points at all.
  if (type == kInvalid && read.isEmpty()) return filer->filerStatus();
  // Other writers leave polygons open; a polygon is closed by its nature.
  if (read.length() >= 3 && !read.first().isEqualTo(read.last())) read.append(read.first());
  if (setBoundary(read) != Kv::eOk) return Kv::eInvalidInput;
  return filer->filerStatus();
}
