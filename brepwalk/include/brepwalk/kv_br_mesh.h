// Mesh handles: a 2D mesh of a brep's faces, its elements and nodes, the
// traversers over them, and the mesh controls that steer the faceter. Each
// is a handle owning one implementation object.
#pragma once

#include "brepwalk/kv_br.h"
#include "brepwalk/kv_br_rx.h"
#include "brepwalk/kv_br_traverser.h"

class KvBrImpMeshEntity;
class KvBrImpMeshControl;

class KvBrMeshEntity : public KvRxObject {
 public:
  KVBR_DECLARE_RX_MEMBERS(KvBrMeshEntity);
  ~KvBrMeshEntity() override;

 protected:
  KvBrMeshEntity() = default;
  explicit KvBrMeshEntity(KvBrImpMeshEntity* imp) : imp_(imp) {}
  KvBrMeshEntity(const KvBrMeshEntity& other);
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

class KvBrMesh2d : public KvBrMesh {
 public:
  KVBR_MESH_HANDLE_MEMBERS(KvBrMesh2d);
};

class KvBrElement2d : public KvBrElement {
 public:
  KVBR_MESH_HANDLE_MEMBERS(KvBrElement2d);
};

class KvBrNode : public KvBrMeshEntity {
 public:
  KVBR_MESH_HANDLE_MEMBERS(KvBrNode);
};

// The mesh traversers get their implementation when they are first set.
class KvBrMesh2dElement2dTraverser : public KvBrTraverser {
 public:
  KVBR_MESH_HANDLE_MEMBERS(KvBrMesh2dElement2dTraverser);
};

class KvBrElement2dNodeTraverser : public KvBrTraverser {
 public:
  KVBR_MESH_HANDLE_MEMBERS(KvBrElement2dNodeTraverser);
};

class KvBrMeshControl : public KvRxObject {
 public:
  KVBR_DECLARE_RX_MEMBERS(KvBrMeshControl);
  ~KvBrMeshControl() override;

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
  KVBR_MESH_HANDLE_MEMBERS(KvBrMesh2dControl);
};

#undef KVBR_MESH_HANDLE_MEMBERS
