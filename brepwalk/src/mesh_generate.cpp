// Meshing a brep, complex, shell or face: the kernel's faceter is set from
// the mesh control, run, and its facets are read face by face into a new
// mesh data object, in the coordinates of the outermost space.
#include <algorithm>

#include "db_resolution.h"
#include "imp_entity.h"
#include "imp_mesh.h"
#include "modeler/kv_krn_analyze.h"
#include "modeler/kv_krn_facet.h"
#include "modeler/kv_krn_query.h"
#include "modeler/kv_krn_topo.h"

using KvModeler::ENTITY;
using namespace brepwalk;

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
// Without a tolerance or a node spacing, facets stray at most this part of
// the entity's largest extent from the surface.
constexpr double kDerivedToleranceFactor = 0.05;

// Receives one face's facets from the faceter and appends them to the mesh
// data, placed by the insert transform.
class KvBrFaceOutputCallback : public KRN::KFX_FACET_ENTITY::face_output {
 public:
  KvBrFaceOutputCallback(ENTITY* face, KvBrMesh2dData& mesh, const KvGeMatrix3d& transform)
      : face_(face), mesh_(mesh), transform_(transform), identity_(isIdentity(transform)) {
    // Normals are directions across the surface: a transform that scales
    // unevenly carries them by its inverse transpose, not by itself.
    if (!identity_ && transform.inverse(normalTransform_)) normalTransform_.transposeIt();
    // A mirroring insert turns the facets' winding over: their corners are
    // taken the other way round so the winding still faces outward.
    const auto& m = transform.entry;
    const double determinant = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    mirrored_ = determinant < 0.0;
  }

  int per_facet(const KRN::facet& facet) override {
    mesh_.offsets.append(mesh_.nodeCount());
    const KvGeVector3d facetNormal = facetNormalOf(facet);
    const int count = facet.vertex_count();
    for (int corner = 0; corner < count; ++corner) {
      const int i = mirrored_ ? count - 1 - corner : corner;
      KvModeler::Vector3d kernelNormal;
      KvModeler::Param2d param;
      if (!facet.normal(i, kernelNormal).ok()) kernelNormal = {};
      if (!facet.uv(i, param).ok()) param = {};
      KvGePoint3d position = KvModeler::KrnUtils::positionToKvGePoint3d(facet.position(i), face_);
      KvGeVector3d normal = KvModeler::KrnUtils::vectorToKvGeVector3d(kernelNormal, face_).normal();
      // A pole or an apex has no surface normal; the facet's own stands in
      // so that every node normal has unit length.
      if (normal.isZeroLength()) normal = facetNormal;
      if (!identity_) {
        position.transformBy(transform_);
        normal.transformBy(normalTransform_);
        normal.normalize();
      }
      mesh_.positions.append(position);
      mesh_.normals.append(normal);
      mesh_.params.append(KvGePoint2d(param.u, param.v));
      mesh_.faces.append(face_);
    }
    return 0;
  }

 private:
  KvGeVector3d facetNormalOf(const KRN::facet& facet) const {
    if (facet.vertex_count() < 3) return {};
    const KvGePoint3d p0 = KvModeler::KrnUtils::positionToKvGePoint3d(facet.position(0), face_);
    const KvGePoint3d p1 = KvModeler::KrnUtils::positionToKvGePoint3d(facet.position(1), face_);
    const KvGePoint3d p2 = KvModeler::KrnUtils::positionToKvGePoint3d(facet.position(2), face_);
    return (p1 - p0).crossProduct(p2 - p0).normal();
  }

  ENTITY* face_;
  KvBrMesh2dData& mesh_;
  const KvGeMatrix3d& transform_;
  bool identity_;
  bool mirrored_ = false;
  KvGeMatrix3d normalTransform_;
};

struct ControlValues {
  unsigned maxSubdivisions = 0;
  double maxNodeSpacing = 0.0;
  double angularToleranceDegrees = 0.0;
  double distanceTolerance = 0.0;
  double maxAspectRatio = 0.0;
  KvBr::Element2dShape elementShape = KvBr::kDefault;
};

ControlValues valuesOf(const KvBrImpMeshControl* control) {
  ControlValues values;
  if (control == nullptr) return values;
  values.maxSubdivisions = control->maxSubdivisions;
  values.maxNodeSpacing = control->maxNodeSpacing;
  if (control->angularTolerance > 0.0) values.angularToleranceDegrees = control->angularTolerance * kDegreesPerRadian;
  values.distanceTolerance = control->distanceTolerance;
  if (const auto* control2d = dynamic_cast<const KvBrImpMesh2dControl*>(control)) {
    values.maxAspectRatio = control2d->maxAspectRatio;
    values.elementShape = control2d->elementShape;
  }
  return values;
}

// Sets the faceter from the control; answers the status and the most
// edges a facet may have.
KvBr::ErrorStatus setOptions(const KvBrImpMeshControl* control, ENTITY* entity, KRN::KFX_FACET_ENTITY& faceter,
                             int& maxEdges) {
  maxEdges = 3;
  ControlValues values = valuesOf(control);
  if (values.distanceTolerance == 0.0 && values.maxNodeSpacing == 0.0) {
    if (entity == nullptr) return KvBr::kNoKernelEntity;
    KvGeBoundBlock3d block;
    if (!KvModeler::Analyze::boundingBox(entity, true, nullptr, block)) return KvBr::kKernelFailed;
    KvGePoint3d low;
    KvGePoint3d high;
    block.getMinMaxPoints(low, high);
    values.distanceTolerance = kDerivedToleranceFactor * std::max({high.x - low.x, high.y - low.y, high.z - low.z});
  }
  // The faceter's own answers to these settings say nothing the compute
  // will not say again.
  faceter.set_index_mode(0);
  if (values.maxNodeSpacing > 0.0) faceter.set_max_edge_length(values.maxNodeSpacing);
  if (values.maxSubdivisions != 0) faceter.set_max_grid_lines(values.maxSubdivisions);
  if (values.distanceTolerance > 0.0) faceter.set_tolerance(values.distanceTolerance);
  if (values.angularToleranceDegrees > 0.0) faceter.set_normal_tolerance(values.angularToleranceDegrees);
  if (values.maxAspectRatio > 0.0) faceter.set_grid_aspect_ratio(values.maxAspectRatio);
  switch (values.elementShape) {
    case KvBr::kQuadrilateralsPreferred:
      faceter.set_max_facet_edges(4);
      faceter.set_quad_dominant(true);
      maxEdges = 4;
      break;
    case KvBr::kAllTriangles: faceter.set_max_facet_edges(3); break;
    default: break;
  }
  return KvBr::kOk;
}

// The faces to mesh: all of a body, lump or shell, or the face itself.
bool facesToMesh(ENTITY* entity, KvModeler::ENTITY_LIST& faces) {
  using namespace KvModeler;
  if (Query::isEntityBody(entity)) {
    Topo::KvKrnBody(entity).getFaces(faces);
  } else if (Query::isEntityLump(entity)) {
    Topo::KvKrnLump(entity).getFaces(faces);
  } else if (Query::isEntityShell(entity)) {
    Topo::KvKrnShell(entity).getFaces(faces);
  } else if (Query::isEntityFace(entity)) {
    faces.add(entity);
  } else {
    return false;
  }
  return true;
}

}  // namespace

namespace brepwalk {

KvBr::ErrorStatus facetInto(KvBrMesh2dData* mesh, const KvBrImpMeshControl* control) {
  if (mesh == nullptr || mesh->brepData() == nullptr || mesh->brepData()->insertData() == nullptr ||
      mesh->brepData()->entity() == nullptr) {
    return KvBr::kBadArgument;
  }
  ENTITY* entity = mesh->brepData()->entity();
  KvModeler::ENTITY_LIST faces;
  if (!facesToMesh(entity, faces)) return KvBr::kNotSupported;
  KRN::KFX_FACET_ENTITY faceter(entity);
  int maxEdges = 3;
  if (const KvBr::ErrorStatus status = setOptions(control, entity, faceter, maxEdges); status != KvBr::kOk) {
    return status;
  }
  if (!faceter.compute().ok()) return KvBr::kNotSupported;
  const KvGeMatrix3d& transform = mesh->brepData()->insertData()->transform();
  for (int i = 0; i < faces.count(); ++i) {
    const int facets = faceter.get_num_facets(faces[i]);
    if (facets == 0) {
      if (faces.count() == 1) return KvBr::kDegenerateGeometry;
      continue;
    }
    const int nodes = mesh->nodeCount() + facets * maxEdges;
    mesh->positions.setPhysicalLength(std::max(nodes, mesh->positions.physicalLength()));
    mesh->normals.setPhysicalLength(std::max(nodes, mesh->normals.physicalLength()));
    mesh->params.setPhysicalLength(std::max(nodes, mesh->params.physicalLength()));
    mesh->faces.setPhysicalLength(std::max(nodes, mesh->faces.physicalLength()));
    mesh->offsets.setPhysicalLength(std::max(mesh->offsets.length() + facets + 1, mesh->offsets.physicalLength()));
    KvBrFaceOutputCallback output(faces[i], *mesh, transform);
    if (!faceter.get_face_results(faces[i], output).ok()) return KvBr::kDegenerateGeometry;
  }
  if (!mesh->offsets.isEmpty()) mesh->offsets.append(mesh->nodeCount());
  return KvBr::kOk;
}

}  // namespace brepwalk

KvBr::ErrorStatus KvBrMesh2d::generate(const KvBrMesh2dFilter& filter) {
  KvBrImpMeshEntity* imp = KvBrMeshAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  const KvBrImpMeshControl* control = KvBrMeshAccess::imp(filter.second);

  if (filter.first == nullptr) return KvBr::kBadArgument;
  const KvBrImpEntity* entity = KvBrHandleAccess::imp(*filter.first);
  if (entity == nullptr) return KvBr::kNullHandle;
  if (entity->isNull()) return KvBr::kEntityNotSet;
  KvBrBrepData* brepData = entity->data();
  if (brepData == nullptr || brepData->validate() != KvBr::kOk) return KvBr::kBadArgument;
  const int kind = kernelEntityKind(brepData->entity());
  if (kind == kKindLoop || kind == kKindEdge || kind == kKindVertex) return KvBr::kUnsupportedTopology;

  DataRef<KvBrMesh2dData> mesh(new KvBrMesh2dData(brepData));
  const KvBr::ErrorStatus facetStatus = facetInto(mesh.get(), control);

  // The mesh takes whatever the faceting made, so a failure leaves no
  // earlier mesh behind that no longer matches the request.
  imp->hold(mesh.get());
  imp->setLevel(entity->level());

  if (facetStatus != KvBr::kOk) return facetStatus;
  // The object must still be readable for the mesh to be answered as made.
  const KvDbObjectId& objectId = brepData->insertData()->dbData()->objectId();
  if (objectId.isNull()) return KvBr::kOk;
  std::uint32_t counter = 0;
  return readChangeCounter(objectId, counter);
}
