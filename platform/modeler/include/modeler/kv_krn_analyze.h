// What the modeller measures of its entities: mass properties and volumes
// of closed solids, areas of faces and everything made of faces, lengths of
// edges and everything with edges. Each measure may be taken of the entity
// as a placement puts it (a block's insert transform, uniform or not), so a
// caller gets what it would measure in that space; none measures the
// entity as it is. All are computed by OCCT.
#pragma once

#include <vector>

#include "geometry/kv_ge.h"
#include "geometry/kv_ge_linear.h"
#include "modeler/kv_krn_entity.h"

namespace KvModeler::Analyze {

// At unit density: the volume, the centroid, the moments of inertia about
// the x, y and z axes and the products of inertia (∫yz, ∫zx, ∫xy) about the
// origin, and the principal moments and axes about the centroid. `unused`
// is the kernel's and is set to 0. False for anything but a closed solid
// body, or when the kernel fails; a tolerance above 0 asks for that
// relative accuracy.
bool massProps(const ENTITY* entity, double& unused, double& volume, KvGePoint3d& centroid, double moments[3],
               double products[3], double principalMoments[3], KvGeVector3d principalAxes[3], double tolerance,
               const KvGeMatrix3d* placement = nullptr);
bool volume(const ENTITY* entity, double& volume, double tolerance, const KvGeMatrix3d* placement = nullptr);
// The summed length of the entity's edges, each once (a seam once, poles
// none). False for a vertex, a coedge or null, or when the kernel fails.
bool length(const ENTITY* entity, double& length, const KvGeMatrix3d* placement = nullptr);

// The entity's box, tight around its geometry (not widened by the shapes'
// tolerances) whatever `tight` asks; with a placement, the box around the
// placed corners of that box. False for null, a coedge, or an entity with
// nothing to bound.
bool boundingBox(const ENTITY* entity, bool tight, const KvGeMatrix3d* placement, KvGeBoundBlock3d& box);

// Where the ray from `origin` along `direction` meets the entity (a body,
// face or edge), in order along the ray: the entity met (a vertex or an
// edge where the ray meets faces on their boundary, each met point once)
// and its parameter t, the point being origin + t × direction. Points
// closer than `tolerance` are one. False when the kernel fails.
bool entityRayTest(const KvGePoint3d& origin, const KvGeVector3d& direction, double tolerance, const ENTITY* entity,
                   std::vector<ENTITY*>& hits, std::vector<double>& params);

}  // namespace KvModeler::Analyze

namespace KRN {

// How a kernel computation went: 0 when it did what was asked.
struct outcome {
  int code = 0;
  bool ok() const { return code == 0; }
};

// The area computation did not reach the accuracy asked for.
inline constexpr int kAccuracyNotReached = 49018;
// The entity has no faces to measure.
inline constexpr int kNothingToMeasure = 49001;

// The kernel's area computation: set the accuracy and the entity, then ask.
class KFX_MASSPROP {
 public:
  // A relative accuracy; 0 or less leaves it to the kernel.
  void set_accuracy(double accuracy) { accuracy_ = accuracy; }
  void set_data(const KvModeler::ENTITY* entity) { entity_ = entity; }
  void set_placement(const KvGeMatrix3d* placement) { placement_ = placement; }
  // The area and the accuracy reached (0 when the kernel reports none).
  outcome compute_area(double& area, double& achieved) const;

 private:
  double accuracy_ = 0.0;
  const KvModeler::ENTITY* entity_ = nullptr;
  const KvGeMatrix3d* placement_ = nullptr;
};

}  // namespace KRN
