// The persistent topology graph the modeller builds once per body over an
// OpenCASCADE shape. OCCT's shapes are values without parents, coedges or
// partners; the graph gives every entity a node with a stable address and
// the links the kernel's navigation answers. Nodes are owned by their body.
#pragma once

#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>

#include <cstdint>
#include <memory>
#include <vector>

#include "modeler/kv_krn_entity.h"

namespace KvModeler::Graph {

struct Body;
struct Lump;
struct Shell;
struct Face;
struct Loop;
struct Coedge;
struct Edge;
struct Vertex;

struct Vertex : ENTITY {
  Vertex() : ENTITY(EntityType::kVertex) {}
  Body* body = nullptr;
  TopoDS_Vertex shape;
  std::vector<Edge*> edges;  // in the order the graph met them
};

struct Edge : ENTITY {
  Edge() : ENTITY(EntityType::kEdge) {}
  Body* body = nullptr;
  TopoDS_Edge shape;  // oriented forward: its own direction
  Vertex* start = nullptr;
  Vertex* end = nullptr;
  std::vector<Coedge*> coedges;  // the partner ring, in the order met
  bool degenerate = false;
};

struct Coedge : ENTITY {
  Coedge() : ENTITY(EntityType::kCoedge) {}
  Loop* loop = nullptr;
  Edge* edge = nullptr;
  Coedge* next = nullptr;
  Coedge* previous = nullptr;
  Coedge* partner = nullptr;
  bool reversed = false;
  Vertex* start() const { return reversed ? edge->end : edge->start; }
  Vertex* end() const { return reversed ? edge->start : edge->end; }
};

struct Loop : ENTITY {
  Loop() : ENTITY(EntityType::kLoop) {}
  Face* face = nullptr;
  TopoDS_Wire shape;
  Coedge* start = nullptr;
  Loop* next = nullptr;
  bool internal = false;
};

struct Face : ENTITY {
  Face() : ENTITY(EntityType::kFace) {}
  Shell* shell = nullptr;
  TopoDS_Face shape;  // as the shell holds it
  Loop* firstLoop = nullptr;
  Face* next = nullptr;
  bool reversed = false;
};

struct Shell : ENTITY {
  Shell() : ENTITY(EntityType::kShell) {}
  Lump* lump = nullptr;
  TopoDS_Shape shape;  // a shell, or for a loose face the face
  Face* firstFace = nullptr;
  Shell* next = nullptr;
  bool external = true;
};

struct Lump : ENTITY {
  Lump() : ENTITY(EntityType::kLump) {}
  Body* body = nullptr;
  TopoDS_Shape shape;  // a solid, a loose shell or a loose face
  Shell* firstShell = nullptr;
  Lump* next = nullptr;
};

struct Body : ENTITY {
  Body();
  // Tells this body from an earlier one freed at the same address.
  const std::uint64_t serial;
  TopoDS_Shape shape;
  Lump* firstLump = nullptr;
  bool retired = false;
  // Every node of the body, which owns them.
  std::vector<std::unique_ptr<ENTITY>> nodes;
  // The nodes of the graphs the body had before it was rebuilt, kept until
  // the body goes.
  std::vector<std::unique_ptr<ENTITY>> formerNodes;
};

// The shape an entity stands for: a body's, a lump's solid (or loose shell
// or face), a shell's, a face's, a loop's wire, an edge's, a vertex's; null
// for a coedge or null.
const TopoDS_Shape* shapeOf(const ENTITY* entity);

// A new node of the body, which owns it.
template <class Node>
Node* newNode(Body& body) {
  auto node = std::make_unique<Node>();
  Node* raw = node.get();
  body.nodes.push_back(std::move(node));
  return raw;
}

// Links an edge's coedges into their partner ring (one coedge has none).
void linkPartners(const std::vector<Coedge*>& coedges);

// The body an entity of the graph belongs to; null for none.
const Body* bodyOf(const ENTITY* entity);

// Builds the graph of a shape. Answers null, with the kernel's reason in
// `reason`, when OCCT fails on the shape.
std::unique_ptr<Body> build(const TopoDS_Shape& shape, std::string* reason = nullptr);

// Gives the body a new shape and the graph of it, in place, so the body's
// address and serial stay; the old graph's nodes move to `formerNodes`
// and are freed with the body (each rebuild keeps one more graph's worth
// until then). False, with the body as it was, when OCCT fails on the
// shape.
bool rebuild(Body& body, const TopoDS_Shape& shape);

}  // namespace KvModeler::Graph
