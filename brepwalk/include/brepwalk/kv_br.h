// The status every operation of the boundary-representation query module
// answers, and the small enums its handles share. Nothing is thrown across
// the module's border; the host's own status numbers pass through unchanged
// where a host call fails, so a status may hold a value not named here.
#pragma once

#include <cstdint>

namespace KvBr {

enum ErrorStatus : std::int32_t {
  kOk = 0,
  kNotImplemented = 1,
  kNotSupported = 2,
  kBadArgument = 3,
  kKernelFailed = 5,
  kOutOfMemory = 6,
  kInvalidPath = 16,
  kSubentNotFound = 24,
  kWrongObjectClass = 34,
  kForeignBrep = 35,
  kNullHandle = 123,
  kNonUniformTransform = 136,
  kEntityNotFound = 137,
  kNegativeValue = 151,
  kDegenerateGeometry = 153,
  kWrongTopologyKind = 230,
  kTransactionFailed = 250,
  kBrepModified = 3008,
  kUnsupportedTopology = 3013,
  kNoKernelEntity = 3020,
  kEntityNotSet = 3021,
};

// Whether a handle checks its data against the database before each query.
// Any value but kValidateEachQuery skips the check.
enum ValidationLevel : std::int32_t {
  kValidateEachQuery = 0,
  kSkipValidation = 1,
};

enum LoopType : std::int32_t {
  kLoopUnclassified = 0,
  kLoopExterior = 1,
  kLoopInterior = 2,
};

// How a point or a curve relates to an entity.
enum Relation : std::int32_t {
  kRelationUndetermined = 0,
  kRelationOutside = 1,
  kRelationInside = 2,
  kRelationBoundary = 3,
};

enum ShellType : std::int32_t {
  kShellUnclassified = 0,
  kShellExterior = 1,
  kShellInterior = 2,
};

}  // namespace KvBr
