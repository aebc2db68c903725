// Measures of bound handles: a 1 × 2 × 3 box as it is and inserted scaled,
// compared with values worked out by hand; what is not a closed solid has
// no mass properties.
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <gp_Pln.hxx>
#include <gtest/gtest.h>

#include <cmath>

#include "brepwalk/kv_br_mass_props.h"
#include "brepwalk/kv_br_traverser.h"
#include "drawing_fixture.h"

namespace {

using namespace brepwalk_test;

class BoxMeasures : public ::testing::Test {
 protected:
  void SetUp() override {
    block_ = drawing_.addBlock(u"B");
    solid_ = drawing_.addModelerEntity(bodyOf(boxShape(1, 2, 3)), block_);
    asIs_ = drawing_.addReference(block_, KvGePoint3d(0, 0, 0), 0.0, 1.0);
    doubled_ = drawing_.addReference(block_, KvGePoint3d(10, 0, 0), 0.0, 2.0);
  }

  KvBrBrep brepThrough(KvDbObjectId reference) {
    KvBrBrep brep;
    EXPECT_EQ(brep.set(pathTo({reference, solid_})), KvBr::kOk);
    return brep;
  }

  Drawing drawing_;
  KvDbObjectId block_, solid_, asIs_, doubled_;
};

TEST_F(BoxMeasures, AnInsertedScaledSolidMeasuresAsItIsSeen) {
  const struct {
    const char* name;
    KvDbObjectId reference;
    double s;  // the insert's scale
    KvGePoint3d centroid;
  } cases[] = {
      {"as it is", asIs_, 1.0, {0.5, 1.0, 1.5}},
      {"scaled by 2 at (10, 0, 0)", doubled_, 2.0, {11.0, 2.0, 3.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const KvBrBrep brep = brepThrough(c.reference);
    KvBrMassProps props;
    double achieved = -1;
    ASSERT_EQ(brep.getMassProps(props, 2.0, 0.0, achieved), KvBr::kOk);
    const double s3 = c.s * c.s * c.s;
    const double s5 = s3 * c.s * c.s;
    EXPECT_NEAR(props.volume, 6.0 * s3, 1e-7);
    EXPECT_NEAR(props.mass, 12.0 * s3, 1e-7) << "density 2";
    EXPECT_TRUE(props.centroid.isEqualTo(c.centroid, KvGeTol(1e-7, 1e-7)));
    std::vector<double> principal(props.principalMoments, props.principalMoments + 3);
    std::sort(principal.begin(), principal.end());
    EXPECT_NEAR(principal[0], 2.5 * s5, 1e-6);
    EXPECT_NEAR(principal[2], 6.5 * s5, 1e-6);
    EXPECT_NEAR(props.gyrationRadii[0], std::sqrt(props.inertiaMoments[0] / props.volume), 1e-12);

    double volume = 0;
    ASSERT_EQ(brep.getVolume(volume, 0.0, achieved), KvBr::kOk);
    EXPECT_NEAR(volume, 6.0 * s3, 1e-7);
    double area = 0;
    ASSERT_EQ(brep.getSurfaceArea(area, 0.0, achieved), KvBr::kOk);
    EXPECT_NEAR(area, 22.0 * c.s * c.s, 1e-7);
    double length = 0;
    ASSERT_EQ(brep.getPerimeterLength(length, 0.25, achieved), KvBr::kOk);
    EXPECT_NEAR(length, 24.0 * c.s, 1e-7);
    EXPECT_EQ(achieved, 0.25);

    // The faces' areas add up to the surface area, asked either way.
    KvBrBrepFaceTraverser faces;
    ASSERT_EQ(faces.setBrep(brep), KvBr::kOk);
    double faceAreas = 0;
    for (int f = 0; !faces.done() && f < 10; ++f) {
      KvBrFace face;
      ASSERT_EQ(faces.getFace(face), KvBr::kOk);
      double one = 0;
      ASSERT_EQ(face.getArea(one), KvBr::kOk);
      double same = 0;
      ASSERT_EQ(face.getSurfaceArea(same, 0.0, achieved), KvBr::kOk);
      EXPECT_NEAR(one, same, 1e-9);
      faceAreas += one;
      faces.next();
    }
    EXPECT_NEAR(faceAreas, area, 1e-7);
  }
}

TEST_F(BoxMeasures, NegativeValuesAndOpenBodiesAreRefused) {
  const KvBrBrep brep = brepThrough(asIs_);
  KvBrMassProps props;
  double achieved = 0;
  double value = 0;
  EXPECT_EQ(brep.getMassProps(props, -1.0, 0.0, achieved), KvBr::kNegativeValue);
  EXPECT_EQ(brep.getMassProps(props, 1.0, -1.0, achieved), KvBr::kNegativeValue);
  EXPECT_EQ(brep.getSurfaceArea(value, -0.5, achieved), KvBr::kNegativeValue);
  EXPECT_EQ(brep.getPerimeterLength(value, -0.5, achieved), KvBr::kNegativeValue);

  KvBrBrepFaceTraverser faces;
  ASSERT_EQ(faces.setBrep(brep), KvBr::kOk);
  KvBrFace face;
  ASSERT_EQ(faces.getFace(face), KvBr::kOk);
  EXPECT_EQ(face.getMassProps(props, 1.0, 0.0, achieved), KvBr::kNotSupported) << "a face is no solid";
  const double negative = -1.0;
  double area = 0;
  EXPECT_EQ(face.getArea(area, &negative, &achieved), KvBr::kOk) << "passed to the kernel as it is";
  EXPECT_GT(area, 0.0);

  const KvDbObjectId sheet = drawing_.addModelerEntity<KvDbSurface>(
      bodyOf(BRepBuilderAPI_MakeFace(gp_Pln(), 0, 2, 0, 3).Face()));
  KvBrBrep open;
  ASSERT_EQ(open.set(pathTo({sheet})), KvBr::kOk);
  EXPECT_EQ(open.getMassProps(props, 1.0, 0.0, achieved), KvBr::kNotSupported);
  value = 99;
  EXPECT_EQ(open.getVolume(value, 0.0, achieved), KvBr::kNotSupported);
  EXPECT_EQ(value, 0.0) << "the volume is written after every call";
  EXPECT_EQ(open.getSurfaceArea(value, 0.0, achieved), KvBr::kOk);
  EXPECT_NEAR(value, 6.0, 1e-9);
}

TEST_F(BoxMeasures, AnEditedSolidIsNotMeasured) {
  const KvBrBrep brep = brepThrough(asIs_);
  drawing_.edit(solid_);
  double volume = -1;
  double achieved = 0;
  EXPECT_EQ(brep.getVolume(volume, 0.0, achieved), KvBr::kBrepModified);
}

}  // namespace
