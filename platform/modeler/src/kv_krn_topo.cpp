#include "modeler/kv_krn_topo.h"

#include "topology_graph.h"

namespace KvModeler::Topo {
namespace {

template <class Node>
Node* node(const KvKrnTopology& wrapper) {
  return static_cast<Node*>(wrapper.entity());
}

void addFacesOfShell(const Graph::Shell* shell, ENTITY_LIST& faces) {
  for (Graph::Face* face = shell->firstFace; face != nullptr; face = face->next) faces.add(face);
}

void addFacesOfLump(const Graph::Lump* lump, ENTITY_LIST& faces) {
  for (Graph::Shell* shell = lump->firstShell; shell != nullptr; shell = shell->next) addFacesOfShell(shell, faces);
}

// Walks the coedges of a loop once round.
template <class Visit>
void forEachCoedge(const Graph::Loop* loop, Visit visit) {
  const Graph::Coedge* coedge = loop->start;
  if (coedge == nullptr) return;
  do {
    visit(coedge);
    coedge = coedge->next;
  } while (coedge != nullptr && coedge != loop->start);
}

}  // namespace

KvKrnLump KvKrnBody::getFirstLump() const { return KvKrnLump(isNull() ? nullptr : node<Graph::Body>(*this)->firstLump); }

void KvKrnBody::getFaces(ENTITY_LIST& faces) const {
  if (isNull()) return;
  for (Graph::Lump* lump = node<Graph::Body>(*this)->firstLump; lump != nullptr; lump = lump->next) {
    addFacesOfLump(lump, faces);
  }
}

KvKrnLump KvKrnLump::getNext(bool) const { return KvKrnLump(isNull() ? nullptr : node<Graph::Lump>(*this)->next); }
KvKrnShell KvKrnLump::getFirstShell() const {
  return KvKrnShell(isNull() ? nullptr : node<Graph::Lump>(*this)->firstShell);
}
KvKrnBody KvKrnLump::getBody() const { return KvKrnBody(isNull() ? nullptr : node<Graph::Lump>(*this)->body); }
void KvKrnLump::getFaces(ENTITY_LIST& faces) const {
  if (!isNull()) addFacesOfLump(node<Graph::Lump>(*this), faces);
}

KvKrnShell KvKrnShell::getNext(bool) const { return KvKrnShell(isNull() ? nullptr : node<Graph::Shell>(*this)->next); }
KvKrnFace KvKrnShell::getFirstFace() const {
  return KvKrnFace(isNull() ? nullptr : node<Graph::Shell>(*this)->firstFace);
}
KvKrnLump KvKrnShell::getLump() const { return KvKrnLump(isNull() ? nullptr : node<Graph::Shell>(*this)->lump); }
void KvKrnShell::getFaces(ENTITY_LIST& faces) const {
  if (!isNull()) addFacesOfShell(node<Graph::Shell>(*this), faces);
}
bool KvKrnShell::isExternal(ShellType& type) const {
  type = isNull() ? kShellUnknown : node<Graph::Shell>(*this)->external ? kShellExternal : kShellInternal;
  return type == kShellExternal;
}

KvKrnFace KvKrnFace::getNext(bool) const { return KvKrnFace(isNull() ? nullptr : node<Graph::Face>(*this)->next); }
KvKrnLoop KvKrnFace::getFirstLoop() const {
  return KvKrnLoop(isNull() ? nullptr : node<Graph::Face>(*this)->firstLoop);
}
KvKrnShell KvKrnFace::getShell() const { return KvKrnShell(isNull() ? nullptr : node<Graph::Face>(*this)->shell); }
KvKrnBody KvKrnFace::getBody() const { return getShell().getLump().getBody(); }
void KvKrnFace::getEdges(ENTITY_LIST& edges, bool withDegenerate) const {
  if (isNull()) return;
  for (Graph::Loop* loop = node<Graph::Face>(*this)->firstLoop; loop != nullptr; loop = loop->next) {
    forEachCoedge(loop, [&](const Graph::Coedge* coedge) {
      if (withDegenerate || !coedge->edge->degenerate) edges.add(coedge->edge);
    });
  }
}
bool KvKrnFace::isReversed() const { return !isNull() && node<Graph::Face>(*this)->reversed; }

KvKrnLoop KvKrnLoop::getNext(bool) const { return KvKrnLoop(isNull() ? nullptr : node<Graph::Loop>(*this)->next); }
KvKrnCoedge KvKrnLoop::getStartCoedge() const {
  return KvKrnCoedge(isNull() ? nullptr : node<Graph::Loop>(*this)->start);
}
KvKrnFace KvKrnLoop::getFace() const { return KvKrnFace(isNull() ? nullptr : node<Graph::Loop>(*this)->face); }
void KvKrnLoop::getEdges(ENTITY_LIST& edges) const {
  if (!isNull()) forEachCoedge(node<Graph::Loop>(*this), [&](const Graph::Coedge* coedge) { edges.add(coedge->edge); });
}
void KvKrnLoop::getVertices(ENTITY_LIST& vertices) const {
  if (isNull()) return;
  forEachCoedge(node<Graph::Loop>(*this), [&](const Graph::Coedge* coedge) {
    if (Graph::Vertex* start = coedge->start()) vertices.add(start);
  });
}
bool KvKrnLoop::isInternal() const { return !isNull() && node<Graph::Loop>(*this)->internal; }

KvKrnCoedge KvKrnCoedge::getNext() const { return KvKrnCoedge(isNull() ? nullptr : node<Graph::Coedge>(*this)->next); }
KvKrnCoedge KvKrnCoedge::getPrevious() const {
  return KvKrnCoedge(isNull() ? nullptr : node<Graph::Coedge>(*this)->previous);
}
KvKrnCoedge KvKrnCoedge::getPartner() const {
  return KvKrnCoedge(isNull() ? nullptr : node<Graph::Coedge>(*this)->partner);
}
KvKrnLoop KvKrnCoedge::getLoop() const { return KvKrnLoop(isNull() ? nullptr : node<Graph::Coedge>(*this)->loop); }
KvKrnEdge KvKrnCoedge::getEdge() const { return KvKrnEdge(isNull() ? nullptr : node<Graph::Coedge>(*this)->edge); }
KvKrnVertex KvKrnCoedge::getStart() const {
  return KvKrnVertex(isNull() ? nullptr : node<Graph::Coedge>(*this)->start());
}
KvKrnVertex KvKrnCoedge::getEnd() const { return KvKrnVertex(isNull() ? nullptr : node<Graph::Coedge>(*this)->end()); }
bool KvKrnCoedge::isReversed() const { return !isNull() && node<Graph::Coedge>(*this)->reversed; }

KvKrnCoedge KvKrnEdge::getCoedge() const {
  if (isNull()) return KvKrnCoedge();
  const std::vector<Graph::Coedge*>& coedges = node<Graph::Edge>(*this)->coedges;
  return KvKrnCoedge(coedges.empty() ? nullptr : coedges.front());
}
KvKrnVertex KvKrnEdge::getStartVertex() const {
  return KvKrnVertex(isNull() ? nullptr : node<Graph::Edge>(*this)->start);
}
KvKrnVertex KvKrnEdge::getEndVertex() const { return KvKrnVertex(isNull() ? nullptr : node<Graph::Edge>(*this)->end); }
KvKrnBody KvKrnEdge::getBody() const { return KvKrnBody(isNull() ? nullptr : node<Graph::Edge>(*this)->body); }
bool KvKrnEdge::isDegenerate() const { return !isNull() && node<Graph::Edge>(*this)->degenerate; }

KvKrnEdge KvKrnVertex::getEdge(int index) const {
  if (isNull() || index < 0) return KvKrnEdge();
  const std::vector<Graph::Edge*>& edges = node<Graph::Vertex>(*this)->edges;
  return KvKrnEdge(static_cast<std::size_t>(index) < edges.size() ? edges[static_cast<std::size_t>(index)] : nullptr);
}
void KvKrnVertex::getEdges(ENTITY_LIST& edges) const {
  if (isNull()) return;
  for (Graph::Edge* edge : node<Graph::Vertex>(*this)->edges) edges.add(edge);
}
void KvKrnVertex::getCoedges(ENTITY_LIST& coedges) const {
  if (isNull()) return;
  for (Graph::Edge* edge : node<Graph::Vertex>(*this)->edges) {
    for (Graph::Coedge* coedge : edge->coedges) coedges.add(coedge);
  }
}
KvKrnBody KvKrnVertex::getBody() const { return KvKrnBody(isNull() ? nullptr : node<Graph::Vertex>(*this)->body); }

}  // namespace KvModeler::Topo
