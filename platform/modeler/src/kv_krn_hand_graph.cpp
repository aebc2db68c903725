#include "modeler/kv_krn_hand_graph.h"

#include <algorithm>

#include "topology_graph.h"

namespace KvModeler {
namespace {

// Appends a node to a sibling chain that starts at `first`.
template <class Node>
void append(Node*& first, Node* node) {
  Node** place = &first;
  while (*place != nullptr) place = &(*place)->next;
  *place = node;
}

}  // namespace

HandGraph::HandGraph() : body_(std::make_unique<Graph::Body>()) {}
HandGraph::~HandGraph() = default;

ENTITY* HandGraph::body() const { return body_.get(); }

ENTITY* HandGraph::addLump() {
  auto* lump = Graph::newNode<Graph::Lump>(*body_);
  lump->body = body_.get();
  append(body_->firstLump, lump);
  return lump;
}

ENTITY* HandGraph::addShell(ENTITY* lump, bool external) {
  auto* owner = static_cast<Graph::Lump*>(lump);
  auto* shell = Graph::newNode<Graph::Shell>(*body_);
  shell->lump = owner;
  shell->external = external;
  append(owner->firstShell, shell);
  return shell;
}

ENTITY* HandGraph::addFace(ENTITY* shell) {
  auto* owner = static_cast<Graph::Shell*>(shell);
  auto* face = Graph::newNode<Graph::Face>(*body_);
  face->shell = owner;
  append(owner->firstFace, face);
  return face;
}

ENTITY* HandGraph::addLoop(ENTITY* face) {
  auto* owner = static_cast<Graph::Face*>(face);
  auto* loop = Graph::newNode<Graph::Loop>(*body_);
  loop->face = owner;
  loop->internal = owner->firstLoop != nullptr;
  append(owner->firstLoop, loop);
  return loop;
}

ENTITY* HandGraph::addVertex() {
  auto* vertex = Graph::newNode<Graph::Vertex>(*body_);
  vertex->body = body_.get();
  return vertex;
}

ENTITY* HandGraph::addEdge(ENTITY* start, ENTITY* end, bool degenerate) {
  auto* edge = Graph::newNode<Graph::Edge>(*body_);
  edge->body = body_.get();
  edge->start = static_cast<Graph::Vertex*>(start);
  edge->end = static_cast<Graph::Vertex*>(end);
  edge->degenerate = degenerate;
  for (Graph::Vertex* vertex : {edge->start, edge->end}) {
    if (vertex != nullptr && std::find(vertex->edges.begin(), vertex->edges.end(), edge) == vertex->edges.end()) {
      vertex->edges.push_back(edge);
    }
  }
  return edge;
}

ENTITY* HandGraph::addCoedge(ENTITY* loop, ENTITY* edge, bool reversed) {
  auto* owner = static_cast<Graph::Loop*>(loop);
  auto* coedge = Graph::newNode<Graph::Coedge>(*body_);
  coedge->loop = owner;
  coedge->edge = static_cast<Graph::Edge*>(edge);
  coedge->reversed = reversed;
  if (owner->start == nullptr) {
    owner->start = coedge;
    coedge->next = coedge->previous = coedge;
  } else {
    Graph::Coedge* last = owner->start->previous;
    last->next = coedge;
    coedge->previous = last;
    coedge->next = owner->start;
    owner->start->previous = coedge;
  }
  std::vector<Graph::Coedge*>& ring = coedge->edge->coedges;
  ring.push_back(coedge);
  Graph::linkPartners(ring);
  return coedge;
}

}  // namespace KvModeler
