// Walks the records from each body down to its vertices and builds the
// shape bottom up: vertices and edges once each and shared, faces on their
// surfaces with one wire per loop, then each lump's faces joined
// (join_faces). The stream keeps no seams and no p-curves OCCT can use as
// they are, so faces are mended (seams, p-curves, degenerate edges) by
// ShapeFix with one context, so that an edge split in one face is split in
// its neighbour too.
#include "save_file/build_topology.h"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <ElCLib.hxx>
#include <Geom2d_Curve.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Line.hxx>
#include <Precision.hxx>
#include <ShapeBuild_ReShape.hxx>
#include <ShapeFix_Face.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "elliptical_cone_surface.h"
#include "save_file/build_geometry.h"
#include "save_file/flat_spline_pcurves.h"
#include "save_file/geometry_fields.h"
#include "save_file/join_faces.h"
#include "save_file/stream_rules.h"

namespace KvModeler::SaveFile {
namespace {

// A tolerance above this is damage, not a tolerant model.
constexpr double kMaxTolerance = 1.0;
// Points the elliptical cone's height range is measured at, along each edge.
constexpr int kHeightSamples = 16;

// "coedge" is met as "coedge", as its tolerant kind "tcoedge", and as a
// kind derived from it ("...-coedge").
bool isKind(std::string_view type, std::string_view kind) {
  if (type == kind) return true;
  if (type.size() == kind.size() + 1 && type.front() == 't' && type.substr(1) == kind) return true;
  return type.size() > kind.size() && type.ends_with(kind) && type[type.size() - kind.size() - 1] == '-';
}

// The tolerant kinds keep their tolerance last among their reals.
std::optional<double> lastReal(const Record& record) {
  for (auto value = record.values.rbegin(); value != record.values.rend(); ++value) {
    if (value->kind == Value::Kind::kReal) return value->real[0];
  }
  return std::nullopt;
}

struct Edge {
  TopoDS_Edge shape;      // along its curve; null for an edge of no curve
  bool reversed = false;  // the record's direction is against its curve
};

class Builder {
 public:
  explicit Builder(const Document& document)
      : document_(document),
        tolerance_(std::max(document.resabs > 0.0 && std::isfinite(document.resabs) ? document.resabs : 1e-6,
                            Precision::Confusion())),
        visited_(document.records.size(), false),
        vertices_(document.records.size()),
        edges_(document.records.size()),
        surfaces_(document.records.size()),
        curves_(document.records.size()),
        context_(new ShapeBuild_ReShape) {}

  bool build(TopoDS_Shape& shape) {
    TopoDS_Compound compound;
    builder_.MakeCompound(compound);
    int parts = 0;
    for (std::size_t i = 0; i < document_.records.size(); ++i) {
      if (document_.records[i].type != "body") continue;
      TopoDS_Shape body;
      if (!this->body(static_cast<std::int32_t>(i), body)) return false;
      for (TopoDS_Iterator part(body); part.More(); part.Next()) {
        builder_.Add(compound, part.Value());
        ++parts;
        shape = part.Value();
      }
    }
    if (parts == 0) return fail("the stream holds no body with a face");
    if (parts > 1) shape = compound;
    return true;
  }

  const std::string& reason() const { return reason_; }
  const std::string& note() const { return note_; }

 private:
  bool fail(const std::string& why) {
    if (reason_.empty()) reason_ = why;
    return false;
  }
  bool fail(std::int32_t index, const std::string& why) {
    return fail(recordName(static_cast<std::size_t>(index), document_.records[static_cast<std::size_t>(index)].type) +
                ": " + why);
  }
  void mention(const std::string& sentence) {
    if (note_.find(sentence) != std::string::npos) return;
    if (!note_.empty()) note_ += ' ';
    note_ += sentence;
  }

  // The record a pointer names, when it is of the kind; null (and the
  // reason) otherwise.
  const Record* recordOf(std::int32_t from, std::int32_t index, std::string_view kind) {
    if (index < 0 || static_cast<std::size_t>(index) >= document_.records.size()) {
      fail(from, "its " + std::string(kind) + " pointer " + std::to_string(index) + " names no record");
      return nullptr;
    }
    const Record& record = document_.records[static_cast<std::size_t>(index)];
    if (!isKind(record.type, kind)) {
      fail(from,
           "its " + std::string(kind) + " pointer names " + recordName(static_cast<std::size_t>(index), record.type));
      return nullptr;
    }
    return &record;
  }

  // Lumps, shells, subshells, faces and loops each belong to one owner: a
  // record met twice is a cycle or a shared part, and ends the read.
  bool enter(std::int32_t from, std::int32_t index) {
    if (visited_[static_cast<std::size_t>(index)]) {
      return fail(from, "it reaches " +
                            recordName(static_cast<std::size_t>(index),
                                       document_.records[static_cast<std::size_t>(index)].type) +
                            " a second time");
    }
    visited_[static_cast<std::size_t>(index)] = true;
    return true;
  }

  double toleranceOf(const Record& record) {
    if (record.type.front() != 't') return tolerance_;
    const std::optional<double> tolerance = lastReal(record);
    if (!tolerance || !std::isfinite(*tolerance) || *tolerance <= 0.0) return tolerance_;
    return std::clamp(*tolerance, tolerance_, kMaxTolerance);
  }

  bool body(std::int32_t index, TopoDS_Shape& out) {
    Fields fields(document_.records[static_cast<std::size_t>(index)]);
    std::int32_t lump = -1;
    std::int32_t wire = -1;
    std::int32_t transform = -1;
    if (!fields.pointer(lump) || !fields.pointer(wire) || !fields.pointer(transform)) {
      return fail(index, "no lump, wire and transform pointers");
    }
    if (wire != -1) mention("Wires of the body were passed over.");
    TopoDS_Compound parts;
    builder_.MakeCompound(parts);
    for (std::int32_t next = lump, from = index; next != -1;) {
      const Record* record = recordOf(from, next, "lump");
      if (record == nullptr || !enter(from, next) || !this->lump(next, *record, parts)) return false;
      from = next;
      Fields link(*record);
      if (!link.pointer(next)) return fail(from, "no next-lump pointer");
    }
    out = parts;
    return transform == -1 || this->transform(index, transform, out);
  }

  // The transform maps p to scale * (p R) + t, with R's rows the images of
  // the axes.
  bool transform(std::int32_t from, std::int32_t index, TopoDS_Shape& shape) {
    const Record* record = recordOf(from, index, "transform");
    if (record == nullptr) return false;
    Fields fields(*record);
    double rows[3][3];
    double translation[3];
    double scale = 1.0;
    for (auto& row : rows) {
      if (!fields.vector(row) || !finite(row)) return fail(index, "no rotation rows");
    }
    if (!fields.vector(translation) || !finite(translation) || !fields.real(scale) || !std::isfinite(scale) ||
        !(scale > 0.0)) {
      return fail(index, "no translation and positive scale");
    }
    try {
      gp_Trsf trsf;
      trsf.SetValues(rows[0][0], rows[1][0], rows[2][0], translation[0], rows[0][1], rows[1][1], rows[2][1],
                     translation[1], rows[0][2], rows[1][2], rows[2][2], translation[2]);
      if (std::fabs(trsf.ScaleFactor() - 1.0) > 1e-9 ||
          std::fabs(std::fabs(trsf.HVectorialPart().Determinant()) - 1.0) > 1e-6) {
        return fail(index, "a rotation part that is not a rotation");
      }
      if (scale != 1.0) {
        gp_Trsf scaling;
        scaling.SetScale(gp_Pnt(0, 0, 0), scale);
        trsf = scaling * trsf;
        // The translation is not scaled: move it back out of the product.
        trsf.SetTranslationPart(gp_Vec(translation[0], translation[1], translation[2]));
      }
      shape = BRepBuilderAPI_Transform(shape, trsf, true).Shape();
    } catch (const Standard_Failure& failure) {
      return fail(index, std::string("a transform the kernel refuses: ") + failure.GetMessageString());
    }
    return true;
  }

  bool lump(std::int32_t index, const Record& record, TopoDS_Compound& parts) {
    Fields fields(record);
    std::int32_t next = -1;
    std::int32_t shell = -1;
    if (!fields.pointer(next) || !fields.pointer(shell)) return fail(index, "no next and shell pointers");
    std::vector<TopoDS_Face> faces;
    int shells = 0;
    for (std::int32_t from = index; shell != -1; ++shells) {
      const Record* shellRecord = recordOf(from, shell, "shell");
      if (shellRecord == nullptr || !enter(from, shell) || !shellFaces(shell, *shellRecord, faces)) return false;
      from = shell;
      Fields link(*shellRecord);
      if (!link.pointer(shell)) return fail(from, "no next-shell pointer");
    }
    if (faces.empty()) return true;
    try {
      for (TopoDS_Face& face : faces) face = TopoDS::Face(context_->Apply(face));
    } catch (const Standard_Failure& failure) {
      return fail(index, std::string("faces the kernel cannot mend: ") + failure.GetMessageString());
    }
    std::string why;
    return joinFaces(faces, tolerance_, parts, why) || fail(index, why);
  }

  bool shellFaces(std::int32_t index, const Record& record, std::vector<TopoDS_Face>& faces) {
    Fields fields(record);
    std::int32_t next = -1;
    std::int32_t subshell = -1;
    std::int32_t face = -1;
    std::int32_t wire = -1;
    if (!fields.pointer(next) || !fields.pointer(subshell) || !fields.pointer(face) || !fields.pointer(wire)) {
      return fail(index, "no next, subshell, face and wire pointers");
    }
    if (wire != -1) mention("Wires of the body were passed over.");
    if (!faceChain(index, face, faces)) return false;
    // Subshells form a tree; a stack in place of recursion keeps its depth
    // out of the hands of the stream.
    std::vector<std::pair<std::int32_t, std::int32_t>> pending;  // (from, subshell)
    if (subshell != -1) pending.emplace_back(index, subshell);
    while (!pending.empty()) {
      const auto [from, current] = pending.back();
      pending.pop_back();
      const Record* sub = recordOf(from, current, "subshell");
      if (sub == nullptr || !enter(from, current)) return false;
      Fields subFields(*sub);
      std::int32_t parent = -1;
      std::int32_t sibling = -1;
      std::int32_t child = -1;
      std::int32_t first = -1;
      if (!subFields.pointer(parent) || !subFields.pointer(sibling) || !subFields.pointer(child) ||
          !subFields.pointer(first)) {
        return fail(current, "no parent, next, child and face pointers");
      }
      if (!faceChain(current, first, faces)) return false;
      if (sibling != -1) pending.emplace_back(current, sibling);
      if (child != -1) pending.emplace_back(current, child);
    }
    return true;
  }

  bool faceChain(std::int32_t from, std::int32_t face, std::vector<TopoDS_Face>& faces) {
    while (face != -1) {
      const Record* record = recordOf(from, face, "face");
      if (record == nullptr || !enter(from, face)) return false;
      TopoDS_Face made;
      std::int32_t next = -1;
      if (!this->face(face, *record, made, next)) return false;
      faces.push_back(made);
      from = face;
      face = next;
    }
    return true;
  }

  // One wire's edges as the loop's coedges hold them (null edges of no
  // curve left out); the heights of the elliptical cone are measured on them.
  bool loopEdges(std::int32_t index, const Record& record, std::vector<TopoDS_Edge>& edges, std::int32_t& next) {
    Fields fields(record);
    std::int32_t first = -1;
    if (!fields.pointer(next) || !fields.pointer(first)) return fail(index, "no next and coedge pointers");
    std::int32_t coedge = first;
    std::int32_t from = index;
    for (std::size_t steps = 0;; ++steps) {
      if (steps >= document_.records.size()) return fail(index, "its coedges do not come round to the first");
      const Record* coedgeRecord = recordOf(from, coedge, "coedge");
      if (coedgeRecord == nullptr || !enter(from, coedge)) return false;
      Fields coedgeFields(*coedgeRecord);
      std::int32_t following = -1;
      std::int32_t previous = -1;
      std::int32_t partner = -1;
      std::int32_t edge = -1;
      bool reversed = false;
      if (!coedgeFields.pointer(following) || !coedgeFields.pointer(previous) || !coedgeFields.pointer(partner) ||
          !coedgeFields.pointer(edge) || !coedgeFields.logical("forward", "reversed", reversed)) {
        return fail(coedge, "no next, previous, partner and edge pointers and sense");
      }
      std::int32_t owner = -1;
      std::int32_t pcurve = -1;
      if (coedgeFields.pointer(owner) && coedgeFields.pointer(pcurve) && pcurve != -1) {
        mention("The stream's p-curves were passed over and made again from the edges' curves.");
      }
      const Edge* made = this->edge(coedge, edge);
      if (made == nullptr) return false;
      if (!made->shape.IsNull()) {
        edges.push_back(
            TopoDS::Edge(made->shape.Oriented(made->reversed != reversed ? TopAbs_REVERSED : TopAbs_FORWARD)));
      }
      from = coedge;
      coedge = following;
      if (coedge == first) return true;
    }
  }

  const TopoDS_Vertex* vertex(std::int32_t from, std::int32_t index) {
    const Record* record = recordOf(from, index, "vertex");
    if (record == nullptr) return nullptr;
    std::optional<TopoDS_Vertex>& cached = vertices_[static_cast<std::size_t>(index)];
    if (cached) return &*cached;
    Fields fields(*record);
    std::int32_t edge = -1;
    std::int32_t point = -1;
    // Some versions keep a count between the two pointers.
    std::int64_t count = 0;
    if (!fields.pointer(edge) || (fields.integer(count), !fields.pointer(point))) {
      fail(index, "no edge and point pointers");
      return nullptr;
    }
    const Record* pointRecord = recordOf(index, point, "point");
    if (pointRecord == nullptr) return nullptr;
    Fields pointFields(*pointRecord);
    gp_Pnt position;
    if (!readPoint(pointFields, position)) {
      fail(point, "no finite position");
      return nullptr;
    }
    TopoDS_Vertex made;
    builder_.MakeVertex(made, position, toleranceOf(*record));
    cached = made;
    return &*cached;
  }

  // A point's parameter on the curve and its distance from it.
  static bool parameterOn(const Handle(Geom_Curve) & curve, const gp_Pnt& point, double& parameter, double& distance) {
    if (const auto line = Handle(Geom_Line)::DownCast(curve)) {
      parameter = ElCLib::Parameter(line->Lin(), point);
    } else if (const auto circle = Handle(Geom_Circle)::DownCast(curve)) {
      parameter = ElCLib::Parameter(circle->Circ(), point);
    } else if (const auto ellipse = Handle(Geom_Ellipse)::DownCast(curve)) {
      parameter = ElCLib::Parameter(ellipse->Elips(), point);
    } else {
      GeomAPI_ProjectPointOnCurve projection(point, curve);
      if (projection.NbPoints() == 0) return false;
      parameter = projection.LowerDistanceParameter();
    }
    distance = point.Distance(curve->Value(parameter));
    return true;
  }

  const Edge* edge(std::int32_t from, std::int32_t index) {
    const Record* record = recordOf(from, index, "edge");
    if (record == nullptr) return nullptr;
    std::optional<Edge>& cached = edges_[static_cast<std::size_t>(index)];
    if (cached) return &*cached;
    Fields fields(*record);
    std::int32_t start = -1;
    std::int32_t end = -1;
    std::int32_t coedge = -1;
    std::int32_t curve = -1;
    double parameter = 0.0;
    bool reversed = false;
    // Later versions keep each vertex's parameter after it; the parameters
    // are found again by projection, which also serves streams without them.
    const bool vertices = fields.pointer(start) && (fields.real(parameter), fields.pointer(end));
    fields.real(parameter);
    if (!vertices || !fields.pointer(coedge) || !fields.pointer(curve) ||
        !fields.logical("forward", "reversed", reversed)) {
      fail(index, "no start and end vertex, coedge and curve pointers and sense");
      return nullptr;
    }
    const TopoDS_Vertex* first = vertex(index, start);
    const TopoDS_Vertex* last = first == nullptr ? nullptr : vertex(index, end);
    if (last == nullptr) return nullptr;
    if (curve == -1) {
      // An edge of no curve is a point (a cone's apex, a sphere's pole):
      // ShapeFix makes the degenerate edge OCCT wants where one is needed.
      cached = Edge{};
      return &*cached;
    }
    if (!makeEdge(index, *record, curve, reversed ? *last : *first, reversed ? *first : *last, cached)) return nullptr;
    cached->reversed = reversed;
    return &*cached;
  }

  // Surfaces and curves are made once per record, however many faces or
  // edges name it: a stream may point every face at one large spline.
  bool surfaceOf(std::int32_t index, Surface& surface, std::string& why) {
    if (index >= 0 && static_cast<std::size_t>(index) < surfaces_.size() &&
        surfaces_[static_cast<std::size_t>(index)]) {
      surface = *surfaces_[static_cast<std::size_t>(index)];
      return true;
    }
    if (!readSurface(document_, index, surface, why)) return false;
    surfaces_[static_cast<std::size_t>(index)] = surface;
    return true;
  }

  bool curveOf(std::int32_t index, Handle(Geom_Curve) & curve, std::string& why) {
    if (index >= 0 && static_cast<std::size_t>(index) < curves_.size() &&
        !curves_[static_cast<std::size_t>(index)].IsNull()) {
      curve = curves_[static_cast<std::size_t>(index)];
      return true;
    }
    if (!readCurve(document_, index, curve, why)) return false;
    curves_[static_cast<std::size_t>(index)] = curve;
    return true;
  }

  // The edge along its curve from `from` to `to`.
  bool makeEdge(std::int32_t index, const Record& record, std::int32_t curveIndex, const TopoDS_Vertex& from,
                const TopoDS_Vertex& to, std::optional<Edge>& out) {
    Handle(Geom_Curve) curve;
    std::string why;
    if (!curveOf(curveIndex, curve, why)) return fail(why);
    try {
      const gp_Pnt a = BRep_Tool::Pnt(from);
      const gp_Pnt b = BRep_Tool::Pnt(to);
      double first = 0.0;
      double last = 0.0;
      double offFirst = 0.0;
      double offLast = 0.0;
      if (!parameterOn(curve, a, first, offFirst) || !parameterOn(curve, b, last, offLast)) {
        return fail(index, "a vertex that does not project onto its curve");
      }
      const bool sameVertex = from.IsSame(to);
      if (curve->IsPeriodic()) {
        const double period = curve->Period();
        last = first + std::fmod(std::fmod(last - first, period) + period, period);
        if (sameVertex || last - first < Precision::PConfusion()) last = first + period;
      } else if (curve->IsClosed()) {
        if (sameVertex || !(last > first)) {
          first = curve->FirstParameter();
          last = curve->LastParameter();
        }
      }
      if (!(last - first > Precision::PConfusion())) {
        return fail(index, "its vertices do not follow each other along its curve");
      }
      const double tolerance = toleranceOf(record);
      const double size = std::max({1.0, a.XYZ().Modulus(), b.XYZ().Modulus()});
      if (std::max(offFirst, offLast) > std::max(1e-4 * size, 100.0 * tolerance)) {
        return fail(index, "its vertices lie off its curve");
      }
      TopoDS_Edge edge;
      builder_.MakeEdge(edge, curve, tolerance);
      builder_.Add(edge, from.Oriented(TopAbs_FORWARD));
      builder_.Add(edge, to.Oriented(TopAbs_REVERSED));
      builder_.Range(edge, first, last);
      builder_.UpdateVertex(from, std::max(tolerance, offFirst * 1.01));
      builder_.UpdateVertex(to, std::max(tolerance, offLast * 1.01));
      out = Edge{.shape = edge};
    } catch (const Standard_Failure& failure) {
      return fail(index, std::string("an edge the kernel refuses: ") + failure.GetMessageString());
    }
    return true;
  }

  // The elliptical cone face between the heights its edges span. Only faces
  // bounded by whole sections (rims) are read: OCCT's projection onto the
  // closed spline loses such rims, so the face is made on its natural
  // bounds and sewing joins its rims to the neighbours' edges.
  bool coneFace(std::int32_t index, const EllipticalCone& cone, const std::vector<std::vector<TopoDS_Edge>>& wires,
                TopoDS_Face& face) {
    double low = 0.0;
    double high = 0.0;
    bool any = false;
    const gp_XYZ centre = cone.base.Location().XYZ();
    const gp_XYZ axis = cone.base.Direction().XYZ();
    for (const auto& wire : wires) {
      for (const TopoDS_Edge& edge : wire) {
        double first = 0.0;
        double last = 0.0;
        const Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, first, last);
        double previous = 0.0;
        for (int i = 0; i <= kHeightSamples; ++i) {
          const double height = (curve->Value(first + (last - first) * i / kHeightSamples).XYZ() - centre) * axis;
          if (i > 0 && std::fabs(height - previous) > tolerance_) {
            return fail(index, "an elliptical cone face bounded other than by whole sections");
          }
          previous = height;
          low = any ? std::min(low, height) : height;
          high = any ? std::max(high, height) : height;
          any = true;
        }
        if (!curve->Value(first).IsEqual(curve->Value(last), tolerance_)) {
          return fail(index, "an elliptical cone face bounded other than by whole sections");
        }
      }
    }
    // A cone's only rim: the face runs to the apex.
    const double apex = -cone.major / cone.tangent;
    if (wires.size() == 1) (cone.tangent > 0.0 ? low : high) = apex;
    if (!any || !(high - low > tolerance_)) return fail(index, "an elliptical cone face whose edges span no height");
    const Handle(Geom_Surface) surface =
        EllipticalConeSurface::make(cone.base, cone.major, cone.minor, cone.tangent, low, high);
    if (surface.IsNull()) return fail(index, "an elliptical cone the kernel cannot hold");
    double u1 = 0.0;
    double u2 = 0.0;
    double v1 = 0.0;
    double v2 = 0.0;
    surface->Bounds(u1, u2, v1, v2);
    face = BRepBuilderAPI_MakeFace(surface, u1, u2, v1, v2, tolerance_).Face();
    return true;
  }

  void addFlatSplinePCurves(const TopoDS_Face& face, const std::vector<std::vector<TopoDS_Edge>>& wires) {
    const Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
    if (!surface->IsKind(STANDARD_TYPE(Geom_BSplineSurface))) return;
    for (const auto& edges : wires) {
      for (const TopoDS_Edge& edge : edges) {
        double first = 0.0;
        double last = 0.0;
        const Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, first, last);
        const double tolerance = BRep_Tool::Tolerance(edge);
        const Handle(Geom2d_Curve) pcurve = flatSplinePCurve(surface, curve, first, last, tolerance);
        if (!pcurve.IsNull()) builder_.UpdateEdge(edge, pcurve, face, tolerance);
      }
    }
  }

  bool face(std::int32_t index, const Record& record, TopoDS_Face& out, std::int32_t& next) {
    Fields fields(record);
    std::int32_t loop = -1;
    std::int32_t shell = -1;
    std::int32_t subshell = -1;
    std::int32_t surfaceIndex = -1;
    bool reversed = false;
    if (!fields.pointer(next) || !fields.pointer(loop) || !fields.pointer(shell) || !fields.pointer(subshell) ||
        !fields.pointer(surfaceIndex) || !fields.logical("forward", "reversed", reversed)) {
      return fail(index, "no next, loop, shell, subshell and surface pointers and sense");
    }
    Surface surface;
    std::string why;
    if (surfaceIndex == -1) return fail(index, "no surface");
    if (!surfaceOf(surfaceIndex, surface, why)) return fail(why);
    std::vector<std::vector<TopoDS_Edge>> wires;
    for (std::int32_t from = index; loop != -1;) {
      const Record* loopRecord = recordOf(from, loop, "loop");
      if (loopRecord == nullptr || !enter(from, loop)) return false;
      std::vector<TopoDS_Edge> edges;
      std::int32_t following = -1;
      if (!loopEdges(loop, *loopRecord, edges, following)) return false;
      if (!edges.empty()) wires.push_back(std::move(edges));
      from = loop;
      loop = following;
    }
    try {
      // The face's normal against the OCCT surface's: the stream's loops run
      // round the face's normal, OCCT's wires round its surface's.
      const bool flipped = reversed != surface.reversed;
      TopoDS_Face face;
      if (surface.cone) {
        if (!coneFace(index, *surface.cone, wires, face)) return false;
      } else if (wires.empty()) {
        // Only a surface of bounded parameters (a sphere, a torus) is a
        // face without a boundary.
        double u1 = 0.0;
        double u2 = 0.0;
        double v1 = 0.0;
        double v2 = 0.0;
        surface.surface->Bounds(u1, u2, v1, v2);
        if (Precision::IsInfinite(u1) || Precision::IsInfinite(u2) || Precision::IsInfinite(v1) ||
            Precision::IsInfinite(v2) || !surface.surface->IsUClosed()) {
          return fail(index, "no boundary on a surface that is not closed");
        }
        face = BRepBuilderAPI_MakeFace(surface.surface, tolerance_).Face();
      } else {
        builder_.MakeFace(face, surface.surface, tolerance_);
        addFlatSplinePCurves(face, wires);
        for (const auto& edges : wires) {
          TopoDS_Wire wire;
          builder_.MakeWire(wire);
          for (const TopoDS_Edge& edge : edges) builder_.Add(wire, flipped ? TopoDS::Edge(edge.Reversed()) : edge);
          builder_.Add(face, wire);
        }
        ShapeFix_Face fix(face);
        fix.SetContext(context_);
        fix.SetPrecision(tolerance_);
        fix.SetMaxTolerance(std::max(1e3 * tolerance_, 1e-3));
        fix.Perform();
        face = fix.Face();
      }
      out = TopoDS::Face(flipped ? face.Reversed() : face);
    } catch (const Standard_Failure& failure) {
      return fail(index, std::string("a face the kernel cannot make: ") + failure.GetMessageString());
    }
    return true;
  }

  const Document& document_;
  const double tolerance_;
  BRep_Builder builder_;
  std::vector<bool> visited_;
  std::vector<std::optional<TopoDS_Vertex>> vertices_;
  std::vector<std::optional<Edge>> edges_;
  std::vector<std::optional<Surface>> surfaces_;
  std::vector<Handle(Geom_Curve)> curves_;
  Handle(ShapeBuild_ReShape) context_;
  std::string reason_;
  std::string note_;
};

}  // namespace

bool buildShape(const Document& document, TopoDS_Shape& shape, std::string& reason, std::string& note) {
  Builder builder(document);
  bool built = false;
  try {
    built = builder.build(shape);
  } catch (const Standard_Failure& failure) {
    reason = std::string("the kernel failed on the stream's shape: ") + failure.GetMessageString();
    return false;
  }
  if (!built) {
    reason = builder.reason();
    return false;
  }
  note = builder.note();
  return true;
}

}  // namespace KvModeler::SaveFile
