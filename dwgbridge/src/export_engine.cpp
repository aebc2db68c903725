#include "export_engine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge_state.h"
#include "cadhost/kv_cm.h"
#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_db_polylines.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_db_text.h"
#include "geometry/kv_ge.h"
#include "cadhost/kv_string.h"
#include "dwgbridge/exchange_file_name.h"
#include "host_failure.h"
#include "host_scopes.h"
#include "record_stream.h"
#include "records.h"

namespace dwgbridge {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr double kFullTurn = 2.0 * std::numbers::pi;
constexpr double kQuarterTurn = std::numbers::pi / 2.0;

template <class Mode>
struct AlignmentMode {
  std::int32_t recordValue;
  Mode mode;
};

constexpr AlignmentMode<KvDb::TextHorzMode> kHorizontalModes[] = {
    {-1, KvDb::kTextLeft}, {0, KvDb::kTextCenter}, {1, KvDb::kTextRight}};
constexpr AlignmentMode<KvDb::TextVertMode> kVerticalModes[] = {
    {-1, KvDb::kTextTop}, {0, KvDb::kTextVertMid}, {1, KvDb::kTextBottom}};

// Values the table does not hold leave the text's default mode.
template <class Mode, std::size_t N>
std::optional<Mode> alignmentMode(const AlignmentMode<Mode> (&table)[N], std::int32_t recordValue) {
  for (const AlignmentMode<Mode>& entry : table)
    if (entry.recordValue == recordValue) return entry.mode;
  return std::nullopt;
}

bool isFinite(const KvGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A drawing cannot hold a coordinate that is no number, and the host would
// refuse to save the whole drawing for one.
bool allFinite(const std::vector<KvGePoint3d>& points) { return std::all_of(points.begin(), points.end(), isFinite); }

// `value` reduced into [0, period).
double reducedInto(double value, double period) {
  double reduced = std::fmod(value, period);
  if (reduced < 0.0) reduced += period;
  return reduced < period ? reduced : 0.0;  // a tiny negative value rounds up to the period
}

// The angle of `p` about `centre` in the XY plane, in [0, 2π).
double angleAbout(const KvGePoint3d& centre, const KvGePoint3d& p) {
  const double angle = std::atan2(p.y - centre.y, p.x - centre.x);
  return angle < 0.0 ? angle + kFullTurn : angle;
}

// The model space the records are added to, with what every entity takes
// from the records before it.
struct ExportTarget {
  KvDbDatabase& database;
  KvDbBlockTableRecord& modelSpace;
  KvDbLayerTable& layers;
  const KvChar* drawingPath;
  KvCmColor colour = KvCmColor();  // changed by Colour records
  std::uint64_t recordNumber = 0;  // of the record being exported, from 1
};

// The layer a record names; layer "0" for an empty or unknown name, so a
// record never inherits the layer of the one before it.
KvDbObjectId layerOf(const Entity_Base& record, const ExportTarget& target) {
  KvDbObjectId layer;
  if (record.layerName.empty() || target.layers.getIdAt(record.layerName.c_str(), layer, false) != Kv::eOk)
    return target.database.layerZero();
  return layer;
}

bool appendToModelSpace(KvDbEntity* entity, const ExportTarget& target) {
  return target.modelSpace.appendKvDbEntity(entity) == Kv::eOk;
}

// Layer and colour go to the entity and to the vertices and faces it owns,
// so they are given once those are in place.
void dress(KvDbEntity& entity, const Entity_Base& record, const ExportTarget& target) {
  entity.setLayer(layerOf(record, target), true, false);
  entity.setColor(target.colour, true);
}

// A polyline without points would be an entity with nothing to draw.
void addPolyline(const std::vector<KvGePoint3d>& points, const Entity_Base& record, const ExportTarget& target) {
  if (points.empty() || !allFinite(points)) return;
  OpenObject<KvDb3dPolyline> polyline(new KvDb3dPolyline);
  if (!appendToModelSpace(polyline.get(), target)) return;
  for (const KvGePoint3d& point : points) {
    OpenObject<KvDb3dPolylineVertex> vertex(new KvDb3dPolylineVertex(point));
    polyline->appendVertex(vertex.get());
  }
  dress(*polyline, record, target);
}

// The record's closed flag is not applied: the estimating application
// closes a figure by repeating its first point.
void exportPolyline(const Entity_Polyline& record, const ExportTarget& target) {
  addPolyline(record.points, record, target);
}

// The ellipse's parameters for the record's angles in degrees, turned by
// `shift` radians, both in [0, 2π] as drawings keep them: the start reduced
// into [0, 2π), the end the start plus the counter-clockwise sweep, less a
// turn when it passes 2π (an end below the start runs through 0). A sweep
// of whole turns, none included, is the whole ellipse, 0 to 2π. The sweep
// is taken in the record's degrees, where whole turns are exact.
std::pair<double, double> ellipseParameters(double startDegrees, double endDegrees, double shift) {
  const double sweep = reducedInto(endDegrees - startDegrees, 360.0) * kRadiansPerDegree;
  if (sweep == 0.0) return {0.0, kFullTurn};
  const double start = reducedInto(startDegrees * kRadiansPerDegree + shift, kFullTurn);
  const double end = start + sweep;
  return {start, end > kFullTurn ? end - kFullTurn : end};
}

// The first radius lies along the axis angle and the second across it. The
// host wants the longer one as the major axis and a ratio in (0, 1], so
// when the second is longer the axes turn a quarter and the parameters
// turn back by as much, which keeps every point of the arc in place.
void exportEllipse(const Entity_Elliptical_Arc& record, const ExportTarget& target) {
  const double values[] = {record.centreX,    record.centreY,  record.radius1,  record.radius2,
                           record.startAngle, record.endAngle, record.axisAngle};
  if (!std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); })) return;
  if (record.radius1 <= 0.0 || record.radius2 <= 0.0) return;
  const bool secondIsMajor = record.radius2 > record.radius1;
  const double majorRadius = secondIsMajor ? record.radius2 : record.radius1;
  const double minorRadius = secondIsMajor ? record.radius1 : record.radius2;
  const double axisAngle = record.axisAngle + (secondIsMajor ? kQuarterTurn : 0.0);
  const double parameterShift = secondIsMajor ? -kQuarterTurn : 0.0;
  const KvGeVector3d majorAxis(std::cos(axisAngle) * majorRadius, std::sin(axisAngle) * majorRadius, 0.0);

  const auto [startParameter, endParameter] = ellipseParameters(record.startAngle, record.endAngle, parameterShift);

  OpenObject<KvDbEllipse> ellipse(new KvDbEllipse);
  if (ellipse->set(KvGePoint3d(record.centreX, record.centreY, 0.0), KvGeVector3d::kZAxis, majorAxis,
                   minorRadius / majorRadius, startParameter, endParameter) != Kv::eOk)
    return;
  if (!appendToModelSpace(ellipse.get(), target)) return;
  dress(*ellipse, record, target);
}

// A text whose place, size or turn is no number is left out, and so is one
// whose height is not above 0: it has no size to be drawn at, and the host
// would otherwise keep its own default height for it.
void exportText(const Entity_Text& record, const ExportTarget& target) {
  if (!isFinite(record.position) || !std::isfinite(record.rotation) || !std::isfinite(record.height) ||
      record.height <= 0.0)
    return;
  OpenObject<KvDbText> text(new KvDbText);
  text->setRotation(record.rotation * kRadiansPerDegree);
  text->setPosition(record.position);
  text->setHeight(record.height);
  if (const auto mode = alignmentMode(kHorizontalModes, record.horizontalAlignment)) text->setHorizontalMode(*mode);
  if (const auto mode = alignmentMode(kVerticalModes, record.verticalAlignment)) text->setVerticalMode(*mode);
  text->setAlignmentPoint(record.position);
  text->setTextString(record.text.c_str());
  if (!appendToModelSpace(text.get(), target)) return;
  dress(*text, record, target);
}

void addArc(const KvGePoint3d& centre, double radius, double startAngle, double endAngle, const Entity_Base& record,
            const ExportTarget& target) {
  if (endAngle < startAngle) endAngle += kFullTurn;
  OpenObject<KvDbArc> arc(new KvDbArc);
  arc->setStartAngle(startAngle);
  arc->setEndAngle(endAngle);
  arc->setCenter(centre);
  if (arc->setRadius(radius) != Kv::eOk) return;
  if (!appendToModelSpace(arc.get(), target)) return;
  dress(*arc, record, target);
}

// The arc through start, middle and end, counter-clockwise about +Z: a
// clockwise run becomes the same arc from its end to its start. Points on
// one line make no arc and are kept as a polyline through the three.
void exportThreePointArc(const Entity_Circular_Arc& record, const ExportTarget& target) {
  const KvGeCircArc3d through(record.start, record.middle, record.end);
  if (!through.isValid()) {
    addPolyline({record.start, record.middle, record.end}, record, target);
    return;
  }
  const KvGePoint3d centre = through.center();
  const bool clockwise = through.normal().z < 0.0;
  const KvGePoint3d& from = clockwise ? record.end : record.start;
  const KvGePoint3d& to = clockwise ? record.start : record.end;
  addArc(centre, record.start.distanceTo(centre), angleAbout(centre, from), angleAbout(centre, to), record, target);
}

// The arc about the given centre from the start point's direction to the
// end point's, counter-clockwise; the middle point is not needed.
void exportCentreArc(const Entity_Circular_Arc& record, const ExportTarget& target) {
  const double radius = record.start.distanceTo(record.centre);
  if (!std::isfinite(radius) || radius <= 0.0) return;
  addArc(record.centre, radius, angleAbout(record.centre, record.start), angleAbout(record.centre, record.end), record,
         target);
}

void exportArc(const Entity_Circular_Arc& record, const ExportTarget& target) {
  if (!isFinite(record.start) || !isFinite(record.end)) return;
  if (record.flag == 0) {
    if (isFinite(record.centre)) exportCentreArc(record, target);
    return;
  }
  if (isFinite(record.middle)) exportThreePointArc(record, target);
}

// A colour index outside 0..256 leaves the colour as it was.
void applyColourIndex(KvCmColor& colour, std::uint32_t colourIndex) {
  if (colourIndex <= 256) colour.setColorIndex(static_cast<std::uint16_t>(colourIndex));
}

void exportLayer(const Entity_Layer& record, KvDbLayerTable& layers) {
  OpenObject<KvDbLayerTableRecord> layer(new KvDbLayerTableRecord);
  if (layer->setName(record.name.c_str()) != Kv::eOk) return;
  KvCmColor colour;
  applyColourIndex(colour, record.colourIndex);
  layer->setColor(colour);
  // A name the table holds already is refused, and the refused record is
  // deleted by its close.
  layers.add(layer.get());
}

// One face record: up to four vertex numbers from 1, each with the
// visibility of the edge that starts at it.
struct MeshFace {
  int count = 0;
  std::int16_t vertices[4] = {};
  bool visible[4] = {};

  void add(std::uint32_t pointIndex, bool edgeVisible) {
    vertices[count] = static_cast<std::int16_t>(pointIndex + 1);
    visible[count] = edgeVisible;
    ++count;
  }
};

// A mesh's vertex and face counts are 16-bit groups of the drawing, and a
// face record numbers its vertices with 16-bit values from 1.
constexpr std::size_t kMaxMeshVertices = 32767;
constexpr std::size_t kMaxMeshFaces = 32767;

class FaceList {
 public:
  explicit FaceList(const Entity_Shell_2& record) : record_(record) {}

  // The faces of the list as face records. A face whose count runs past the
  // list or names a point the record lacks is skipped, so is one of fewer
  // than three vertices; one of more than four becomes a fan of quads and a
  // closing triangle around its first vertex whose inner edges are hidden.
  std::vector<MeshFace> faces() const {
    std::vector<MeshFace> result;
    const std::vector<std::uint32_t>& list = record_.faces;
    std::size_t place = 0;
    while (place < list.size()) {
      const std::uint32_t count = list[place];
      if (static_cast<std::int32_t>(count) < 0) break;  // a negative count ends the list
      const std::size_t first = place + 1;
      if (count > list.size() - first) break;
      place = first + count;
      if (count >= 3 && pointsExist(first, count)) appendFan(first, count, result);
    }
    return result;
  }

 private:
  bool pointsExist(std::size_t first, std::uint32_t count) const {
    const std::size_t points = record_.points.size();
    return std::all_of(record_.faces.begin() + first, record_.faces.begin() + first + count,
                       [points](std::uint32_t index) { return index < points; });
  }

  // Visibility values missing from a short list leave the edge visible, as
  // a new face record has it.
  bool edgeVisible(std::size_t place) const {
    return place >= record_.visibility.size() || record_.visibility[place] != 0;
  }

  void appendFan(std::size_t first, std::uint32_t count, std::vector<MeshFace>& result) const {
    const auto pointAt = [&](std::size_t corner) { return record_.faces[first + corner]; };
    const auto visibleAt = [&](std::size_t corner) { return edgeVisible(first + corner); };
    for (std::size_t from = 1; from + 1 < count;) {
      const std::size_t to = std::min<std::size_t>(from + 2, count - 1);
      MeshFace face;
      face.add(pointAt(0), from == 1 && visibleAt(0));
      for (std::size_t corner = from; corner <= to; ++corner) {
        const bool outerEdge = corner < to || to == count - 1;
        face.add(pointAt(corner), outerEdge && visibleAt(corner));
      }
      result.push_back(face);
      from = to;
    }
  }

  const Entity_Shell_2& record_;
};

void appendFace(KvDbPolyFaceMesh& mesh, const MeshFace& face) {
  OpenObject<KvDbFaceRecord> faceRecord(new KvDbFaceRecord);
  for (int corner = 0; corner < face.count; ++corner) {
    const auto index = static_cast<std::uint16_t>(corner);
    faceRecord->setVertexAt(index, face.vertices[corner]);
    if (face.visible[corner]) {
      faceRecord->makeEdgeVisibleAt(index);
    } else {
      faceRecord->makeEdgeInvisibleAt(index);
    }
  }
  mesh.appendFaceRecord(faceRecord.get());
}

bool holdsAnything(const Entity_Shell_2& record) {
  return !record.points.empty() || !record.faces.empty() || !record.children.empty();
}

std::string decimal(std::uint64_t value) {
  char digits[24];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Says which record's mesh was left out and why; the export goes on.
void reportMeshLeftOut(const ExportTarget& target, const Entity_Shell_2& record, const std::string& reason) {
  KvString text(u"Drawing ");
  text.append(target.drawingPath);
  text.append(kvStringFromUtf8(": the polyface mesh of record " + decimal(target.recordNumber) + " (layer \""));
  text.append(record.layerName.c_str());
  text.append(kvStringFromUtf8("\") is left out: " + reason));
  LastErrorText() = text;
}

// One mesh from the record's own points and faces: nothing without points
// or with a point that is no number; left out, and said so, when its counts
// do not fit the drawing's 16-bit fields.
void addMesh(const Entity_Shell_2& record, const ExportTarget& target) {
  if (record.points.empty() || !allFinite(record.points)) return;
  if (record.points.size() > kMaxMeshVertices) {
    reportMeshLeftOut(target, record,
                      decimal(record.points.size()) + " points, more than the " + decimal(kMaxMeshVertices) +
                          " a mesh can number");
    return;
  }
  const std::vector<MeshFace> faces = FaceList(record).faces();
  if (faces.size() > kMaxMeshFaces) {
    reportMeshLeftOut(target, record,
                      decimal(faces.size()) + " faces, more than the " + decimal(kMaxMeshFaces) +
                          " a mesh can count");
    return;
  }
  OpenObject<KvDbPolyFaceMesh> mesh(new KvDbPolyFaceMesh);
  if (!appendToModelSpace(mesh.get(), target)) return;
  for (const KvGePoint3d& point : record.points) {
    OpenObject<KvDbPolyFaceMeshVertex> vertex(new KvDbPolyFaceMeshVertex(point));
    mesh->appendVertex(vertex.get());
  }
  for (const MeshFace& face : faces) appendFace(*mesh, face);
  mesh->setLayer(layerOf(record, target), true, false);
}

// The mesh keeps its layer's colour: Colour records do not reach meshes.
// Children are walked whether or not their parent made a mesh.
void exportShell2(const Entity_Shell_2& record, const ExportTarget& target) {
  addMesh(record, target);
  for (const Entity_Shell_2& child : record.children)
    if (holdsAnything(child)) exportShell2(child, target);
}

void exportRecord(const Entity_Base& record, ExportTarget& target) {
  switch (record.typeCode) {
    case kPolylineRecord:
      return exportPolyline(static_cast<const Entity_Polyline&>(record), target);
    case kEllipticalArcRecord:
      return exportEllipse(static_cast<const Entity_Elliptical_Arc&>(record), target);
    case kTextRecord:
      return exportText(static_cast<const Entity_Text&>(record), target);
    case kColourRecord:
      return applyColourIndex(target.colour, record.colourIndex);
    case kCircularArcRecord:
      return exportArc(static_cast<const Entity_Circular_Arc&>(record), target);
    case kLayerRecord:
      return exportLayer(static_cast<const Entity_Layer&>(record), target.layers);
    case kShell2Record:
      return exportShell2(static_cast<const Entity_Shell_2&>(record), target);
    default:
      return;  // read past by its payload size
  }
}

// A record cut short by the end of the file is not created: its fields are
// only partly there.
void exportRecords(RecordStream& stream, ExportTarget& target) {
  Entity_Base header;
  while (header.readHeader(stream) == 1) {
    ++target.recordNumber;
    const std::unique_ptr<Entity_Base> record = makeRecord(header.typeCode);
    record->copyHeader(header);
    if (record->read(stream) == 1) exportRecord(*record, target);
  }
}

KvString exportFailure(const KvChar* drawingPath, const KvChar* reason) {
  return failureText(u"Cannot export drawing ", drawingPath, reason);
}

KvString openFailure(const KvChar* drawingPath, const KvChar* what, Kv::ErrorStatus status) {
  KvString reason(what);
  reason.append(u" cannot be opened (");
  reason.append(Kv::errorStatusText(status));
  reason.append(u")");
  return exportFailure(drawingPath, reason.text());
}

// Adds the records to the model space with the tables open for write, and
// closes them again. Answers an empty text, or why the tables did not open.
KvString addRecords(KvDbDatabase& database, RecordStream& stream, const KvChar* drawingPath) {
  KvDbBlockTable* openedBlocks = nullptr;
  if (const auto status = database.getBlockTable(openedBlocks, KvDb::kForWrite); status != Kv::eOk)
    return openFailure(drawingPath, u"the block table", status);
  const OpenObject<KvDbBlockTable> blocks(openedBlocks);
  KvDbObjectId modelSpaceId;
  KvDbBlockTableRecord* openedModelSpace = nullptr;
  Kv::ErrorStatus status = blocks->getIdAt(u"*Model_Space", modelSpaceId, false);
  if (status == Kv::eOk) status = kvdbOpenObject(openedModelSpace, modelSpaceId, KvDb::kForWrite);
  if (status != Kv::eOk) return openFailure(drawingPath, u"the model space", status);
  const OpenObject<KvDbBlockTableRecord> modelSpace(openedModelSpace);
  KvDbLayerTable* openedLayers = nullptr;
  if (status = database.getLayerTable(openedLayers, KvDb::kForWrite); status != Kv::eOk)
    return openFailure(drawingPath, u"the layer table", status);
  const OpenObject<KvDbLayerTable> layers(openedLayers);

  ExportTarget target{database, *modelSpace, *layers, drawingPath};
  exportRecords(stream, target);
  return KvString();
}

KvString saveFailure(const KvChar* drawingPath, const KvDbDatabase& database, Kv::ErrorStatus status) {
  return hostFileFailure(u"Cannot save drawing ", u"cannot save drawing ", drawingPath, database, status);
}

// Closes the stream on every way out; the stream is closed between calls.
class StreamClosing {
 public:
  explicit StreamClosing(RecordStream& stream) : stream_(stream) {}
  ~StreamClosing() { stream_.close(); }
  StreamClosing(const StreamClosing&) = delete;
  StreamClosing& operator=(const StreamClosing&) = delete;

 private:
  RecordStream& stream_;
};

// Answers an empty text when the drawing was saved, else why not.
KvString exportAndSave(KvDbHostApplicationServices& services, RecordStream& stream, const KvChar* drawingPath,
                       KvDb::KvDbDwgVersion version) {
  std::unique_ptr<KvDbDatabase> made;
  KvDbDatabase* database = services.workingDatabase();
  if (database == nullptr) {
    made = std::make_unique<KvDbDatabase>(true, false);
    database = made.get();
  }
  const WorkingDatabaseScope working(services, database);
  if (KvString failure = addRecords(*database, stream, drawingPath); !failure.isEmpty()) return failure;
  stream.close();
  if (const auto status = database->saveAs(drawingPath, false, version, nullptr); status != Kv::eOk)
    return saveFailure(drawingPath, *database, status);
  return KvString();
}

}  // namespace

void runExport(ImportContext&, const KvChar* drawingPath, KvDb::KvDbDwgVersion version) {
  if (drawingPath == nullptr || makeExchangeFileName(drawingPath) == 0) return;
  RecordStream& stream = recordStream();
  const StreamClosing closing(stream);
  stream.openForReading(std::filesystem::path(kvStringToUtf8(exchangeFileName())));

  KvDbHostApplicationServices* services = kvdbHostApplicationServices();
  KvString failure;
  if (services == nullptr) {
    failure = exportFailure(drawingPath, u"no host services are installed");
  } else {
    try {
      failure = exportAndSave(*services, stream, drawingPath, version);
    } catch (const KvError& error) {
      failure = exportFailure(drawingPath, Kv::errorStatusText(error.status()));
    } catch (...) {
      failure = exportFailure(drawingPath, u"unexpected failure of the host");
    }
  }
  if (!failure.isEmpty()) LastErrorText() = failure;
}

}  // namespace dwgbridge
