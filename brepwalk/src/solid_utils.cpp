#include "brepwalk/kv_br_solid_utils.h"

#include <memory>
#include <vector>

#include "cadhost/kv_db_kept_entities.h"
#include "cadhost/kv_db_subent.h"
#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_lop.h"

using KvModeler::ENTITY;
using KvModeler::ENTITY_LIST;

namespace {

// The host may hand over any object as a solid: its class is asked through
// the object base, which every object has, before it is used as a solid.
bool isSolid(const KvDb3dSolid* solid) {
  const auto* object = reinterpret_cast<const KvDbObject*>(static_cast<const void*>(solid));
  return object->isA() != nullptr && KvDb3dSolid::desc() != nullptr && object->isA()->isDerivedFrom(KvDb3dSolid::desc());
}

// Gives the solid its new body (the host counts that as the solid's
// change); a body the solid refuses is freed.
Kvad::ErrorStatus update(KvDb3dSolid* solid, ENTITY* body) {
  if (body == nullptr) return Kvad::eNoKernelEntity;
  const Kv::ErrorStatus status = solid->setBody(body);
  if (status != Kv::eOk) KvModeler::Base::deleteEntity(body);
  return static_cast<Kvad::ErrorStatus>(status);
}

}  // namespace

Kvad::ErrorStatus spi_KvDb3dSolid_getSeparate(KvDb3dSolid* solid, KvArray<void*>& solids) {
  if (solid == nullptr) return Kvad::eNullSolid;
  if (!isSolid(solid)) return Kvad::eNotA3dSolid;
  ENTITY* body = solid->body();
  if (body == nullptr) return Kvad::eNoKernelEntity;
  solid->assertWriteEnabled();
  ENTITY_LIST bodies;
  if (!KvModeler::Topo::separateLumpsIntoBodies(body, bodies)) return Kvad::eModelerFailed;
  // The first body stands for the solid's own; the rest become new solids.
  for (int i = 1; i < bodies.count(); ++i) {
    auto made = std::make_unique<KvDb3dSolid>();
    const Kv::ErrorStatus status = made->setBody(bodies[i]);
    if (status != Kv::eOk) {
      for (int j = i; j < bodies.count(); ++j) KvModeler::Base::deleteEntity(bodies[j]);
      if (bodies[0] != body) KvModeler::Base::deleteEntity(bodies[0]);
      return static_cast<Kvad::ErrorStatus>(status);
    }
    solids.append(made.release());
  }
  if (bodies[0] == body) return Kvad::eOk;
  return update(solid, bodies[0]);
}

Kvad::ErrorStatus spi_KvDb3dSolid_fillet(KvDb3dSolid* solid, int edgeCount, KvDbSubentId* const edges, double radius) {
  if (solid == nullptr) return Kvad::eNullSolid;
  if (!isSolid(solid)) return Kvad::eNotA3dSolid;
  if (!(radius > 0.0)) return Kvad::eRadiusNotPositive;
  if (edgeCount < 1 || edges == nullptr) return Kvad::eTooFewEdges;
  if (solid->body() == nullptr) return Kvad::eNoKernelEntity;
  solid->assertWriteEnabled();
  ENTITY_LIST listed;
  for (int i = 0; i < edgeCount; ++i) {
    if (edges[i].type() != KvDb::kEdgeSubentType) return Kvad::eNotAnEdge;
    ENTITY* edge = solid->subentEntity(edges[i]);
    if (edge == nullptr) return Kvad::eNoKernelEntity;
    if (listed.add(edge) < 0) return Kvad::eOutOfMemory;
  }
  std::vector<ENTITY*> kernelEdges;
  for (int i = 0; i < listed.count(); ++i) kernelEdges.push_back(listed[i]);
  KvModeler::LOP::FilletEdge fillet;
  fillet.setConstRadiusBlends(kernelEdges, radius, false);
  if (!fillet.compute()) {
    KvModeler::KrnUtils::showError(fillet.errorNumber());
    return Kvad::eModelerFailed;
  }
  return update(solid, fillet.takeResult());
}
