// The implementation objects behind the topology handles: the brep data
// bound (one reference held), the kind of entity and the validation level.
#pragma once

#include <memory>

#include "brep_data_internal.h"
#include "brepwalk/kv_br_entity.h"
#include "brepwalk/kv_br_mass_props.h"
#include "kernel_utils.h"

class KvBrImpEntity {
 public:
  KvBrImpEntity(int kind) : kind_(kind) {}
  KvBrImpEntity& operator=(const KvBrImpEntity&) = delete;
  virtual ~KvBrImpEntity();

  // Shares the brep data, with the same kind and level.
  virtual KvBrImpEntity* clone() const = 0;
  virtual bool isNull() const;
  // Resolves the path through the database and binds.
  virtual KvBr::ErrorStatus setFromPath(const KvDbFullSubentPath& path);
  // Checks the entity's kind, then binds; the previous binding stays when
  // this fails.
  virtual KvBr::ErrorStatus setFromData(KvBrBrepData* data);
  virtual KvBr::ErrorStatus getSubentPath(KvDbFullSubentPath& path) const;
  // The measures; the table of measures.cpp says which kinds offer which,
  // and the rest answer with the shared stub.
  enum class MassMode { kFull, kVolumeOnly };
  KvBr::ErrorStatus massProps(KvBrMassProps& props, double density, double tolerance, MassMode mode) const;
  KvBr::ErrorStatus volume(double& volume, double tolerance) const;
  KvBr::ErrorStatus surfaceArea(double& area, double tolerance, double& achieved) const;
  KvBr::ErrorStatus perimeterLength(double& length, double tolerance, double& achieved) const;

  // The face's area at the accuracy asked (passed on as it is).
  KvBr::ErrorStatus faceArea(double& area, double accuracy, double& achieved) const;

  // Binds new data of the entity, through the path or without one.
  KvBr::ErrorStatus bindEntity(KvModeler::ENTITY* entity, const KvDbFullSubentPath* path);
  // kEntityNotSet without data; the data's validation at kValidateEachQuery.
  KvBr::ErrorStatus prologue() const;

  KvBrBrepData* data() const { return data_; }
  // The insert transform of the bound data (the caller checked there is
  // data).
  const KvGeMatrix3d& insertTransform() const { return data_->insertData()->transform(); }
  KvModeler::ENTITY* entity() const { return data_ != nullptr ? data_->entity() : nullptr; }
  int kind() const { return kind_; }
  KvBr::ValidationLevel level() const { return level_; }
  void setLevel(KvBr::ValidationLevel level) { level_ = level; }

 protected:
  KvBrImpEntity(const KvBrImpEntity& other);
  // The operations a class does not offer.
  static KvBr::ErrorStatus notSupported() { return KvBr::kNotSupported; }

 private:
  KvBr::ErrorStatus bind(KvBrBrepData* data);

  KvBrBrepData* data_ = nullptr;
  int kind_;
  KvBr::ValidationLevel level_ = KvBr::kValidateEachQuery;
};

// Gives the module's code the implementation behind a public handle.
struct KvBrHandleAccess {
  static KvBrImpEntity* imp(const KvBrEntity& handle) { return handle.imp_; }
};

namespace brepwalk {
// The implementation of a new handle of the kind.
KvBrImpEntity* newImpEntity(int kind);
// A new handle of the topology class of the kind (null for a coedge or
// anything else).
std::unique_ptr<KvBrEntity> newTopologyHandle(int kind);
// Binds `out` to the data, as a binding from data does, and gives it the
// level; the status of the binding.
KvBr::ErrorStatus bindHandle(KvBrEntity& out, KvBrBrepData* data, KvBr::ValidationLevel level);
// Binds `out`, as bindHandle does, to new data of the entity derived from
// `insertData`; the status of the derivation, else of the binding.
KvBr::ErrorStatus bindDerived(KvBrEntity& out, KvModeler::ENTITY* entity, KvBrInsertData* insertData,
                              KvBr::ValidationLevel level);
}  // namespace brepwalk
