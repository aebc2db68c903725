// Blocks and the entities with followers: the BLOCK and ENDBLK entities
// around a block's entities, block references with their attributes, and
// the polylines whose vertices are entities of their own. The records of
// releases before 2004 name the first and last follower and the sequence's
// end; they are kept in the facts for the reader that walks the chain.
#include <cstdint>
#include <string>
#include <vector>

#include "dwg/dwg_fields.h"
#include "dwg/dwg_object_decoder.h"

namespace {

constexpr DwgField kPolyline2d[] = {
    {DwgValue::kBitShort, 70},
    {DwgValue::kBitShort, 75, DwgOmit::kWhenZero},
    {DwgValue::kBitDouble, 40, DwgOmit::kWhenZero},
    {DwgValue::kBitDouble, 41, DwgOmit::kWhenZero},
    {DwgValue::kThickness, 39, DwgOmit::kWhenZero},
};

constexpr DwgField kPolyfaceMesh[] = {
    {DwgValue::kBitShort, 71},
    {DwgValue::kBitShort, 72},
};

constexpr DwgField kFaceRecord[] = {
    {DwgValue::kBitShort, 71},
    {DwgValue::kBitShort, 72},
    {DwgValue::kBitShort, 73},
    {DwgValue::kBitShort, 74, DwgOmit::kWhenZero},
};

// Lightweight polyline flags, as stored and as filed.
enum LightweightFlag : std::uint16_t {
  kHasNormal = 0x1,
  kHasThickness = 0x2,
  kHasConstantWidth = 0x4,
  kHasElevation = 0x8,
  kHasBulges = 0x10,
  kHasWidths = 0x20,
  kLinetypeContinuous = 0x100,
  kClosed = 0x200,
};

// A lightweight polyline's vertices beyond this many mean the count is
// damaged; the stream would run out long before.
constexpr std::int32_t kMaxVertices = 1 << 22;

void addPolylineStart(DwgObjectDecoder& decoder, std::string_view marker, double elevation) {
  decoder.addMarker(marker);
  decoder.addInt(66, 1);
  decoder.addPoint(10, DwgPoint3{0.0, 0.0, elevation});
}

// The followers' handles, after the entity's own.
void readFollowers(DwgObjectDecoder& decoder) {
  decoder.facts().firstOwned = decoder.readHandle();
  decoder.facts().lastOwned = decoder.readHandle();
  decoder.facts().sequenceEnd = decoder.readHandle();
}

void beginVertex(DwgObjectDecoder& decoder, std::string_view marker) {
  decoder.beginEntity("VERTEX");
  decoder.addMarker("AcDbVertex");
  decoder.addMarker(marker);
}

// 128: a polyface mesh vertex (with 64); 64 alone: a polygon mesh vertex.
constexpr std::uint8_t kPolyfaceVertexFlag = 128;

// A vertex whose kind its flags give (`marker` null) or the record's type.
void pointVertex(DwgObjectDecoder& decoder, const char* marker) {
  const std::uint8_t flags = decoder.data().readRC();
  if (marker == nullptr) {
    marker = (flags & kPolyfaceVertexFlag) != 0 ? "AcDbPolyFaceMeshVertex" : "AcDbPolygonMeshVertex";
  }
  beginVertex(decoder, marker);
  decoder.addPoint(10, decoder.data().read3BD());
  decoder.addInt(70, flags);
}

}  // namespace

namespace dwgfields {

void block(DwgObjectDecoder& decoder) {
  decoder.beginEntity("BLOCK");
  const std::string name = decoder.data().readTV();
  const DwgBlockDefinition definition = decoder.names().blockDefinition(decoder.facts().owner);
  decoder.addMarker("AcDbBlockBegin");
  decoder.add(2, name);
  decoder.addInt(70, definition.flags);
  decoder.addPoint(10, definition.base);
  decoder.add(3, name);
  decoder.add(1, definition.externalPath);
}

void blockEnd(DwgObjectDecoder& decoder) {
  decoder.beginEntity("ENDBLK");
  decoder.addMarker("AcDbBlockEnd");
}

void sequenceEnd(DwgObjectDecoder& decoder) { decoder.beginEntity("SEQEND"); }

void insert(DwgObjectDecoder& decoder) {
  decoder.beginEntity("INSERT");
  DwgBitReader& data = decoder.data();
  const DwgPoint3 position = data.read3BD();
  DwgPoint3 scale{1.0, 1.0, 1.0};
  if (decoder.releaseBefore2000()) {
    scale = data.read3BD();
  } else {
    // 3: all three are one; 2: one value for all; 1: x is one; 0: the
    // others default to x.
    switch (data.readBB()) {
      case 3: break;
      case 2: scale.x = scale.y = scale.z = data.readRD(); break;
      case 1:
        scale.y = data.readDD(1.0);
        scale.z = data.readDD(1.0);
        break;
      default:
        scale.x = data.readRD();
        scale.y = data.readDD(scale.x);
        scale.z = data.readDD(scale.x);
        break;
    }
  }
  const double rotation = data.readBD();
  const DwgPoint3 normal = data.read3BD();
  const bool attributes = data.readB();
  const std::string blockName = decoder.readRecordName();
  if (attributes) readFollowers(decoder);

  decoder.addMarker("AcDbBlockReference");
  if (attributes) decoder.addInt(66, 1);
  decoder.add(2, blockName);
  decoder.addPoint(10, position);
  if (scale.x != 1.0) decoder.addReal(41, scale.x);
  if (scale.y != 1.0) decoder.addReal(42, scale.y);
  if (scale.z != 1.0) decoder.addReal(43, scale.z);
  if (rotation != 0.0) decoder.addAngle(50, rotation);
  decoder.addNormal(normal);
}

void polyline2d(DwgObjectDecoder& decoder) {
  decoder.beginEntity("POLYLINE");
  DwgBitReader& data = decoder.data();
  // The elevation is stored after the values the table reads, but filed
  // first, as the z of the polyline's point.
  std::vector<DxfOwnedGroup> values;
  decoder.readFields(kPolyline2d, values);
  const double elevation = data.readBD();
  const DwgPoint3 normal = data.readBE();
  readFollowers(decoder);
  addPolylineStart(decoder, "AcDb2dPolyline", elevation);
  for (DxfOwnedGroup& group : values) decoder.add(group.code, std::move(group.value));
  decoder.addNormal(normal);
}

void polyline3d(DwgObjectDecoder& decoder) {
  decoder.beginEntity("POLYLINE");
  DwgBitReader& data = decoder.data();
  const std::uint8_t curve = data.readRC();   // 1: quadratic, 2: cubic spline fit
  const std::uint8_t closed = data.readRC();  // 1: closed
  readFollowers(decoder);
  addPolylineStart(decoder, "AcDb3dPolyline", 0.0);
  decoder.addInt(70, 8 | (closed & 1) | (curve != 0 ? 4 : 0));
  if (curve == 1) decoder.addInt(75, 5);
  if (curve == 2) decoder.addInt(75, 6);
}

void polyfaceMesh(DwgObjectDecoder& decoder) {
  decoder.beginEntity("POLYLINE");
  addPolylineStart(decoder, "AcDbPolyFaceMesh", 0.0);
  decoder.addInt(70, 64);
  decoder.addFields(kPolyfaceMesh);
  readFollowers(decoder);
}

void vertex2d(DwgObjectDecoder& decoder) {
  beginVertex(decoder, "AcDb2dVertex");
  DwgBitReader& data = decoder.data();
  const std::uint8_t flags = data.readRC();
  decoder.addPoint(10, data.read3BD());
  // A negative start width stands for the same width at both ends.
  double startWidth = data.readBD();
  double endWidth = startWidth;
  if (startWidth < 0.0) {
    startWidth = endWidth = -startWidth;
  } else {
    endWidth = data.readBD();
  }
  const double bulge = data.readBD();
  const double tangent = data.readBD();
  if (startWidth != 0.0) decoder.addReal(40, startWidth);
  if (endWidth != 0.0) decoder.addReal(41, endWidth);
  if (bulge != 0.0) decoder.addReal(42, bulge);
  decoder.addInt(70, flags);
  if (tangent != 0.0) decoder.addAngle(50, tangent);
}

void vertex3d(DwgObjectDecoder& decoder) { pointVertex(decoder, "AcDb3dPolylineVertex"); }

// Writers are seen to store polyface vertices under the mesh vertex type,
// so both types go by the vertex's flags.
void meshVertex(DwgObjectDecoder& decoder) { pointVertex(decoder, nullptr); }

void polyfaceFace(DwgObjectDecoder& decoder) {
  decoder.beginEntity("VERTEX");
  decoder.addMarker("AcDbFaceRecord");
  decoder.addPoint(10, DwgPoint3{});
  decoder.addInt(70, 128);
  decoder.addFields(kFaceRecord);
}

void lightweightPolyline(DwgObjectDecoder& decoder) {
  decoder.beginEntity("LWPOLYLINE");
  DwgBitReader& data = decoder.data();
  const auto flags = static_cast<std::uint16_t>(data.readBS());
  const double constantWidth = (flags & kHasConstantWidth) != 0 ? data.readBD() : 0.0;
  const double elevation = (flags & kHasElevation) != 0 ? data.readBD() : 0.0;
  const double thickness = (flags & kHasThickness) != 0 ? data.readBD() : 0.0;
  const DwgPoint3 normal = (flags & kHasNormal) != 0 ? data.read3BD() : DwgPoint3{0.0, 0.0, 1.0};
  const std::int32_t pointCount = data.readBL();
  const std::int32_t bulgeCount = (flags & kHasBulges) != 0 ? data.readBL() : 0;
  const std::int32_t widthCount = (flags & kHasWidths) != 0 ? data.readBL() : 0;
  // Each vertex takes at least a bit, so no count may pass what is left.
  for (std::int32_t count : {pointCount, bulgeCount, widthCount}) {
    if (count < 0 || count > kMaxVertices || static_cast<std::uint64_t>(count) > data.remaining()) {
      data.seek(UINT64_MAX);  // fails the stream
      return;
    }
  }
  std::vector<DwgPoint2> points;
  for (std::int32_t i = 0; i < pointCount && !data.failed(); ++i) {
    const bool relative = i > 0 && !decoder.releaseBefore2000();
    points.push_back(relative ? data.read2DD(points.back()) : data.read2RD());
  }
  std::vector<double> bulges;
  for (std::int32_t i = 0; i < bulgeCount && !data.failed(); ++i) bulges.push_back(data.readBD());
  std::vector<DwgPoint2> widths;  // start and end
  for (std::int32_t i = 0; i < widthCount && !data.failed(); ++i) {
    const double start = data.readBD();
    widths.push_back(DwgPoint2{start, data.readBD()});
  }
  if (data.failed()) return;

  decoder.addMarker("AcDbPolyline");
  decoder.addInt(90, pointCount);
  decoder.addInt(70, ((flags & kClosed) != 0 ? 1 : 0) | ((flags & kLinetypeContinuous) != 0 ? 128 : 0));
  if ((flags & kHasConstantWidth) != 0) decoder.addReal(43, constantWidth);
  if (elevation != 0.0) decoder.addReal(38, elevation);
  if (thickness != 0.0) decoder.addReal(39, thickness);
  for (std::size_t i = 0; i < points.size(); ++i) {
    decoder.addPoint(10, points[i]);
    if (i < widths.size() && (widths[i].x != 0.0 || widths[i].y != 0.0)) {
      decoder.addReal(40, widths[i].x);
      decoder.addReal(41, widths[i].y);
    }
    if (i < bulges.size() && bulges[i] != 0.0) decoder.addReal(42, bulges[i]);
  }
  decoder.addNormal(normal);
}

}  // namespace dwgfields
