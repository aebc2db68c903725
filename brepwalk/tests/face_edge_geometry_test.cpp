// The surfaces of faces and the curves of edges, checked against OCCT's
// own geometry of the same faces and edges, directly and through inserts.
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>
#include <TopoDS.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "brepwalk/kv_br_brep_data.h"
#include "brepwalk/kv_br_traverser.h"
#include "drawing_fixture.h"
#include "geometry/kv_ge_surfaces.h"
#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_topo.h"

namespace {

using namespace brepwalk_test;

KvGePoint3d pointOf(const gp_Pnt& p) { return {p.X(), p.Y(), p.Z()}; }

// OCCT's own surface and curve of what a handle is bound to.
Handle(Geom_Surface) occtSurface(const KvBrFace& face) {
  // getEntity gives an untyped pointer, so it is cast back to the modeller's ENTITY before its
  // OCCT shape can be looked up. BRep_Tool::Surface applies the face's location, but neither its
  // trimming nor its orientation.
  const auto* entity = static_cast<const KvModeler::ENTITY*>(face.getEntity());
  return BRep_Tool::Surface(TopoDS::Face(*KvModeler::shapeOf(entity)));
}

// With the edge's range on it.
Handle(Geom_Curve) occtCurve(const KvBrEdge& edge, double& first, double& last) {
  // BRep_Tool::Curve writes the edge's parameter range into first and last. An edge without a 3D
  // curve, such as one collapsed to a point, would give a null handle, so callers pass only edges
  // that have one.
  const auto* entity = static_cast<const KvModeler::ENTITY*>(edge.getEntity());
  return BRep_Tool::Curve(TopoDS::Edge(*KvModeler::shapeOf(entity)), first, last);
}

const KvGeTol kClose(1e-9, 1e-9);

// Distance from a point to OCCT's surface.
double offSurface(const Handle(Geom_Surface)& surface, const KvGePoint3d& p) {
  GeomAPI_ProjectPointOnSurf projection(gp_Pnt(p.x, p.y, p.z), surface);
  // LowerDistance throws when no projection was found. The huge value makes the callers' "less
  // than" checks fail instead.
  return projection.NbPoints() > 0 ? projection.LowerDistance() : 1e300;
}

// Visits a 6 by 6 grid that includes both ends of each range: a u range from 0 to 3 is sampled at
// 0, 0.6, 1.2 and so on up to 3. The check gets u and v too, so it can evaluate OCCT's surface at
// the same parameters. An empty range fails the test, since all the samples would otherwise fall
// on one line or point. That assertion leaves only this helper, and the caller carries on.
void sampleSurface(const KvGeSurface& surface, const std::function<void(double, double, const KvGePoint3d&)>& check) {
  KvGeInterval rangeU;
  KvGeInterval rangeV;
  surface.getEnvelope(rangeU, rangeV);
  ASSERT_GT(rangeU.length(), 0.0);
  ASSERT_GT(rangeV.length(), 0.0);
  for (int i = 0; i <= 5; ++i) {
    for (int j = 0; j <= 5; ++j) {
      const double u = rangeU.lowerBound() + rangeU.length() * i / 5;
      const double v = rangeV.lowerBound() + rangeV.length() * j / 5;
      check(u, v, surface.evalPoint(u, v));
    }
  }
}

// Takes 17 points, both ends included; on an interval of length 2π the step is π/8. As with
// surfaces, an empty interval is a failure and not a silent pass.
void sampleCurve(const KvGeCurve3d& curve, const std::function<void(double, const KvGePoint3d&)>& check) {
  KvGeInterval interval;
  curve.getInterval(interval);
  ASSERT_GT(interval.length(), 0.0);
  for (int i = 0; i <= 16; ++i) {
    const double t = interval.lowerBound() + interval.length() * i / 16;
    check(t, curve.evalPoint(t));
  }
}

class FaceEdgeGeometry : public DrawingTest {};

TEST_F(FaceEdgeGeometry, ACircularEdgesCurvesLieOnTheCircle) {
  const KvBrBrep cylinder = brepOf(BRepPrimAPI_MakeCylinder(2, 3).Shape());
  int circles = 0;
  for (const KvBrEdge& edge : edgesOf(cylinder)) {
    // Starts as a kind that the circle test below would reject, so an answer that was never
    // written cannot count as a circle.
    KvGe::EntityId kind = KvGe::kExternalCurve3d;
    ASSERT_EQ(edge.getCurveType(kind), KvBr::kOk);
    // The cylinder's straight seam edge is passed over; only the two rims are checked.
    if (kind != KvGe::kCircArc3d) continue;
    ++circles;
    KvGeNurbCurve3d nurb;
    double achieved = -1.0;
    ASSERT_EQ(edge.getCurveAsNurb(nurb, nullptr, &achieved), KvBr::kOk);
    // A circle has an exact rational spline form, so the reported error is zero. The starting
    // value of -1 shows that it was really written.
    EXPECT_EQ(achieved, 0.0);
    double height = -1.0;
    sampleCurve(nurb, [&](double, const KvGePoint3d& p) {
      EXPECT_NEAR(std::hypot(p.x, p.y), 2.0, 1e-9);
      // The first sample fixes the height and the later ones must match it. The rims lie at z = 0
      // and z = 3, so -1 can stand for "not yet known".
      if (height < 0.0) height = p.z;
      EXPECT_NEAR(p.z, height, 1e-9);
    });
    KvGeCurve3d* curve = nullptr;
    ASSERT_EQ(edge.getCurve(curve), KvBr::kOk);
    // getCurve hands over a new object; taking ownership at once frees it even if a later
    // assertion returns early.
    const std::unique_ptr<KvGeCurve3d> owned(curve);
    // The curve comes back as an external wrapper, although getCurveType named the circle inside
    // it.
    EXPECT_TRUE(curve->isKindOf(KvGe::kExternalCurve3d));
    double first = 0.0;
    double last = 0.0;
    const Handle(Geom_Curve) own = occtCurve(edge, first, last);
    sampleCurve(*curve, [&](double t, const KvGePoint3d& p) {
      // Compared at the same t, so this checks that the wrapper keeps OCCT's parameters, which
      // lying on the circle alone would not show.
      EXPECT_NEAR(p.distanceTo(pointOf(own->Value(t))), 0, 1e-12);
    });
  }
  // Without this count the test would pass if no edge were recognised as a circle.
  EXPECT_EQ(circles, 2);
}

TEST_F(FaceEdgeGeometry, SurfacesOfPlanesSpheresAndSplinesLieOnTheFaces) {
  // Each shape has faces of a single kind, so one expected kind serves for all the faces of a
  // case.
  const struct {
    const char* name;
    TopoDS_Shape shape;
    KvGe::EntityId kind;
  } cases[] = {
      {"box", BRepPrimAPI_MakeBox(1, 2, 3).Shape(), KvGe::kPlane},
      {"sphere", BRepPrimAPI_MakeSphere(2).Shape(), KvGe::kSphere},
      {"spline patch", nurbsPatch(), KvGe::kNurbSurface},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<KvBrFace> faces = facesOf(brepOf(c.shape));
    // An empty list would skip every check below and pass.
    ASSERT_FALSE(faces.empty());
    for (const KvBrFace& face : faces) {
      KvGe::EntityId kind = KvGe::kExternalBoundedSurface;
      ASSERT_EQ(face.getSurfaceType(kind), KvBr::kOk);
      EXPECT_EQ(kind, c.kind);
      const Handle(Geom_Surface) own = occtSurface(face);
      KvGeSurface* surface = nullptr;
      ASSERT_EQ(face.getSurface(surface), KvBr::kOk);
      const std::unique_ptr<KvGeSurface> owned(surface);
      EXPECT_TRUE(surface->isKindOf(KvGe::kExternalBoundedSurface));
      sampleSurface(*surface, [&](double u, double v, const KvGePoint3d& p) {
        // The wrapper keeps OCCT's parameters, so points are compared pairwise at equal u and v.
        EXPECT_NEAR(p.distanceTo(pointOf(own->Value(u, v))), 0.0, 1e-12);
      });
      KvGeNurbSurface nurb;
      const double required = 0.01;
      double achieved = -1.0;
      ASSERT_EQ(face.getSurfaceAsNurb(nurb, &required, &achieved), KvBr::kOk);
      // A tolerance of 0.01 is allowed, yet zero is expected: planes, spheres and splines convert
      // exactly, so none of the allowance is used.
      EXPECT_EQ(achieved, 0.0);
      // Only the distance to the surface is checked here, because a spline form of a sphere need
      // not have the sphere's own parameters.
      sampleSurface(nurb, [&](double, double, const KvGePoint3d& p) { EXPECT_LT(offSurface(own, p), 1e-9); });
    }
  }
}

TEST_F(FaceEdgeGeometry, TheTrimmedNurbsOfACylindersSideLieOnTheCylinder) {
  const KvBrBrep cylinder = brepOf(BRepPrimAPI_MakeCylinder(2, 3).Shape());
  int sides = 0;
  for (const KvBrFace& face : facesOf(cylinder)) {
    KvGe::EntityId kind = KvGe::kExternalBoundedSurface;
    ASSERT_EQ(face.getSurfaceType(kind), KvBr::kOk);
    // Skips the two flat caps.
    if (kind != KvGe::kCylinder) continue;
    ++sides;
    unsigned int count = 99;
    KvGeExternalBoundedSurface** surfaces = nullptr;
    ASSERT_EQ(face.getSurfaceAsTrimmedNurbs(count, surfaces), KvBr::kOk);
    // The array and the surfaces in it are separate allocations, both owned by the caller: the
    // array goes with delete[], each surface with delete.
    const std::unique_ptr<KvGeExternalBoundedSurface*[]> array(surfaces);
    std::vector<std::unique_ptr<KvGeExternalBoundedSurface>> owned(surfaces, surfaces + count);
    ASSERT_EQ(count, 1u) << "one face, converted";
    for (const auto& surface : owned) {
      ASSERT_NE(surface, nullptr);
      KvGeNurbSurface nurb;
      ASSERT_TRUE(surface->isNurbSurface(nurb)) << "its geometry is a spline now";
      // Samples the trimmed surface and the spline taken out of it, so an error in either one
      // shows.
      const KvGeSurface* both[] = {surface.get(), &nurb};
      for (const KvGeSurface* s : both) {
        sampleSurface(*s, [&](double, double, const KvGePoint3d& p) {
          EXPECT_NEAR(std::hypot(p.x, p.y), 2.0, 1e-7);
          // The cylinder is 3 high from z = 0, so these bounds show that the surface stops at the
          // face's ends and doesn't run on along the axis.
          EXPECT_GE(p.z, -1e-9);
          EXPECT_LE(p.z, 3 + 1e-9);
        });
      }
    }
  }
  EXPECT_EQ(sides, 1);
}

// A box in a block, inserted moved and doubled, and once more stretched
// three times along y.
TEST_F(FaceEdgeGeometry, CurvesAndSurfacesFollowAnInsertOnlyWhereTheyCan) {
  const KvDbObjectId block = drawing_.addBlock(u"B");
  const KvDbObjectId solid = drawing_.addModelerEntity(bodyOf(boxShape(1, 2, 3)), block);
  const KvDbObjectId uniform = drawing_.addReference(block, KvGePoint3d(10, 0, 0), 0.0, 2.0);
  const KvDbObjectId nonUniform = drawing_.addReference(block, KvGePoint3d(0, 0, 0), 0.0, KvGeScale3d(1, 3, 1));
  KvGeMatrix3d doubled;
  // preMultBy puts the move after the scaling, as the insert does: the corner (1, 2, 3) becomes
  // (2, 4, 6) and then (12, 4, 6). The other order would double the move as well, giving (22, 4,
  // 6).
  doubled.setToScaling(2.0).preMultBy(KvGeMatrix3d().setToTranslation({10, 0, 0}));
  KvGeMatrix3d tripledInY;
  tripledInY.setToScaling(KvGeScale3d(1, 3, 1));

  const struct {
    const char* name;
    KvDbObjectId reference;
    // Refers to the matrices above, which outlive the table.
    const KvGeMatrix3d& transform;
    KvBr::ErrorStatus status;
  } cases[] = {
      {"uniformly scaled", uniform, doubled, KvBr::kOk},
      {"scaled three times along y", nonUniform, tripledInY, KvBr::kNonUniformTransform},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KvBrBrep brep;
    ASSERT_EQ(brep.set(pathTo({c.reference, solid})), KvBr::kOk);
    // True when the answers should carry the insert's transform. With kNonUniformTransform they
    // are still handed out, but in the block's own coordinates.
    const bool follows = c.status == KvBr::kOk;
    // Where a point of the untransformed geometry is expected in an answer.
    const auto expected = [&](const gp_Pnt& p, bool transformed) {
      KvGePoint3d point = pointOf(p);
      return transformed ? point.transformBy(c.transform) : point;
    };
    // Where a point of an answer lies in the untransformed geometry.
    KvGeMatrix3d inverse;
    // OCCT's geometry is that of the solid inside the block, so transformed answers are taken back
    // before they are compared: (12, 4, 6) returns to (1, 2, 3). Untransformed answers are used as
    // they are.
    ASSERT_TRUE(c.transform.inverse(inverse));
    const auto toLocal = [&](const KvGePoint3d& p) {
      KvGePoint3d local = p;
      return follows ? local.transformBy(inverse) : local;
    };
    for (const KvBrFace& face : facesOf(brep)) {
      const Handle(Geom_Surface) own = occtSurface(face);
      KvGeSurface* surface = nullptr;
      ASSERT_EQ(face.getSurface(surface), c.status);
      ASSERT_NE(surface, nullptr) << "handed out in either case";
      // The surface must be owned even when the status is an error, since one is handed out then
      // too.
      const std::unique_ptr<KvGeSurface> owned(surface);
      sampleSurface(*surface, [&](double u, double v, const KvGePoint3d& p) {
        EXPECT_LT(offSurface(own, toLocal(p)), 1e-9) << "transformed exactly when the status is kOk";
        // Leaves only the lambda, so the remaining samples are still checked for distance.
        if (follows) return;  // a scaled plane's parameters scale with it
        EXPECT_NEAR(p.distanceTo(pointOf(own->Value(u, v))), 0.0, 1e-12) << "left untransformed";
      });
      KvGeNurbSurface nurb;
      double achieved = -1.0;
      // Unlike the edge NURBS below, a face's NURBS keep the error status and the untransformed
      // shape under the stretched insert.
      ASSERT_EQ(face.getSurfaceAsNurb(nurb, nullptr, &achieved), c.status);
      EXPECT_DOUBLE_EQ(achieved, 0.0);
      ASSERT_TRUE(nurb.data().isValid()) << "assigned in either case";
      sampleSurface(nurb, [&](double, double, const KvGePoint3d& p) {
        EXPECT_LT(offSurface(own, toLocal(p)), 1e-9) << "transformed exactly when the status is kOk";
      });
    }
    int edges = 0;
    for (const KvBrEdge& edge : edgesOf(brep)) {
      ++edges;
      double first = 0.0;
      double last = 0.0;
      const Handle(Geom_Curve) own = occtCurve(edge, first, last);
      KvGeCurve3d* curve = nullptr;
      ASSERT_EQ(edge.getCurve(curve), c.status);
      ASSERT_NE(curve, nullptr);
      const std::unique_ptr<KvGeCurve3d> owned(curve);
      KvGeInterval interval;
      curve->getInterval(interval);
      // Compares the ends and not equal parameters, as scaling may change the interval. Matching
      // lower to first and upper to last also fixes the curve's direction.
      EXPECT_TRUE(curve->evalPoint(interval.lowerBound()).isEqualTo(expected(own->Value(first), follows), kClose));
      EXPECT_TRUE(curve->evalPoint(interval.upperBound()).isEqualTo(expected(own->Value(last), follows), kClose));
      KvGeNurbCurve3d nurb;
      double achieved = -1.0;
      ASSERT_EQ(edge.getCurveAsNurb(nurb, nullptr, &achieved), KvBr::kOk) << "NURBS follow any affine map";
      EXPECT_DOUBLE_EQ(achieved, 0.0);
      nurb.getInterval(interval);
      // Always expects the transformed point, even where getCurve above left its curve
      // untransformed.
      EXPECT_TRUE(nurb.evalPoint(interval.lowerBound()).isEqualTo(expected(own->Value(first), true), kClose));
      EXPECT_TRUE(nurb.evalPoint(interval.upperBound()).isEqualTo(expected(own->Value(last), true), kClose));
    }
    // A box has twelve edges, so each must be met exactly once.
    EXPECT_EQ(edges, 12);

    const std::vector<KvBrFace> faces = facesOf(brep);
    unsigned int count = 0;
    KvGeExternalBoundedSurface** surfaces = nullptr;
    // One face is enough here: the box's faces are all planes under the same insert. As with
    // getSurface, the result arrives with the error status and has to be owned.
    ASSERT_EQ(faces.front().getSurfaceAsTrimmedNurbs(count, surfaces), c.status);
    const std::unique_ptr<KvGeExternalBoundedSurface*[]> array(surfaces);
    std::vector<std::unique_ptr<KvGeExternalBoundedSurface>> owned(surfaces, surfaces + count);
    ASSERT_EQ(count, 1u);
    const Handle(Geom_Surface) own = occtSurface(faces.front());
    sampleSurface(*owned[0],
                  [&](double, double, const KvGePoint3d& p) { EXPECT_LT(offSurface(own, toLocal(p)), 1e-9); });
  }
}

TEST_F(FaceEdgeGeometry, NegativeTolerancesAndUnsetHandlesAreRefused) {
  const KvBrBrep box = brepOf(boxShape());
  const KvBrFace face = facesOf(box).front();
  const KvBrEdge edge = edgesOf(box).front();
  const double negative = -1e-6;
  KvGeNurbSurface surfaceNurb;
  KvGeNurbCurve3d curveNurb;
  // The tolerance is refused before any result is assigned, so the spline keeps the invalid data
  // it was constructed with.
  EXPECT_EQ(face.getSurfaceAsNurb(surfaceNurb, &negative), KvBr::kNegativeValue);
  EXPECT_FALSE(surfaceNurb.data().isValid()) << "not touched";
  EXPECT_EQ(edge.getCurveAsNurb(curveNurb, &negative), KvBr::kNegativeValue);
  EXPECT_FALSE(curveNurb.data().isValid());

  // Default-constructed handles are bound to nothing, so each getter must report kEntityNotSet and
  // leave the null pointers below as they are.
  const KvBrFace unsetFace;
  const KvBrEdge unsetEdge;
  KvGeSurface* surface = nullptr;
  KvGeCurve3d* curve = nullptr;
  unsigned int count = 7;
  KvGeExternalBoundedSurface** surfaces = nullptr;
  EXPECT_EQ(unsetFace.getSurface(surface), KvBr::kEntityNotSet);
  EXPECT_EQ(unsetFace.getSurfaceAsNurb(surfaceNurb), KvBr::kEntityNotSet);
  EXPECT_EQ(unsetFace.getSurfaceAsTrimmedNurbs(count, surfaces), KvBr::kEntityNotSet);
  EXPECT_EQ(unsetEdge.getCurve(curve), KvBr::kEntityNotSet);
  EXPECT_EQ(unsetEdge.getCurveAsNurb(curveNurb), KvBr::kEntityNotSet);
  EXPECT_EQ(surface, nullptr);
  EXPECT_EQ(curve, nullptr);
  EXPECT_EQ(surfaces, nullptr);
}

TEST_F(FaceEdgeGeometry, ASpheresDegeneratePoleEdgesHaveNoCurve) {
  // Holds the body for the whole test, because the faces and edges below are taken from it.
  const KvModeler::OwnedBody sphere(bodyOf(BRepPrimAPI_MakeSphere(1).Shape()));
  KvModeler::ENTITY_LIST faces;
  KvModeler::Topo::KvKrnBody(sphere.get()).getFaces(faces);
  KvModeler::ENTITY_LIST all;
  // A sphere has a single face, bounded by a seam and two edges collapsed to points at the poles,
  // so the first face leads to all of them.
  KvModeler::Topo::KvKrnFace(faces[0]).getEdges(all, true);
  int poles = 0;
  for (int i = 0; i < all.count(); ++i) {
    if (!KvModeler::Topo::KvKrnEdge(all[i]).isDegenerate()) continue;
    ++poles;
    auto* data = new KvBrBrepData();
    // Binds the edge straight to its modeller entity, with no drawing or path involved. The cast
    // gives the null a type, so the call resolves to an overload taking a path pointer.
    ASSERT_EQ(data->set(all[i], static_cast<const KvDbFullSubentPath*>(nullptr)), KvBr::kOk);
    KvBrEdge edge;
    ASSERT_EQ(edge.set(data), KvBr::kOk);
    KvGeCurve3d* curve = nullptr;
    // The two getters report the same edge differently: getCurve finds no curve to wrap, while the
    // NURBS getter calls the geometry degenerate.
    EXPECT_EQ(edge.getCurve(curve), KvBr::kNoKernelEntity);
    EXPECT_EQ(curve, nullptr);
    KvGeNurbCurve3d nurb;
    EXPECT_EQ(edge.getCurveAsNurb(nurb), KvBr::kDegenerateGeometry);
  }
  // One edge for each pole; a count of zero would mean that the checks above never ran.
  EXPECT_EQ(poles, 2);
}

}  // namespace
