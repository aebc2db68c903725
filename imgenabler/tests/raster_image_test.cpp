// Raster images as data: their defaults, the adjustments and their bounds,
// the placement through the pixel vectors, the values computed from them,
// and the creator registry that lets another module chain its own
// implementation.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "image_fixture.h"
#include "imgenabler/kv_db_raster_image.h"
#include "imgenabler/kv_db_raster_image_def.h"
#include "imp_raster_image_def.h"

namespace {

using namespace imgenabler_test;

// Compares each component with an absolute tolerance of 1e-9, because vectors that were divided by
// the pixel count and multiplied back need not match bit for bit. The checks are non-fatal, so one
// call can report several wrong components.
void expectVector(const KvGeVector3d& actual, const KvGeVector3d& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
  EXPECT_NEAR(actual.z, expected.z, 1e-9);
}

TEST(RasterImage, ANewImageHasTheDefaults) {
  KvDbRasterImage image;
  EXPECT_TRUE(image.isSetDisplayOpt(KvImage::kShow));
  EXPECT_TRUE(image.isSetDisplayOpt(KvImage::kShowUnAligned));
  EXPECT_TRUE(image.isSetDisplayOpt(KvImage::kClip));
  EXPECT_FALSE(image.isSetDisplayOpt(KvImage::kTransparent));
  EXPECT_EQ(image.brightness(), 50);
  EXPECT_EQ(image.contrast(), 50);
  EXPECT_EQ(image.fade(), 0);
  EXPECT_FALSE(image.isClipped());
  EXPECT_FALSE(image.isClipInverted());
  EXPECT_EQ(image.clipBoundaryType(), ClipBndy::kInvalid);
  EXPECT_TRUE(image.imageDefId().isNull());
  EXPECT_FALSE(image.castShadows());
  EXPECT_FALSE(image.receiveShadows());
}

struct AdjustmentCase {
  const char* name;
  // Signed eight-bit storage holds -128 to 127, so 101 and the negative cases reach the setters
  // unchanged and are refused there rather than altered by a conversion.
  std::int8_t value;
  Kv::ErrorStatus status;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as the struct. Without it a failure would print the raw bytes of the row.
void PrintTo(const AdjustmentCase& row, std::ostream* out) { *out << row.name; }

class Adjustments : public ::testing::TestWithParam<AdjustmentCase> {};

// The last argument turns each row's name into the test suffix. GoogleTest requires those suffixes
// to be unique and free of spaces and punctuation, which limits what a new row may be called.
INSTANTIATE_TEST_SUITE_P(Values, Adjustments,
                         ::testing::Values(AdjustmentCase{"Zero", 0, Kv::eOk}, AdjustmentCase{"Hundred", 100, Kv::eOk},
                                           AdjustmentCase{"HundredAndOne", 101, Kv::eInvalidInput},
                                           AdjustmentCase{"MinusOne", -1, Kv::eInvalidInput},
                                           AdjustmentCase{"MinusHundredTwentyEight", -128, Kv::eInvalidInput}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Adjustments, AreTakenFromZeroToAHundredAndOtherwiseLeftAsTheyWere) {
  KvDbRasterImage image;
  const std::int8_t value = GetParam().value;
  EXPECT_EQ(image.setBrightness(value), GetParam().status);
  EXPECT_EQ(image.setContrast(value), GetParam().status);
  EXPECT_EQ(image.setFade(value), GetParam().status);
  const bool taken = GetParam().status == Kv::eOk;
  // A refused value must leave the defaults of a new image: 101 is answered with eInvalidInput and
  // the three values stay 50, 50 and 0. An accepted 100 replaces all three.
  EXPECT_EQ(image.brightness(), taken ? value : 50);
  EXPECT_EQ(image.contrast(), taken ? value : 50);
  EXPECT_EQ(image.fade(), taken ? value : 0);
}

TEST(RasterImage, DisplayOptionsAreBitsAndTheNamedAccessorsUseThem) {
  KvDbRasterImage image;
  image.setShowImage(false);
  EXPECT_FALSE(image.isImageShown());
  // Clearing one bit must not disturb its neighbours: hiding the image leaves the clip bit set,
  // and the last check finds kShowUnAligned still set after three other options were written.
  EXPECT_TRUE(image.isShownClipped());
  image.setImageTransparency(true);
  EXPECT_TRUE(image.isImageTransparent());
  image.setShowClipped(false);
  EXPECT_FALSE(image.isSetDisplayOpt(KvImage::kClip));
  EXPECT_TRUE(image.isSetDisplayOpt(KvImage::kShowUnAligned));
}

// Images placed in a drawing whose definition is a real 100 x 50 PNG.
class PlacedImage : public ::testing::Test {
 protected:
  // The steps depend on each other: the definition is given the path of the picture just written,
  // and the image is given the id of that definition. The vectors span the whole picture, so 200
  // over 100 pixels and 100 over 50 both make 2 drawing units per pixel.
  void SetUp() override {
    writePng(drawing_.folder() / "site.png", 100, 50);
    definition_ = drawing_.addDefinition((drawing_.folder() / "site.png").string());
    image_ = drawing_.addImage(definition_, KvGePoint3d(1, 2, 0), KvGeVector3d(200, 0, 0), KvGeVector3d(0, 100, 0));
  }
  ImageDrawing drawing_;
  KvDbObjectId definition_;
  KvDbObjectId image_;
};

TEST_F(PlacedImage, OrientationKeepsPixelVectorsAndAnswersTheFullImage) {
  Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
  ASSERT_EQ(image.status(), Kv::eOk);
  KvGePoint3d origin;
  KvGeVector3d u, v;
  image->getOrientation(origin, u, v);
  EXPECT_TRUE(origin.isEqualTo(KvGePoint3d(1, 2, 0)));
  expectVector(u, KvGeVector3d(200, 0, 0));
  expectVector(v, KvGeVector3d(0, 100, 0));
  // The position is the corner opposite the origin, not the origin itself: (1, 2, 0) + (200, 0, 0)
  // + (0, 100, 0) = (201, 102, 0).
  EXPECT_TRUE(image->position().isEqualTo(KvGePoint3d(201, 102, 0)));
  // Width and height are the lengths of the full u and v vectors in drawing units, while
  // imageWidth and imageHeight count pixels.
  EXPECT_DOUBLE_EQ(image->width(), 200.0);
  EXPECT_DOUBLE_EQ(image->height(), 100.0);
  EXPECT_DOUBLE_EQ(image->imageWidth(), 100.0);
  EXPECT_DOUBLE_EQ(image->imageHeight(), 50.0);
  EXPECT_NEAR(image->rotation(), 0.0, 1e-12);
}

struct OrientationCase {
  const char* name;
  KvGeVector3d u;
  KvGeVector3d v;
  bool taken;
};

void PrintTo(const OrientationCase& row, std::ostream* out) { *out << row.name; }

// PlacedImage already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class Orientations : public PlacedImage, public ::testing::WithParamInterface<OrientationCase> {};

// Independence is all that counts. Skewed vectors need not be perpendicular, and upright ones need
// not lie in the XY plane, since both pairs have a non-zero cross product. For the parallel pair,
// v is -2 times u and the product vanishes.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Orientations,
    ::testing::Values(OrientationCase{"Square", {10, 0, 0}, {0, 10, 0}, true},
                      OrientationCase{"Skewed", {10, 0, 0}, {3, 10, 0}, true},
                      OrientationCase{"Upright", {0, 0, 5}, {0, 5, 0}, true},
                      OrientationCase{"ZeroU", {0, 0, 0}, {0, 10, 0}, false},
                      OrientationCase{"ZeroV", {10, 0, 0}, {0, 0, 0}, false},
                      OrientationCase{"Parallel", {10, 0, 0}, {-20, 0, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(Orientations, AreTakenOnlyWithTwoIndependentVectors) {
  Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
  EXPECT_EQ(image->setOrientation(KvGePoint3d(5, 5, 5), GetParam().u, GetParam().v), GetParam().taken);
  KvGePoint3d origin;
  KvGeVector3d u, v;
  image->getOrientation(origin, u, v);
  // A refusal must leave the earlier placement whole, so both vectors still read as the fixture
  // set them.
  expectVector(u, GetParam().taken ? GetParam().u : KvGeVector3d(200, 0, 0));
  expectVector(v, GetParam().taken ? GetParam().v : KvGeVector3d(0, 100, 0));
}

TEST(RasterImage, AnImageOfNoPictureRefusesAnOrientationInsteadOfDividingByZero) {
  KvDbRasterImage image;  // no definition: the stored size is (0, 0)
  EXPECT_FALSE(image.setOrientation(KvGePoint3d(), KvGeVector3d(10, 0, 0), KvGeVector3d(0, 10, 0)));
  KvGePoint3d origin;
  KvGeVector3d u, v;
  image.getOrientation(origin, u, v);
  EXPECT_TRUE(std::isfinite(u.x) && std::isfinite(v.y));
  // The width 5.0 is itself acceptable, so the refusal here comes from the empty picture size, not
  // from the argument.
  EXPECT_EQ(image.setWidth(5.0), Kv::eInvalidInput);
}

TEST_F(PlacedImage, WidthHeightAndRotationGoThroughTheOrientation) {
  Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
  EXPECT_EQ(image->setWidth(0.0), Kv::eInvalidInput);
  EXPECT_EQ(image->setHeight(-1.0), Kv::eInvalidInput);
  EXPECT_EQ(image->setWidth(50.0), Kv::eOk);
  EXPECT_EQ(image->setHeight(20.0), Kv::eOk);
  EXPECT_DOUBLE_EQ(image->width(), 50.0);
  EXPECT_DOUBLE_EQ(image->height(), 20.0);
  // The image now stands upright: u points along Z and has no direction in the XY plane to turn.
  // Different lengths, 30 and 40, would reveal swapped axes.
  ASSERT_TRUE(image->setOrientation(KvGePoint3d(0, 0, 0), KvGeVector3d(0, 0, 30), KvGeVector3d(0, 40, 0)));
  EXPECT_EQ(image->setRotation(std::numbers::pi / 2), Kv::eOk);
  KvGePoint3d origin;
  KvGeVector3d u, v;
  image->getOrientation(origin, u, v);
  // Laid flat in the XY plane, turned a quarter, the lengths kept.
  expectVector(u, KvGeVector3d(0, 30, 0));
  // For an angle a, u is 30 (cos a, sin a) and v is 40 (-sin a, cos a). A quarter turn gives (0,
  // 30) and (-40, 0), which keeps v counterclockwise from u.
  expectVector(v, KvGeVector3d(-40, 0, 0));
  EXPECT_NEAR(image->rotation(), std::numbers::pi / 2, 1e-12);
}

TEST_F(PlacedImage, TheSizeFollowsTheDefinitionAndTheScaleItsResolution) {
  Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
  const KvGeVector2d size = image->imageSize(false);
  EXPECT_DOUBLE_EQ(size.x, 100.0);
  EXPECT_DOUBLE_EQ(size.y, 50.0);
  const KvGeVector2d cached = image->imageSize(true);
  EXPECT_DOUBLE_EQ(cached.x, 100.0);
  const KvGeVector2d scale = image->scale();
  EXPECT_DOUBLE_EQ(scale.x, 200.0) << "without units the scale is the model size";
  EXPECT_DOUBLE_EQ(scale.y, 100.0);
}

TEST_F(PlacedImage, TheScaleOfAnImageWithUnitsIsModelOverFileMillimetres) {
  {
    // The inner block ends the write access to the definition before the image is opened and asks
    // for its scale.
    Opened<KvDbRasterImageDef> definition(definition_, KvDb::kForWrite);
    definition->setResolutionUnits(KvDbRasterImageDef::kMillimeter);
    ASSERT_EQ(definition->setResolutionMMPerPixel(KvGeVector2d(0.5, 0.25)), Kv::eOk);
  }
  drawing_.database().setInsunits(static_cast<KvDb::UnitsValue>(6));  // metres
  Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
  // The full width of 200 over 100 pixels is 2 metres per pixel, so x gives 2000 / 0.5 = 4000 and
  // y gives 2000 / 0.25 = 8000. The unequal resolutions show that each axis uses its own.
  const KvGeVector2d scale = image->scale();
  // One pixel is 2 model metres (2000 mm) on a file pixel of 0.5 mm by 0.25 mm.
  EXPECT_NEAR(scale.x, 2.0 * 1000.0 / 0.5, 1e-6);
  EXPECT_NEAR(scale.y, 2.0 * 1000.0 / 0.25, 1e-6);
}

// Another module's implementation: ours in all but its name.
struct ForeignDefinitionImp : KvDbImpRasterImageDef {
  using KvDbImpRasterImageDef::KvDbImpRasterImageDef;
  // Only the id differs from the base. A cast to the base type would still succeed on this object,
  // so the type relation alone cannot tell the two apart.
  const KvChar* id() const override { return u"KVPQVX"; }
};

TEST(RasterImage, RepathingReachesOnlyThisModulesImplementation) {
  KvDbRasterImageDef definition;
  EXPECT_EQ(repathImageDef(nullptr, u"x.png"), Kv::eNotImplementedYet);
  EXPECT_EQ(repathImageDef(&definition, u"missing.png"), Kv::eFileNotUsable);
  // The new path is kept even though the call reports that the file is not usable, so an error
  // status here does not mean that nothing changed.
  EXPECT_EQ(kvStringToUtf8(definition.sourceFileName()), "missing.png");

  // setPtrImp hands back the implementation it replaces. Keeping that pointer lets the last line
  // reinstall it, receive the foreign one in return and release that through chainDelete.
  RasterImageDefImp* ours = definition.setPtrImp(new ForeignDefinitionImp(&definition, nullptr, nullptr));
  EXPECT_EQ(repathImageDef(&definition, u"other.png"), Kv::eNotImplementedYet);
  EXPECT_EQ(kvStringToUtf8(definition.sourceFileName()), "") << "the foreign link was not touched";
  definition.setPtrImp(ours)->chainDelete();
}

// Another module's creator; only its identity matters here.
RasterImageImp* otherCreator(KvDbRasterImage*, RasterImageImp*, RasterImageImp*) { return nullptr; }

struct CreatorLog : RasterImageImpCreateInstanceReactor {
  void CreateInstanceInvalid(RasterImageImpCreator oldCreator, RasterImageImpCreator newCreator) override {
    calls.emplace_back(oldCreator, newCreator);
  }
  std::vector<std::pair<RasterImageImpCreator, RasterImageImpCreator>> calls;
};

TEST(RasterImageCreators, ReactorsAreToldOnceInOrderAndTheCurrentCreatorFallsBack) {
  // The creator registry is static and outlives this test, so the starting creator is kept and
  // later passed as the replacement, which puts it back.
  const RasterImageImpCreator original = RasterImageImpCreatorMgr::getCreateInstance();
  CreatorLog first, second;
  RasterImageImpCreatorMgr::registerReactor(&first);
  RasterImageImpCreatorMgr::registerReactor(&second);
  RasterImageImpCreatorMgr::registerReactor(&first);
  RasterImageImpCreatorMgr::registerReactor(nullptr);
  // Four registrations leave two entries: the repeated one and the null one add nothing.
  EXPECT_EQ(RasterImageImpCreatorMgr::reactors().length(), 2);
  RasterImageImpCreatorMgr::setCreateInstance(&otherCreator);
  // Withdrawing the current creator makes the second argument current and notifies the reactors.
  // Each log holds a single call in total, so setCreateInstance did not notify them and the double
  // registration had no effect.
  RasterImageImpCreatorMgr::createInstanceGoingInvalid(&otherCreator, original);
  EXPECT_EQ(RasterImageImpCreatorMgr::getCreateInstance(), original);
  ASSERT_EQ(first.calls.size(), 1u);
  EXPECT_EQ(first.calls[0].first, &otherCreator);
  EXPECT_EQ(second.calls.size(), 1u);
  // Withdrawing a creator that is not current leaves the current one.
  RasterImageImpCreatorMgr::createInstanceGoingInvalid(&otherCreator, nullptr);
  EXPECT_EQ(RasterImageImpCreatorMgr::getCreateInstance(), original);
  // The logs are locals, so they must leave the registry before the test returns. Otherwise it
  // would keep pointers to destroyed objects.
  RasterImageImpCreatorMgr::unregisterReactor(&first);
  RasterImageImpCreatorMgr::unregisterReactor(&second);
  EXPECT_EQ(RasterImageImpCreatorMgr::reactors().length(), 0);
}

TEST(RasterImage, GripDataKnowsItsClassAndDefaults) {
  ImageGripAppData grip;
  EXPECT_EQ(grip.index, -1);
  EXPECT_EQ(grip.isA(), ImageGripAppData::desc());
  // Creation through the class descriptor yields a plain KvRxObject pointer that the caller owns.
  // The cast confirms the real class, and the object is then deleted through the base pointer.
  KvRxObject* made = ImageGripAppData::desc()->create();
  ASSERT_NE(ImageGripAppData::cast(made), nullptr);
  delete made;
}

}  // namespace
