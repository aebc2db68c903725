// Curves and planar entities: mostly plain sequences of values, read through
// a table per kind; the 2000 forms that store a value relative to another
// are read in code.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dwg/dwg_fields.h"
#include "dwg/dwg_object_decoder.h"

namespace {

// Rows follow the order in which the record stores the values, because a table both reads the
// stream and names the DXF group each value is filed under. Swapping two rows would misread
// everything after them. An omitted value is still read, only not filed. The arc uses this table
// too.
constexpr DwgField kCircle[] = {
    {DwgValue::kPoint3, 10},
    {DwgValue::kBitDouble, 40},
    {DwgValue::kThickness, 39, DwgOmit::kWhenZero},
    {DwgValue::kExtrusion, 210, DwgOmit::kWhenZAxis},
};

// Kept apart from the circle's values because an arc files its angles under a second subclass
// marker.
constexpr DwgField kArcAngles[] = {
    {DwgValue::kAngle, 50},
    {DwgValue::kAngle, 51},
};

constexpr DwgField kPoint[] = {
    {DwgValue::kPoint3, 10},
    {DwgValue::kThickness, 39, DwgOmit::kWhenZero},
    {DwgValue::kExtrusion, 210, DwgOmit::kWhenZAxis},
    {DwgValue::kAngle, 50, DwgOmit::kWhenZero},
};

// The normal comes before the axis ratio here and is read as a plain point, not in the extrusion
// form the other tables use. 41 and 42 are plain doubles rather than angles, since DXF gives an
// ellipse's start and end parameters in radians but an arc's angles in degrees.
constexpr DwgField kEllipse[] = {
    {DwgValue::kPoint3, 10},
    {DwgValue::kPoint3, 11},
    {DwgValue::kPoint3, 210, DwgOmit::kWhenZAxis},
    {DwgValue::kBitDouble, 40},
    {DwgValue::kBitDouble, 41},
    {DwgValue::kBitDouble, 42},
};

constexpr DwgField kLineBefore2000[] = {
    {DwgValue::kPoint3, 10},
    {DwgValue::kPoint3, 11},
    {DwgValue::kThickness, 39, DwgOmit::kWhenZero},
    {DwgValue::kExtrusion, 210, DwgOmit::kWhenZAxis},
};

// What follows the two points in the 2000 form, once line() has read them in code.
constexpr DwgField kLineEnd[] = {
    {DwgValue::kThickness, 39, DwgOmit::kWhenZero},
    {DwgValue::kExtrusion, 210, DwgOmit::kWhenZAxis},
};

// Spline tolerances the format gives by default are not filed.
constexpr double kDefaultSplineTolerance = 1e-10;

// Counts beyond these mean the record is damaged: the stream would run out
// long before, but nothing is reserved for them first.
constexpr std::int32_t kMaxSplinePoints = 1 << 20;

// Must pass before a count is used as a loop bound; on false the caller returns at once, as the
// stream has already been failed. The sign is tested before the cast, which would turn -1 into a
// huge number. A count of 5000 with 800 bits left is refused, since each element takes at least
// one bit.
bool plausibleCount(DwgObjectDecoder& decoder, std::int32_t count) {
  if (count >= 0 && count <= kMaxSplinePoints && static_cast<std::uint64_t>(count) <= decoder.data().remaining()) {
    return true;
  }
  decoder.data().seek(UINT64_MAX);  // fails the stream
  return false;
}

// An entity of one subclass whose values are a plain sequence.
template <std::size_t N>
void plainEntity(DwgObjectDecoder& decoder, std::string_view dxfName, std::string_view marker,
                 const DwgField (&fields)[N]) {
  decoder.beginEntity(dxfName);
  decoder.addMarker(marker);
  decoder.addFields(fields);
}

// The comparison is exact: 0 and 1e-10 are left out, while 1e-9 is filed.
void addTolerance(DwgObjectDecoder& decoder, int code, double tolerance) {
  if (tolerance != 0.0 && tolerance != kDefaultSplineTolerance) decoder.addReal(code, tolerance);
}

}  // namespace

namespace dwgfields {

void line(DwgObjectDecoder& decoder) {
  decoder.beginEntity("LINE");
  decoder.addMarker("AcDbLine");
  if (decoder.releaseBefore2000()) {
    decoder.addFields(kLineBefore2000);
    return;
  }
  // The end point is stored as a difference from the start, and both z
  // values left out when they are zero.
  DwgBitReader& data = decoder.data();
  const bool zZero = data.readB();
  DwgPoint3 start;
  DwgPoint3 end;
  start.x = data.readRD();
  // The start's x serves as the default, so a line from x = 10 to x = 10 need not store the second
  // value in full. The stream pairs the coordinates, x with x and then y with y, so these reads
  // cannot be regrouped by point.
  end.x = data.readDD(start.x);
  start.y = data.readRD();
  end.y = data.readDD(start.y);
  // With the bit set the record holds no z at all; reading one anyway would consume the bits of
  // the thickness and normal.
  if (!zZero) {
    start.z = data.readRD();
    end.z = data.readDD(start.z);
  }
  decoder.addPoint(10, start);
  decoder.addPoint(11, end);
  decoder.addFields(kLineEnd);
}

void circle(DwgObjectDecoder& decoder) { plainEntity(decoder, "CIRCLE", "AcDbCircle", kCircle); }

void arc(DwgObjectDecoder& decoder) {
  // DXF files an arc as a circle followed by its angles, and the record stores them in that order
  // too, so the circle's table can run first unchanged.
  plainEntity(decoder, "ARC", "AcDbCircle", kCircle);
  decoder.addMarker("AcDbArc");
  decoder.addFields(kArcAngles);
}

void point(DwgObjectDecoder& decoder) { plainEntity(decoder, "POINT", "AcDbPoint", kPoint); }

void ellipse(DwgObjectDecoder& decoder) { plainEntity(decoder, "ELLIPSE", "AcDbEllipse", kEllipse); }

void spline(DwgObjectDecoder& decoder) {
  decoder.beginEntity("SPLINE");
  decoder.addMarker("AcDbSpline");
  DwgBitReader& data = decoder.data();
  // 1: defined by control points and knots; 2: by fit points.
  const std::int32_t scenario = data.readBL();
  const std::int32_t degree = data.readBL();
  // Any scenario other than 2 is read as control points and knots.
  if (scenario == 2) {
    const double fitTolerance = data.readBD();
    const DwgPoint3 startTangent = data.read3BD();
    const DwgPoint3 endTangent = data.read3BD();
    const std::int32_t fitCount = data.readBL();
    if (!plausibleCount(decoder, fitCount)) return;
    // A spline given by fit points has no flags, knots or control points to file, so those groups
    // are zero and only 74 carries a count.
    decoder.addInt(70, 0);
    decoder.addInt(71, degree);
    decoder.addInt(72, 0);
    decoder.addInt(73, 0);
    decoder.addInt(74, fitCount);
    addTolerance(decoder, 44, fitTolerance);
    const bool tangents = startTangent.x != 0.0 || startTangent.y != 0.0 || startTangent.z != 0.0;
    if (tangents) decoder.addPoint(12, startTangent);
    if (tangents) decoder.addPoint(13, endTangent);
    for (std::int32_t i = 0; i < fitCount && decoder.ok(); ++i) decoder.addPoint(11, data.read3BD());
    return;
  }
  const bool rational = data.readB();
  const bool closed = data.readB();
  const bool periodic = data.readB();
  const double knotTolerance = data.readBD();
  const double controlTolerance = data.readBD();
  const std::int32_t knotCount = data.readBL();
  const std::int32_t controlCount = data.readBL();
  const bool weighted = data.readB();
  if (!plausibleCount(decoder, knotCount) || !plausibleCount(decoder, controlCount)) return;
  // A closed, rational spline that is not periodic gives 1 | 4 = 5.
  decoder.addInt(70, (closed ? 1 : 0) | (periodic ? 2 : 0) | (rational ? 4 : 0));
  decoder.addInt(71, degree);
  decoder.addInt(72, knotCount);
  decoder.addInt(73, controlCount);
  decoder.addInt(74, 0);
  addTolerance(decoder, 42, knotTolerance);
  addTolerance(decoder, 43, controlTolerance);
  for (std::int32_t i = 0; i < knotCount && decoder.ok(); ++i) decoder.addReal(40, data.readBD());
  for (std::int32_t i = 0; i < controlCount && decoder.ok(); ++i) {
    decoder.addPoint(10, data.read3BD());
    // Weights are interleaved with the control points, one after each. Their presence follows its
    // own bit, not the rational flag filed in 70.
    if (weighted) decoder.addReal(41, data.readBD());
  }
}

void face3d(DwgObjectDecoder& decoder) {
  decoder.beginEntity("3DFACE");
  decoder.addMarker("AcDbFace");
  DwgBitReader& data = decoder.data();
  if (decoder.releaseBefore2000()) {
    for (int corner = 0; corner < 4; ++corner) decoder.addPoint(10 + corner, data.read3BD());
    const std::int16_t invisible = data.readBS();
    if (invisible != 0) decoder.addInt(70, invisible);
    return;
  }
  // Each corner after the first defaults to the one before it.
  const bool noInvisibleEdges = data.readB();
  // This bit covers the first corner only; the later ones take their z through their defaults.
  const bool zZero = data.readB();
  DwgPoint3 corner;
  corner.x = data.readRD();
  corner.y = data.readRD();
  corner.z = zZero ? 0.0 : data.readRD();
  decoder.addPoint(10, corner);
  for (int code = 11; code <= 13; ++code) {
    // The variable is both the default and the result, so each pass hands its corner to the next.
    // A triangle whose fourth corner repeats the third can thus store it as defaults alone.
    corner = data.read3DD(corner);
    decoder.addPoint(code, corner);
  }
  // The record then ends without an edge value, and leaving out 70 means that every edge is
  // visible.
  if (noInvisibleEdges) return;
  const std::int16_t invisible = data.readBS();
  if (invisible != 0) decoder.addInt(70, invisible);
}

namespace {
// Solids and traces store the same four corners at one elevation.
void cornersAtElevation(DwgObjectDecoder& decoder, std::string_view dxfName) {
  decoder.beginEntity(dxfName);
  decoder.addMarker("AcDbTrace");
  DwgBitReader& data = decoder.data();
  // Thickness is stored ahead of the corners but filed after them, so it is held until the loop is
  // done.
  const double thickness = data.readBT();
  const double elevation = data.readBD();
  for (int code = 10; code <= 13; ++code) {
    const DwgPoint2 corner = data.read2RD();
    // The corners are stored as x and y only; the shared elevation becomes the z of all four.
    decoder.addPoint(code, DwgPoint3{corner.x, corner.y, elevation});
  }
  if (thickness != 0.0) decoder.addReal(39, thickness);
  const DwgPoint3 normal = data.readBE();
  decoder.addNormal(normal);
}
}  // namespace

void solid(DwgObjectDecoder& decoder) { cornersAtElevation(decoder, "SOLID"); }

void trace(DwgObjectDecoder& decoder) { cornersAtElevation(decoder, "TRACE"); }

}  // namespace dwgfields
