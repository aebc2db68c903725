#include "import_converters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string_view>
#include <vector>

#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_ge.h"
#include "cadhost/kv_string.h"
#include "host_scopes.h"
#include "import_walker.h"
#include "record_stream.h"
#include "records.h"

namespace dwgbridge {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFullTurn = 2.0 * kPi;
constexpr double kDegreesPerRadian = 180.0 / kPi;

bool isFinite(const KvGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool isFinite(const KvGeVector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The plane of a circle or arc: its centre in world coordinates and the x
// and y axes of its own coordinate system. Angles count from that x axis.
struct CirclePlane {
  KvGePoint3d centre;
  KvGeVector3d xAxis;
  KvGeVector3d yAxis;
  double radius = 0.0;

  KvGePoint3d pointAt(double angle) const {
    return centre + xAxis * (radius * std::cos(angle)) + yAxis * (radius * std::sin(angle));
  }
};

// The host keeps a circle's and an arc's centre in the entity's own
// coordinate system, as the drawing file does.
CirclePlane circlePlane(const KvGePoint3d& ownCentre, const KvGeVector3d& normal, double radius) {
  const KvGeMatrix3d toWorld = kvgeObjectToWorld(normal);
  CirclePlane plane;
  plane.centre = ownCentre;
  plane.centre.transformBy(toWorld);
  plane.xAxis = KvGeVector3d::kXAxis;
  plane.xAxis.transformBy(toWorld);
  plane.yAxis = KvGeVector3d::kYAxis;
  plane.yAxis.transformBy(toWorld);
  plane.radius = radius;
  return plane;
}

void writeArc(const KvGePoint3d& centre, const KvGePoint3d& start, const KvGePoint3d& middle, const KvGePoint3d& end,
              const KvDbEntity& entity, const ImportContext& context) {
  Entity_Circular_Arc record;
  fillEntityHeader(record, entity, context);
  record.centre = centre;
  record.start = start;
  record.middle = middle;
  record.end = end;
  record.flag = 1;
  record.write(recordStream());
}

// ---- entities kept in their own coordinate system

// The angle, in degrees, of the world direction that a direction at `angle`
// radians in an entity's own system takes, seen from above the world XY
// plane. An entity in the world plane keeps its angle as the file gives it,
// unwrapped and unrounded.
double worldRotation(const KvGeMatrix3d& toWorld, double angle) {
  if (toWorld.isEqualTo(KvGeMatrix3d::kIdentity, KvGeTol(0.0, 0.0))) return angle * kDegreesPerRadian;
  KvGeVector3d direction(std::cos(angle), std::sin(angle), 0.0);
  direction.transformBy(toWorld);
  return std::atan2(direction.y, direction.x) * kDegreesPerRadian;
}

// ---- ellipse

// Steps shorter than this would make a nearly flat ellipse (ratio far below
// 1/1000) take millions of points, or never end for a ratio that rounds to 0.
constexpr double kMinimumEllipseStep = kPi / 30000.0;
// An end this close to the last step's angle is reached: the sum of steps
// rounds, and a full ellipse would otherwise end with a second point a
// rounding error from its last.
constexpr double kReachedAngle = 1e-9;

double ellipseStep(double t, double a, double b) {
  const double sine = std::sin(t);
  const double cosine = std::cos(t);
  const double step = (a * sine * sine + b * cosine * cosine) * (kPi / 30.0) / (a + b);
  return std::max(step, kMinimumEllipseStep);
}

// The polar angle from the major axis of the point at parameter p, in the
// same quarter turn as p. The host keeps an ellipse's start and end as
// parameters, as the drawing file does; the flattening walks polar angles.
double polarAngle(double p, double ratio) {
  const double polar = std::atan2(ratio * std::sin(p), std::cos(p));
  return polar + kFullTurn * std::round((p - polar) / kFullTurn);
}

// `v` turned by `angle` about the unit axis `n`.
KvGeVector3d rotated(const KvGeVector3d& v, double angle, const KvGeVector3d& n) {
  const double cosine = std::cos(angle);
  const double sine = std::sin(angle);
  return v * cosine + n.crossProduct(v) * sine + n * (n.dotProduct(v) * (1.0 - cosine));
}

// ---- text

struct Replacement {
  std::u16string_view code;
  std::u16string_view by;
};

constexpr std::u16string_view kTogglePairs[][2] = {
    {u"\\O", u"\\o"}, {u"%%O", u"%%o"}, {u"\\L", u"\\l"}, {u"%%U", u"%%u"}};
constexpr std::u16string_view kArgumentCodes[] = {u"\\C", u"\\F", u"\\f", u"\\H", u"\\S",
                                                  u"\\T", u"\\Q", u"\\A", u"\\W", u"\\px"};
constexpr Replacement kSymbols[] = {{u"%%c", u"\u00D8"}, {u"%%C", u"\u00D8"}, {u"%%d", u"\u00B0"},
                                    {u"%%D", u"\u00B0"}, {u"%%p", u"\u00B1"}, {u"%%P", u"\u00B1"},
                                    {u"\\~", u" "},      {u"\\{", u"{"},      {u"\\}", u"}"}};
constexpr std::u16string_view kParagraphBreak = u"\\P";

void removeToggles(std::u16string& text) {
  for (const auto& pair : kTogglePairs) {
    for (;;) {
      const std::size_t upper = text.find(pair[0]);
      if (upper != std::u16string::npos) text.erase(upper, pair[0].size());
      const std::size_t lower = text.find(pair[1], upper == std::u16string::npos ? 0 : upper);
      if (lower != std::u16string::npos) text.erase(lower, pair[1].size());
      if (upper == std::u16string::npos && lower == std::u16string::npos) break;
    }
  }
}

void removeArgumentCodes(std::u16string& text) {
  for (const std::u16string_view code : kArgumentCodes) {
    for (;;) {
      const std::size_t at = text.find(code);
      if (at == std::u16string::npos) break;
      const std::size_t end = text.find(u';', at);
      if (end == std::u16string::npos) break;
      text.erase(at, end - at + 1);
    }
  }
}

void replaceSymbols(std::u16string& text) {
  for (const Replacement& symbol : kSymbols) {
    for (std::size_t at = text.find(symbol.code); at != std::u16string::npos; at = text.find(symbol.code))
      text.replace(at, symbol.code.size(), symbol.by);
  }
}

// The value of the leading hexadecimal digits of `digits`; 0 when there are none.
unsigned hexValue(std::u16string_view digits) {
  unsigned value = 0;
  for (const char16_t c : digits) {
    unsigned digit = 0;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      break;
    value = value * 16 + digit;
  }
  return value;
}

void replaceUnicodeEscapes(std::u16string& text) {
  constexpr std::u16string_view kEscape = u"\\U";
  constexpr std::size_t kEscapeLength = 7;  // "\U+" and four digits
  for (std::size_t at = text.find(kEscape); at != std::u16string::npos; at = text.find(kEscape)) {
    const std::size_t digitsAt = std::min(at + 3, text.size());
    const unsigned code = hexValue(std::u16string_view(text).substr(digitsAt, 4));
    text.erase(at, kEscapeLength);
    if (code != 0) text.insert(at, 1, static_cast<char16_t>(code));
  }
}

// A doubled brace leaves one; a brace in the first position stays.
void removeBraces(std::u16string& text) {
  for (const char16_t brace : {u'{', u'}'}) {
    std::size_t from = 1;
    for (std::size_t at = text.find(brace, from); at != std::u16string::npos; at = text.find(brace, from)) {
      text.erase(at, 1);
      from = at < text.size() && text[at] == brace ? at + 1 : at;
    }
  }
}

// The record's whole-number height: the height truncated toward zero,
// held within the field's range.
std::int32_t truncatedHeight(double height) {
  constexpr double kLimit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  if (!std::isfinite(height)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::trunc(height), -kLimit, kLimit));
}

std::int32_t horizontalAlignment(KvDb::TextHorzMode mode) {
  switch (mode) {
    case KvDb::kTextCenter:
    case KvDb::kTextMid: return 0;
    case KvDb::kTextRight: return 1;
    default: return -1;
  }
}

std::int32_t verticalAlignment(KvDb::TextVertMode mode) {
  switch (mode) {
    case KvDb::kTextVertMid: return 0;
    case KvDb::kTextTop: return -1;
    default: return 1;
  }
}

// Left-aligned text on its baseline (and aligned or fitted text, which the
// record places from the left) stands at its position; drawings leave the
// alignment point of such text unset, which would put it at the origin.
KvGePoint3d textAnchor(const KvDbText& text) {
  const KvDb::TextHorzMode horizontal = text.horizontalMode();
  const bool fromPosition = (horizontal == KvDb::kTextLeft && text.verticalMode() == KvDb::kTextBase) ||
                            horizontal == KvDb::kTextAlign || horizontal == KvDb::kTextFit;
  return fromPosition ? text.position() : text.alignmentPoint();
}

// A style that opens and names a font file gives a Font record.
void writeFontOfStyle(KvDbObjectId styleId) {
  KvDbTextStyleTableRecord* opened = nullptr;
  if (kvdbOpenObject(opened, styleId, KvDb::kForRead) != Kv::eOk) return;
  const OpenObject<KvDbTextStyleTableRecord> style(opened);
  const KvString fileName = style->fileName();
  if (fileName.isEmpty()) return;
  Entity_Font font;
  font.name = fileName.view();
  font.write(recordStream());
}

// Every piece before a paragraph break, also an empty one, and the last
// piece when it is not empty.
std::vector<std::u16string> paragraphLines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::size_t from = 0;
  for (std::size_t at = text.find(kParagraphBreak); at != std::u16string::npos;
       at = text.find(kParagraphBreak, from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + kParagraphBreak.size();
  }
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

}  // namespace

std::int32_t convertArc(ImportContext& context, KvDbEntity* entity) {
  const KvDbArc* arc = KvDbArc::cast(entity);
  if (arc == nullptr) return 0;
  const CirclePlane plane = circlePlane(arc->center(), arc->normal(), arc->radius());
  const double start = arc->startAngle();
  double end = arc->endAngle();
  if (start >= end) end += kFullTurn;
  const KvGePoint3d middle = plane.pointAt(start + (end - start) * 0.5);
  if (!isFinite(middle)) return 0;
  writeArc(plane.centre, plane.pointAt(start), middle, plane.pointAt(end), *arc, context);
  return 1;
}

std::int32_t convertCircle(ImportContext& context, KvDbEntity* entity) {
  const KvDbCircle* circle = KvDbCircle::cast(entity);
  if (circle == nullptr) return 0;
  const CirclePlane plane = circlePlane(circle->center(), circle->normal(), circle->radius());
  const KvGePoint3d start = plane.pointAt(0.0);
  const KvGePoint3d quarter = plane.pointAt(kPi / 2.0);
  const KvGePoint3d half = plane.pointAt(kPi);
  if (!isFinite(start) || !isFinite(quarter) || !isFinite(half)) return 0;
  writeArc(plane.centre, start, quarter, half, *circle, context);
  const KvGePoint3d threeQuarters = plane.pointAt(1.5 * kPi);
  if (isFinite(threeQuarters)) writeArc(plane.centre, half, threeQuarters, start, *circle, context);
  return 1;
}

std::int32_t convertEllipse(ImportContext& context, KvDbEntity* entity) {
  const KvDbEllipse* ellipse = KvDbEllipse::cast(entity);
  if (ellipse == nullptr) return 0;
  const KvGePoint3d centre = ellipse->center();
  const KvGeVector3d normal = ellipse->normal().normal();
  const KvGeVector3d majorAxis = ellipse->majorAxis();
  const double ratio = ellipse->radiusRatio();
  const double a = majorAxis.length();
  const double b = a * ratio;
  if (!isFinite(centre) || !isFinite(majorAxis) || !isFinite(normal) || normal.isZeroLength() || !(a > 0.0) ||
      !(b > 0.0) || !std::isfinite(b) || !std::isfinite(ellipse->startAngle()) ||
      !std::isfinite(ellipse->endAngle()))
    return 0;

  const double s = polarAngle(ellipse->startAngle(), ratio);
  double e = polarAngle(ellipse->endAngle(), ratio);
  // An end at the start is the whole ellipse; more than a turn repeats it.
  if (e <= s) e += kFullTurn;
  if (e - s > kFullTurn) e = s + kFullTurn;

  auto pointAt = [&](double t) {
    const double sine = std::sin(t);
    const double cosine = std::cos(t);
    const double polarRadius = b / std::sqrt(a * a * sine * sine + b * b * cosine * cosine);
    return centre + rotated(majorAxis * polarRadius, t, normal);
  };

  Entity_Polyline record;
  fillEntityHeader(record, *ellipse, context);
  for (double t = s; e - t > kReachedAngle; t += ellipseStep(t, a, b)) record.points.push_back(pointAt(t));
  record.points.push_back(pointAt(e));
  record.closed = 0;
  record.write(recordStream());
  return 1;
}

std::int32_t convertLine(ImportContext& context, KvDbEntity* entity) {
  const KvDbLine* line = KvDbLine::cast(entity);
  if (line == nullptr) return 0;
  Entity_Polyline record;
  fillEntityHeader(record, *line, context);
  record.points = {line->startPoint(), line->endPoint()};
  record.closed = 0;
  record.write(recordStream());
  return 1;
}

std::int32_t convertLightweightPolyline(ImportContext& context, KvDbEntity* entity) {
  const KvDbPolyline* polyline = KvDbPolyline::cast(entity);
  if (polyline == nullptr) return 0;
  if (polyline->hasBulges()) {
    if (const std::int32_t answer = explodeEntity(context, entity); answer != 0) return answer;
  }
  Entity_Polyline record;
  fillEntityHeader(record, *polyline, context);
  const unsigned int count = polyline->numVerts();
  for (unsigned int i = 0; i < count; ++i) {
    KvGePoint3d point;
    polyline->getPointAt(i, point);
    record.points.push_back(point);
  }
  if (record.points.empty()) return 1;
  if (polyline->isClosed()) record.points.push_back(record.points.front());
  record.closed = 0;
  record.write(recordStream());
  return 1;
}

std::int32_t convertPolyFaceMesh(ImportContext& context, KvDbEntity* entity) {
  const KvDbPolyFaceMesh* mesh = KvDbPolyFaceMesh::cast(entity);
  if (mesh == nullptr) return 0;
  const int faceCount = mesh->numFaces();
  if (faceCount <= 0) return 0;

  // Vertex numbers count from 1 in file order; a vertex that does not open
  // keeps its place, at the origin.
  std::vector<KvGePoint3d> positions;
  for (const KvDbObjectId& id : mesh->vertexIds()) {
    KvDbPolyFaceMeshVertex* opened = nullptr;
    if (kvdbOpenObject(opened, id, KvDb::kForRead) != Kv::eOk) {
      positions.emplace_back();
      continue;
    }
    const OpenObject<KvDbPolyFaceMeshVertex> vertex(opened);
    positions.push_back(vertex->position());
  }

  Entity_Shell record;
  fillEntityHeader(record, *mesh, context);
  Entity_Shell::Facet unfilled;
  unfilled.validPoints = 0;
  record.facets.assign(faceCount, unfilled);
  std::size_t filled = 0;
  for (const KvDbObjectId& id : mesh->faceIds()) {
    if (filled == record.facets.size()) break;
    KvDbFaceRecord* opened = nullptr;
    if (kvdbOpenObject(opened, id, KvDb::kForRead) != Kv::eOk) continue;
    const OpenObject<KvDbFaceRecord> face(opened);
    Entity_Shell::Facet& facet = record.facets[filled++];
    std::int16_t numbers[4] = {0, 0, 0, 0};
    for (std::uint16_t corner = 0; corner < 4; ++corner) {
      face->getVertexAt(corner, numbers[corner]);
      // A negative number only hides the edge that starts there.
      const std::size_t number = static_cast<std::size_t>(std::abs(static_cast<int>(numbers[corner])));
      if (number >= 1 && number <= positions.size()) facet.points[corner] = positions[number - 1];
    }
    // A three-cornered face is a face whose last corner repeats its third.
    if (numbers[3] == 0) facet.points[3] = facet.points[2];
    facet.validPoints = 4;
  }
  record.write(recordStream());
  return 1;
}

std::u16string cleanTextCodes(std::u16string text) {
  removeToggles(text);
  removeArgumentCodes(text);
  replaceSymbols(text);
  replaceUnicodeEscapes(text);
  removeBraces(text);
  return text;
}

std::int32_t convertText(ImportContext& context, KvDbEntity* entity) {
  const KvDbText* text = KvDbText::cast(entity);
  if (text == nullptr) return 0;
  const std::u16string cleaned = cleanTextCodes(std::u16string(text->textString().view()));
  // The host keeps a text's points in the text's own coordinate system, as
  // the drawing file does; lines stack along that system's y axis.
  const KvGeMatrix3d toWorld = kvgeObjectToWorld(text->normal());
  const KvGePoint3d anchor = textAnchor(*text);
  const double height = text->height();
  const double rotation = worldRotation(toWorld, text->rotation());
  writeFontOfStyle(text->textStyle());

  const std::vector<std::u16string> lines = paragraphLines(cleaned);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    Entity_Text record;
    fillEntityHeader(record, *text, context);
    KvGePoint3d position = anchor;
    position.y -= static_cast<double>(n) * 1.5 * height;
    record.position = position.transformBy(toWorld);
    record.text = lines[n];
    record.height = height;
    record.roundedHeight = truncatedHeight(height);
    record.rotation = rotation;
    record.horizontalAlignment = horizontalAlignment(text->horizontalMode());
    record.verticalAlignment = verticalAlignment(text->verticalMode());
    record.reserved = 0;
    record.factor = 1.0;
    record.write(recordStream());
  }
  return 1;
}

}  // namespace dwgbridge
