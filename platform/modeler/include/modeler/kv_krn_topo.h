// The topology wrappers of the modeller: each is a value around one kernel
// entity of its kind (or none, when `isNull`), and answers the entities
// around it in the graph's fixed order. A wrapper made around an entity of
// another kind is null.
#pragma once

#include "modeler/kv_krn_entity.h"

namespace KRN {
class curve_xs;
class pcurve_xs;
class surface_xs;

// What a conical face's surface is: a cone or cylinder over a circle or an
// ellipse; a cylinder is the cone of no half-angle.
class cone_const_xs {
 public:
  cone_const_xs() = default;
  cone_const_xs(bool circular, bool cylindrical) : circular_(circular), cylindrical_(cylindrical) {}
  bool circular() const { return circular_; }
  bool cylindrical() const { return cylindrical_; }

 private:
  bool circular_ = true;
  bool cylindrical_ = true;
};
}  // namespace KRN

namespace KvModeler {
// A point in a body's coordinates, and a point of a surface's parameter
// plane.
struct Position3d {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};
struct Param2d {
  double u = 0.0;
  double v = 0.0;
};
}  // namespace KvModeler

namespace KvModeler::Topo {

class KvKrnBody;
class KvKrnLump;
class KvKrnShell;
class KvKrnFace;
class KvKrnLoop;
class KvKrnCoedge;
class KvKrnEdge;
class KvKrnVertex;

// What a shell is to its lump (`KvKrnShell::isExternal`).
enum ShellType { kShellUnknown = 0, kShellExternal = 1, kShellInternal = 2 };

class KvKrnTopology {
 public:
  bool isNull() const { return entity_ == nullptr; }
  ENTITY* entity() const { return entity_; }
  bool operator==(const KvKrnTopology& other) const { return entity_ == other.entity_; }

 protected:
  KvKrnTopology(ENTITY* entity, EntityType type) : entity_(entity != nullptr && entity->type() == type ? entity : nullptr) {}

 private:
  ENTITY* entity_;
};

class KvKrnBody : public KvKrnTopology {
 public:
  explicit KvKrnBody(ENTITY* entity = nullptr) : KvKrnTopology(entity, EntityType::kBody) {}
  KvKrnLump getFirstLump() const;
  // Every lump is a solid whose shells are all closed (and there is one).
  bool isClosedSolid() const;
  // Every face of the body, lump by lump, shell by shell.
  void getFaces(ENTITY_LIST& faces) const;
  // A new body over a deep copy of this one's shape; the caller owns it
  // (`Base::deleteEntity`). Null for a null body or when the kernel fails.
  // The flag is the kernel's and changes nothing here.
  ENTITY* copy(bool withGeometry = true) const;
};

class KvKrnLump : public KvKrnTopology {
 public:
  explicit KvKrnLump(ENTITY* entity = nullptr) : KvKrnTopology(entity, EntityType::kLump) {}
  // The next lump of the body; none after the last. The flag is the
  // kernel's and changes nothing here.
  KvKrnLump getNext(bool flag = false) const;
  KvKrnShell getFirstShell() const;
  KvKrnBody getBody() const;
  void getFaces(ENTITY_LIST& faces) const;
};

class KvKrnShell : public KvKrnTopology {
 public:
  explicit KvKrnShell(ENTITY* entity = nullptr) : KvKrnTopology(entity, EntityType::kShell) {}
  KvKrnShell getNext(bool flag = false) const;
  KvKrnFace getFirstFace() const;
  KvKrnLump getLump() const;
  void getFaces(ENTITY_LIST& faces) const;
  // Whether the shell bounds its lump from outside (a solid's outer shell,
  // or a sheet) or from inside (a void); false for a null shell.
  bool isExternal(ShellType& type) const;
};

class KvKrnFace : public KvKrnTopology {
 public:
  explicit KvKrnFace(ENTITY* entity = nullptr) : KvKrnTopology(entity, EntityType::kFace) {}
  KvKrnFace getNext(bool flag = false) const;
  // The outer loop first, then the inner loops.
  KvKrnLoop getFirstLoop() const;
  KvKrnShell getShell() const;
  KvKrnBody getBody() const;
  // The face's edges, loop by loop in coedge order, each once; degenerate
  // edges only with `withDegenerate`.
  void getEdges(ENTITY_LIST& edges, bool withDegenerate = false) const;
  // The face's normal points against its surface's.
  bool isReversed() const;

  // What the face's surface is. The tests overlap as the callers ask them
  // in turn: a cylinder and a cone, over a circle or an ellipse, are all
  // conical; none holds for a null face or one without a surface (the
  // callers ask isDegenerate first, which measures the face).
  // A face without a surface, or without area.
  bool isDegenerate() const;
  // A B-spline or Bezier surface, whatever its shape.
  bool isSpline() const;
  // A plane; `point` and `normal` (each optional) get a point of it and
  // its normal as the face's outside sees it.
  bool isPlanar(double* point = nullptr, double* normal = nullptr) const;
  bool isConical() const;
  // The conical surface as the kernel holds it; false for a face that is
  // not conical.
  bool getUntransformedSurface(KRN::cone_const_xs& cone) const;
  bool isSpherical() const;
  bool isToroidal() const;
  // The parameters of the surface point nearest to `point`; false for a
  // null face, one without a surface, or when the kernel cannot project.
  bool paramOf(const Position3d& point, Param2d& param) const;
  // The face's surface in the body's coordinates, bounded by the face's
  // parameter box; a new surface the caller owns, or null for a null face
  // or one without a surface. The flags are the kernel's and change
  // nothing here.
  KRN::surface_xs* getSurface(bool withRange = true, bool copyGeometry = false, bool approximate = false) const;
};

class KvKrnLoop : public KvKrnTopology {
 public:
  explicit KvKrnLoop(ENTITY* entity = nullptr) : KvKrnTopology(entity, EntityType::kLoop) {}
  KvKrnLoop getNext(bool flag = false) const;
  KvKrnCoedge getStartCoedge() const;
  KvKrnFace getFace() const;
  void getEdges(ENTITY_LIST& edges) const;
  void getVertices(ENTITY_LIST& vertices) const;
  // Every loop of a face but its outer one.
  bool isInternal() const;
};

class KvKrnCoedge : public KvKrnTopology {
 public:
  explicit KvKrnCoedge(ENTITY* entity = nullptr) : KvKrnTopology(entity, EntityType::kCoedge) {}
  // The coedges of a loop form a ring in the loop's direction.
  KvKrnCoedge getNext() const;
  KvKrnCoedge getPrevious() const;
  // The next coedge of the same edge; the coedges of an edge form a ring,
  // and an edge with one coedge has no partner.
  KvKrnCoedge getPartner() const;
  KvKrnLoop getLoop() const;
  KvKrnEdge getEdge() const;
  // Where the coedge begins and ends in the loop's direction.
  KvKrnVertex getStart() const;
  KvKrnVertex getEnd() const;
  // The coedge runs against its edge.
  bool isReversed() const;
  // The coedge's curve in its face's parameter plane, over the edge's
  // parameter range and direction (a seam's two coedges have two); a new
  // curve the caller owns, or null when there is none.
  KRN::pcurve_xs* getParamCurve() const;
};

class KvKrnEdge : public KvKrnTopology {
 public:
  explicit KvKrnEdge(ENTITY* entity = nullptr) : KvKrnTopology(entity, EntityType::kEdge) {}
  KvKrnCoedge getCoedge() const;
  KvKrnVertex getStartVertex() const;
  KvKrnVertex getEndVertex() const;
  KvKrnBody getBody() const;
  // An edge of no length, as at a sphere's poles.
  bool isDegenerate() const;
  // The edge's curve in the body's coordinates over the edge's range, in
  // the edge's direction; a new curve the caller owns, or null for an edge
  // without one. The flags are the kernel's and change nothing here.
  KRN::curve_xs* getCurve(bool withRange = true, bool copyGeometry = false, bool approximate = false) const;
  // The edge runs against its curve's parameter. The graph keeps every
  // edge in its curve's own direction, so this is false for every edge.
  bool isReversed() const;

  // What the edge's curve is; an ellipse test holds for circles too, as
  // the callers ask the circle test only after it. None holds for a null
  // or degenerate edge.
  bool isLinear() const;
  bool isElliptical() const;
  bool isCircular() const;
  // A B-spline or Bezier curve.
  bool isSpline() const;
};

class KvKrnVertex : public KvKrnTopology {
 public:
  explicit KvKrnVertex(ENTITY* entity = nullptr) : KvKrnTopology(entity, EntityType::kVertex) {}
  // The vertex's edges in the body's order; none past the last.
  KvKrnEdge getEdge(int index) const;
  void getEdges(ENTITY_LIST& edges) const;
  // The coedges of the vertex's edges, each once.
  void getCoedges(ENTITY_LIST& coedges) const;
  KvKrnBody getBody() const;
  // The vertex's position in the body's coordinates (the origin for a null
  // vertex). Bodies carry no transform of their own, so the flag, which
  // would ask for one, changes nothing.
  Position3d getPoint(bool transformed = false) const;
};

}  // namespace KvModeler::Topo
