// Kernel surfaces of real faces against OCCT's own evaluation, bodies made
// of faces and converted to splines, edges over the geometry library's
// curves, and how such edges lie relative to a box.
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_Surface.hxx>
#include <TopoDS.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "geometry/kv_ge_linear.h"
#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_create.h"
#include "modeler/kv_krn_curves.h"
#include "modeler/kv_krn_relationship.h"
#include "modeler/kv_krn_surfaces.h"
#include "modeler/kv_krn_topo.h"

namespace {

using namespace KvModeler;
using namespace KvModeler::Topo;

using BodyPtr = OwnedBody;

std::vector<KvKrnFace> facesOf(const ENTITY* body) {
  ENTITY_LIST list;
  KvKrnBody(const_cast<ENTITY*>(body)).getFaces(list);
  std::vector<KvKrnFace> faces;
  for (int i = 0; i < list.count(); ++i) faces.emplace_back(list[i]);
  return faces;
}

// Samples over the surface's envelope.
template <class Check>
void sample(const KvGeSurface& surface, Check check) {
  KvGeInterval rangeU;
  KvGeInterval rangeV;
  surface.getEnvelope(rangeU, rangeV);
  ASSERT_GT(rangeU.length(), 0.0);
  ASSERT_GT(rangeV.length(), 0.0);
  for (int i = 0; i <= 6; ++i) {
    for (int j = 0; j <= 6; ++j) {
      const double u = rangeU.lowerBound() + rangeU.length() * i / 6;
      const double v = rangeV.lowerBound() + rangeV.length() * j / 6;
      check(u, v, surface.evalPoint(u, v));
    }
  }
}

TEST(KernelSurfaces, BoundedAndNurbsSurfacesMatchTheKernelsOwn) {
  const struct {
    const char* name;
    TopoDS_Shape shape;
  } cases[] = {
      {"box", BRepPrimAPI_MakeBox(1, 2, 3).Shape()},
      {"sphere", BRepPrimAPI_MakeSphere(2).Shape()},
      {"cylinder", BRepPrimAPI_MakeCylinder(1, 2).Shape()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BodyPtr body(Create::bodyFromShape(c.shape));
    for (const KvKrnFace& face : facesOf(body.get())) {
      const Handle(Geom_Surface) own = BRep_Tool::Surface(TopoDS::Face(*shapeOf(face.entity())));
      const std::unique_ptr<KvGeExternalBoundedSurface> bounded(Geom::newBoundedSurface(face, true));
      ASSERT_NE(bounded, nullptr);
      EXPECT_EQ(bounded->externalKind(), 0);
      sample(*bounded, [&](double u, double v, const KvGePoint3d& p) {
        const gp_Pnt expected = own->Value(u, v);
        EXPECT_NEAR(p.distanceTo({expected.X(), expected.Y(), expected.Z()}), 0.0, 1e-12);
      });
      const std::unique_ptr<KRN::surface_xs> kernel(face.getSurface(true, false, false));
      const std::unique_ptr<KvGeSurface> nurbs(Geom::KvKrnSplineSurface(kernel.get()).getGeSurface(true));
      ASSERT_NE(nurbs, nullptr);
      ASSERT_TRUE(nurbs->isKindOf(KvGe::kNurbSurface));
      // The NURBS form has its own parameters and spans the face's whole
      // parameter box (a disc's square): its points lie on the surface.
      sample(*nurbs, [&](double, double, const KvGePoint3d& p) {
        GeomAPI_ProjectPointOnSurf projection(gp_Pnt(p.x, p.y, p.z), own);
        ASSERT_GT(projection.NbPoints(), 0);
        EXPECT_LT(projection.LowerDistance(), 1e-9) << p.x << " " << p.y << " " << p.z;
      });
    }
  }
}

TEST(KernelSurfaces, ABodyOfOneFaceConvertsToSplinesInPlace) {
  const BodyPtr cylinder(Create::bodyFromShape(BRepPrimAPI_MakeCylinder(1, 2).Shape()));
  ENTITY* side = nullptr;
  for (const KvKrnFace& face : facesOf(cylinder.get())) {
    if (face.isConical()) side = face.entity();
  }
  ASSERT_NE(side, nullptr);
  const BodyPtr single(Create::bodyFromFaces(1, &side));
  ASSERT_NE(single, nullptr);
  ASSERT_EQ(facesOf(single.get()).size(), 1u);
  const BodyPtr copy(KvKrnBody(single.get()).copy(true));
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(Geom::convertToSpline(copy.get()));
  const std::vector<KvKrnFace> converted = facesOf(copy.get());
  ASSERT_EQ(converted.size(), 1u);
  EXPECT_TRUE(converted[0].isSpline());
  EXPECT_EQ(converted[0].getBody().entity(), copy.get()) << "the new graph names the same body";
  EXPECT_TRUE(KvKrnFace(side).isConical()) << "the original is untouched";
  EXPECT_FALSE(Geom::convertToSpline(side)) << "only bodies convert";
  ENTITY* notFace = cylinder.get();
  EXPECT_EQ(Create::bodyFromFaces(1, &notFace), nullptr);
}

TEST(KernelRelationships, EdgesOverCurvesLieInOnOrApartFromABox) {
  const BodyPtr box(Create::bodyFromShape(BRepPrimAPI_MakeBox(10, 10, 10).Shape()));
  const struct {
    const char* name;
    KvGeLineSeg3d segment;
    int relationship;
  } cases[] = {
      {"inside", KvGeLineSeg3d({2, 2, 2}, {8, 8, 8}), Geom::kRelationshipWithin},
      {"on a face", KvGeLineSeg3d({2, 2, 0}, {8, 3, 0}), Geom::kRelationshipWithin},
      {"crossing", KvGeLineSeg3d({5, 5, 5}, {15, 5, 5}), Geom::kRelationshipMeets},
      {"outside", KvGeLineSeg3d({12, 0, 0}, {12, 10, 10}), Geom::kRelationshipApart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ENTITY* made = nullptr;
    ASSERT_TRUE(Create::edgeFromKvGeCurve(c.segment, made));
    const BodyPtr edge(made);
    int relationship = -1;
    ASSERT_TRUE(Geom::getEntityEntityRelationship(edge.get(), box.get(), relationship, true, false));
    EXPECT_EQ(relationship, c.relationship);
  }
}

TEST(KernelRelationships, EdgesFollowTheirCurvesOrAreRefused) {
  ENTITY* made = nullptr;
  EXPECT_FALSE(Create::edgeFromKvGeCurve(KvGeLine3d({0, 0, 0}, {1, 0, 0}), made));
  EXPECT_EQ(made, nullptr);
  EXPECT_FALSE(Create::edgeFromKvGeCurve(KvGeRay3d({0, 0, 0}, {1, 0, 0}), made));

  KvGeNurbData<KvGePoint3d> arc;
  arc.degree = 2;
  arc.knots = {0, 0, 0, 1, 1, 1};
  arc.controlPoints = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  arc.weights = {1, std::sqrt(0.5), 1};
  ASSERT_TRUE(Create::edgeFromKvGeCurve(KvGeNurbCurve3d(arc), made));
  const BodyPtr edge(made);
  // The edge's middle lies on the unit circle, as the arc's does.
  const BodyPtr disc(Create::bodyFromShape(BRepPrimAPI_MakeCylinder(1, 1).Shape()));
  int relationship = -1;
  ASSERT_TRUE(Geom::getEntityEntityRelationship(edge.get(), disc.get(), relationship));
  EXPECT_EQ(relationship, Geom::kRelationshipWithin);
  EXPECT_FALSE(Geom::getEntityEntityRelationship(nullptr, disc.get(), relationship));
  EXPECT_EQ(relationship, Geom::kRelationshipUnknown);
}

}  // namespace
