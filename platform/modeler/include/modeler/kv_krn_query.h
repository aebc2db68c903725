// What kind a kernel entity is, whether the kernel finds it sound, and
// copies of bodies: the modeller's questions about any entity, apart from
// the topology wrappers that each know one kind.
#pragma once

#include <cstdint>

#include "modeler/kv_krn_entity.h"

namespace KvModeler::Query {
// Each false for null.
bool isEntityBody(const ENTITY* entity);
bool isEntityLump(const ENTITY* entity);
bool isEntityShell(const ENTITY* entity);
bool isEntityFace(const ENTITY* entity);
bool isEntityLoop(const ENTITY* entity);
bool isEntityCoedge(const ENTITY* entity);
bool isEntityEdge(const ENTITY* entity);
bool isEntityVertex(const ENTITY* entity);

// A number no other body made in this process has had: a body freed and a
// new one made at its address answer different serials. 0 for anything but
// a body.
std::uint64_t bodySerial(const ENTITY* body);
}  // namespace KvModeler::Query

namespace KvModeler::Repair {
// Whether OCCT's checker finds the entity's shape valid (for a lump,
// shell or loop, the solid, shell or wire it stands for). The level is the
// kernel's and changes nothing here. False for null, a coedge, or when the
// checker fails.
bool checkEntity(const ENTITY* entity, int level);
}  // namespace KvModeler::Repair

namespace KvModeler::Base {
// A new body over a deep copy of the shape of the body the entity belongs
// to; the caller owns it (`deleteEntity`). Null for null, or when the
// kernel fails. The flags are the kernel's and change nothing here.
ENTITY* copyWithOwner(const ENTITY* entity, bool withAttributes, bool withGeometry);
}  // namespace KvModeler::Base
