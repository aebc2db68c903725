// What the heavy polylines and meshes share inside the host: appending to a
// run of followers with the end marker an owner in a database needs,
// taking the end marker (which brings held followers into the database),
// and reading and moving vertex positions in either state.
#pragma once

#include <cmath>
#include <initializer_list>
#include <vector>

#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_follower_run.h"
#include "cadhost/kv_ge.h"
#include "kv_db_model_support.h"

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

inline bool kvdbIsFiniteTransform(const KvGeMatrix3d& transform) {
  for (const auto& row : transform.entry)
    for (double value : row)
      if (!std::isfinite(value)) return false;
  return true;
}

template <class Vertex>
std::vector<KvGePoint3d> kvdbPositionsOf(const KvDbFollowerRun& run) {
  std::vector<KvGePoint3d> positions;
  run.forEach([&](const KvDbEntity& follower) {
    if (const auto* vertex = Vertex::cast(&follower)) positions.push_back(vertex->position());
  });
  return positions;
}

// Moves the world positions of a run's vertices; eInvalidInput for a
// transform that is not finite.
template <class Vertex>
Kv::ErrorStatus kvdbMoveVertices(KvDbFollowerRun& run, const KvGeMatrix3d& transform) {
  if (!kvdbIsFiniteTransform(transform)) return Kv::eInvalidInput;
  run.forEachForWrite([&](KvDbEntity& follower) {
    if (auto* vertex = Vertex::cast(&follower)) {
      KvGePoint3d position = vertex->position();
      vertex->setPosition(position.transformBy(transform));
    }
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
