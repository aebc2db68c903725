#include "nucl_traversers.h"

namespace brepwalk {

using namespace KvModeler::Topo;

namespace {
bool firstCoedgeHere(ENTITY* edge, ENTITY* coedge, ENTITY* face);
}  // namespace

// --- primary traversers ---

void NuclPrimaryTraverser::restart() {
  clearStart();
  current_ = first();
}

void NuclPrimaryTraverser::setOwner(ENTITY* owner) {
  owner_ = owner;
  restart();
}

bool NuclPrimaryTraverser::find(ENTITY* entity) {
  restart();
  ENTITY* const firstItem = current_;
  while (current_ != nullptr) {
    if (current_ == entity) return true;
    current_ = nextItem();
    if (current_ == firstItem) return false;
  }
  return false;
}

ENTITY* NuclPrimaryTraverser::next() {
  if (atStart()) return start_;
  if (start_ == nullptr) start_ = current_;
  current_ = nextItem();
  if (current_ == nullptr) current_ = first();
  return current_;
}

void NuclPrimaryTraverser::backToStart() {
  if (start_ != nullptr) current_ = start_;
  clearStart();
}

ENTITY* NuclBrepComplexTraverser::first() const { return KvKrnBody(owner_).getFirstLump().entity(); }
ENTITY* NuclBrepComplexTraverser::nextItem() const { return KvKrnLump(current_).getNext(false).entity(); }
ENTITY* NuclComplexShellTraverser::first() const { return KvKrnLump(owner_).getFirstShell().entity(); }
ENTITY* NuclComplexShellTraverser::nextItem() const { return KvKrnShell(current_).getNext(false).entity(); }
ENTITY* NuclShellFaceTraverser::first() const { return KvKrnShell(owner_).getFirstFace().entity(); }
ENTITY* NuclShellFaceTraverser::nextItem() const { return KvKrnFace(current_).getNext(false).entity(); }
ENTITY* NuclFaceLoopTraverser::first() const { return KvKrnFace(owner_).getFirstLoop().entity(); }
ENTITY* NuclFaceLoopTraverser::nextItem() const { return KvKrnLoop(current_).getNext(false).entity(); }
ENTITY* NuclLoopRadialedgeTraverser::first() const { return KvKrnLoop(owner_).getStartCoedge().entity(); }
ENTITY* NuclLoopRadialedgeTraverser::nextItem() const { return KvKrnCoedge(current_).getNext().entity(); }
ENTITY* NuclEdgeRadialedgeTraverser::first() const { return KvKrnEdge(owner_).getCoedge().entity(); }
ENTITY* NuclEdgeRadialedgeTraverser::nextItem() const { return KvKrnCoedge(current_).getPartner().entity(); }
ENTITY* NuclEdgeVertexTraverser::first() const { return KvKrnEdge(owner_).getStartVertex().entity(); }
ENTITY* NuclEdgeVertexTraverser::nextItem() const {
  const KvKrnEdge edge(owner_);
  if (current_ == nullptr) return nullptr;
  return current_ == edge.getStartVertex().entity() ? edge.getEndVertex().entity() : edge.getStartVertex().entity();
}

// --- list traversers ---

NuclListTraverser::NuclListTraverser(const NuclListTraverser& other)
    : NuclTraverser(other),
      owner_(other.owner_),
      list_(other.list_ ? std::make_unique<ENTITY_LIST>(*other.list_) : nullptr),
      index_(other.index_),
      startIndex_(other.startIndex_) {}

NuclListTraverser& NuclListTraverser::operator=(const NuclListTraverser& other) {
  if (this == &other) return *this;
  NuclTraverser::operator=(other);
  owner_ = other.owner_;
  list_ = other.list_ ? std::make_unique<ENTITY_LIST>(*other.list_) : nullptr;
  index_ = other.index_;
  startIndex_ = other.startIndex_;
  return *this;
}

void NuclListTraverser::restart() {
  clearStart();
  list_ = std::make_unique<ENTITY_LIST>(false);
  fill(*list_);
  index_ = 0;
  startIndex_ = 0;
}

bool NuclListTraverser::done() const { return owner_ == nullptr || list_ == nullptr || list_->count() == 0; }

void NuclListTraverser::setOwner(ENTITY* owner) {
  owner_ = owner;
  restart();
}

bool NuclListTraverser::find(ENTITY* entity) {
  restart();
  const int found = list_->lookup(entity);
  if (found < 0) return false;
  index_ = found;
  return true;
}

ENTITY* NuclListTraverser::current() const { return list_ ? (*list_)[index_] : nullptr; }

ENTITY* NuclListTraverser::next() {
  if (atStart()) return start_;
  if (start_ == nullptr) {
    startIndex_ = index_;
    start_ = current();
  }
  index_ = index_ + 1;
  if (list_ == nullptr || index_ >= list_->count()) index_ = 0;
  return current();
}

void NuclListTraverser::backToStart() {
  if (start_ != nullptr) index_ = startIndex_;
  startIndex_ = 0;
  clearStart();
}

void NuclVertexEdgeTraverser::fill(ENTITY_LIST& list) const { KvKrnVertex(owner_).getEdges(list); }

void NuclVertexLoopTraverser::fill(ENTITY_LIST& list) const {
  ENTITY_LIST coedges;
  KvKrnVertex(owner_).getCoedges(coedges);
  for (int i = 0; i < coedges.count(); ++i) {
    if (ENTITY* loop = KvKrnCoedge(coedges[i]).getLoop().entity()) list.add(loop);
  }
}

// --- wrapping traversers ---

template <class Inner>
void NuclWrappingTraverser<Inner>::restart() {
  clearStart();
  inner_.restart();
}

template <class Inner>
void NuclWrappingTraverser<Inner>::setOwner(ENTITY* owner) {
  inner_.setOwner(owner);
  restart();
}

template <class Inner>
bool NuclWrappingTraverser<Inner>::find(ENTITY* entity) {
  restart();
  bool found = false;
  if (!inner_.atStart()) {
    for (;;) {
      if (current() == entity) {
        found = true;
        break;
      }
      inner_.next();
      if (inner_.atStart()) break;
    }
  }
  clearStart();
  return found;
}

template <class Inner>
void NuclWrappingTraverser<Inner>::clearStart() {
  inner_.clearStart();
  start_ = nullptr;
}

template <class Inner>
void NuclWrappingTraverser<Inner>::backToStart() {
  inner_.backToStart();
  clearStart();
}

template class NuclWrappingTraverser<NuclEdgeRadialedgeTraverser>;
template class NuclWrappingTraverser<NuclLoopRadialedgeTraverser>;

ENTITY* NuclEdgeLoopTraverser::current() const { return KvKrnCoedge(inner_.current()).getLoop().entity(); }

ENTITY* NuclEdgeLoopTraverser::next() {
  if (!inner_.atStart()) {
    if (start_ == nullptr) start_ = current();
    inner_.next();
  }
  return current();
}

ENTITY* NuclLoopEdgeTraverser::current() const { return KvKrnCoedge(inner_.current()).getEdge().entity(); }

// Consecutive coedges on one edge give that edge once.
ENTITY* NuclLoopEdgeTraverser::next() {
  if (inner_.atStart()) return start_;
  do {
    if (start_ == nullptr) start_ = current();
    ENTITY* const left = current();
    inner_.next();
    if (current() != left) return current();
  } while (!inner_.atStart());
  return start_;
}

ENTITY* NuclLoopVertexTraverser::current() const { return KvKrnCoedge(inner_.current()).getStart().entity(); }

ENTITY* NuclLoopVertexTraverser::next() {
  if (atStart()) return start_;
  do {
    if (start_ == nullptr) start_ = current();
    ENTITY* const leftEdge = KvKrnCoedge(inner_.current()).getEdge().entity();
    inner_.next();
    if (KvKrnCoedge(inner_.current()).getEdge().entity() != leftEdge) return current();
  } while (!atStart());
  return start_;
}

// --- composite traversers ---

void NuclCompositeTraverser::reownFrom(int from) {
  for (int j = from + 1; j < levels(); ++j) level(j).setOwner(level(j - 1).current());
}

void NuclCompositeTraverser::restartLevels() {
  clearStart();
  level(0).restart();
  reownFrom(0);
}

void NuclCompositeTraverser::restart() { restartLevels(); }

bool NuclCompositeTraverser::done() const {
  for (int i = 0; i < levels(); ++i) {
    if (level(i).done()) return true;
  }
  return false;
}

void NuclCompositeTraverser::setOwner(ENTITY* owner) {
  level(0).setOwner(owner);
  reownFrom(0);
  start_ = nullptr;
}

void NuclCompositeTraverser::clearStart() {
  for (int i = 0; i < levels(); ++i) level(i).clearStart();
  start_ = nullptr;
}

void NuclCompositeTraverser::backToStart() {
  level(0).backToStart();
  reownFrom(0);
  clearStart();
}

// Every item of each level in turn, from the body's first: the entity is
// reached through the first place it occurs. The search starts from the
// levels' first items with no marks, so a derived traverser's filtered
// restart cannot make it miss an item.
bool NuclCompositeTraverser::find(ENTITY* entity) {
  restartLevels();
  const bool found = search(0, entity);
  clearStart();
  return found;
}

bool NuclCompositeTraverser::search(int depth, ENTITY* entity) {
  NuclTraverser& walk = level(depth);
  const bool bottom = depth == levels() - 1;
  do {
    if (bottom) {
      if (walk.current() == entity && entity != nullptr) return true;
    } else {
      reownFrom(depth);
      if (search(depth + 1, entity)) return true;
    }
    walk.next();
  } while (!walk.atStart());
  return false;
}

NuclTraverser& NuclBrepShellTraverser::level(int index) {
  return index == 0 ? static_cast<NuclTraverser&>(lumps_) : shells_;
}
const NuclTraverser& NuclBrepShellTraverser::level(int index) const {
  return index == 0 ? static_cast<const NuclTraverser&>(lumps_) : shells_;
}
NuclTraverser& NuclBrepFaceTraverser::level(int index) {
  return index == 0 ? static_cast<NuclTraverser&>(shells_) : faces_;
}
const NuclTraverser& NuclBrepFaceTraverser::level(int index) const {
  return index == 0 ? static_cast<const NuclTraverser&>(shells_) : faces_;
}

// Shared by the two two-level composites.
template <class Composite>
ENTITY* twoLevelNext(Composite& walk, NuclTraverser& top, NuclTraverser& bottom, ENTITY*& start) {
  if (walk.atStart()) return start;
  if (start == nullptr) start = bottom.current();
  bottom.next();
  if (bottom.atStart()) {
    top.next();
    if (top.atStart()) return start;
    bottom.setOwner(top.current());
  }
  return walk.current();
}

ENTITY* NuclBrepShellTraverser::next() { return twoLevelNext(*this, lumps_, shells_, start_); }
ENTITY* NuclBrepFaceTraverser::next() { return twoLevelNext(*this, shells_, faces_, start_); }

NuclTraverser& NuclBrepEdgeTraverser::level(int index) {
  if (index == 0) return faces_;
  if (index == 1) return loops_;
  return edges_;
}
const NuclTraverser& NuclBrepEdgeTraverser::level(int index) const {
  if (index == 0) return faces_;
  if (index == 1) return loops_;
  return edges_;
}

namespace {
// The edge's first coedge lies in a loop of the face, and the walk stands
// on that coedge.
bool firstCoedgeHere(ENTITY* edge, ENTITY* coedge, ENTITY* face) {
  const KvKrnCoedge first = KvKrnEdge(edge).getCoedge();
  const KvKrnLoop loop = first.getLoop();
  return !loop.isNull() && loop.getFace().entity() == face && first.entity() == coedge;
}
}  // namespace

bool NuclBrepEdgeTraverser::atFirstCoedge() const {
  return firstCoedgeHere(current(), edges_.currentCoedge(), faces_.current());
}

// The filter's steps leave start marks on the items they passed; the walk
// begins where the filter stopped, with no marks, or a walk after a
// restart would never report the items passed.
void NuclBrepEdgeTraverser::restart() {
  restartLevels();
  while (!atFirstCoedge()) {
    next();
    if (atStart()) break;
  }
  clearStart();
}

// Each edge is reported where its first coedge lies; degenerate edges are
// passed over.
ENTITY* NuclBrepEdgeTraverser::next() {
  if (atStart()) return start_;
  do {
    if (start_ == nullptr) start_ = edges_.current();
    edges_.next();
    if (edges_.atStart()) {
      loops_.next();
      if (loops_.atStart()) {
        do {
          faces_.next();
        } while (!faces_.atStart() && KvKrnFace(faces_.current()).getFirstLoop().isNull());
        if (faces_.atStart()) return start_;
        loops_.setOwner(faces_.current());
      }
      edges_.setOwner(loops_.current());
    }
    ENTITY* const edge = current();
    if (edge != nullptr && edge != start_ && !KvKrnEdge(edge).isDegenerate() && atFirstCoedge()) return edge;
  } while (!atStart());
  return start_;
}

NuclTraverser& NuclBrepVertexTraverser::level(int index) {
  switch (index) {
    case 0: return faces_;
    case 1: return loops_;
    case 2: return edges_;
    default: return vertices_;
  }
}
const NuclTraverser& NuclBrepVertexTraverser::level(int index) const {
  switch (index) {
    case 0: return faces_;
    case 1: return loops_;
    case 2: return edges_;
    default: return vertices_;
  }
}

bool NuclBrepVertexTraverser::atFirstEdge() const {
  ENTITY* const edge = edges_.current();
  return edge != nullptr && current() != nullptr && KvKrnVertex(current()).getEdge(0).entity() == edge &&
         firstCoedgeHere(edge, edges_.currentCoedge(), faces_.current());
}

void NuclBrepVertexTraverser::restart() {
  restartLevels();
  while (!atFirstEdge()) {
    next();
    if (atStart()) break;
  }
  clearStart();
}

// Each vertex is reported once, through its first edge, on the face where
// that edge's first coedge lies.
ENTITY* NuclBrepVertexTraverser::next() {
  if (atStart()) return start_;
  do {
    if (start_ == nullptr) start_ = vertices_.current();
    vertices_.next();
    if (vertices_.atStart()) {
      edges_.next();
      if (edges_.atStart()) {
        loops_.next();
        if (loops_.atStart()) {
          faces_.next();
          if (faces_.atStart()) return start_;
          loops_.setOwner(faces_.current());
        }
        edges_.setOwner(loops_.current());
      }
      vertices_.setOwner(edges_.current());
    }
    if (current() != start_ && atFirstEdge()) return current();
  } while (!atStart());
  return start_;
}

}  // namespace brepwalk
