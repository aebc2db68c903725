// Multilines: the element lines their vertices, miters and offsets give.
#include <algorithm>

#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_dimension.h"
#include "cadhost/kv_db_filer.h"
#include "database/kv_db_model_support.h"
#include "geometry/kv_db_ocs.h"

// Holds a multiline as vertices that each carry a position, a miter and, for every element, lists
// of offsets and fills along it. An element's line is not stored: explode finds it by stepping
// from each vertex along its miter by the element's first offset and joining the results.
// transformBy keeps that sum true by scaling the offsets and not the miters. The filing methods
// nest counts in the same way, vertices, then elements, then values, and must be changed as a
// pair.
KVRX_DEFINE_MEMBERS(KvDbMline, KvDbEntity, KVDB_MAKE(KvDbMline), u"MLINE")

namespace {

// A bit within flags_, to be tested by mask and not by equality: flags of 3 are closed, flags of 1
// are open.
constexpr std::int16_t kClosedFlag = 2;

}  // namespace

unsigned int KvDbMline::numVertices() const {
  assertReadEnabled();
  return static_cast<unsigned int>(vertices_.size());
}

Kv::ErrorStatus KvDbMline::vertexAt(unsigned int index, KvGePoint3d& point) const {
  assertReadEnabled();
  if (index >= vertices_.size()) return Kv::eInvalidIndex;
  point = vertices_[index].position;
  return Kv::eOk;
}

bool KvDbMline::closedMline() const {
  assertReadEnabled();
  return (flags_ & kClosedFlag) != 0;
}

Kv::ErrorStatus KvDbMline::setClosedMline(bool closed) {
  assertWriteEnabled();
  kvdbSetFlag(flags_, kClosedFlag, closed);
  return Kv::eOk;
}

double KvDbMline::scale() const {
  assertReadEnabled();
  return scale_;
}

unsigned int KvDbMline::elementCount() const {
  assertReadEnabled();
  // With no vertices to count from, the stored number is used, and a negative one reads as 0 so
  // that it does not wrap to a huge unsigned value.
  if (vertices_.empty()) return static_cast<unsigned int>(std::max<std::int16_t>(elementCount_, 0));
  std::size_t most = 0;
  // Vertices may hold different numbers of elements; the largest is reported. Sizes of 2, 3 and 2
  // give 3, though explode draws only those both ends of a segment share.
  for (const Vertex& vertex : vertices_) most = std::max(most, vertex.elements.size());
  return static_cast<unsigned int>(most);
}

KvDbObjectId KvDbMline::style() const {
  assertReadEnabled();
  return style_;
}

KvGeVector3d KvDbMline::normal() const {
  assertReadEnabled();
  return normal_;
}

// Segment by segment, each element the two vertices share; so the work is
// bounded by what the record holds, whatever element count it claims.
Kv::ErrorStatus KvDbMline::explode(KvDbVoidPtrArray& entitySet) const {
  assertReadEnabled();
  const std::size_t count = vertices_.size();
  if (count < 2) return Kv::eOk;
  // A closed multiline has one more segment, from the last vertex back to the first. Four vertices
  // give three segments when open and four when closed.
  const std::size_t segments = closedMline() ? count : count - 1;
  auto elementPoint = [](const Vertex& vertex, std::size_t element) {
    // A vertex at (4, 0, 0) with miter (0, 1, 0) and first offset 0.5 puts the element at (4, 0.5,
    // 0). The caller must have checked that the offsets are not empty, as front() needs one.
    return vertex.position + vertex.miter * vertex.elements[element].offsets.front();
  };
  for (std::size_t i = 0; i < segments; ++i) {
    const Vertex& from = vertices_[i];
    // The remainder matters only for the closing segment: with four vertices, i = 3 gives (3 + 1)
    // % 4 = 0.
    const Vertex& to = vertices_[(i + 1) % count];
    const std::size_t shared = std::min(from.elements.size(), to.elements.size());
    for (std::size_t element = 0; element < shared; ++element) {
      // An element without an offset at either end has no place there, so this segment of it is
      // skipped while its other segments are still drawn.
      if (from.elements[element].offsets.empty() || to.elements[element].offsets.empty()) continue;
      auto* line = new KvDbLine(elementPoint(from, element), elementPoint(to, element));
      line->setNormal(normal_);
      kvdbTakeProperties(*line, *this);
      entitySet.append(static_cast<KvDbEntity*>(line));
    }
  }
  return Kv::eOk;
}

// The miters and directions stay unit vectors: the offsets along them, and
// the scale, take the transform's scale.
Kv::ErrorStatus KvDbMline::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  double factor = 1.0;
  // Each offset is a single number along a miter and scale_ is one number for the whole, so uneven
  // scales have nowhere to be stored.
  if (!kvdbUniformScale(transform, factor)) return Kv::eCannotScaleNonUniformly;
  KvGeVector3d normal = normal_;
  normal.transformBy(transform);
  // The last test that can refuse the transform; the members are changed only after it.
  if (normal.isZeroLength()) return Kv::eInvalidInput;
  // Dividing by the factor undoes the stretch and keeps the turn. At a scale of 2, a miter of
  // length 1 becomes 2 and is brought back to 1, while an offset of 0.5 becomes 1.0, so the
  // element point lands on the image of the old one.
  auto turn = [&](KvGeVector3d& vector) { vector = vector.transformBy(transform) / factor; };
  for (Vertex& vertex : vertices_) {
    vertex.position.transformBy(transform);
    turn(vertex.direction);
    turn(vertex.miter);
    for (Element& element : vertex.elements) {
      for (double& offset : element.offsets) offset *= factor;
      for (double& fill : element.fills) fill *= factor;
    }
  }
  startPoint_.transformBy(transform);
  scale_ *= factor;
  normal_ = normal.normal();
  return Kv::eOk;
}

namespace {

// Writes the length first and then the values, the layout readValues expects.
void writeValues(KvDbDwgFiler* filer, const std::vector<double>& values) {
  filer->writeUInt32(static_cast<std::uint32_t>(values.size()));
  for (double value : values) filer->writeDouble(value);
}

// The count is not trusted for room: a value is added only once read.
void readValues(KvDbDwgFiler* filer, std::vector<double>& values) {
  std::uint32_t count = 0;
  filer->readUInt32(&count);
  // Cleared first so that what is read replaces the old values and is not added to them.
  values.clear();
  for (std::uint32_t i = 0; i < count && filer->filerStatus() == Kv::eOk; ++i) {
    double value = 0.0;
    if (filer->readDouble(&value) == Kv::eOk) values.push_back(value);
  }
}

}  // namespace

Kv::ErrorStatus KvDbMline::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeString(styleName_);
  filer->writeHardPointerId(style_);
  filer->writeDouble(scale_);
  filer->writeInt16(justification_);
  filer->writeInt16(flags_);
  filer->writeInt16(elementCount_);
  filer->writePoint3d(startPoint_);
  filer->writeVector3d(normal_);
  filer->writeUInt32(static_cast<std::uint32_t>(vertices_.size()));
  for (const Vertex& vertex : vertices_) {
    filer->writePoint3d(vertex.position);
    filer->writeVector3d(vertex.direction);
    filer->writeVector3d(vertex.miter);
    filer->writeUInt32(static_cast<std::uint32_t>(vertex.elements.size()));
    for (const Element& element : vertex.elements) {
      // Offsets go before fills. Both are plain lists of doubles, so swapping them on one side
      // would still read without error but exchange their meaning.
      writeValues(filer, element.offsets);
      writeValues(filer, element.fills);
    }
  }
  return kvdbDwgOutResBufs(filer, otherGroups_);
}

Kv::ErrorStatus KvDbMline::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readString(&styleName_);
  filer->readHardPointerId(&style_);
  filer->readDouble(&scale_);
  filer->readInt16(&justification_);
  filer->readInt16(&flags_);
  filer->readInt16(&elementCount_);
  filer->readPoint3d(&startPoint_);
  filer->readVector3d(&normal_);
  std::uint32_t count = 0;
  filer->readUInt32(&count);
  // Built apart from vertices_, so a record that breaks off partway does not leave a half-read
  // list in the object.
  std::vector<Vertex> vertices;
  for (std::uint32_t i = 0; i < count && filer->filerStatus() == Kv::eOk; ++i) {
    Vertex vertex;
    filer->readPoint3d(&vertex.position);
    filer->readVector3d(&vertex.direction);
    filer->readVector3d(&vertex.miter);
    std::uint32_t elements = 0;
    filer->readUInt32(&elements);
    for (std::uint32_t e = 0; e < elements && filer->filerStatus() == Kv::eOk; ++e) {
      Element element;
      readValues(filer, element.offsets);
      readValues(filer, element.fills);
      vertex.elements.push_back(std::move(element));
    }
    // The inner loops stop early when the filer fails, so the status is tested again here to drop
    // a vertex that is only partly read.
    if (filer->filerStatus() == Kv::eOk) vertices.push_back(std::move(vertex));
  }
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  vertices_ = std::move(vertices);
  return kvdbDwgInResBufs(filer, otherGroups_);
}
