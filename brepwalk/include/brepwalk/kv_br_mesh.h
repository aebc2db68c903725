// Mesh handles: a 2D mesh of a brep's faces made by the kernel's faceter,
// its elements and nodes, the traversers over them, and the mesh controls
// that steer the faceter. Each is a handle owning one implementation
// object; copying a handle clones it. Mesh, element and node handles share
// one counted mesh data object (the nodes: positions in the outermost
// space, unit normals, surface parameters, owning faces; and per element
// the index of its first node), so an element or node stays readable after
// the mesh handle that made it is gone.
//
// Every operation answers a KvBr::ErrorStatus and throws nothing; boolean
// queries answer true (isNull, brepChanged) without an implementation.
// What a query hands out through a pointer belongs to the caller. Handles
// are used from one thread at a time.
//
// Mesh control values come from outside and are bounded before they reach
// the faceter: the distance tolerance has a floor relative to the meshed
// entity's size, each face has a node cap, and an angular tolerance of 0
// means "not set" (the faceter's default), never a zero angle. The faceter
// makes triangles only: an element shape of quadrilaterals preferred gives
// three-node elements too, which its contract allows.
#pragma once

#include <cstdint>
#include <utility>

#include "brepwalk/kv_br.h"
#include "brepwalk/kv_br_rx.h"
#include "brepwalk/kv_br_traverser.h"
#include "geometry/kv_ge.h"

class KvBrEntity;
class KvBrImpMeshEntity;
class KvBrImpMeshControl;
class KvBrMesh2dData;
class KvBrElement2dData;
class KvBrNodeData;
class KvBrMesh2dFilter;
struct KvBrMeshAccess;

namespace KvBr {
// The elements a 2D mesh is made of; any other value sets no edge limit.
enum Element2dShape : std::int32_t {
  kDefault = 0,
  kQuadrilateralsPreferred = 2,  // at most four edges
  kAllTriangles = 3,
};
}  // namespace KvBr

class KvBrMeshEntity : public KvRxObject {
 public:
  KVBR_DECLARE_RX_MEMBERS(KvBrMeshEntity);
  ~KvBrMeshEntity() override;

  // Same kind, equal mesh data (same brep, node and element counts) and,
  // for an element the same number, for a node the same position.
  bool isEqualTo(const KvRxObject* other) const override;
  bool isNull() const;
  // The meshed brep's database object changed since it was meshed.
  bool brepChanged() const;
  KvBr::ErrorStatus setValidationLevel(const KvBr::ValidationLevel& level);
  KvBr::ErrorStatus getValidationLevel(KvBr::ValidationLevel& level) const;
  // A new topology handle the caller owns: for a mesh the entity meshed,
  // for an element its face, for a node the face, or the edge or vertex of
  // the face's boundary the node lies on.
  KvBr::ErrorStatus getEntityAssociated(KvBrEntity*& entity) const;

 protected:
  KvBrMeshEntity() = default;
  explicit KvBrMeshEntity(KvBrImpMeshEntity* imp) : imp_(imp) {}
  KvBrMeshEntity(const KvBrMeshEntity& other);
  // Leaves this handle as it was when the source is unset or is this.
  KvBrMeshEntity& operator=(const KvBrMeshEntity& other);

 private:
  friend struct KvBrMeshAccess;
  KvBrImpMeshEntity* imp_ = nullptr;
};

class KvBrMesh : public KvBrMeshEntity {
 public:
  KVBR_DECLARE_RX_MEMBERS(KvBrMesh);

 protected:
  using KvBrMeshEntity::KvBrMeshEntity;
};

class KvBrElement : public KvBrMeshEntity {
 public:
  KVBR_DECLARE_RX_MEMBERS(KvBrElement);

 protected:
  using KvBrMeshEntity::KvBrMeshEntity;
};

#define KVBR_MESH_HANDLE_MEMBERS(CLASS_NAME) \
  KVBR_DECLARE_RX_MEMBERS(CLASS_NAME);       \
  CLASS_NAME();                              \
  CLASS_NAME(const CLASS_NAME& other);       \
  ~CLASS_NAME() override;                    \
  CLASS_NAME& operator=(const CLASS_NAME& other)

// Data set into a mesh, element or node handle must have been made with
// new: its count owns it from then on. kBadArgument for null data or data
// that reports null. get hands out the data held without a reference.
class KvBrMesh2d : public KvBrMesh {
 public:
  KVBR_MESH_HANDLE_MEMBERS(KvBrMesh2d);
  KvBr::ErrorStatus set(KvBrMesh2dData* data);
  KvBr::ErrorStatus get(KvBrMesh2dData*& data) const;
  // Meshes the filter's brep, complex, shell or face under its control.
  // The mesh takes the new data even when faceting fails (it then usually
  // reports null): kBadArgument for no entity, kUnsupportedTopology for a
  // loop, edge or vertex, kNotSupported when the faceter fails,
  // kDegenerateGeometry for a single face that gives no facets.
  KvBr::ErrorStatus generate(const KvBrMesh2dFilter& filter);
};

class KvBrElement2d : public KvBrElement {
 public:
  KVBR_MESH_HANDLE_MEMBERS(KvBrElement2d);
  KvBr::ErrorStatus set(KvBrElement2dData* data);
  KvBr::ErrorStatus get(KvBrElement2dData*& data) const;
  // Not of unit length: the cross product of the two edge directions of
  // three sample nodes closest to perpendicular, facing the side the nodes
  // run counter-clockwise around. kDegenerateGeometry for fewer than three
  // nodes, coincident or collinear samples.
  KvBr::ErrorStatus getNormal(KvGeVector3d& normal) const;
};

class KvBrNode : public KvBrMeshEntity {
 public:
  KVBR_MESH_HANDLE_MEMBERS(KvBrNode);
  KvBr::ErrorStatus set(KvBrNodeData* data);
  KvBr::ErrorStatus get(KvBrNodeData*& data) const;
  // In the coordinates of the outermost space.
  KvBr::ErrorStatus getPoint(KvGePoint3d& point) const;
};

// Walks the elements of a mesh, around from where it was set.
class KvBrMesh2dElement2dTraverser : public KvBrTraverser {
 public:
  KVBR_MESH_HANDLE_MEMBERS(KvBrMesh2dElement2dTraverser);
  // kEntityNotSet for a mesh without elements.
  KvBr::ErrorStatus setMesh(const KvBrMesh2d& mesh);
  // The element's mesh, starting at the element.
  KvBr::ErrorStatus setMeshAndElement(const KvBrElement2d& element);
  // Moves to an element of the same mesh data; kBadArgument for another's.
  KvBr::ErrorStatus setElement(const KvBrElement2d& element);
  KvBr::ErrorStatus getMesh(KvBrMesh2d& mesh) const;
  KvBr::ErrorStatus getElement(KvBrElement2d& element) const;
};

// Walks the nodes of one element, around from where it was set.
class KvBrElement2dNodeTraverser : public KvBrTraverser {
 public:
  KVBR_MESH_HANDLE_MEMBERS(KvBrElement2dNodeTraverser);
  KvBr::ErrorStatus setElement(const KvBrMesh2dElement2dTraverser& elements);
  KvBr::ErrorStatus setElement(const KvBrElement2d& element);
  KvBr::ErrorStatus getElement(KvBrElement2d& element) const;
  // Moves to a node of the current element; kBadArgument for a node of
  // another element or mesh.
  KvBr::ErrorStatus setNode(const KvBrNode& node);
  KvBr::ErrorStatus getNode(KvBrNode& node) const;
  // The surface's unit normal at the current node, outward, in the
  // outermost space.
  KvBr::ErrorStatus getSurfaceNormal(KvGeVector3d& normal) const;
  // The current node's parameters on its face's surface.
  KvBr::ErrorStatus getParamPoint(KvGePoint2d& point) const;
};

class KvBrMeshControl : public KvRxObject {
 public:
  KVBR_DECLARE_RX_MEMBERS(KvBrMeshControl);
  ~KvBrMeshControl() override;

  // Any value; 0 = not set.
  KvBr::ErrorStatus setMaxSubdivisions(const unsigned& count);
  // kNegativeValue for a negative value, which leaves the value stored;
  // 0 = not set. The angular tolerance is in radians.
  KvBr::ErrorStatus setMaxNodeSpacing(const double& spacing);
  KvBr::ErrorStatus setAngTol(const double& tolerance);
  KvBr::ErrorStatus setDistTol(const double& tolerance);
  KvBr::ErrorStatus getMaxSubdivisions(unsigned& count) const;
  KvBr::ErrorStatus getMaxNodeSpacing(double& spacing) const;
  KvBr::ErrorStatus getAngTol(double& tolerance) const;
  KvBr::ErrorStatus getDistTol(double& tolerance) const;
  // Another mesh control with exactly the same values.
  bool isEqualTo(const KvRxObject* other) const override;

 protected:
  KvBrMeshControl() = default;
  explicit KvBrMeshControl(KvBrImpMeshControl* imp) : imp_(imp) {}
  KvBrMeshControl(const KvBrMeshControl& other);
  KvBrMeshControl& operator=(const KvBrMeshControl& other);

 private:
  friend struct KvBrMeshAccess;
  KvBrImpMeshControl* imp_ = nullptr;
};

class KvBrMesh2dControl : public KvBrMeshControl {
 public:
  // Every value 0 (not set).
  KVBR_MESH_HANDLE_MEMBERS(KvBrMesh2dControl);
  KvBr::ErrorStatus setMaxAspectRatio(const double& ratio);
  KvBr::ErrorStatus getMaxAspectRatio(double& ratio) const;
  KvBr::ErrorStatus setElementShape(const KvBr::Element2dShape& shape);
  KvBr::ErrorStatus getElementShape(KvBr::Element2dShape& shape) const;
};

#undef KVBR_MESH_HANDLE_MEMBERS

// What to mesh (a brep, complex, shell or face handle, not owned) and
// under which control.
class KvBrMesh2dFilter : public std::pair<const KvBrEntity*, KvBrMesh2dControl> {
 public:
  using std::pair<const KvBrEntity*, KvBrMesh2dControl>::pair;
  KvBrMesh2dFilter() : std::pair<const KvBrEntity*, KvBrMesh2dControl>(nullptr, KvBrMesh2dControl()) {}
};

// The control with every value 0; each unit that includes this holds its
// own copy.
static const KvBrMesh2dControl kDefaultMesh2dControl;
