#include "modeler/kv_krn_query.h"

#include <BRepBuilderAPI_Copy.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <Standard_Failure.hxx>

#include "modeler/kv_krn_body.h"
#include "topology_graph.h"

namespace KvModeler::Query {
namespace {
bool is(const ENTITY* entity, EntityType type) { return entity != nullptr && entity->type() == type; }
}  // namespace

bool isEntityBody(const ENTITY* entity) { return is(entity, EntityType::kBody); }
bool isEntityLump(const ENTITY* entity) { return is(entity, EntityType::kLump); }
bool isEntityShell(const ENTITY* entity) { return is(entity, EntityType::kShell); }
bool isEntityFace(const ENTITY* entity) { return is(entity, EntityType::kFace); }
bool isEntityLoop(const ENTITY* entity) { return is(entity, EntityType::kLoop); }
bool isEntityCoedge(const ENTITY* entity) { return is(entity, EntityType::kCoedge); }
bool isEntityEdge(const ENTITY* entity) { return is(entity, EntityType::kEdge); }
bool isEntityVertex(const ENTITY* entity) { return is(entity, EntityType::kVertex); }

std::uint64_t bodySerial(const ENTITY* body) {
  return isEntityBody(body) ? static_cast<const Graph::Body*>(body)->serial : 0;
}

}  // namespace KvModeler::Query

namespace KvModeler::Repair {
bool checkEntity(const ENTITY* entity, int) {
  if (entity == nullptr) return false;
  const TopoDS_Shape* shape = Graph::shapeOf(entity);
  if (shape == nullptr || shape->IsNull()) return false;
  try {
    return BRepCheck_Analyzer(*shape).IsValid();
  } catch (const Standard_Failure&) {
    return false;
  }
}

}  // namespace KvModeler::Repair

namespace KvModeler::Base {

ENTITY* copyWithOwner(const ENTITY* entity, bool, bool) {
  const Graph::Body* body = Graph::bodyOf(entity);
  if (body == nullptr || body->shape.IsNull()) return nullptr;
  try {
    BRepBuilderAPI_Copy copy(body->shape, Standard_True);
    if (!copy.IsDone()) return nullptr;
    return Create::bodyFromShape(copy.Shape());
  } catch (const Standard_Failure&) {
    return nullptr;
  }
}

}  // namespace KvModeler::Base
