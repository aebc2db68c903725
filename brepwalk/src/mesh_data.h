// The mesh data objects: a 2D mesh's nodes and element offsets, and the
// small records naming one element or one node of it. Counted like every
// data object of the module (kv_br_brep_data.h); a mesh's data is filled
// once by the faceting and never changed afterwards.
#pragma once

#include <cstdint>

#include "brep_data_internal.h"
#include "brepwalk/kv_br_mesh.h"
#include "cadhost/kv_array.h"
#include "geometry/kv_ge.h"

class KvBrMesh2dData : public KvBrData {
 public:
  // Holds one reference on the brep data (which may be null).
  explicit KvBrMesh2dData(KvBrBrepData* brepData) { replaceHeld(brepData_, brepData); }
  KvBrMesh2dData(const KvBrMesh2dData&) = delete;
  KvBrMesh2dData& operator=(const KvBrMesh2dData&) = delete;
  ~KvBrMesh2dData() override { replaceHeld<KvBrBrepData>(brepData_, nullptr); }

  KvBr::ErrorStatus validate() const override { return isNull() ? KvBr::kEntityNotSet : brepData_->validate(); }
  // No brep data, brep data that reports null, or no nodes or elements.
  bool isNull() const override;
  // Both not null, of equal brep data, with as many nodes and offsets.
  bool isEqualTo(const KvBrMesh2dData* other) const;

  KvBrBrepData* brepData() const { return brepData_; }
  int nodeCount() const { return positions.length(); }
  int elementCount() const { return offsets.length() > 0 ? offsets.length() - 1 : 0; }
  int firstNode(int element) const { return offsets[element]; }
  int elementNodeCount(int element) const { return offsets[element + 1] - offsets[element]; }

  // One entry per node, in one order: position and unit normal in the
  // outermost space, parameters on its face, the face.
  KvArray<KvGePoint3d> positions;
  KvArray<KvGeVector3d> normals;
  KvArray<KvGePoint2d> params;
  KvArray<KvModeler::ENTITY*> faces;
  // Each element's first node, then the number of nodes.
  KvArray<std::int32_t> offsets;

 private:
  KvBrBrepData* brepData_ = nullptr;
};

// One element or node of a mesh: the mesh data (one reference held) and
// the element's number or the node's index.
class KvBrMeshItemData : public KvBrData {
 public:
  KvBrMeshItemData(KvBrMesh2dData* mesh, int index) : index_(index) { replaceHeld(mesh_, mesh); }
  KvBrMeshItemData(const KvBrMeshItemData&) = delete;
  KvBrMeshItemData& operator=(const KvBrMeshItemData&) = delete;
  ~KvBrMeshItemData() override { replaceHeld<KvBrMesh2dData>(mesh_, nullptr); }

  KvBr::ErrorStatus validate() const override { return isNull() ? KvBr::kEntityNotSet : mesh_->validate(); }
  bool isNull() const override { return mesh_ == nullptr || mesh_->isNull(); }

  KvBrMesh2dData* mesh() const { return mesh_; }
  int index() const { return index_; }

 private:
  KvBrMesh2dData* mesh_ = nullptr;
  int index_;
};

// An element: the index is the element's number. Refused as null when the
// number is not one of the mesh's elements.
class KvBrElement2dData : public KvBrMeshItemData {
 public:
  using KvBrMeshItemData::KvBrMeshItemData;
  bool isNull() const override {
    return KvBrMeshItemData::isNull() || index() < 0 || index() >= mesh()->elementCount();
  }
};

// A node: the index is into the node arrays.
class KvBrNodeData : public KvBrMeshItemData {
 public:
  using KvBrMeshItemData::KvBrMeshItemData;
  bool isNull() const override {
    return KvBrMeshItemData::isNull() || index() < 0 || index() >= mesh()->nodeCount();
  }
};

namespace brepwalk {
// The level a handle bound to the mesh's data takes: skipping validation
// for a brep tied to no database object.
KvBr::ValidationLevel levelOf(const KvBrMesh2dData* mesh);
}  // namespace brepwalk
