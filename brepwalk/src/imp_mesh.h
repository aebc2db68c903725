// The implementation objects behind the mesh handles, traversers and
// controls.
#pragma once

#include <cstdint>

#include "brepwalk/kv_br_mesh.h"
#include "imp_traverser.h"
#include "mesh_data.h"

// Behind a mesh (kind 1, mesh data), an element (kind 2, element data) or
// a node (kind 3, node data): the data held with one reference.
class KvBrImpMeshEntity {
 public:
  enum Kind : int { kMesh = 1, kElement = 2, kNode = 3 };

  explicit KvBrImpMeshEntity(Kind kind) : kind_(kind) {}
  KvBrImpMeshEntity(const KvBrImpMeshEntity& other);
  KvBrImpMeshEntity& operator=(const KvBrImpMeshEntity&) = delete;
  virtual ~KvBrImpMeshEntity() { replaceHeld<KvBrData>(data_, nullptr); }

  bool isEqualTo(const KvBrImpMeshEntity* other) const;
  KvBrImpMeshEntity* clone() const { return new KvBrImpMeshEntity(*this); }
  // kEntityNotSet when isNull; the data's validation at kValidateEachQuery.
  KvBr::ErrorStatus validate() const;
  bool isNull() const { return data_ == nullptr || data_->isNull(); }
  KvBr::ErrorStatus getEntityAssociated(KvBrEntity*& entity) const;
  bool brepChanged() const;

  // Takes the data (of this kind): kBadArgument for null data or data that
  // reports null.
  KvBr::ErrorStatus set(KvBrData* data);
  // Takes the data whatever it reports, as a new mesh takes what the
  // faceting made.
  void hold(KvBrData* data) { replaceHeld(data_, data); }

  Kind kind() const { return kind_; }
  KvBr::ValidationLevel level() const { return level_; }
  void setLevel(KvBr::ValidationLevel level) { level_ = level; }
  KvBrData* data() const { return data_; }
  // The mesh data behind the mesh, element or node; null without data.
  KvBrMesh2dData* mesh() const;
  // The element's number or the node's index; 0 for a mesh.
  int index() const;

 private:
  Kind kind_;
  KvBr::ValidationLevel level_ = KvBr::kValidateEachQuery;
  KvBrData* data_ = nullptr;
};

// Walks the elements of a mesh (kind kMeshElements) or the nodes of one
// element (kElementNodes) around from where the walk began.
class KvBrImpMeshTraverser : public KvBrImpTraverser {
 public:
  explicit KvBrImpMeshTraverser(int kind = 0) : KvBrImpTraverser(kind) {}
  ~KvBrImpMeshTraverser() override { replaceHeld<KvBrMesh2dData>(mesh_, nullptr); }

  bool isEqualTo(const KvBrImpTraverser* other) const override;
  KvBrImpTraverser* clone() const override { return new KvBrImpMeshTraverser(*this); }
  KvBr::ErrorStatus validate() const override { return isNull() ? KvBr::kEntityNotSet : KvBr::kOk; }
  bool isNull() const override { return mesh_ == nullptr || mesh_->isNull() || count_ == 0; }
  KvBr::ErrorStatus getData(KvBrTraverserData*&) const override { return KvBr::kNotSupported; }
  bool done() const override { return isNull() || start_ == position_; }
  KvBr::ErrorStatus next() override;
  KvBr::ErrorStatus restart() override;
  bool brepChanged() const override;

  // Walks the elements of the mesh from `position`, or the nodes of the
  // element from the first; the level is the source's.
  void walkElements(KvBrMesh2dData* mesh, int position, KvBr::ValidationLevel level);
  void walkNodes(KvBrMesh2dData* mesh, int element, KvBr::ValidationLevel level);
  // Stands on the position, a new walk beginning there.
  void moveTo(int position, KvBr::ValidationLevel level);

  KvBrMesh2dData* mesh() const { return mesh_; }
  int element() const { return element_; }
  int position() const { return position_; }
  int count() const { return count_; }
  // The node the node walk stands on, as an index into the node arrays.
  int nodeIndex() const { return mesh_->firstNode(element_) + position_; }

 private:
  KvBrImpMeshTraverser(const KvBrImpMeshTraverser& other);

  KvBrMesh2dData* mesh_ = nullptr;
  std::int32_t element_ = 0;
  std::int32_t position_ = 0;
  std::int32_t start_ = -1;
  std::int32_t count_ = 0;
};

// What steers the faceter; every value 0 means "not set".
class KvBrImpMeshControl {
 public:
  KvBrImpMeshControl() = default;
  KvBrImpMeshControl& operator=(const KvBrImpMeshControl&) = delete;
  virtual ~KvBrImpMeshControl() = default;
  virtual bool isEqualTo(const KvBrImpMeshControl* other) const;
  virtual KvBrImpMeshControl* clone() const { return new KvBrImpMeshControl(*this); }

  std::uint32_t maxSubdivisions = 0;
  double maxNodeSpacing = 0.0;
  double angularTolerance = 0.0;
  double distanceTolerance = 0.0;

 protected:
  KvBrImpMeshControl(const KvBrImpMeshControl&) = default;
};

class KvBrImpMesh2dControl : public KvBrImpMeshControl {
 public:
  KvBrImpMesh2dControl() = default;
  bool isEqualTo(const KvBrImpMeshControl* other) const override;
  KvBrImpMeshControl* clone() const override { return new KvBrImpMesh2dControl(*this); }

  double maxAspectRatio = 0.0;
  KvBr::Element2dShape elementShape = KvBr::kDefault;

 protected:
  KvBrImpMesh2dControl(const KvBrImpMesh2dControl&) = default;
};

struct KvBrMeshAccess {
  static KvBrImpMeshEntity* imp(const KvBrMeshEntity& handle) { return handle.imp_; }
  static KvBrImpMeshControl* imp(const KvBrMeshControl& handle) { return handle.imp_; }
  static KvBrImpMeshTraverser* imp(const KvBrTraverser& handle) {
    return static_cast<KvBrImpMeshTraverser*>(KvBrTraverserAccess::imp(handle));
  }
};

namespace brepwalk {
// Fills the mesh data with the facets of its brep data's entity under the
// control (null: every value 0).
KvBr::ErrorStatus facetInto(KvBrMesh2dData* mesh, const KvBrImpMeshControl* control);
}  // namespace brepwalk
