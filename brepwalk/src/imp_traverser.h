// The implementation objects behind the traversers. Topology traversers
// hold the owner's brep data (one reference) and a kernel walk of their
// kind; the current item is always read from the kernel walk.
#pragma once

#include <memory>

#include "brep_data_internal.h"
#include "brepwalk/kv_br_traverser.h"
#include "nucl_traversers.h"

class KvBrImpTraverser {
 public:
  explicit KvBrImpTraverser(int kind) : kind_(kind) {}
  KvBrImpTraverser& operator=(const KvBrImpTraverser&) = delete;
  virtual ~KvBrImpTraverser() = default;

  // The base compares kinds only.
  virtual bool isEqualTo(const KvBrImpTraverser* other) const { return other != nullptr && other->kind_ == kind_; }
  virtual KvBrImpTraverser* clone() const = 0;
  virtual KvBr::ErrorStatus validate() const = 0;
  virtual bool isNull() const = 0;
  virtual KvBr::ErrorStatus getData(KvBrTraverserData*& data) const = 0;
  virtual bool done() const = 0;
  virtual KvBr::ErrorStatus next() = 0;
  virtual KvBr::ErrorStatus restart() = 0;
  virtual bool brepChanged() const = 0;

  int kind() const { return kind_; }
  KvBr::ValidationLevel level() const { return level_; }
  void setLevel(KvBr::ValidationLevel level) { level_ = level; }

 protected:
  KvBrImpTraverser(const KvBrImpTraverser&) = default;

 private:
  int kind_;
  KvBr::ValidationLevel level_ = KvBr::kValidateEachQuery;
};

class KvBrImpEntityTraverser : public KvBrImpTraverser {
 public:
  explicit KvBrImpEntityTraverser(int kind);
  ~KvBrImpEntityTraverser() override;

  bool isEqualTo(const KvBrImpTraverser* other) const override;
  KvBrImpTraverser* clone() const override { return new KvBrImpEntityTraverser(*this); }
  KvBr::ErrorStatus validate() const override;
  bool isNull() const override;
  KvBr::ErrorStatus getData(KvBrTraverserData*& data) const override;
  bool done() const override;
  KvBr::ErrorStatus next() override;
  KvBr::ErrorStatus restart() override;
  bool brepChanged() const override;

  // The ways a traverser is set and read; see kv_br_traverser.h.
  KvBr::ErrorStatus setOwner(const KvBrEntity& owner);
  KvBr::ErrorStatus setOwnerFromWalk(const KvBrTraverser& walk);
  KvBr::ErrorStatus setOwnerAndStart(const KvBrEntity& item);
  KvBr::ErrorStatus setOwnerAndStartFromInverse(const KvBrTraverser& inverse);
  KvBr::ErrorStatus setStart(const KvBrEntity& item);
  KvBr::ErrorStatus getOwner(KvBrEntity& owner) const;
  KvBr::ErrorStatus getItem(KvBrEntity& item) const;

  KvBrBrepData* data() const { return data_; }
  brepwalk::NuclTraverser& kernelWalk() const { return *nucl_; }

 private:
  KvBrImpEntityTraverser(const KvBrImpEntityTraverser& other);
  // Takes the data as the owner's, walkable from the start.
  void store(KvBrBrepData* data, KvBr::ValidationLevel level);
  // Walks the owner's items from `start` (or its first item when null),
  // with data of the owner derived from the insert data; nothing changes
  // when that fails.
  KvBr::ErrorStatus rebind(KvModeler::ENTITY* owner, KvModeler::ENTITY* start, KvBrInsertData* insertData,
                           KvBr::ValidationLevel level);
  // What an argument traverser stands on, checked for use as a source.
  static KvBr::ErrorStatus sourceOf(const KvBrTraverser& walk, std::unique_ptr<KvBrTraverserData>& source);

  KvBrBrepData* data_ = nullptr;
  std::unique_ptr<brepwalk::NuclTraverser> nucl_;
  bool done_ = false;
};

struct KvBrTraverserAccess {
  static KvBrImpTraverser* imp(const KvBrTraverser& handle) { return handle.imp_; }
};

namespace brepwalk {
// The kernel walk of a traversal kind.
std::unique_ptr<NuclTraverser> newKernelWalk(int kind);
}  // namespace brepwalk
