#include "modeler/kv_krn_body.h"

#include "topology_graph.h"

namespace KvModeler::Create {

ENTITY* bodyFromShape(const TopoDS_Shape& shape, std::string* reason) {
  return Graph::build(shape, reason).release();
}

}  // namespace KvModeler::Create

namespace KvModeler::Base {

void deleteEntity(ENTITY* entity) {
  if (entity != nullptr && entity->type() == EntityType::kBody) delete static_cast<Graph::Body*>(entity);
}

}  // namespace KvModeler::Base

namespace KvModeler {

RetiredBodies::~RetiredBodies() {
  for (ENTITY* body : bodies_) Base::deleteEntity(body);
}

void RetiredBodies::retire(ENTITY* body) {
  if (body == nullptr || body->type() != EntityType::kBody) return;
  auto* node = static_cast<Graph::Body*>(body);
  if (node->retired) return;
  node->retired = true;
  bodies_.push_back(body);
}

bool isRetired(const ENTITY* entity) {
  const Graph::Body* body = Graph::bodyOf(entity);
  return body != nullptr && body->retired;
}

const TopoDS_Shape* shapeOf(const ENTITY* entity) {
  if (entity == nullptr) return nullptr;
  switch (entity->type()) {
    case EntityType::kBody:
    case EntityType::kFace:
    case EntityType::kEdge:
    case EntityType::kVertex: return Graph::shapeOf(entity);
    default: return nullptr;
  }
}

}  // namespace KvModeler
