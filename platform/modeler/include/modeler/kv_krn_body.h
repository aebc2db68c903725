// Bodies: made over an OpenCASCADE shape, which the modeller's graph keeps,
// and deleted through the modeller. The OCCT type is only named here, so
// code that does not touch shapes need not see OCCT's headers.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "modeler/kv_krn_entity.h"

class TopoDS_Shape;

namespace KvModeler::Create {
// A new body over the shape, which the caller owns and deletes with
// `Base::deleteEntity`; null, with the kernel's reason, when the kernel
// fails on the shape.
ENTITY* bodyFromShape(const TopoDS_Shape& shape, std::string* reason = nullptr);
}  // namespace KvModeler::Create

namespace KvModeler::Base {
// Deletes a body made by the modeller with every entity of it; entities
// other than bodies belong to their body and are left alone.
void deleteEntity(ENTITY* entity);

struct BodyDeleter {
  void operator()(ENTITY* body) const { deleteEntity(body); }
};
}  // namespace KvModeler::Base

namespace KvModeler {
// A body its holder owns alone.
using OwnedBody = std::unique_ptr<ENTITY, Base::BodyDeleter>;
}  // namespace KvModeler

namespace KvModeler {

// Keeps the bodies its owner (a drawing's database) replaced or deleted
// until the owner goes: a handle that skips validation may still point into
// a retired body, and must never reach freed memory.
class RetiredBodies {
 public:
  RetiredBodies() = default;
  RetiredBodies(const RetiredBodies&) = delete;
  RetiredBodies& operator=(const RetiredBodies&) = delete;
  // Frees every body retired here.
  ~RetiredBodies();

  // Takes the body, which answers `isRetired` from now on; anything but a
  // body is left alone.
  void retire(ENTITY* body);
  std::size_t count() const { return bodies_.size(); }

 private:
  std::vector<ENTITY*> bodies_;
};

// Whether the body an entity belongs to was retired.
bool isRetired(const ENTITY* entity);

// The shape a body was made over, or a face, edge or vertex stands for
// (oriented as its owner holds it); null for other entities.
const TopoDS_Shape* shapeOf(const ENTITY* entity);
}  // namespace KvModeler
