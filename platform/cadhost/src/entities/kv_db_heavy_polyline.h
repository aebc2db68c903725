// What the heavy polylines and meshes (and, for their attributes, block
// references) share inside the host: appending to a
// run of followers with the end marker an owner in a database needs,
// taking the end marker (which brings held followers into the database),
// and reading and moving vertex positions in either state.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_follower_run.h"
#include "geometry/kv_ge.h"
#include "database/kv_db_model_support.h"
#include "geometry/kv_db_ocs.h"

// Adds `follower` to `run`; an owner in a database gets its end marker with
// its first follower when it has none yet.
inline Kv::ErrorStatus kvdbAppendToRun(const KvDbEntity& owner, KvDbFollowerRun& run, KvDbEntity* follower,
                                       KvDbObjectId& id, KvDbObjectId& sequenceEnd) {
  if (Kv::ErrorStatus status = run.append(owner, follower, id); status != Kv::eOk) return status;
  if (owner.database() == nullptr || !sequenceEnd.isNull()) return Kv::eOk;
  return kvdbMakeSequenceEnd(owner, sequenceEnd);
}

// Takes `marker` as the owner's end marker, then brings the followers the
// owner held into its database, run after run.
inline Kv::ErrorStatus kvdbAdoptSequenceEnd(const KvDbEntity& owner, std::initializer_list<KvDbFollowerRun*> runs,
                                            KvDbObjectId marker, KvDbObjectId& sequenceEnd) {
  if (Kv::ErrorStatus status = kvdbAdoptFollower(owner, marker, {KvDbSequenceEnd::desc()}); status != Kv::eOk)
    return status;
  sequenceEnd = marker;
  for (KvDbFollowerRun* run : runs) {
    if (Kv::ErrorStatus status = run->joinDatabase(owner); status != Kv::eOk) return status;
  }
  return Kv::eOk;
}

template <class Vertex>
std::vector<KvGePoint3d> kvdbPositionsOf(const KvDbFollowerRun& run) {
  std::vector<KvGePoint3d> positions;
  run.forEach([&](const KvDbEntity& follower) {
    if (const auto* vertex = Vertex::cast(&follower)) positions.push_back(vertex->position());
  });
  return positions;
}

// Moves the world positions of a run's vertices; eInvalidInput, with no
// vertex moved, for a transform that is not finite or takes a vertex past
// what a double holds.
template <class Vertex>
Kv::ErrorStatus kvdbMoveVertices(KvDbFollowerRun& run, const KvGeMatrix3d& transform) {
  if (!transform.isFinite()) return Kv::eInvalidInput;
  std::vector<KvGePoint3d> moved = kvdbPositionsOf<Vertex>(run);
  for (KvGePoint3d& position : moved) {
    if (!kvdbIsFinite(position.transformBy(transform))) return Kv::eInvalidInput;
  }
  std::size_t next = 0;
  run.forEachForWrite([&](KvDbEntity& follower) {
    if (auto* vertex = Vertex::cast(&follower)) vertex->setPosition(moved[next++]);
  });
  return Kv::eOk;
}

// The extents of world positions; eNotApplicable for none.
inline Kv::ErrorStatus kvdbExtentsOf(const std::vector<KvGePoint3d>& points, KvDbExtents& extents) {
  if (points.empty()) return Kv::eNotApplicable;
  KvDbExtents result;
  for (const KvGePoint3d& p : points) result.addPoint(p);
  extents = result;
  return Kv::eOk;
}
