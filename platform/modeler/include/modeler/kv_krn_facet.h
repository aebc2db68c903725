// The kernel's faceter: turns the faces of a body, lump, shell or single
// face into planar facets, then hands each face's facets, one by one, to a
// receiver. Meshing runs on a private copy of the entity's shape, so the
// drawing's own shapes never carry a triangulation the faceter left there.
//
// Facets are triangles. A request for at-most-four-edge facets is recorded
// but still answered with triangles: OCCT's mesher makes triangles only, and
// pairing them into quadrilaterals would invent elements the surface
// deflection was never checked against. Callers must accept three-edge
// facets whatever they asked for.
//
// Settings outside a sensible range are clamped, so no setting from outside
// can exhaust memory: the tolerance has a floor relative to the entity's
// size, the normal tolerance a floor of five degrees, and a face that would
// get more than `kMaxNodesPerFace` nodes is meshed again, coarser, until it
// fits. A normal tolerance or tolerance of 0 (or less) means "not set". The
// maximum edge length and the grid aspect ratio have no counterpart in
// OCCT's mesher; they are recorded and do not change the facets.
//
// Facet vertices run counter-clockwise seen from the face's outside (the
// side its normal points to); their normals come from the surface at the
// vertex; facets of no area (at a pole or an apex) are left out. Used from one thread at a time; nothing is thrown.
#pragma once

#include <memory>

#include "modeler/kv_krn_analyze.h"
#include "modeler/kv_krn_entity.h"
#include "modeler/kv_krn_topo.h"

namespace KvModeler {
// A direction in a body's coordinates.
struct Vector3d {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};
}  // namespace KvModeler

namespace KRN {

// No facets were made: compute was not run or failed, or the face is not
// one of the entity's.
inline constexpr int kNoFacets = 53001;
// The kernel failed while meshing.
inline constexpr int kMeshingFailed = 53002;
// The surface has no normal at the vertex (a pole or an apex).
inline constexpr int kNoNormal = 53003;
// The entity given to the faceter is not a body, lump, shell or face.
inline constexpr int kNotMeshable = 53004;

// One facet of a face as the receiver sees it; valid during the call only.
class facet {
 public:
  virtual ~facet() = default;
  virtual int vertex_count() const = 0;
  virtual KvModeler::Position3d position(int vertex) const = 0;
  // The surface's unit normal at the vertex, turned to the face's outside;
  // kNoNormal where the surface has none.
  virtual outcome normal(int vertex, KvModeler::Vector3d& normal) const = 0;
  virtual outcome uv(int vertex, KvModeler::Param2d& param) const = 0;
};

class KFX_FACET_ENTITY {
 public:
  // The receiver of one face's results.
  class face_output {
   public:
    virtual ~face_output() = default;
    // Before the face's first facet; a non-zero answer stops the output.
    virtual int face(KvModeler::ENTITY* /*face*/) { return 0; }
    // The face's node and facet counts, before its first facet.
    virtual int facet_vertices(int /*nodes*/, int /*facets*/) { return 0; }
    // Once per facet; a non-zero answer stops the output.
    virtual int per_facet(const facet& facet) = 0;
  };

  // Upper bound on the nodes of one face's mesh.
  static constexpr int kMaxNodesPerFace = 100000;

  explicit KFX_FACET_ENTITY(KvModeler::ENTITY* entity);
  KFX_FACET_ENTITY(const KFX_FACET_ENTITY&) = delete;
  KFX_FACET_ENTITY& operator=(const KFX_FACET_ENTITY&) = delete;
  ~KFX_FACET_ENTITY();

  // Each setting answers a failure only for a faceter without an entity.
  outcome set_index_mode(int mode);
  outcome set_max_edge_length(double length);
  // Facets become no smaller than the entity's size over this count.
  outcome set_max_grid_lines(unsigned count);
  // The largest distance between a facet and its surface.
  outcome set_tolerance(double tolerance);
  // The largest angle, in degrees, between the normals of one facet.
  outcome set_normal_tolerance(double degrees);
  outcome set_grid_aspect_ratio(double ratio);
  outcome set_max_facet_edges(int count);
  outcome set_quad_dominant(bool on);

  // Meshes every face of the entity: kNotMeshable for an entity the
  // faceter cannot mesh, kMeshingFailed when the kernel fails.
  outcome compute();
  // 0 before compute, or for a face not of the entity.
  int get_num_facets(const KvModeler::ENTITY* face) const;
  // Gives the face's facets to the receiver, in order; kNoFacets for a
  // face without any, the receiver's answer when it stopped the output.
  outcome get_face_results(KvModeler::ENTITY* face, face_output& output) const;

  // The tolerance meshing used (after the floor); 0 before compute.
  double tolerance_used() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace KRN

namespace KvModeler::KrnUtils {
// Bodies carry no transform of their own, so the entity changes nothing.
inline KvGePoint3d positionToKvGePoint3d(const Position3d& position, const ENTITY* /*entity*/) {
  return {position.x, position.y, position.z};
}
inline KvGeVector3d vectorToKvGeVector3d(const Vector3d& vector, const ENTITY* /*entity*/) {
  return {vector.x, vector.y, vector.z};
}
}  // namespace KvModeler::KrnUtils
