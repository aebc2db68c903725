// The value types of the host's database and geometry types, so property
// getters can answer ids, points, vectors and matrices.
#pragma once

#include "cadhost/kv_db_object.h"
#include "cadhost/kv_rx_value.h"
#include "geometry/kv_ge.h"

template <>
struct KvRxValueTypeOf<KvDbObjectId> {
  static const KvRxValueType& type();
};
template <>
struct KvRxValueTypeOf<KvGePoint3d> {
  static const KvRxValueType& type();
};
template <>
struct KvRxValueTypeOf<KvGeVector2d> {
  static const KvRxValueType& type();
};
template <>
struct KvRxValueTypeOf<KvGeMatrix3d> {
  static const KvRxValueType& type();
};
