#include "modeler/kv_krn_lop.h"

#include <BRepFilletAPI_MakeFillet.hxx>
#include <Standard_Failure.hxx>

#include <cstdio>
#include <memory>

#include "modeler/kv_krn_body.h"
#include "topology_graph.h"

namespace KvModeler::LOP {

ENTITY* BlendEdge::takeResult() {
  ENTITY* result = result_;
  result_ = nullptr;
  return result;
}

FilletEdge::~FilletEdge() { Base::deleteEntity(result_); }

void FilletEdge::setConstRadiusBlends(const std::vector<ENTITY*>& edges, double radius, bool) {
  edges_ = edges;
  radius_ = radius;
}

bool FilletEdge::compute(const ENTITY_LIST*) {
  error_ = kLopNoError;
  if (edges_.empty()) {
    error_ = kLopNoEdges;
    return false;
  }
  const Graph::Body* body = Graph::bodyOf(edges_.front());
  for (const ENTITY* edge : edges_) {
    if (edge == nullptr || edge->type() != EntityType::kEdge || Graph::bodyOf(edge) != body) {
      error_ = kLopForeignEdge;
      return false;
    }
  }
  try {
    BRepFilletAPI_MakeFillet fillet(body->shape);
    for (const ENTITY* edge : edges_) fillet.Add(radius_, static_cast<const Graph::Edge*>(edge)->shape);
    fillet.Build();
    if (!fillet.IsDone() || fillet.Shape().IsNull()) {
      error_ = kLopBlendFailed;
      return false;
    }
    ENTITY* made = Create::bodyFromShape(fillet.Shape());
    if (made == nullptr) {
      error_ = kLopBlendFailed;
      return false;
    }
    Base::deleteEntity(result_);
    result_ = made;
    return true;
  } catch (const Standard_Failure&) {
    error_ = kLopBlendFailed;
    return false;
  }
}

}  // namespace KvModeler::LOP

namespace KvModeler::Topo {

bool separateLumpsIntoBodies(ENTITY* body, ENTITY_LIST& bodies) {
  if (body == nullptr || body->type() != EntityType::kBody) return false;
  const auto* node = static_cast<const Graph::Body*>(body);
  if (node->firstLump == nullptr) return false;
  if (node->firstLump->next == nullptr) {
    bodies.add(body);
    return true;
  }
  std::vector<OwnedBody> made;
  for (const Graph::Lump* lump = node->firstLump; lump != nullptr; lump = lump->next) {
    made.emplace_back(Create::bodyFromShape(lump->shape));
    if (!made.back()) return false;
  }
  for (auto& one : made) bodies.add(one.release());
  return true;
}

}  // namespace KvModeler::Topo

namespace KvModeler::KrnUtils {

void showError(int errorNumber, const char* text) {
  std::fprintf(stderr, "modeller error %d%s%s\n", errorNumber, text != nullptr ? ": " : "", text != nullptr ? text : "");
}

}  // namespace KvModeler::KrnUtils
