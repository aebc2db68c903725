#include "topology_graph.h"

#include <atomic>
#include <BRepClass3d.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <NCollection_DataMap.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>

#include <algorithm>
#include <string>

namespace KvModeler::Graph {
namespace {

// Links each node to the one after it and answers the first, so every
// level's list reads the same way.
template <class Node>
Node* chain(const std::vector<Node*>& nodes) {
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i]->next = nodes[i + 1];
  return nodes.empty() ? nullptr : nodes.front();
}

class Builder {
 public:
  explicit Builder(Body& body) : body_(body) {}

  void build() {
    // Lumps: the solids, then the shells no solid holds, then the faces no
    // shell holds, each in the shape's own order and each once.
    TopTools_MapOfShape seen;
    std::vector<Lump*> lumps;
    for (TopExp_Explorer solid(body_.shape, TopAbs_SOLID); solid.More(); solid.Next()) {
      if (seen.Add(solid.Current())) lumps.push_back(solidLump(TopoDS::Solid(solid.Current())));
    }
    for (TopExp_Explorer shell(body_.shape, TopAbs_SHELL, TopAbs_SOLID); shell.More(); shell.Next()) {
      if (seen.Add(shell.Current())) lumps.push_back(looseLump(shell.Current()));
    }
    for (TopExp_Explorer face(body_.shape, TopAbs_FACE, TopAbs_SHELL); face.More(); face.Next()) {
      if (seen.Add(face.Current())) lumps.push_back(looseLump(face.Current()));
    }
    body_.firstLump = chain(lumps);
    linkAllPartners();
  }

 private:
  template <class Node>
  Node* make() {
    return newNode<Node>(body_);
  }

  Lump* newLump(const TopoDS_Shape& shape) {
    Lump* lump = make<Lump>();
    lump->body = &body_;
    lump->shape = shape;
    return lump;
  }

  // A solid's outer shell comes first; the others bound its voids.
  Lump* solidLump(const TopoDS_Solid& solid) {
    Lump* lump = newLump(solid);
    const TopoDS_Shell outer = BRepClass3d::OuterShell(solid);
    std::vector<Shell*> shells;
    if (!outer.IsNull()) shells.push_back(newShell(lump, outer, true));
    for (TopoDS_Iterator part(solid); part.More(); part.Next()) {
      if (part.Value().ShapeType() != TopAbs_SHELL || part.Value().IsSame(outer)) continue;
      shells.push_back(newShell(lump, part.Value(), outer.IsNull() && shells.empty()));
    }
    lump->firstShell = chain(shells);
    return lump;
  }

  Lump* looseLump(const TopoDS_Shape& shape) {
    Lump* lump = newLump(shape);
    lump->firstShell = newShell(lump, shape, true);
    return lump;
  }

  Shell* newShell(Lump* lump, const TopoDS_Shape& shape, bool external) {
    Shell* shell = make<Shell>();
    shell->lump = lump;
    shell->shape = shape;
    shell->external = external;
    std::vector<Face*> faces;
    for (TopExp_Explorer face(shape, TopAbs_FACE); face.More(); face.Next()) {
      faces.push_back(newFace(shell, TopoDS::Face(face.Current())));
    }
    shell->firstFace = chain(faces);
    return shell;
  }

  // The outer loop first, then the others in the face's order. The wires
  // come with the face's orientation composed in, so a loop runs the way
  // the face's own normal sees it.
  Face* newFace(Shell* shell, const TopoDS_Face& shape) {
    Face* face = make<Face>();
    face->shell = shell;
    face->shape = shape;
    face->reversed = shape.Orientation() == TopAbs_REVERSED;
    const TopoDS_Wire outer = BRepTools::OuterWire(shape);
    std::vector<TopoDS_Wire> wires;
    for (TopoDS_Iterator part(shape); part.More(); part.Next()) {
      if (part.Value().ShapeType() != TopAbs_WIRE) continue;
      const TopoDS_Wire wire = TopoDS::Wire(part.Value());
      if (wire.IsSame(outer)) {
        wires.insert(wires.begin(), wire);
      } else {
        wires.push_back(wire);
      }
    }
    std::vector<Loop*> loops;
    // A face whose outer wire the kernel cannot tell has its first wire as the outer one.
    for (const TopoDS_Wire& wire : wires) loops.push_back(newLoop(face, wire, !loops.empty()));
    face->firstLoop = chain(loops);
    return face;
  }

  Loop* newLoop(Face* face, const TopoDS_Wire& wire, bool internal) {
    Loop* loop = make<Loop>();
    loop->face = face;
    loop->shape = wire;
    loop->internal = internal;
    // Connection order where the wire explorer can follow the wire; a wire
    // it cannot follow whole keeps the order it holds its edges in.
    std::vector<TopoDS_Edge> edges;
    for (BRepTools_WireExplorer explorer(wire, face->shape); explorer.More(); explorer.Next()) {
      edges.push_back(TopoDS::Edge(explorer.Current()));
    }
    int held = 0;
    for (TopoDS_Iterator part(wire); part.More(); part.Next()) ++held;
    if (static_cast<int>(edges.size()) != held) {
      edges.clear();
      for (TopoDS_Iterator part(wire); part.More(); part.Next()) edges.push_back(TopoDS::Edge(part.Value()));
    }
    std::vector<Coedge*> coedges;
    for (const TopoDS_Edge& shape : edges) {
      Coedge* coedge = make<Coedge>();
      coedge->loop = loop;
      coedge->edge = edgeOf(shape);
      coedge->reversed = shape.Orientation() == TopAbs_REVERSED;
      coedge->edge->coedges.push_back(coedge);
      coedges.push_back(coedge);
    }
    // The coedges of a loop form a ring.
    for (std::size_t i = 0; i < coedges.size(); ++i) {
      coedges[i]->next = coedges[(i + 1) % coedges.size()];
      coedges[(i + 1) % coedges.size()]->previous = coedges[i];
    }
    // A loop starts at its first edge of length: one that starts at a pole
    // would read as a loop without edges.
    const auto start = std::find_if(coedges.begin(), coedges.end(), [](const Coedge* c) { return !c->edge->degenerate; });
    loop->start = start != coedges.end() ? *start : coedges.empty() ? nullptr : coedges.front();
    return loop;
  }

  Edge* edgeOf(const TopoDS_Edge& shape) {
    if (Edge* const* known = edges_.Seek(shape)) return *known;
    Edge* edge = make<Edge>();
    edge->body = &body_;
    edge->shape = TopoDS::Edge(shape.Oriented(TopAbs_FORWARD));
    edge->degenerate = BRep_Tool::Degenerated(edge->shape);
    TopoDS_Vertex first;
    TopoDS_Vertex last;
    TopExp::Vertices(edge->shape, first, last, true);
    edge->start = vertexOf(first);
    edge->end = vertexOf(last);
    // A vertex is reached through its first edge, so an edge of no length
    // (a pole) never stands before an edge that bounds a face.
    for (Vertex* vertex : {edge->start, edge->end}) {
      if (vertex == nullptr || std::find(vertex->edges.begin(), vertex->edges.end(), edge) != vertex->edges.end()) continue;
      const auto place = edge->degenerate ? vertex->edges.end()
                                          : std::find_if(vertex->edges.begin(), vertex->edges.end(),
                                                         [](const Edge* other) { return other->degenerate; });
      vertex->edges.insert(place, edge);
    }
    edges_.Bind(shape, edge);
    return edge;
  }

  Vertex* vertexOf(const TopoDS_Vertex& shape) {
    if (shape.IsNull()) return nullptr;
    if (Vertex* const* known = vertices_.Seek(shape)) return *known;
    Vertex* vertex = make<Vertex>();
    vertex->body = &body_;
    vertex->shape = TopoDS::Vertex(shape.Oriented(TopAbs_FORWARD));
    vertices_.Bind(shape, vertex);
    return vertex;
  }

  void linkAllPartners() {
    for (const std::unique_ptr<ENTITY>& node : body_.nodes) {
      if (node->type() == EntityType::kEdge) linkPartners(static_cast<Edge&>(*node).coedges);
    }
  }

  Body& body_;
  NCollection_DataMap<TopoDS_Shape, Edge*, TopTools_ShapeMapHasher> edges_;
  NCollection_DataMap<TopoDS_Shape, Vertex*, TopTools_ShapeMapHasher> vertices_;
};

}  // namespace

namespace {
std::atomic<std::uint64_t> lastBodySerial{0};
}  // namespace

Body::Body() : ENTITY(EntityType::kBody), serial(++lastBodySerial) {}

void linkPartners(const std::vector<Coedge*>& coedges) {
  if (coedges.size() < 2) return;
  for (std::size_t i = 0; i < coedges.size(); ++i) coedges[i]->partner = coedges[(i + 1) % coedges.size()];
}

const TopoDS_Shape* shapeOf(const ENTITY* entity) {
  if (entity == nullptr) return nullptr;
  switch (entity->type()) {
    case EntityType::kBody: return &static_cast<const Body*>(entity)->shape;
    case EntityType::kLump: return &static_cast<const Lump*>(entity)->shape;
    case EntityType::kShell: return &static_cast<const Shell*>(entity)->shape;
    case EntityType::kFace: return &static_cast<const Face*>(entity)->shape;
    case EntityType::kLoop: return &static_cast<const Loop*>(entity)->shape;
    case EntityType::kEdge: return &static_cast<const Edge*>(entity)->shape;
    case EntityType::kVertex: return &static_cast<const Vertex*>(entity)->shape;
    case EntityType::kCoedge: return nullptr;
  }
  return nullptr;
}

const Body* bodyOf(const ENTITY* entity) {
  if (entity == nullptr) return nullptr;
  switch (entity->type()) {
    case EntityType::kBody: return static_cast<const Body*>(entity);
    case EntityType::kLump: return static_cast<const Lump*>(entity)->body;
    case EntityType::kShell: return bodyOf(static_cast<const Shell*>(entity)->lump);
    case EntityType::kFace: return bodyOf(static_cast<const Face*>(entity)->shell);
    case EntityType::kLoop: return bodyOf(static_cast<const Loop*>(entity)->face);
    case EntityType::kCoedge: return bodyOf(static_cast<const Coedge*>(entity)->loop);
    case EntityType::kEdge: return static_cast<const Edge*>(entity)->body;
    case EntityType::kVertex: return static_cast<const Vertex*>(entity)->body;
  }
  return nullptr;
}

std::unique_ptr<Body> build(const TopoDS_Shape& shape, std::string* reason) {
  auto body = std::make_unique<Body>();
  body->shape = shape;
  try {
    Builder(*body).build();
  } catch (const Standard_Failure& failure) {
    // OCCT's failures are not std::exceptions; none may leave the modeller.
    if (reason != nullptr) {
      const char* text = failure.GetMessageString();
      *reason = std::string("the kernel failed on the shape: ") +
                (text != nullptr && *text != '\0' ? text : failure.DynamicType()->Name());
    }
    return nullptr;
  }
  return body;
}

bool rebuild(Body& body, const TopoDS_Shape& shape) {
  std::unique_ptr<Body> fresh = build(shape);
  if (!fresh) return false;
  // The nodes that name their body move over to this one.
  for (const std::unique_ptr<ENTITY>& node : fresh->nodes) {
    switch (node->type()) {
      case EntityType::kLump: static_cast<Lump*>(node.get())->body = &body; break;
      case EntityType::kEdge: static_cast<Edge*>(node.get())->body = &body; break;
      case EntityType::kVertex: static_cast<Vertex*>(node.get())->body = &body; break;
      default: break;
    }
  }
  // The old nodes stay with the body: a handle that still names one must
  // never reach freed memory.
  for (std::unique_ptr<ENTITY>& old : body.nodes) body.formerNodes.push_back(std::move(old));
  body.nodes = std::move(fresh->nodes);
  body.firstLump = fresh->firstLump;
  body.shape = shape;
  return true;
}

}  // namespace KvModeler::Graph
