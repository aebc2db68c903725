// A body of the modeller as the records of the save data: its topology
// walked once into lumps, shells, faces, loops and coedges, with the edges
// and vertices they share, then one record per node and per piece of
// geometry, in the form and version a drawing of the release keeps.
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>

#include <cstdio>
#include <ctime>
#include <new>
#include <utility>

#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_save_file.h"
#include "save_file/record_values.h"
#include "save_file/save_records.h"
#include "save_file/write_geometry.h"

namespace KvModeler::SaveFile {
namespace {

// The versions drawings keep: 700 in the text form of 2000 to 2010, 21800
// in the binary form from 2013, as other writers of drawings write them.
constexpr std::int32_t kTextVersion = 700;
constexpr std::int32_t kBinaryVersion = 21800;
// From this version the records carry the asmheader record first and the
// coedge's and vertex's extra integers.
constexpr std::int32_t kHeaderRecordVersion = 21800;

struct Topology {
  struct Lump {
    std::vector<int> shells;
  };
  // Each node knows its place among its siblings, so the writer finds
  // the next one without a search.
  struct Shell {
    int lump = 0;
    std::size_t place = 0;
    std::vector<int> faces;
  };
  struct Face {
    TopoDS_Face face;  // oriented as its shell holds it
    int shell = 0;
    std::size_t place = 0;
    bool doubleSided = false;
    std::vector<int> loops;
  };
  struct Loop {
    int face = 0;
    std::size_t place = 0;
    std::vector<int> coedges;
  };
  struct Coedge {
    int loop = 0;
    int edge = 0;  // 0-based into `edges`
    bool reversed = false;
    std::size_t place = 0;         // in its loop
    std::size_t partnerPlace = 0;  // among its edge's coedges
  };
  std::vector<Lump> lumps;
  std::vector<Shell> shells;
  std::vector<Face> faces;
  std::vector<Loop> loops;
  std::vector<Coedge> coedges;
  TopTools_IndexedMapOfShape edges;     // 1-based, as OCCT counts
  TopTools_IndexedMapOfShape vertices;  // 1-based
  std::vector<std::vector<int>> edgeCoedges;
};

class TopologyWalk {
 public:
  explicit TopologyWalk(Topology& topology) : topology_(topology) {}

  // Solids give lumps of single-sided faces; shells and faces outside any
  // solid give lumps of double-sided ones.
  void walk(const TopoDS_Shape& shape) {
    for (TopExp_Explorer solid(shape, TopAbs_SOLID); solid.More(); solid.Next()) {
      const int lump = newLump();
      for (TopExp_Explorer shell(solid.Current(), TopAbs_SHELL); shell.More(); shell.Next()) {
        addShell(shell.Current(), lump, false);
      }
    }
    for (TopExp_Explorer shell(shape, TopAbs_SHELL, TopAbs_SOLID); shell.More(); shell.Next()) {
      addShell(shell.Current(), newLump(), true);
    }
    for (TopExp_Explorer face(shape, TopAbs_FACE, TopAbs_SHELL); face.More(); face.Next()) {
      const int shell = newShell(newLump());
      addFace(TopoDS::Face(face.Current()), shell, true);
    }
  }

 private:
  int newLump() {
    topology_.lumps.emplace_back();
    return static_cast<int>(topology_.lumps.size()) - 1;
  }

  int newShell(int lump) {
    topology_.shells.push_back({.lump = lump, .place = topology_.lumps[lump].shells.size(), .faces = {}});
    const int shell = static_cast<int>(topology_.shells.size()) - 1;
    topology_.lumps[lump].shells.push_back(shell);
    return shell;
  }

  void addShell(const TopoDS_Shape& shape, int lump, bool doubleSided) {
    const int shell = newShell(lump);
    for (TopExp_Explorer face(shape, TopAbs_FACE); face.More(); face.Next()) {
      addFace(TopoDS::Face(face.Current()), shell, doubleSided);
    }
    if (topology_.shells[shell].faces.empty()) {
      topology_.shells.pop_back();
      topology_.lumps[lump].shells.pop_back();
    }
  }

  void addFace(const TopoDS_Face& face, int shell, bool doubleSided) {
    const int index = static_cast<int>(topology_.faces.size());
    topology_.faces.push_back({.face = face,
                               .shell = shell,
                               .place = topology_.shells[shell].faces.size(),
                               .doubleSided = doubleSided,
                               .loops = {}});
    topology_.shells[shell].faces.push_back(index);
    // The outer loop first, as readers of the format expect.
    const TopoDS_Wire outer = BRepTools::OuterWire(face);
    std::vector<TopoDS_Wire> wires;
    for (TopExp_Explorer wire(face, TopAbs_WIRE); wire.More(); wire.Next()) {
      const TopoDS_Wire& current = TopoDS::Wire(wire.Current());
      if (!outer.IsNull() && current.IsSame(outer)) {
        wires.insert(wires.begin(), current);
      } else {
        wires.push_back(current);
      }
    }
    for (const TopoDS_Wire& wire : wires) addLoop(wire, face, index);
  }

  void addLoop(const TopoDS_Wire& wire, const TopoDS_Face& face, int faceIndex) {
    const int loop = static_cast<int>(topology_.loops.size());
    topology_.loops.push_back({.face = faceIndex, .place = topology_.faces[faceIndex].loops.size(), .coedges = {}});
    // The wire explorer gives the edges in the order they join, each
    // oriented as the face runs along it.
    for (BRepTools_WireExplorer edge(wire, face); edge.More(); edge.Next()) addCoedge(edge.Current(), loop);
    if (topology_.loops[loop].coedges.empty()) {
      topology_.loops.pop_back();
      return;
    }
    topology_.faces[faceIndex].loops.push_back(loop);
  }

  void addCoedge(const TopoDS_Edge& edge, int loop) {
    // The format has no edges of no length (poles, apexes); its surfaces
    // close there by themselves.
    if (BRep_Tool::Degenerated(edge)) return;
    const TopAbs_Orientation orientation = edge.Orientation();
    if (orientation != TopAbs_FORWARD && orientation != TopAbs_REVERSED) return;
    const int edgeIndex = topology_.edges.Add(edge.Oriented(TopAbs_FORWARD)) - 1;
    if (static_cast<std::size_t>(edgeIndex) == topology_.edgeCoedges.size()) topology_.edgeCoedges.emplace_back();
    const int coedge = static_cast<int>(topology_.coedges.size());
    topology_.coedges.push_back({.loop = loop,
                                 .edge = edgeIndex,
                                 .reversed = orientation == TopAbs_REVERSED,
                                 .place = topology_.loops[loop].coedges.size(),
                                 .partnerPlace = topology_.edgeCoedges[edgeIndex].size()});
    topology_.edgeCoedges[edgeIndex].push_back(coedge);
    topology_.loops[loop].coedges.push_back(coedge);
  }

  Topology& topology_;
};

// Where each kind of record starts: the records go out kind by kind.
struct Layout {
  int body = 0, lumps = 0, shells = 0, faces = 0, surfaces = 0, loops = 0, coedges = 0, edges = 0, curves = 0,
      vertices = 0, points = 0, end = 0;

  Layout(const Topology& topology, bool headerRecord) {
    body = headerRecord ? 1 : 0;
    lumps = body + 1;
    shells = lumps + static_cast<int>(topology.lumps.size());
    faces = shells + static_cast<int>(topology.shells.size());
    surfaces = faces + static_cast<int>(topology.faces.size());
    loops = surfaces + static_cast<int>(topology.faces.size());
    coedges = loops + static_cast<int>(topology.loops.size());
    edges = coedges + static_cast<int>(topology.coedges.size());
    curves = edges + topology.edges.Extent();
    vertices = curves + topology.edges.Extent();
    points = vertices + topology.vertices.Extent();
    end = points + topology.vertices.Extent();
  }
};

// The next one in a list of siblings, or none.
int nextOf(const std::vector<int>& siblings, std::size_t at, int base) {
  return at + 1 < siblings.size() ? base + siblings[at + 1] : -1;
}

class RecordWriter {
 public:
  RecordWriter(const Topology& topology, std::int32_t version, Document& document)
      : topology_(topology),
        version_(version),
        layout_(topology, version >= kHeaderRecordVersion),
        records_(document.records) {}

  bool write(std::string& reason) {
    records_.clear();
    records_.reserve(static_cast<std::size_t>(layout_.end));
    if (version_ >= kHeaderRecordVersion) {
      RecordValues(add("asmheader")).text("208.0.4.7009");
    }
    RecordValues(add("body")).pointer(topology_.lumps.empty() ? -1 : layout_.lumps).pointer(-1).pointer(-1);
    for (std::size_t i = 0; i < topology_.lumps.size(); ++i) lump(i);
    for (std::size_t i = 0; i < topology_.shells.size(); ++i) shell(i);
    // Surfaces are made first: one may turn its face's sense.
    std::vector<WrittenSurface> surfaces(topology_.faces.size());
    for (std::size_t i = 0; i < topology_.faces.size(); ++i) {
      if (!surfaceRecord(topology_.faces[i].face, surfaces[i], reason)) return false;
    }
    for (std::size_t i = 0; i < topology_.faces.size(); ++i) face(i, surfaces[i].flipped);
    for (WrittenSurface& surface : surfaces) records_.push_back(std::move(surface.record));
    for (std::size_t i = 0; i < topology_.loops.size(); ++i) loop(i);
    for (std::size_t i = 0; i < topology_.coedges.size(); ++i) coedge(i);
    std::vector<WrittenCurve> curves(static_cast<std::size_t>(topology_.edges.Extent()));
    for (int i = 1; i <= topology_.edges.Extent(); ++i) {
      if (!curve(i, curves[static_cast<std::size_t>(i - 1)], reason)) return false;
    }
    for (int i = 1; i <= topology_.edges.Extent(); ++i) {
      if (!edge(i, curves[static_cast<std::size_t>(i - 1)], reason)) return false;
    }
    for (WrittenCurve& curve : curves) records_.push_back(std::move(curve.record));
    for (int i = 1; i <= topology_.vertices.Extent(); ++i) vertex(i);
    for (int i = 1; i <= topology_.vertices.Extent(); ++i) {
      RecordValues(add("point")).position(BRep_Tool::Pnt(TopoDS::Vertex(topology_.vertices(i))).XYZ());
    }
    return true;
  }

 private:
  Record& add(std::string type) {
    Record& record = records_.emplace_back();
    record.type = std::move(type);
    return record;
  }

  void lump(std::size_t i) {
    const auto& shells = topology_.lumps[i].shells;
    RecordValues(add("lump"))
        .pointer(i + 1 < topology_.lumps.size() ? layout_.lumps + static_cast<int>(i) + 1 : -1)
        .pointer(shells.empty() ? -1 : layout_.shells + shells.front())
        .pointer(layout_.body);
  }

  void shell(std::size_t i) {
    const Topology::Shell& shell = topology_.shells[i];
    RecordValues(add("shell"))
        .pointer(nextOf(topology_.lumps[shell.lump].shells, shell.place, layout_.shells))
        .pointer(-1)
        .pointer(layout_.faces + shell.faces.front())
        .pointer(-1)
        .pointer(layout_.lumps + shell.lump);
  }

  void face(std::size_t i, bool surfaceFlipped) {
    const Topology::Face& face = topology_.faces[i];
    const bool reversed = (face.face.Orientation() == TopAbs_REVERSED) != surfaceFlipped;
    RecordValues values(add("face"));
    values.pointer(nextOf(topology_.shells[face.shell].faces, face.place, layout_.faces))
        .pointer(face.loops.empty() ? -1 : layout_.loops + face.loops.front())
        .pointer(layout_.shells + face.shell)
        .pointer(-1)
        .pointer(layout_.surfaces + static_cast<int>(i));
    values.word(reversed ? "reversed" : "forward").word(face.doubleSided ? "double" : "single");
    // A sheet's faces bound no solid: both sides are outside.
    if (face.doubleSided) values.word("out");
  }

  void loop(std::size_t i) {
    const Topology::Loop& loop = topology_.loops[i];
    RecordValues(add("loop"))
        .pointer(nextOf(topology_.faces[loop.face].loops, loop.place, layout_.loops))
        .pointer(layout_.coedges + loop.coedges.front())
        .pointer(layout_.faces + loop.face);
  }

  void coedge(std::size_t i) {
    const Topology::Coedge& coedge = topology_.coedges[i];
    const auto& ring = topology_.loops[coedge.loop].coedges;
    const int next = ring[(coedge.place + 1) % ring.size()];
    const int previous = ring[(coedge.place + ring.size() - 1) % ring.size()];
    // The coedges of one edge form the partner ring.
    const auto& partners = topology_.edgeCoedges[static_cast<std::size_t>(coedge.edge)];
    const int partner =
        partners.size() > 1 ? layout_.coedges + partners[(coedge.partnerPlace + 1) % partners.size()] : -1;
    RecordValues values(add("coedge"));
    values.pointer(layout_.coedges + next)
        .pointer(layout_.coedges + previous)
        .pointer(partner)
        .pointer(layout_.edges + coedge.edge)
        .word(coedge.reversed ? "reversed" : "forward")
        .pointer(layout_.loops + coedge.loop);
    if (version_ >= kHeaderRecordVersion) values.integer(0);
    values.pointer(-1);
  }

  bool curve(int i, WrittenCurve& out, std::string& reason) {
    const TopoDS_Edge& edge = TopoDS::Edge(topology_.edges(i));
    double first = 0.0, last = 0.0;
    const Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, first, last);
    if (curve.IsNull()) {
      reason = "an edge has no curve in space";
      return false;
    }
    return curveRecord(curve, first, last, out, reason);
  }

  bool edge(int i, const WrittenCurve& curve, std::string& reason) {
    const TopoDS_Edge& edge = TopoDS::Edge(topology_.edges(i));
    TopoDS_Vertex start, end;
    TopExp::Vertices(edge, start, end);
    if (start.IsNull() || end.IsNull()) {
      reason = "an edge has no vertex at an end";
      return false;
    }
    const int startIndex = topology_.vertices.FindIndex(start) - 1;
    const int endIndex = topology_.vertices.FindIndex(end) - 1;
    if (static_cast<std::size_t>(topology_.vertices.Extent()) > vertexEdges_.size()) {
      vertexEdges_.resize(static_cast<std::size_t>(topology_.vertices.Extent()), -1);
    }
    for (int vertex : {startIndex, endIndex}) {
      if (vertexEdges_[static_cast<std::size_t>(vertex)] < 0) vertexEdges_[static_cast<std::size_t>(vertex)] = i - 1;
    }
    const int index = i - 1;
    RecordValues(add("edge"))
        .pointer(layout_.vertices + startIndex)
        .real(curve.first)
        .pointer(layout_.vertices + endIndex)
        .real(curve.last)
        .pointer(layout_.coedges + topology_.edgeCoedges[static_cast<std::size_t>(index)].front())
        .pointer(layout_.curves + index)
        .word("forward")
        .text("unknown");
    return true;
  }

  void vertex(int i) {
    RecordValues values(add("vertex"));
    values.pointer(layout_.edges + vertexEdges_[static_cast<std::size_t>(i - 1)]);
    if (version_ >= kHeaderRecordVersion) values.integer(3);
    values.pointer(layout_.points + i - 1);
  }

  const Topology& topology_;
  const std::int32_t version_;
  Layout layout_;
  std::vector<Record>& records_;
  std::vector<int> vertexEdges_;
};

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  // The header's date in the C locale's form, whatever locale the host set.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[32];
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kDays[parts.tm_wday % 7], kMonths[parts.tm_mon % 12],
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, parts.tm_year + 1900);
  return text;
}

bool buildDocument(const TopoDS_Shape& shape, std::int32_t version, Document& document, std::string& reason) {
  Topology topology;
  TopologyWalk(topology).walk(shape);
  // An empty body is written as a body without lumps; edges and points
  // without faces have no record the stream could hold them in.
  if (topology.faces.empty() && TopExp_Explorer(shape, TopAbs_VERTEX).More()) {
    reason = "the body has no faces; wire and point bodies are not written";
    return false;
  }
  // The vertices are known once every edge is: count them before laying
  // out the records.
  for (int i = 1; i <= topology.edges.Extent(); ++i) {
    TopoDS_Vertex start, end;
    TopExp::Vertices(TopoDS::Edge(topology.edges(i)), start, end);
    if (!start.IsNull()) topology.vertices.Add(start);
    if (!end.IsNull()) topology.vertices.Add(end);
  }
  document = Document{};
  document.version = version;
  document.bodyCount = version >= kHeaderRecordVersion ? 2 : 1;
  document.product = "Norvane modeller";
  document.kernelVersion = version >= kHeaderRecordVersion ? "218.0" : "7.0";
  document.date = today();
  if (!RecordWriter(topology, version, document).write(reason)) return false;
  document.recordCount = version >= kHeaderRecordVersion ? static_cast<std::int32_t>(document.records.size()) : 0;
  return true;
}

}  // namespace

bool writeBody(const ENTITY* body, std::string_view release, std::vector<std::uint8_t>& bytes, std::string* reason) {
  std::string why;
  const auto refuse = [&](std::string text) {
    if (reason != nullptr) *reason = std::move(text);
    return false;
  };
  if (body == nullptr || body->type() != EntityType::kBody) return refuse("only a body is written to the save data");
  const TopoDS_Shape* shape = shapeOf(body);
  if (shape == nullptr || shape->IsNull()) return refuse("the body has no shape");
  const Form form = formForRelease(release);
  Document document;
  std::vector<std::uint8_t> written;
  try {
    if (!buildDocument(*shape, form == Form::kText ? kTextVersion : kBinaryVersion, document, why)) {
      return refuse("cannot write the body: " + why);
    }
    if (form == Form::kBinary) {
      written = writeBinary(document);
    } else {
      const std::string text = writeText(document);
      written.assign(text.begin(), text.end());
    }
  } catch (const Standard_Failure& failure) {
    return refuse(std::string("cannot write the body: the kernel failed: ") + failure.GetMessageString());
  } catch (const std::bad_alloc&) {
    return refuse("cannot write the body: it is too large");
  }
  bytes = std::move(written);
  return true;
}

}  // namespace KvModeler::SaveFile
