// Measures of bodies against values worked out by hand: a 1 × 2 × 3 box at
// the origin, as it is and as placements put it, and bodies that are no
// closed solids.
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <gp_Pln.hxx>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numbers>

#include "modeler/kv_krn_analyze.h"
#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_topo.h"

namespace {

using namespace KvModeler;

using BodyPtr = OwnedBody;

BodyPtr box() { return BodyPtr(Create::bodyFromShape(BRepPrimAPI_MakeBox(1, 2, 3).Shape())); }

struct Measured {
  double volume = 0;
  KvGePoint3d centroid;
  double moments[3] = {};
  double products[3] = {};
  double principal[3] = {};
  KvGeVector3d axes[3];
};

bool measure(const ENTITY* body, Measured& m, const KvGeMatrix3d* placement = nullptr) {
  double unused = -1;
  return Analyze::massProps(body, unused, m.volume, m.centroid, m.moments, m.products, m.principal, m.axes, 0.0,
                            placement);
}

TEST(Measures, TheMassPropertiesOfABoxAreTheTextbooksOnes) {
  const BodyPtr body = box();
  Measured m;
  ASSERT_TRUE(measure(body.get(), m));
  EXPECT_NEAR(m.volume, 6.0, 1e-9);
  EXPECT_TRUE(m.centroid.isEqualTo(KvGePoint3d(0.5, 1.0, 1.5), KvGeTol(1e-9, 1e-9)));
  // About the axes through the origin: V (b² + c²) / 3 and so on.
  EXPECT_NEAR(m.moments[0], 26.0, 1e-9);
  EXPECT_NEAR(m.moments[1], 20.0, 1e-9);
  EXPECT_NEAR(m.moments[2], 10.0, 1e-9);
  // ∫yz = a b² c² / 4, ∫zx = a² b c² / 4, ∫xy = a² b² c / 4.
  EXPECT_NEAR(m.products[0], 9.0, 1e-9);
  EXPECT_NEAR(m.products[1], 4.5, 1e-9);
  EXPECT_NEAR(m.products[2], 3.0, 1e-9);
  // About the centroid: V (b² + c²) / 12 and so on, along the box's axes.
  std::vector<double> principal(m.principal, m.principal + 3);
  std::sort(principal.begin(), principal.end());
  EXPECT_NEAR(principal[0], 2.5, 1e-9);
  EXPECT_NEAR(principal[1], 5.0, 1e-9);
  EXPECT_NEAR(principal[2], 6.5, 1e-9);
  for (const KvGeVector3d& axis : m.axes) {
    const double largest = std::max({std::abs(axis.x), std::abs(axis.y), std::abs(axis.z)});
    EXPECT_NEAR(largest, 1.0, 1e-9) << "each principal axis is a box axis";
  }
}

TEST(Measures, PlacementsAreMeasuredAsTheyPutTheBody) {
  const BodyPtr body = box();
  KvGeMatrix3d doubled;
  doubled.setToScaling(2.0);
  KvGeMatrix3d stretched;
  stretched.setToScaling(KvGeScale3d(1, 3, 1));
  KvGeMatrix3d moved;
  moved.setToTranslation(KvGeVector3d(10, 0, 0));
  const struct {
    const char* name;
    const KvGeMatrix3d* placement;
    double volume;
    double length;
    double area;
  } cases[] = {
      {"as it is", nullptr, 6, 24, 22},
      {"doubled", &doubled, 48, 48, 88},
      {"stretched three times along y", &stretched, 18, 40, 54},
      {"moved", &moved, 6, 24, 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double volume = 0;
    ASSERT_TRUE(Analyze::volume(body.get(), volume, 0.0, c.placement));
    EXPECT_NEAR(volume, c.volume, 1e-7);
    double length = 0;
    ASSERT_TRUE(Analyze::length(body.get(), length, c.placement));
    EXPECT_NEAR(length, c.length, 1e-7);
    KRN::KFX_MASSPROP areas;
    areas.set_data(body.get());
    areas.set_placement(c.placement);
    double area = 0;
    double achieved = -1;
    ASSERT_TRUE(areas.compute_area(area, achieved).ok());
    EXPECT_NEAR(area, c.area, 1e-7);
  }
  Measured m;
  ASSERT_TRUE(measure(body.get(), m, &moved));
  EXPECT_TRUE(m.centroid.isEqualTo(KvGePoint3d(10.5, 1.0, 1.5), KvGeTol(1e-9, 1e-9)));
}

TEST(Measures, OnlyClosedSolidsHaveVolumes) {
  const BodyPtr sheet(Create::bodyFromShape(BRepBuilderAPI_MakeFace(gp_Pln(), 0, 2, 0, 3).Face()));
  Measured m;
  EXPECT_FALSE(measure(sheet.get(), m));
  double volume = 0;
  EXPECT_FALSE(Analyze::volume(sheet.get(), volume, 0.0));
  const BodyPtr solid = box();
  const ENTITY* face = Topo::KvKrnBody(solid.get()).getFirstLump().getFirstShell().getFirstFace().entity();
  EXPECT_FALSE(Analyze::volume(face, volume, 0.0)) << "a face of a solid is no solid";
  EXPECT_FALSE(Analyze::volume(nullptr, volume, 0.0));

  KRN::KFX_MASSPROP areas;
  areas.set_data(sheet.get());
  double area = 0;
  double achieved = 0;
  ASSERT_TRUE(areas.compute_area(area, achieved).ok());
  EXPECT_NEAR(area, 6.0, 1e-9);
  areas.set_data(Topo::KvKrnBody(solid.get()).getFirstLump().getFirstShell().getFirstFace().getFirstLoop().entity());
  EXPECT_EQ(areas.compute_area(area, achieved).code, KRN::kNothingToMeasure);
}

TEST(Measures, ASeamCountsOnceAndPolesNotAtAll) {
  const BodyPtr sphere(Create::bodyFromShape(BRepPrimAPI_MakeSphere(1).Shape()));
  double length = 0;
  ASSERT_TRUE(Analyze::length(sphere.get(), length));
  EXPECT_NEAR(length, std::numbers::pi, 1e-9);
  const ENTITY* vertex = Topo::KvKrnBody(sphere.get())
                             .getFirstLump()
                             .getFirstShell()
                             .getFirstFace()
                             .getFirstLoop()
                             .getStartCoedge()
                             .getStart()
                             .entity();
  EXPECT_FALSE(Analyze::length(vertex, length));
}

TEST(Measures, AnAccuracyTheKernelCannotReachIsReported) {
  const BodyPtr sphere(Create::bodyFromShape(BRepPrimAPI_MakeSphere(1).Shape()));
  KRN::KFX_MASSPROP areas;
  areas.set_data(sphere.get());
  areas.set_accuracy(1e-300);
  double area = 0;
  double achieved = 0;
  const KRN::outcome first = areas.compute_area(area, achieved);
  EXPECT_EQ(first.code, KRN::kAccuracyNotReached);
  EXPECT_GT(achieved, 1e-300);
  areas.set_accuracy(0.01);
  ASSERT_TRUE(areas.compute_area(area, achieved).ok());
  EXPECT_NEAR(area, 4 * std::numbers::pi, 0.05);
}

}  // namespace
