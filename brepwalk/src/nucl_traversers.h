// The kernel traversers behind the module's topology traversers: each walks
// the kernel entities of one kind that belong to an owner entity, through
// the modeller's topology wrappers. All share one model: an owner, a
// current item and a start mark; `next` moves on and wraps from the last
// item to the first, the first `next` after a restart records the item it
// leaves as the start mark, and the walk is `atStart` when it stands on the
// start mark again. They deal only in kernel entities; handles and status
// codes are their callers' business.
#pragma once

#include <memory>

#include "modeler/kv_krn_entity.h"
#include "modeler/kv_krn_topo.h"

namespace brepwalk {

using KvModeler::ENTITY;
using KvModeler::ENTITY_LIST;

class NuclTraverser {
 public:
  NuclTraverser() = default;
  NuclTraverser(const NuclTraverser&) = default;
  NuclTraverser& operator=(const NuclTraverser&) = default;
  virtual ~NuclTraverser() = default;

  // Stands on the owner's first item; the start mark is cleared.
  virtual void restart() { clearStart(); }
  // Nothing to walk: no owner or no current item.
  virtual bool done() const = 0;
  virtual void setOwner(ENTITY* owner) = 0;
  virtual ENTITY* owner() const = 0;
  // Restarts and stands on `entity` when it is among the items.
  virtual bool find(ENTITY* entity) = 0;
  virtual ENTITY* current() const = 0;
  virtual void clearStart() { start_ = nullptr; }
  virtual bool atStart() const { return current() == start_; }
  virtual ENTITY* next() = 0;
  // Returns to where the walk began and clears the start mark.
  virtual void backToStart() { clearStart(); }

  virtual std::unique_ptr<NuclTraverser> clone() const = 0;

 protected:
  ENTITY* start_ = nullptr;
};

// Walks a chain of siblings from the owner's first item.
class NuclPrimaryTraverser : public NuclTraverser {
 public:
  void restart() override;
  bool done() const override { return owner_ == nullptr || current_ == nullptr; }
  void setOwner(ENTITY* owner) override;
  ENTITY* owner() const override { return owner_; }
  bool find(ENTITY* entity) override;
  ENTITY* current() const override { return current_; }
  ENTITY* next() override;
  void backToStart() override;

  // The owner's first item, and the sibling after the current item.
  virtual ENTITY* first() const = 0;
  virtual ENTITY* nextItem() const = 0;

 protected:
  ENTITY* owner_ = nullptr;
  ENTITY* current_ = nullptr;
};

// The primary traversers: owner, items, first item, next sibling.
#define BREPWALK_PRIMARY_TRAVERSER(Name)                                      \
  class Name : public NuclPrimaryTraverser {                                  \
   public:                                                                    \
    ENTITY* first() const override;                                           \
    ENTITY* nextItem() const override;                                        \
    std::unique_ptr<NuclTraverser> clone() const override {                   \
      return std::make_unique<Name>(*this);                                   \
    }                                                                         \
  }
BREPWALK_PRIMARY_TRAVERSER(NuclBrepComplexTraverser);     // body: lumps
BREPWALK_PRIMARY_TRAVERSER(NuclComplexShellTraverser);    // lump: shells
BREPWALK_PRIMARY_TRAVERSER(NuclShellFaceTraverser);       // shell: faces
BREPWALK_PRIMARY_TRAVERSER(NuclFaceLoopTraverser);        // face: loops
BREPWALK_PRIMARY_TRAVERSER(NuclLoopRadialedgeTraverser);  // loop: coedges
BREPWALK_PRIMARY_TRAVERSER(NuclEdgeRadialedgeTraverser);  // edge: its coedges
BREPWALK_PRIMARY_TRAVERSER(NuclEdgeVertexTraverser);      // edge: start and end vertex
#undef BREPWALK_PRIMARY_TRAVERSER

// Walks a list of entities built from the owner on every restart, so a
// change of the owner's topology shows at the next restart.
class NuclListTraverser : public NuclTraverser {
 public:
  NuclListTraverser() = default;
  NuclListTraverser(const NuclListTraverser& other);
  NuclListTraverser& operator=(const NuclListTraverser& other);

  void restart() override;
  bool done() const override;
  void setOwner(ENTITY* owner) override;
  ENTITY* owner() const override { return owner_; }
  bool find(ENTITY* entity) override;
  ENTITY* current() const override;
  ENTITY* next() override;
  void backToStart() override;

 protected:
  virtual void fill(ENTITY_LIST& list) const = 0;

  ENTITY* owner_ = nullptr;
  std::unique_ptr<ENTITY_LIST> list_;
  int index_ = 0;
  int startIndex_ = 0;
};

class NuclVertexEdgeTraverser : public NuclListTraverser {
 public:
  std::unique_ptr<NuclTraverser> clone() const override { return std::make_unique<NuclVertexEdgeTraverser>(*this); }

 protected:
  void fill(ENTITY_LIST& list) const override;
};

class NuclVertexLoopTraverser : public NuclListTraverser {
 public:
  std::unique_ptr<NuclTraverser> clone() const override { return std::make_unique<NuclVertexLoopTraverser>(*this); }

 protected:
  void fill(ENTITY_LIST& list) const override;
};

// Reports, for each coedge an inner traverser stands on, something of it.
template <class Inner>
class NuclWrappingTraverser : public NuclTraverser {
 public:
  void restart() override;
  bool done() const override { return inner_.done(); }
  void setOwner(ENTITY* owner) override;
  ENTITY* owner() const override { return inner_.owner(); }
  bool find(ENTITY* entity) override;
  void clearStart() override;
  bool atStart() const override { return inner_.atStart(); }
  void backToStart() override;
  // The coedge the walk stands on.
  ENTITY* currentCoedge() const { return inner_.current(); }

 protected:
  Inner inner_;
};

class NuclEdgeLoopTraverser : public NuclWrappingTraverser<NuclEdgeRadialedgeTraverser> {
 public:
  ENTITY* current() const override;
  ENTITY* next() override;
  std::unique_ptr<NuclTraverser> clone() const override { return std::make_unique<NuclEdgeLoopTraverser>(*this); }
};

class NuclLoopEdgeTraverser : public NuclWrappingTraverser<NuclLoopRadialedgeTraverser> {
 public:
  ENTITY* current() const override;
  ENTITY* next() override;
  std::unique_ptr<NuclTraverser> clone() const override { return std::make_unique<NuclLoopEdgeTraverser>(*this); }
};

class NuclLoopVertexTraverser : public NuclWrappingTraverser<NuclLoopRadialedgeTraverser> {
 public:
  ENTITY* current() const override;
  ENTITY* next() override;
  std::unique_ptr<NuclTraverser> clone() const override { return std::make_unique<NuclLoopVertexTraverser>(*this); }
};

// Composite traversers walk a body level by level; the first member is
// the top level, each deeper member is owned by the current item above it.
class NuclCompositeTraverser : public NuclTraverser {
 public:
  void restart() override;
  bool done() const override;
  void setOwner(ENTITY* owner) override;
  ENTITY* owner() const override { return level(0).owner(); }
  bool find(ENTITY* entity) override;
  ENTITY* current() const override { return level(levels() - 1).current(); }
  void clearStart() override;
  bool atStart() const override { return level(0).atStart(); }
  void backToStart() override;

 protected:
  virtual int levels() const = 0;
  virtual NuclTraverser& level(int index) = 0;
  virtual const NuclTraverser& level(int index) const = 0;
  // Owns each level below `from` by the current item of the level above.
  void reownFrom(int from);
  // Restart without the filters of a derived traverser.
  void restartLevels();

 private:
  bool search(int depth, ENTITY* entity);
};

class NuclBrepShellTraverser : public NuclCompositeTraverser {
 public:
  ENTITY* next() override;
  std::unique_ptr<NuclTraverser> clone() const override { return std::make_unique<NuclBrepShellTraverser>(*this); }

 protected:
  int levels() const override { return 2; }
  NuclTraverser& level(int index) override;
  const NuclTraverser& level(int index) const override;

 private:
  NuclBrepComplexTraverser lumps_;
  NuclComplexShellTraverser shells_;
};

class NuclBrepFaceTraverser : public NuclCompositeTraverser {
 public:
  ENTITY* next() override;
  std::unique_ptr<NuclTraverser> clone() const override { return std::make_unique<NuclBrepFaceTraverser>(*this); }

 protected:
  int levels() const override { return 2; }
  NuclTraverser& level(int index) override;
  const NuclTraverser& level(int index) const override;

 private:
  NuclBrepShellTraverser shells_;
  NuclShellFaceTraverser faces_;
};

class NuclBrepEdgeTraverser : public NuclCompositeTraverser {
 public:
  void restart() override;
  ENTITY* next() override;
  std::unique_ptr<NuclTraverser> clone() const override { return std::make_unique<NuclBrepEdgeTraverser>(*this); }

 protected:
  int levels() const override { return 3; }
  NuclTraverser& level(int index) override;
  const NuclTraverser& level(int index) const override;

 private:
  // The walk stands on the current edge's first coedge, in a loop of the
  // current face: where the edge is reported. (A seam runs twice through
  // one loop; only its first coedge reports it.)
  bool atFirstCoedge() const;

  NuclBrepFaceTraverser faces_;
  NuclFaceLoopTraverser loops_;
  NuclLoopEdgeTraverser edges_;
};

class NuclBrepVertexTraverser : public NuclCompositeTraverser {
 public:
  void restart() override;
  ENTITY* next() override;
  std::unique_ptr<NuclTraverser> clone() const override { return std::make_unique<NuclBrepVertexTraverser>(*this); }

 protected:
  int levels() const override { return 4; }
  NuclTraverser& level(int index) override;
  const NuclTraverser& level(int index) const override;

 private:
  // The current vertex is reported here: through its first edge, at that
  // edge's first coedge, on the current face.
  bool atFirstEdge() const;

  NuclBrepFaceTraverser faces_;
  NuclFaceLoopTraverser loops_;
  NuclLoopEdgeTraverser edges_;
  NuclEdgeVertexTraverser vertices_;
};

}  // namespace brepwalk
