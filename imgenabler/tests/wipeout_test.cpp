// Wipeouts as image entities: the adjustments and display options they
// answer whatever they are asked to store, their unit picture, and their
// class. The class's registration is checked with the module's others.
#include <gtest/gtest.h>

#include "image_fixture.h"
#include "imgenabler/kv_db_wipeout.h"

namespace {

using namespace imgenabler_test;

TEST(Wipeout, KeepsItsFixedAdjustmentsAndRefusesNewOnes) {
  KvDbWipeout wipeout;
  EXPECT_EQ(wipeout.setBrightness(70), Kv::eInvalidInput);
  EXPECT_EQ(wipeout.setContrast(10), Kv::eInvalidInput);
  EXPECT_EQ(wipeout.setFade(30), Kv::eInvalidInput);
  EXPECT_EQ(wipeout.brightness(), 50);
  EXPECT_EQ(wipeout.contrast(), 50);
  EXPECT_EQ(wipeout.fade(), 0);
  // Through the image's interface too.
  KvDbRasterImage& image = wipeout;
  EXPECT_EQ(image.setBrightness(70), Kv::eInvalidInput);
  EXPECT_EQ(image.brightness(), 50);
}

TEST(Wipeout, IsAlwaysShownClippedAndNeverTransparent) {
  KvDbWipeout wipeout;
  wipeout.setDisplayOpt(KvImage::kShow, false);
  wipeout.setDisplayOpt(KvImage::kTransparent, true);
  const struct {
    KvImage::ImageDisplayOpt option;
    bool set;
  } options[] = {{KvImage::kShow, true}, {KvImage::kShowUnAligned, true}, {KvImage::kClip, true},
                 {KvImage::kTransparent, false}};
  for (const auto& row : options) EXPECT_EQ(wipeout.isSetDisplayOpt(row.option), row.set) << row.option;
  EXPECT_TRUE(static_cast<KvDbRasterImage&>(wipeout).isClipped());
}

TEST(Wipeout, ItsPictureIsOneUnitSquare) {
  KvDbWipeout wipeout;
  for (const KvGeVector2d& size : {wipeout.scale(), wipeout.imageSize(false), wipeout.imageSize(true)}) {
    EXPECT_EQ(size.x, 1.0);
    EXPECT_EQ(size.y, 1.0);
  }
}

TEST(Wipeout, IsAnImageClass) {
  ASSERT_NE(KvDbWipeout::desc(), nullptr);
  EXPECT_TRUE(KvDbWipeout::desc()->isDerivedFrom(KvDbRasterImage::desc()));
  KvDbWipeout wipeout;
  EXPECT_EQ(KvDbRasterImage::cast(&wipeout), &wipeout);
  EXPECT_EQ(KvDbWipeout::cast(static_cast<KvDbRasterImage*>(&wipeout)), &wipeout);
  KvDbRasterImage image;
  EXPECT_EQ(KvDbWipeout::cast(&image), nullptr);
  KvGuid id;
  ASSERT_EQ(wipeout.subGetClassID(&id), Kv::eOk);
  EXPECT_EQ(id.data1, 0x7B04A8D0u);
  EXPECT_EQ(id.data4[7], 0x7F);
}

}  // namespace

namespace {

// Files may store a wipeout's clipping as off; it is outlined by its
// boundary all the same, or grips and frame would run round the square.
TEST(WipeoutOutline, FollowsTheBoundaryWhateverClippingWasStored) {
  KvDbWipeout wipeout;
  KvGePoint2dArray boundary;
  for (const KvGePoint2d& point : {KvGePoint2d(-0.5, -0.5), KvGePoint2d(0.5, -0.5), KvGePoint2d(0.0, 0.5),
                                   KvGePoint2d(-0.5, -0.5)}) {
    boundary.append(point);
  }
  ASSERT_EQ(wipeout.setClipBoundary(ClipBndy::kPoly, boundary), Kv::eOk);
  ASSERT_TRUE(wipeout.setOrientation(KvGePoint3d(0, 0, 0), KvGeVector3d(10, 0, 0), KvGeVector3d(0, 10, 0)));
  wipeout.ptrImp()->setDisplayOpt(KvImage::kClip, false);
  KvGePoint3dArray vertices;
  ASSERT_EQ(wipeout.getVertices(vertices), Kv::eOk);
  EXPECT_EQ(vertices.length(), 4) << "the triangle and its closing point, not the square's five";
}

}  // namespace
