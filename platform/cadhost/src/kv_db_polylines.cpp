/*
 * Picks the heavy polyline class from flag bits. Bit 64 is tested before bit 8, so flags 72 make a
 * polyface mesh; neither bit gives null.
 */
#include "cadhost/kv_db_entity.h"
#include "kv_db_entity_families.h"

namespace {
constexpr std::int64_t kPolyline3d = 8;
constexpr std::int64_t kPolyfaceMesh = 64;
}  // namespace

void kvdbRegisterPolylineClasses() {}

std::unique_ptr<KvDbObject> kvdbMakeHeavyPolyline(std::int64_t flags) {
  if ((flags & kPolyfaceMesh) != 0) return std::make_unique<KvDbPolyFaceMesh>();
  if ((flags & kPolyline3d) != 0) return std::make_unique<KvDb3dPolyline>();
  return nullptr;
}

std::unique_ptr<KvDbObject> kvdbMakeVertex(const KvRxClass*, std::int64_t) { return nullptr; }
