// A body's graph built by hand, node by node, for tests of the cases OCCT
// seldom or never makes (two coedges of one edge in a row, a face without
// loops, an edge whose first coedge lies on another face). The nodes keep
// the links the modeller's own graphs keep; the rings close as nodes are
// added.
#pragma once

#include <memory>

#include "modeler/kv_krn_entity.h"

namespace KvModeler::Graph {
struct Body;
}

namespace KvModeler {

class HandGraph {
 public:
  HandGraph();
  ~HandGraph();
  HandGraph(const HandGraph&) = delete;
  HandGraph& operator=(const HandGraph&) = delete;

  ENTITY* body() const;
  // Each is appended after its siblings.
  ENTITY* addLump();
  ENTITY* addShell(ENTITY* lump, bool external = true);
  ENTITY* addFace(ENTITY* shell);
  ENTITY* addLoop(ENTITY* face);
  ENTITY* addVertex();
  ENTITY* addEdge(ENTITY* start, ENTITY* end, bool degenerate = false);
  // Appended to the loop's ring of coedges and to the edge's ring of
  // partners.
  ENTITY* addCoedge(ENTITY* loop, ENTITY* edge, bool reversed = false);

 private:
  std::unique_ptr<Graph::Body> body_;
};

}  // namespace KvModeler
