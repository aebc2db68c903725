// NURBS surfaces against surfaces drawn by hand (a rational quarter
// cylinder, a bilinear patch), and external bounded surfaces over a source
// the test supplies.
#include "geometry/kv_ge_surfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

// Tight enough that evaluation has to be exact up to rounding; the NURBS and external surfaces
// below are compared with it.
const KvGeTol kTight(1e-12, 1e-12);

// A quarter of the cylinder of radius 2 about z, from (2, 0, z) to
// (0, 2, z), for z from 0 to 5: a rational quadratic arc along u swept
// linearly along v.
KvGeNurbSurfaceData quarterCylinder() {
  KvGeNurbSurfaceData data;
  data.degreeU = 2;
  data.degreeV = 1;
  data.knotsU = {0, 0, 0, 1, 1, 1};
  data.knotsV = {0, 0, 1, 1};
  data.countU = 3;
  data.countV = 2;
  // The same middle weight as for a quarter circle, given to both points of the middle row so that
  // each cross-section along v is the same arc.
  const double w = std::numbers::sqrt2 / 2;
  // The net is listed with v running fastest: the first two points share the u index 0 and differ
  // in z. The weights below follow the same order, which puts the two w entries at u index 1.
  data.controlPoints = {{2, 0, 0}, {2, 0, 5}, {2, 2, 0}, {2, 2, 5}, {0, 2, 0}, {0, 2, 5}};
  data.weights = {1, 1, w, w, 1, 1};
  return data;
}

// The patch spanned by four corners, each edge a straight line: the point
// at (u, v) is the blend of the corners by (1 - u)(1 - v), u(1 - v), ...
const KvGePoint3d kCorners[2][2] = {{{0, 0, 0}, {0, 4, 1}}, {{3, 0, 2}, {3, 4, -1}}};

KvGeNurbSurfaceData bilinearPatch() {
  KvGeNurbSurfaceData data;
  data.degreeU = 1;
  data.degreeV = 1;
  data.knotsU = {0, 0, 1, 1};
  data.knotsV = {0, 0, 1, 1};
  data.countU = 2;
  data.countV = 2;
  // The first index of kCorners runs along u and the second along v, so listing them this way
  // again lets v run fastest.
  data.controlPoints = {kCorners[0][0], kCorners[0][1], kCorners[1][0], kCorners[1][1]};
  data.weights = {1, 1, 1, 1};
  return data;
}

// Works the blend out straight from the corners, with no knots or de Boor steps, so it can serve
// as an independent answer for the NURBS evaluation.
KvGePoint3d bilinear(double u, double v) {
  // Takes a function that picks x, y or z, so one formula serves the three coordinates.
  const auto blend = [&](auto coordinate) {
    return (1 - u) * (1 - v) * coordinate(kCorners[0][0]) + (1 - u) * v * coordinate(kCorners[0][1]) +
           u * (1 - v) * coordinate(kCorners[1][0]) + u * v * coordinate(kCorners[1][1]);
  };
  return {blend([](const KvGePoint3d& p) { return p.x; }), blend([](const KvGePoint3d& p) { return p.y; }),
          blend([](const KvGePoint3d& p) { return p.z; })};
}

TEST(NurbSurfaces, ARationalQuarterCylinderStaysOnTheCylinder) {
  const KvGeNurbSurface cylinder(quarterCylinder());
  EXPECT_TRUE(cylinder.isKindOf(KvGe::kNurbSurface));
  EXPECT_TRUE(cylinder.isRational());
  KvGeInterval rangeU;
  KvGeInterval rangeV;
  cylinder.getEnvelope(rangeU, rangeV);
  EXPECT_EQ(rangeU.lowerBound(), 0.0);
  EXPECT_EQ(rangeU.upperBound(), 1.0);
  EXPECT_EQ(rangeV.upperBound(), 1.0);
  for (int i = 0; i <= 10; ++i) {
    for (int j = 0; j <= 4; ++j) {
      const KvGePoint3d p = cylinder.evalPoint(i / 10.0, j / 4.0);
      EXPECT_NEAR(std::hypot(p.x, p.y), 2.0, 1e-12) << i << "," << j;
      EXPECT_NEAR(p.z, 5.0 * j / 4.0, 1e-12) << "linear along v";
    }
  }
  EXPECT_TRUE(cylinder.evalPoint(0, 0).isEqualTo({2, 0, 0}, kTight));
  EXPECT_TRUE(cylinder.evalPoint(1, 1).isEqualTo({0, 2, 5}, kTight));
  // With equal weights the middle would be (1.5, 1.5, 0), about 2.12 from the axis instead of 2.
  EXPECT_TRUE(cylinder.evalPoint(0.5, 0).isEqualTo({std::sqrt(2.0), std::sqrt(2.0), 0}, kTight))
      << "the middle of the arc, which only the weights put there";
}

TEST(NurbSurfaces, ABilinearPatchBlendsItsCorners) {
  const KvGeNurbSurface patch(bilinearPatch());
  EXPECT_FALSE(patch.isRational());
  for (double u : {0.0, 0.25, 0.6, 1.0}) {
    for (double v : {0.0, 0.3, 0.5, 1.0}) {
      EXPECT_TRUE(patch.evalPoint(u, v).isEqualTo(bilinear(u, v), kTight)) << u << "," << v;
    }
  }
  // u = -1 is pulled up to 0 and v = 2 down to 1, which is the corner kCorners[0][1].
  EXPECT_TRUE(patch.evalPoint(-1, 2).isEqualTo(kCorners[0][1], kTight)) << "clamped to the envelope";
}

TEST(NurbSurfaces, AnyAffineMapMovesTheControlNet) {
  KvGeNurbSurface cylinder(quarterCylinder());
  KvGeMatrix3d stretch;
  // Radius 2 stretched by 3 along x gives half-axes 6 and 2, hence the divisors 36 and 4 below. At
  // v = 0.5 the height 2.5 doubles to 5.
  stretch.setToScaling(KvGeScale3d(3, 1, 2));
  ASSERT_TRUE(cylinder.transformBy(stretch));
  for (int i = 0; i <= 10; ++i) {
    const KvGePoint3d p = cylinder.evalPoint(i / 10.0, 0.5);
    EXPECT_NEAR(p.x * p.x / 36 + p.y * p.y / 4, 1.0, 1e-12) << "an elliptical cylinder";
    EXPECT_NEAR(p.z, 5.0, 1e-12);
  }
}

TEST(NurbSurfaces, DataThatMakesNoSurfaceIsRefused) {
  // Each row breaks one rule that isValid keeps, so a check that goes missing shows up under the
  // name of its row.
  const struct {
    const char* name;
    void (*spoil)(KvGeNurbSurfaceData&);
  } cases[] = {
      {"degree 0", [](KvGeNurbSurfaceData& d) { d.degreeV = 0; }},
      {"a knot short", [](KvGeNurbSurfaceData& d) { d.knotsU.pop_back(); }},
      {"falling knots", [](KvGeNurbSurfaceData& d) { d.knotsV = {0, 1, 0, 1}; }},
      {"a weight of 0", [](KvGeNurbSurfaceData& d) { d.weights[2] = 0.0; }},
      {"net smaller than the counts", [](KvGeNurbSurfaceData& d) { d.controlPoints.pop_back(); }},
      {"count too small for the degree", [](KvGeNurbSurfaceData& d) { d.countU = 2; }},
  };
  for (const auto& c : cases) {
    KvGeNurbSurfaceData data = quarterCylinder();
    // Shows that the surface is valid before the damage, so the refusal below can come from
    // nothing but the row's own change.
    ASSERT_TRUE(data.isValid());
    c.spoil(data);
    EXPECT_FALSE(data.isValid()) << c.name;
    const KvGeNurbSurface surface(data);
    // Evaluation has to stop before it reads knots or points, since several rows leave arrays
    // shorter than the counts and degrees promise.
    EXPECT_TRUE(surface.evalPoint(0.5, 0.5).isEqualTo(KvGePoint3d::kOrigin)) << c.name;
  }
}

// A source that is the bilinear patch, refusing matrices that are not
// translations, as a system with rigid surfaces might.
class PatchSource : public KvGeExternalSurfaceSource {
 public:
  std::unique_ptr<KvGeExternalSurfaceSource> clone() const override { return std::make_unique<PatchSource>(*this); }
  void envelope(KvGeInterval& rangeU, KvGeInterval& rangeV) const override {
    rangeU = {0, 1};
    rangeV = {0, 1};
  }
  // The shift is added after the blend, so the patch itself never changes.
  KvGePoint3d evalPoint(double u, double v) const override { return bilinear(u, v) + shift_; }
  bool transformBy(const KvGeMatrix3d& matrix) override {
    // Rebuilds a pure translation from the last column and compares it with the whole matrix. A
    // turn or scaling differs in the other entries and is refused before shift_ changes, even when
    // its last column is zero.
    KvGeMatrix3d translation;
    translation.setToTranslation({matrix(0, 3), matrix(1, 3), matrix(2, 3)});
    if (!matrix.isEqualTo(translation)) return false;
    shift_ = shift_ + KvGeVector3d(matrix(0, 3), matrix(1, 3), matrix(2, 3));
    return true;
  }
  bool toNurbs(KvGeNurbSurface& nurbs) const override {
    KvGeNurbSurface made(bilinearPatch());
    // The temporary matrix lives until the end of this statement, so the reference that
    // setToTranslation returns is still good during the call.
    made.transformBy(KvGeMatrix3d().setToTranslation(shift_));
    nurbs = made;
    return true;
  }

 private:
  // The sum of the translations accepted so far.
  KvGeVector3d shift_;
};

TEST(ExternalBoundedSurfaces, EvaluateCopyAndConvertThroughTheirSource) {
  KvGeExternalBoundedSurface surface(std::make_unique<PatchSource>(), 0);
  EXPECT_TRUE(surface.isKindOf(KvGe::kExternalBoundedSurface));
  EXPECT_EQ(surface.externalKind(), 0);
  ASSERT_TRUE(surface.transformBy(KvGeMatrix3d().setToTranslation({0, 0, 10})));
  KvGeMatrix3d turn;
  // A turn by 1 radian has no translation part, so the source must notice it by its other entries.
  turn.setToRotation(1.0, KvGeVector3d::kZAxis);
  EXPECT_FALSE(surface.transformBy(turn)) << "the source refuses; the surface stays";

  // Copied after the move, so the clone has to carry the shift of 10 along with the patch.
  const std::unique_ptr<KvGeEntity3d> copy(surface.copy());
  const auto& copied = static_cast<const KvGeExternalBoundedSurface&>(*copy);
  KvGeNurbSurface nurbs;
  ASSERT_TRUE(copied.isNurbSurface(nurbs));
  for (double u : {0.0, 0.4, 1.0}) {
    for (double v : {0.0, 0.7, 1.0}) {
      // One expected point serves the surface, its copy and the converted NURBS surface, which
      // shows that the three agree in parameters as well as in shape.
      const KvGePoint3d expected = bilinear(u, v) + KvGeVector3d(0, 0, 10);
      EXPECT_TRUE(surface.evalPoint(u, v).isEqualTo(expected, kTight));
      EXPECT_TRUE(copied.evalPoint(u, v).isEqualTo(expected, kTight));
      EXPECT_TRUE(nurbs.evalPoint(u, v).isEqualTo(expected, kTight));
    }
  }
}

TEST(ExternalBoundedSurfaces, WithoutASourceTheyAreEmpty) {
  const KvGeExternalBoundedSurface empty(nullptr, 0);
  // Starts out valid, so the check after the refused conversion can tell an untouched result from
  // a cleared one.
  KvGeNurbSurface nurbs(bilinearPatch());
  EXPECT_FALSE(empty.isNurbSurface(nurbs));
  EXPECT_TRUE(nurbs.data().isValid()) << "left alone";
  // The ranges start with length 1, so a length of 0 afterwards shows that getEnvelope overwrote
  // them.
  KvGeInterval rangeU(1, 2);
  KvGeInterval rangeV(1, 2);
  empty.getEnvelope(rangeU, rangeV);
  EXPECT_EQ(rangeU.length(), 0.0);
  // The const surface cannot be transformed, so a temporary copy is. This also takes the copy
  // constructor through a null source, which it must not try to clone.
  EXPECT_FALSE(KvGeExternalBoundedSurface(empty).transformBy(KvGeMatrix3d()));
}

}  // namespace
