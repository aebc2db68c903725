// Measures of bound handles against closed forms and against bodies built
// where an insert puts them; what is not a closed solid has no mass
// properties.
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <gp_Pln.hxx>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "brepwalk/kv_br_mass_props.h"
#include "brepwalk/kv_br_traverser.h"
#include "drawing_fixture.h"

namespace {

using namespace brepwalk_test;

// One 1 × 2 × 3 solid in a block, reached through two references, so the same body can be measured
// at its own size and at twice that size.
class BoxMeasures : public ::testing::Test {
 protected:
  void SetUp() override {
    block_ = drawing_.addBlock(u"B");
    solid_ = drawing_.addModelerEntity(bodyOf(boxShape(1, 2, 3)), block_);
    asIs_ = drawing_.addReference(block_, KvGePoint3d(0, 0, 0), 0.0, 1.0);
    doubled_ = drawing_.addReference(block_, KvGePoint3d(10, 0, 0), 0.0, 2.0);
  }

  // Reports a failure with EXPECT, because ASSERT cannot return from a function that has a result.
  // If binding fails, the caller gets an unset handle and its own checks fail next.
  KvBrBrep brepThrough(KvDbObjectId reference) {
    KvBrBrep brep;
    EXPECT_EQ(brep.set(pathTo({reference, solid_})), KvBr::kOk);
    return brep;
  }

  Drawing drawing_;
  KvDbObjectId block_, solid_, asIs_, doubled_;
};

// ∫ t² dt over [a, b].
double squares(double a, double b) { return (b * b * b - a * a * a) / 3; }
// ∫ t dt over [a, b].
double firsts(double a, double b) { return (b * b - a * a) / 2; }

// A 100 × 50 × 20 box with its low corner at (10, 20, 30), density 2,
// against the closed forms.
TEST(MassProperties, ABoxAtAnOffsetMatchesTheClosedForms) {
  Drawing drawing;
  const KvDbObjectId solid = drawing.addModelerEntity(bodyOf(BRepPrimAPI_MakeBox(gp_Pnt(10, 20, 30), 100, 50, 20).Shape()));
  KvBrBrep brep;
  ASSERT_EQ(brep.set(pathTo({solid})), KvBr::kOk);
  KvBrMassProps props;
  double achieved = 0;
  ASSERT_EQ(brep.getMassProps(props, 2.0, 0.0, achieved), KvBr::kOk);
  const double rho = 2.0;
  // Each of these is the integral of one squared coordinate over the box: the one-dimensional
  // integral times the other two side lengths. For x it is (110³ − 10³) / 3 · 50 · 20, about
  // 4.433e8.
  const double x2 = squares(10, 110) * 50 * 20;
  const double y2 = squares(20, 70) * 100 * 20;
  const double z2 = squares(30, 50) * 100 * 50;
  // The values reach from 1e5 to beyond 1e9, so the permitted error is a fraction of each instead
  // of a fixed amount.
  const double relative = 1e-9;
  EXPECT_NEAR(props.volume, 100000.0, 100000.0 * relative);
  EXPECT_NEAR(props.mass, 200000.0, 200000.0 * relative);
  // The low corner plus half of each side: 10 + 50, 20 + 25 and 30 + 10.
  EXPECT_TRUE(props.centroid.isEqualTo(KvGePoint3d(60, 45, 40), KvGeTol(1e-7, 1e-7)));
  // These are moments about the axes through the origin, not through the centroid, so the offset
  // of the box counts. The moment about x takes the y and z squares, and so on round.
  const double moments[3] = {rho * (y2 + z2), rho * (x2 + z2), rho * (x2 + y2)};
  // The order is yz, zx, xy, and the products carry no minus sign. The first one is 2 · 2250 · 800
  // · 100 = 3.6e8.
  const double products[3] = {rho * firsts(20, 70) * firsts(30, 50) * 100, rho * firsts(30, 50) * firsts(10, 110) * 50,
                              rho * firsts(10, 110) * firsts(20, 70) * 20};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(props.inertiaMoments[i], moments[i], moments[i] * relative);
    EXPECT_NEAR(props.inertiaProducts[i], products[i], products[i] * relative);
    EXPECT_NEAR(props.gyrationRadii[i], std::sqrt(moments[i] / props.mass), 1e-7);
  }
  std::vector<double> principal(props.principalMoments, props.principalMoments + 3);
  // Sorted first, so the test does not depend on the order in which the principal moments are
  // returned.
  std::sort(principal.begin(), principal.end());
  const double m = props.mass;
  // Principal moments refer to the centroid, so the offset drops out and the textbook formula for
  // a box applies. The smallest is 200000 · (2500 + 400) / 12, about 4.83e7.
  EXPECT_NEAR(principal[0], m * (50 * 50 + 20 * 20) / 12, 1e-3);
  EXPECT_NEAR(principal[1], m * (100 * 100 + 20 * 20) / 12, 1e-3);
  EXPECT_NEAR(principal[2], m * (100 * 100 + 50 * 50) / 12, 1e-3);
}

// The same box inserted turned, scaled and moved, against a box built
// where the insert puts it.
TEST(MassProperties, AnInsertedBoxMeasuresAsABoxBuiltWhereTheInsertPutsIt) {
  Drawing drawing;
  const KvDbObjectId block = drawing.addBlock(u"B");
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(10, 20, 30), 100, 50, 20).Shape();
  const KvDbObjectId solid = drawing.addModelerEntity(bodyOf(box), block);
  const KvDbObjectId reference = drawing.addReference(block, KvGePoint3d(5, 5, 0), std::numbers::pi / 6, 1.5);
  KvBrBrep inserted;
  ASSERT_EQ(inserted.set(pathTo({reference, solid})), KvBr::kOk);

  gp_Trsf turn;
  turn.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), std::numbers::pi / 6);
  gp_Trsf scale;
  scale.SetScale(gp_Pnt(0, 0, 0), 1.5);
  gp_Trsf move;
  move.SetTranslation(gp_Vec(5, 5, 0));
  // The product applies from right to left: scale, turn, then move. Moving before scaling would
  // turn the offset of 5 into 7.5. The last argument asks for copied geometry.
  const TopoDS_Shape placed = BRepBuilderAPI_Transform(box, move * turn * scale, true).Shape();
  const KvDbObjectId built = drawing.addModelerEntity(bodyOf(placed));
  KvBrBrep builtBrep;
  ASSERT_EQ(builtBrep.set(pathTo({built})), KvBr::kOk);

  KvBrMassProps a;
  KvBrMassProps b;
  double achieved = 0;
  ASSERT_EQ(inserted.getMassProps(a, 2.0, 0.0, achieved), KvBr::kOk);
  ASSERT_EQ(builtBrep.getMassProps(b, 2.0, 0.0, achieved), KvBr::kOk);
  // Relative for values above 1 and absolute below, so a product near zero does not demand an
  // impossible precision. For a volume of 337500 it permits about 0.034.
  const auto close = [](double x, double y) { return std::abs(x - y) <= 1e-7 * std::max(1.0, std::abs(y)); };
  EXPECT_TRUE(close(a.volume, b.volume)) << a.volume << " " << b.volume;
  // A check against a plain number as well, since two measurements that were wrong in the same way
  // would still agree. The volume grows with the cube of the scale, to 337500.
  EXPECT_NEAR(a.volume, 100000.0 * 1.5 * 1.5 * 1.5, 1e-3);
  EXPECT_TRUE(close(a.mass, b.mass));
  EXPECT_TRUE(a.centroid.isEqualTo(b.centroid, KvGeTol(1e-6, 1e-6)));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(close(a.inertiaMoments[i], b.inertiaMoments[i])) << a.inertiaMoments[i] << " " << b.inertiaMoments[i];
    EXPECT_TRUE(close(a.inertiaProducts[i], b.inertiaProducts[i]));
    EXPECT_TRUE(close(a.principalMoments[i], b.principalMoments[i]));
    EXPECT_TRUE(close(a.gyrationRadii[i], b.gyrationRadii[i]));
  }
  double areaA = 0;
  double areaB = 0;
  ASSERT_EQ(inserted.getSurfaceArea(areaA, 0.0, achieved), KvBr::kOk);
  ASSERT_EQ(builtBrep.getSurfaceArea(areaB, 0.0, achieved), KvBr::kOk);
  EXPECT_TRUE(close(areaA, areaB));
  // Area grows with the square of the scale: 16000 · 2.25 = 36000.
  EXPECT_NEAR(areaA, 2 * (100 * 50 + 100 * 20 + 50 * 20) * 2.25, 1e-6);
  double lengthA = 0;
  ASSERT_EQ(inserted.getPerimeterLength(lengthA, 0.0, achieved), KvBr::kOk);
  // Length grows with the scale itself: twelve edges of 680 in total, times 1.5, make 1020.
  EXPECT_NEAR(lengthA, 4 * (100 + 50 + 20) * 1.5, 1e-7);
}

TEST_F(BoxMeasures, FaceAreasAddUpToTheSurfaceAreaAskedEitherWay) {
  const KvBrBrep brep = brepThrough(doubled_);
  double area = 0;
  double achieved = 0;
  ASSERT_EQ(brep.getSurfaceArea(area, 0.0, achieved), KvBr::kOk);
  // The box has an area of 2 · (2 + 3 + 6) = 22, and doubling its sides multiplies that by four,
  // giving 88.
  EXPECT_NEAR(area, 22.0 * 4, 1e-7);
  const std::vector<KvBrFace> faces = facesOf(brep);
  EXPECT_EQ(faces.size(), 6u);
  double faceAreas = 0;
  for (const KvBrFace& face : faces) {
    double one = 0;
    // A face can be asked in two ways. Both must agree, and their sum must match the brep's area,
    // so the scale of the insert has to enter each of them once.
    ASSERT_EQ(face.getArea(one), KvBr::kOk);
    double same = 0;
    ASSERT_EQ(face.getSurfaceArea(same, 0.0, achieved), KvBr::kOk);
    EXPECT_NEAR(one, same, 1e-9);
    faceAreas += one;
  }
  EXPECT_NEAR(faceAreas, area, 1e-7);
}

TEST_F(BoxMeasures, NegativeValuesAndOpenBodiesAreRefused) {
  const KvBrBrep brep = brepThrough(asIs_);
  KvBrMassProps props;
  double achieved = 0;
  double value = 0;
  // Density and tolerance are checked separately, so each is negative in one call while the other
  // is acceptable.
  EXPECT_EQ(brep.getMassProps(props, -1.0, 0.0, achieved), KvBr::kNegativeValue);
  EXPECT_EQ(brep.getMassProps(props, 1.0, -1.0, achieved), KvBr::kNegativeValue);
  EXPECT_EQ(brep.getSurfaceArea(value, -0.5, achieved), KvBr::kNegativeValue);
  EXPECT_EQ(brep.getPerimeterLength(value, -0.5, achieved), KvBr::kNegativeValue);

  const std::vector<KvBrFace> faces = facesOf(brep);
  ASSERT_FALSE(faces.empty());
  const KvBrFace& face = faces.front();
  // The face is bound, so this answer comes from what it is bound to. The same status therefore
  // covers both an operation a class lacks and a body that cannot be measured.
  EXPECT_EQ(face.getMassProps(props, 1.0, 0.0, achieved), KvBr::kNotSupported) << "a face is no solid";
  // getArea takes its tolerance by pointer and does not check the sign, unlike getSurfaceArea
  // above, which answers kNegativeValue.
  const double negative = -1.0;
  double area = 0;
  EXPECT_EQ(face.getArea(area, &negative, &achieved), KvBr::kOk) << "passed to the kernel as it is";
  EXPECT_GT(area, 0.0);

  // A flat 2 × 3 sheet that encloses nothing. It is added outside the block, so its path is the
  // sheet alone.
  const KvDbObjectId sheet = drawing_.addModelerEntity<KvDbSurface>(
      bodyOf(BRepBuilderAPI_MakeFace(gp_Pln(), 0, 2, 0, 3).Face()));
  KvBrBrep open;
  ASSERT_EQ(open.set(pathTo({sheet})), KvBr::kOk);
  EXPECT_EQ(open.getMassProps(props, 1.0, 0.0, achieved), KvBr::kNotSupported);
  // Set to a value that no call would produce, so the zero below must have been written by the
  // failing call. Callers have to look at the status, since a volume of 0 may mean that there was
  // none to measure.
  value = 99;
  EXPECT_EQ(open.getVolume(value, 0.0, achieved), KvBr::kNotSupported);
  EXPECT_EQ(value, 0.0) << "the volume is written after every call";
  // Area needs no closed body, so the same sheet that has no volume is measured as 2 · 3 = 6.
  EXPECT_EQ(open.getSurfaceArea(value, 0.0, achieved), KvBr::kOk);
  EXPECT_NEAR(value, 6.0, 1e-9);
}

TEST_F(BoxMeasures, AnEditedSolidIsNotMeasured) {
  const KvBrBrep brep = brepThrough(asIs_);
  // The edit is made to the solid inside the block, while the brep was bound earlier through the
  // reference. The change must be noticed through the insert as well.
  drawing_.edit(solid_);
  double volume = -1;
  double achieved = 0;
  EXPECT_EQ(brep.getVolume(volume, 0.0, achieved), KvBr::kBrepModified);
}

}  // namespace
