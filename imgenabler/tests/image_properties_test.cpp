// The module's properties as the host's property system sees them: the
// enumeration value types, the getter and setter contract of every
// property, the aspect ratio kept through width and height, the scale and
// name algorithms, the overrules that hide inherited properties of images,
// and what the module takes away when it unloads.
#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_rx_enum_type.h"
#include "cadhost/kv_rx_member.h"
#include "cadhost/kv_rx_value_types.h"
#include "image_fixture.h"
#include "image_value_types.h"
#include "imgenabler/kv_db_raster_variables.h"

namespace {

using namespace imgenabler_test;

// Gives null both when the class has no such member and when the member is not a property, so
// callers assert on the result before using it.
const KvRxProperty* findProperty(const KvRxClass* cls, const KvChar* name) {
  return KvRxProperty::cast(KvRxMemberQueryEngine::theEngine()->find(cls, name));
}

// The registry's class dictionary is also where the module publishes its enumeration types, so the
// tests look there to see them come and go.
KvRxDictionary* classDictionary() { return KvRxDictionary::cast(kvrxSysRegistry()->at(kKvRxClassDictionary)); }

std::string utf8(const KvChar* text) { return kvStringToUtf8(KvString(text)); }

// Builds the members of the module's three classes, which makes the value
// types the properties use.
void buildModuleMembers() {
  // Asking the query engine for the members is what builds them. The tests that look types up by
  // name in the dictionary call this first, so they do not depend on an earlier test having done
  // it.
  for (const KvRxClass* cls : {KvDbRasterImage::desc(), KvDbRasterImageDef::desc(), KvDbRasterVariables::desc()}) {
    ASSERT_NE(KvRxMemberQueryEngine::theEngine()->members(cls), nullptr);
  }
}

// --- value types ---

using imgenabler::EnumValueType;

// What one enumeration type is expected to publish. The count together with the first and last
// tags pins down both ends of the list, and the test's loop checks the order in between.
struct EnumCase {
  const char* name;
  EnumValueType which;
  const KvChar* typeName;
  int count;
  const KvChar* firstTag;
  std::int32_t firstValue;
  const KvChar* lastTag;
  std::int32_t lastValue;
};

void PrintTo(const EnumCase& row, std::ostream* out) { *out << row.name; }

class EnumValueTypes : public ::testing::TestWithParam<EnumCase> {};

// The two raster variable enumerations start at -1 for their invalid tag, the others at 0 or 1.
// Units run from 0 to 20 with 20 tags, one fewer than the 21 values in that range.
INSTANTIATE_TEST_SUITE_P(
    Types, EnumValueTypes,
    ::testing::Values(
        EnumCase{.name = "ClipBoundaryType", .which = EnumValueType::kClipBoundaryType, .typeName = u"KvDbRasterImage::ClipBoundaryType", .count = 3,
                 .firstTag = u"KvDbRasterImage::kInvalid", .firstValue = 0, .lastTag = u"KvDbRasterImage::kPoly",
                 .lastValue = 2},
        EnumCase{.name = "ImageDisplayOpt", .which = EnumValueType::kImageDisplayOpt, .typeName = u"KvDbRasterImage::ImageDisplayOpt", .count = 4,
                 .firstTag = u"KvDbRasterImage::kShow", .firstValue = 1, .lastTag = u"KvDbRasterImage::kTransparent",
                 .lastValue = 8},
        EnumCase{.name = "Units", .which = EnumValueType::kUnits, .typeName = u"KvDbRasterImageDef::Units", .count = 20,
                 .firstTag = u"KvDbRasterImageDef::kNone", .firstValue = 0,
                 .lastTag = u"KvDbRasterImageDef::kParsecs", .lastValue = 20},
        EnumCase{.name = "ImageQuality", .which = EnumValueType::kImageQuality, .typeName = u"KvDbRasterVariables::ImageQuality", .count = 3,
                 .firstTag = u"KvDbRasterVariables::kImageQualityInvalid", .firstValue = -1,
                 .lastTag = u"KvDbRasterVariables::kImageQualityHigh", .lastValue = 1},
        EnumCase{.name = "FrameSettings", .which = EnumValueType::kFrameSettings, .typeName = u"KvDbRasterVariables::FrameSettings", .count = 5,
                 .firstTag = u"KvDbRasterVariables::kImageFrameInvalid", .firstValue = -1,
                 .lastTag = u"KvDbRasterVariables::kImageFrameOnNoPlot", .lastValue = 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(EnumValueTypes, ArePublishedWithTheirTagsInOrderAndOwnTheirTags) {
  const EnumCase& row = GetParam();
  // The accessor is called before the dictionary is searched, because this test builds no members
  // of its own.
  const KvRxEnumType* type = &imgenabler::enumValueType(row.which);
  EXPECT_EQ(classDictionary()->at(row.typeName), type);
  // A second call must give the same object, since types are compared by address and a second
  // instance would not match the published one.
  EXPECT_EQ(&imgenabler::enumValueType(row.which), type);
  // Four bytes, the size of the std::int32_t through which other tests pass and read the values of
  // these types.
  EXPECT_EQ(type->size(), 4u);
  ASSERT_EQ(type->count(), row.count);
  EXPECT_EQ(utf8(type->getAt(0)->name()), utf8(row.firstTag));
  EXPECT_EQ(type->getAt(0)->integer(), row.firstValue);
  EXPECT_EQ(utf8(type->getAt(row.count - 1)->name()), utf8(row.lastTag));
  EXPECT_EQ(type->getAt(row.count - 1)->integer(), row.lastValue);
  for (int i = 0; i < type->count(); ++i) {
    EXPECT_EQ(type->getAt(i)->owner(), type) << i;
    if (i > 0) {
      // Strictly rising values also rule out two tags with the same number.
      EXPECT_LT(type->getAt(i - 1)->integer(), type->getAt(i)->integer()) << i;
    }
  }
}

TEST(ImageValueTypes, UnitsHaveNoTagForTen) {
  buildModuleMembers();
  const KvRxEnumType* units = KvRxEnumType::cast(classDictionary()->at(u"KvDbRasterImageDef::Units"));
  ASSERT_NE(units, nullptr);
  ASSERT_EQ(units->count(), 20);
  for (int i = 0; i < units->count(); ++i) EXPECT_NE(units->getAt(i)->integer(), 10) << i;
  // Twenty rising values from 0 to 20 without 10 leave exactly one arrangement: indexes 0 to 9
  // hold the values 0 to 9, and index 10 holds 11. An index is therefore not a unit's value from
  // here on.
  EXPECT_EQ(utf8(units->getAt(10)->name()), "KvDbRasterImageDef::kAngstroms");
}

TEST(ImageValueTypes, EnumeratedPropertiesUseThemAndPrintAsNumbers) {
  const KvRxProperty* frame = findProperty(KvDbRasterVariables::desc(), u"ImageFrame");
  ASSERT_NE(frame, nullptr);
  const KvRxEnumType* type = KvRxEnumType::cast(frame->type());
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(utf8(type->name()), "KvDbRasterVariables::FrameSettings");
  // toString takes the address of the raw value. Even a value that has a tag of its own, as -1 has
  // here, prints as a number.
  const std::int32_t invalid = -1;
  EXPECT_EQ(kvStringToUtf8(type->toString(&invalid)), "-1");
}

// --- the getter and setter contract of every property ---

enum class Access { kReadWrite, kReadOnly };

// One property and how it may be used. The class is kept by name and looked up in the test body,
// so building the rows needs no class descriptor.
struct ContractCase {
  const char* name;
  const KvChar* className;
  const KvChar* property;
  Access access;
  // What the getter answers for an object just made by its class.
  Kv::ErrorStatus freshStatus = Kv::eOk;
};

void PrintTo(const ContractCase& row, std::ostream* out) { *out << row.name; }

class PropertyContract : public ::testing::TestWithParam<ContractCase> {};

constexpr const KvChar* kImage = u"KvDbRasterImage";
constexpr const KvChar* kDefinition = u"KvDbRasterImageDef";
constexpr const KvChar* kVariables = u"KvDbRasterVariables";

// Every property goes through the same checks, so a new property needs just a row here. ImageName
// is the one row with a fresh status of its own, because a new image is in no drawing and has no
// dictionary to find a name in.
INSTANTIATE_TEST_SUITE_P(
    Properties, PropertyContract,
    ::testing::Values(ContractCase{"VariablesImageFrame", kVariables, u"ImageFrame", Access::kReadWrite},
                      ContractCase{"VariablesImageQuality", kVariables, u"ImageQuality", Access::kReadWrite},
                      ContractCase{"VariablesUserScale", kVariables, u"UserScale", Access::kReadWrite},
                      ContractCase{"DefIsLoaded", kDefinition, u"IsLoaded", Access::kReadOnly},
                      ContractCase{"DefFileType", kDefinition, u"FileType", Access::kReadOnly},
                      ContractCase{"DefSize", kDefinition, u"Size", Access::kReadOnly},
                      ContractCase{"DefOrganization", kDefinition, u"Organization", Access::kReadOnly},
                      ContractCase{"DefIsEmbedded", kDefinition, u"IsEmbedded", Access::kReadOnly},
                      ContractCase{"DefColorDepth", kDefinition, u"ColorDepth", Access::kReadOnly},
                      ContractCase{"DefActiveFileName", kDefinition, u"ActiveFileName", Access::kReadWrite},
                      ContractCase{"DefSourceFileName", kDefinition, u"SourceFileName", Access::kReadWrite},
                      ContractCase{"DefUndoStoreSize", kDefinition, u"UndoStoreSize", Access::kReadWrite},
                      ContractCase{"DefResolutionUnits", kDefinition, u"ResolutionUnits", Access::kReadWrite},
                      ContractCase{"DefImageModified", kDefinition, u"ImageModified", Access::kReadWrite},
                      ContractCase{"DefResolutionMMPerPixel", kDefinition, u"ResolutionMMPerPixel", Access::kReadWrite},
                      ContractCase{"ImageWidthInPixels", kImage, u"ImageWidth", Access::kReadOnly},
                      ContractCase{"ImageClipBoundaryType", kImage, u"ClipBoundaryType", Access::kReadOnly},
                      ContractCase{"ImageHeightInPixels", kImage, u"ImageHeight", Access::kReadOnly},
                      ContractCase{"ImagePixelToModelTransform", kImage, u"PixelToModelTransform", Access::kReadOnly},
                      ContractCase{"ImageHeight", kImage, u"Height", Access::kReadWrite},
                      ContractCase{"ImageWidth", kImage, u"Width", Access::kReadWrite},
                      ContractCase{"ImageScale", kImage, u"Scale", Access::kReadWrite},
                      ContractCase{"ImagePosition", kImage, u"Position", Access::kReadWrite},
                      ContractCase{"ImageIsClipped", kImage, u"IsClipped", Access::kReadWrite},
                      ContractCase{"ImageReactorId", kImage, u"ReactorId", Access::kReadWrite},
                      ContractCase{"ImageName", kImage, u"ImageName", Access::kReadOnly, Kv::eNotApplicable},
                      ContractCase{"ImageDefId", kImage, u"ImageDefId", Access::kReadOnly},
                      ContractCase{"ImageRotation", kImage, u"Rotation", Access::kReadWrite},
                      ContractCase{"ImageShowImage", kImage, u"ShowImage", Access::kReadWrite},
                      ContractCase{"ImageTransparency", kImage, u"ImageTransparency", Access::kReadWrite},
                      ContractCase{"ImageContrast", kImage, u"Contrast", Access::kReadWrite},
                      ContractCase{"ImageBrightness", kImage, u"Brightness", Access::kReadWrite},
                      ContractCase{"ImageFade", kImage, u"Fade", Access::kReadWrite}),
    [](const auto& info) { return std::string(info.param.name); });

// A value of a type no property of the module has.
const KvRxValueType& foreignType() {
  // A function-local static, so each caller gets the same type object. It has the size of an
  // integer, so a refusal must rest on the type itself and not on its size.
  static const KvRxValueType type(u"Test::Foreign", sizeof(std::int32_t));
  return type;
}

TEST_P(PropertyContract, RefusesOtherObjectsOtherValueTypesAndWritesToReadOnlyProperties) {
  const ContractCase& row = GetParam();
  const bool readOnly = row.access == Access::kReadOnly;
  const KvRxClass* cls = kvrxFindKvRxClass(row.className);
  ASSERT_NE(cls, nullptr);
  const KvRxProperty* property = findProperty(cls, row.property);
  ASSERT_NE(property, nullptr);
  EXPECT_EQ(property->owner(), cls);
  ASSERT_NE(property->type(), nullptr);

  KvDbLine line;
  KvRxValue value;
  // The getter must check the owner before it touches the value, and so the value is still empty
  // after both refusals.
  EXPECT_EQ(property->getValue(nullptr, value), Kv::eInvalidOwnerObject);
  EXPECT_EQ(property->getValue(&line, value), Kv::eInvalidOwnerObject);
  EXPECT_TRUE(value.isEmpty());

  const std::int32_t zero = 0;
  const KvRxValue foreign(foreignType(), &zero);
  // These calls are wrong in two ways, in owner and in value type, so the status shows which check
  // comes first. A read-only property refuses before it looks at the owner; a writable one looks
  // at the owner before the value.
  const Kv::ErrorStatus refused = readOnly ? Kv::eNotApplicable : Kv::eInvalidOwnerObject;
  EXPECT_EQ(property->setValue(nullptr, foreign), refused);
  EXPECT_EQ(property->setValue(&line, foreign), refused);

  // The object belongs to no database, so the test owns it and deletes it at the end.
  KvRxObject* owner = cls->create();
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(property->setValue(owner, foreign), readOnly ? Kv::eNotApplicable : Kv::eInvalidInput);
  // An empty value has no usable type, and a writable property has to refuse it in the same way as
  // a foreign one.
  EXPECT_EQ(property->setValue(owner, KvRxValue()), readOnly ? Kv::eNotApplicable : Kv::eInvalidInput);
  // A fresh object of the class gets through to the getter.
  ASSERT_EQ(property->getValue(owner, value), row.freshStatus);
  if (row.freshStatus == Kv::eOk) {
    // The getter has to answer in the declared type, for enumerations too. Otherwise its own
    // answer could not be given back to the setter.
    EXPECT_EQ(value.type(), property->type());
  }
  if (readOnly && !value.isEmpty()) {
    // This value came from the getter and has the right type, so the refusal can only be due to
    // the property being read-only.
    EXPECT_EQ(property->setValue(owner, value), Kv::eNotApplicable);
  }
  delete owner;
}

// Images placed in a drawing: a 100 x 50 pixel PNG shown 200 x 100 at (1, 2).
class PlacedImageProperties : public ::testing::Test {
 protected:
  // Each pixel is shown two units wide and high. Pixel sizes and drawing sizes therefore differ,
  // and a getter that mixes them up gives the wrong number.
  void SetUp() override {
    writePng(drawing_.folder() / "site.png", 100, 50);
    definition_ = drawing_.addDefinition((drawing_.folder() / "site.png").string());
    image_ = drawing_.addImage(definition_, KvGePoint3d(1, 2, 0), KvGeVector3d(200, 0, 0), KvGeVector3d(0, 100, 0));
  }

  const KvRxProperty* imageProperty(const KvChar* name) { return findProperty(KvDbRasterImage::desc(), name); }

  // The property's status and value for the image, opened for read.
  Kv::ErrorStatus read(const KvChar* name, KvRxValue& value) {
    // The image is opened for this call alone and closed on return, so a test can mix read and
    // write freely as long as it holds no image open itself.
    Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
    EXPECT_EQ(image.status(), Kv::eOk);
    const KvRxProperty* property = imageProperty(name);
    EXPECT_NE(property, nullptr);
    // A missing property gives a status that no test here expects, so the caller's own check fails
    // as well, with no null pointer followed.
    return property != nullptr ? property->getValue(image.get(), value) : Kv::eNotImplementedYet;
  }

  Kv::ErrorStatus write(const KvChar* name, const KvRxValue& value) {
    Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
    EXPECT_EQ(image.status(), Kv::eOk);
    const KvRxProperty* property = imageProperty(name);
    EXPECT_NE(property, nullptr);
    return property != nullptr ? property->setValue(image.get(), value) : Kv::eNotImplementedYet;
  }

  double readDouble(const KvChar* name) {
    KvRxValue value;
    EXPECT_EQ(read(name, value), Kv::eOk);
    // Widths, heights, scales and the angles tested here are not negative, so -1 stands out when
    // the value is not a double.
    return value.as<double>() != nullptr ? *value.as<double>() : -1.0;
  }

  ImageDrawing drawing_;
  KvDbObjectId definition_;
  KvDbObjectId image_;
};

TEST_F(PlacedImageProperties, GettersAnswerTheImage) {
  // ImageWidth and ImageHeight count pixels, 100 by 50, while Width and Height below measure the
  // drawing, 200 by 100.
  EXPECT_DOUBLE_EQ(readDouble(u"ImageWidth"), 100.0);
  EXPECT_DOUBLE_EQ(readDouble(u"ImageHeight"), 50.0);
  EXPECT_DOUBLE_EQ(readDouble(u"Width"), 200.0);
  EXPECT_DOUBLE_EQ(readDouble(u"Height"), 100.0);
  EXPECT_NEAR(readDouble(u"Rotation"), 0.0, 1e-12);
  KvRxValue value;
  ASSERT_EQ(read(u"Position", value), Kv::eOk);
  EXPECT_TRUE(value.as<KvGePoint3d>()->isEqualTo(KvGePoint3d(1, 2, 0)));
  ASSERT_EQ(read(u"ImageDefId", value), Kv::eOk);
  EXPECT_EQ(*value.as<KvDbObjectId>(), definition_);
  ASSERT_EQ(read(u"Brightness", value), Kv::eOk);
  EXPECT_EQ(*value.as<std::uint8_t>(), 50);
  ASSERT_EQ(read(u"ShowImage", value), Kv::eOk);
  EXPECT_TRUE(*value.as<bool>());
  ASSERT_EQ(read(u"ImageTransparency", value), Kv::eOk);
  EXPECT_FALSE(*value.as<bool>());
  ASSERT_EQ(read(u"PixelToModelTransform", value), Kv::eOk);
  ASSERT_NE(value.as<KvGeMatrix3d>(), nullptr);
  KvGeMatrix3d expected;
  {
    Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
    ASSERT_EQ(image->getPixelToModelTransform(expected), Kv::eOk);
  }
  // Pixel (100, 50) is the corner opposite the pixel origin. Sending it through both matrices
  // compares what they do to a point, not their entries one by one.
  KvGePoint3d corner(100, 50, 0);
  KvGePoint3d expectedCorner = corner;
  corner.transformBy(*value.as<KvGeMatrix3d>());
  expectedCorner.transformBy(expected);
  EXPECT_TRUE(corner.isEqualTo(expectedCorner));
}

// One write to an image property: the value offered, the status expected, and whether the image
// takes it.
struct SetterCase {
  const char* name;
  const KvChar* property;
  // A function and not a ready value, so the KvRxValue is made when the test runs and not when the
  // rows are built.
  std::function<KvRxValue()> value;
  Kv::ErrorStatus status;
  // Whether the getter answers the value afterwards (else the old value).
  bool taken;
};

void PrintTo(const SetterCase& row, std::ostream* out) { *out << row.name; }

class ImageSetters : public PlacedImageProperties, public ::testing::WithParamInterface<SetterCase> {};

// Captures the plain value by copy and wraps it on each call. The type of the argument decides the
// type of the property value, which is why the rows spell out std::uint8_t and std::int32_t.
template <class T>
std::function<KvRxValue()> valueOf(T value) {
  return [value] { return KvRxValue(value); };
}

// The refused rows cover different reasons. A brightness of 200 fits the byte but is above 100, an
// integer height is not converted to a double, and a size or scale of zero or less would leave the
// image without a usable extent.
INSTANTIATE_TEST_SUITE_P(
    Rows, ImageSetters,
    ::testing::Values(
        SetterCase{"Brightness", u"Brightness", valueOf(std::uint8_t{30}), Kv::eOk, true},
        SetterCase{"BrightnessOutOfRange", u"Brightness", valueOf(std::uint8_t{200}), Kv::eInvalidInput, false},
        SetterCase{"Contrast", u"Contrast", valueOf(std::uint8_t{70}), Kv::eOk, true},
        SetterCase{"Fade", u"Fade", valueOf(std::uint8_t{20}), Kv::eOk, true},
        SetterCase{"ShowImage", u"ShowImage", valueOf(false), Kv::eOk, true},
        SetterCase{"IsClipped", u"IsClipped", valueOf(false), Kv::eOk, true},
        SetterCase{"ImageTransparency", u"ImageTransparency", valueOf(true), Kv::eOk, true},
        SetterCase{"Position", u"Position", valueOf(KvGePoint3d(5, 6, 0)), Kv::eOk, true},
        SetterCase{"ReactorId", u"ReactorId", valueOf(KvDbObjectId::kNull), Kv::eOk, true},
        SetterCase{"HeightGivenAnInteger", u"Height", valueOf(std::int32_t{40}), Kv::eInvalidInput, false},
        SetterCase{"WidthOfZero", u"Width", valueOf(0.0), Kv::eInvalidInput, false},
        SetterCase{"ScaleOfZero", u"Scale", valueOf(0.0), Kv::eInvalidInput, false},
        SetterCase{"NegativeScale", u"Scale", valueOf(-2.0), Kv::eInvalidInput, false},
        SetterCase{"ImageNameIsReadOnly", u"ImageName", valueOf(KvString(u"other")), Kv::eNotApplicable, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ImageSetters, AnswerTheSettersStatusAndChangeOnlyWhatTheyTake) {
  const SetterCase& row = GetParam();
  KvGePoint3d origin, originAfter;
  KvGeVector3d u, v, uAfter, vAfter;
  KvRxValue before;
  ASSERT_EQ(read(row.property, before), Kv::eOk);
  {
    // The block closes the image again before the write below opens it.
    Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
    image->getOrientation(origin, u, v);
  }
  const KvRxValue wanted = row.value();
  EXPECT_EQ(write(row.property, wanted), row.status);
  KvRxValue after;
  ASSERT_EQ(read(row.property, after), Kv::eOk);
  // After a refusal the getter must still give the earlier value, so a setter may not store first
  // and check later.
  EXPECT_TRUE(after == (row.taken ? wanted : before));
  // The checks below are for refused values. An accepted Position moves the origin, so the
  // placement may rightly differ.
  if (row.taken) return;
  Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
  image->getOrientation(originAfter, uAfter, vAfter);
  // A refused width, height or scale must leave all of the placement alone, not just the property
  // that was asked for.
  EXPECT_TRUE(originAfter.isEqualTo(origin));
  EXPECT_TRUE(uAfter.isEqualTo(u));
  EXPECT_TRUE(vAfter.isEqualTo(v));
}

TEST_F(PlacedImageProperties, RotationTurnsTheImageInItsPlane) {
  ASSERT_EQ(write(u"Rotation", KvRxValue(std::numbers::pi / 2)), Kv::eOk);
  EXPECT_NEAR(readDouble(u"Rotation"), std::numbers::pi / 2, 1e-9);
  // The width is measured along the image's own side, so it stays 200 after a quarter turn, when
  // that side points along y.
  EXPECT_NEAR(readDouble(u"Width"), 200.0, 1e-9);
}

// Halving the height from 100 to 50 takes the width from 200 to 100. Tripling the width to 300
// then takes the height from 50 to 150. The second step starts from the result of the first, so an
// error in either one shows in the last line.
TEST_F(PlacedImageProperties, HeightAndWidthKeepTheAspectRatio) {
  ASSERT_EQ(write(u"Height", KvRxValue(50.0)), Kv::eOk);
  EXPECT_NEAR(readDouble(u"Height"), 50.0, 1e-9);
  EXPECT_NEAR(readDouble(u"Width"), 100.0, 1e-9);
  ASSERT_EQ(write(u"Width", KvRxValue(300.0)), Kv::eOk);
  EXPECT_NEAR(readDouble(u"Width"), 300.0, 1e-9);
  EXPECT_NEAR(readDouble(u"Height"), 150.0, 1e-9);
}

TEST_F(PlacedImageProperties, ScaleResizesBothSidesInProportion) {
  // The scale is read and not assumed, so the test holds whatever unit it is counted in. A quarter
  // of it must make 200 by 100 into 50 by 25.
  const double scale = readDouble(u"Scale");
  ASSERT_GT(scale, 0.0);
  ASSERT_EQ(write(u"Scale", KvRxValue(scale / 4)), Kv::eOk);
  EXPECT_NEAR(readDouble(u"Scale"), scale / 4, 1e-9);
  EXPECT_NEAR(readDouble(u"Width"), 50.0, 1e-9);
  EXPECT_NEAR(readDouble(u"Height"), 25.0, 1e-9);
}

// The propagation object the module attached to the image class.
const KvRxPropagatePropertyChange* imagePropagation() {
  // Gives null when nothing is attached to the class, so callers assert on the result before using
  // it.
  return KvRxPropagatePropertyChange::cast(KvDbRasterImage::desc()->getX(KvRxPropagatePropertyChange::desc()));
}

// Calls the propagation directly with an old width that the image does not have. The ratio of 80
// to 0 cannot be formed, so the height asked for becomes 0 and the image's setter refuses it. The
// image must stay 200 by 100, and the refusal must reach the caller as the status.
TEST_F(PlacedImageProperties, PropagationFromAZeroOldWidthAsksForAZeroHeightWhichTheImageRefuses) {
  const KvRxPropagatePropertyChange* propagation = imagePropagation();
  ASSERT_NE(propagation, nullptr);
  Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
  const KvRxProperty* width = imageProperty(u"Width");
  EXPECT_EQ(propagation->propagatePropertyChange(image.get(), width, KvRxValue(0.0), KvRxValue(80.0)),
            Kv::eInvalidInput);
  EXPECT_DOUBLE_EQ(image->height(), 100.0);
  EXPECT_DOUBLE_EQ(image->width(), 200.0);
}

TEST(ImagePropagation, AnImageWithoutWidthIsAskedForAZeroWidth) {
  const KvRxPropagatePropertyChange* propagation = imagePropagation();
  ASSERT_NE(propagation, nullptr);
  KvDbRasterImage image;
  // The case depends on a new image having no width, so that is checked before the call.
  ASSERT_EQ(image.width(), 0.0);
  const KvRxProperty* height = findProperty(KvDbRasterImage::desc(), u"Height");
  // The ratio is 0, so the new width is 0, which the image refuses.
  EXPECT_EQ(propagation->propagatePropertyChange(&image, height, KvRxValue(10.0), KvRxValue(20.0)),
            Kv::eInvalidInput);
  EXPECT_EQ(image.width(), 0.0);
}

// An owner that is null or not an image gives one status, and a missing property or a value that
// is not a double gives another. A property other than width and height is no error: the call
// succeeds and has nothing to do.
TEST(ImagePropagation, RefusesWhatIsNotAnImageOrNotADoubleAndIgnoresOtherMembers) {
  const KvRxPropagatePropertyChange* propagation = imagePropagation();
  ASSERT_NE(propagation, nullptr);
  const KvRxProperty* height = findProperty(KvDbRasterImage::desc(), u"Height");
  const KvRxProperty* fade = findProperty(KvDbRasterImage::desc(), u"Fade");
  KvDbLine line;
  KvDbRasterImage image;
  const KvRxValue one(1.0);
  EXPECT_EQ(propagation->propagatePropertyChange(nullptr, height, one, one), Kv::eInvalidOwnerObject);
  EXPECT_EQ(propagation->propagatePropertyChange(&line, height, one, one), Kv::eInvalidOwnerObject);
  EXPECT_EQ(propagation->propagatePropertyChange(&image, nullptr, one, one), Kv::eInvalidInput);
  EXPECT_EQ(propagation->propagatePropertyChange(&image, fade, one, one), Kv::eOk);
  // A varying value stands for several objects that disagree, so there is no single number to form
  // a ratio from.
  EXPECT_EQ(propagation->propagatePropertyChange(&image, height, KvRxValue::varies(), one), Kv::eInvalidInput);
  EXPECT_EQ(propagation->propagatePropertyChange(&image, height, one, KvRxValue(std::int32_t{2})),
            Kv::eInvalidInput);
}

TEST_F(PlacedImageProperties, ImageNameIsTheDefinitionsKeyInTheImageDictionary) {
  KvRxValue value;
  ASSERT_EQ(read(u"ImageName", value), Kv::eOk);
  ASSERT_NE(value.as<KvString>(), nullptr);
  // The fixture was given no key, so it used the name suggested for site.png, which is the file
  // name without folder and extension.
  EXPECT_EQ(kvStringToUtf8(*value.as<KvString>()), "site");
}

TEST_F(PlacedImageProperties, ImageNameOfADefinitionOutsideTheDictionaryIsEmpty) {
  {
    // Removing the entry takes away the name while the image keeps its definition id. The block
    // closes the dictionary before the getter has to look in it.
    Opened<KvDbDictionary> images(KvDbRasterImageDef::imageDictionary(&drawing_.database()), KvDb::kForWrite);
    ASSERT_EQ(images.status(), Kv::eOk);
    ASSERT_EQ(images->remove(definition_), Kv::eOk);
  }
  // Starts with text in it, so an empty string afterwards shows that the getter wrote its answer
  // and did not just leave the value alone.
  KvRxValue value(KvString(u"stale"));
  ASSERT_EQ(read(u"ImageName", value), Kv::eOk);
  ASSERT_NE(value.as<KvString>(), nullptr);
  EXPECT_TRUE(value.as<KvString>()->isEmpty());
}

// This differs from a definition missing from the dictionary: there the getter succeeds with an
// empty name, here it cannot look at all and leaves the value empty.
TEST(ImageName, OfAnImageOutsideAnyDrawingIsNotApplicable) {
  KvDbRasterImage image;
  const KvRxProperty* name = findProperty(KvDbRasterImage::desc(), u"ImageName");
  ASSERT_NE(name, nullptr);
  KvRxValue value;
  EXPECT_EQ(name->getValue(&image, value), Kv::eNotApplicable);
  EXPECT_TRUE(value.isEmpty());
}

// A property can have members beneath it. The file name shown here is read with the image as
// owner, not the definition, so the getter has to follow the image's definition id by itself.
TEST_F(PlacedImageProperties, TheDefinitionIdShowsTheDefinitionsFileBeneathIt) {
  const KvRxProperty* definitionId = imageProperty(u"ImageDefId");
  ASSERT_NE(definitionId, nullptr);
  const KvRxMemberArray* children = definitionId->children();
  ASSERT_NE(children, nullptr);
  ASSERT_EQ(children->length(), 1);
  const KvRxProperty* fileName = KvRxProperty::cast((*children)[0]);
  ASSERT_NE(fileName, nullptr);
  EXPECT_EQ(utf8(fileName->name()), "SourceFileName");
  const KvRxAttributeCollection& attributes = fileName->attributes();
  ASSERT_NE(attributes.get<KvRxLocalizedNameAttribute>(), nullptr);
  EXPECT_EQ(attributes.get<KvRxLocalizedNameAttribute>()->id(), 1271u);
  EXPECT_EQ(attributes.get<KvRxDescriptionAttribute>()->id(), 930u);
  EXPECT_EQ(kvStringToUtf8(attributes.get<KvRxUiPlacementAttribute>()->category()), "Misc");
  EXPECT_EQ(attributes.get<KvRxUiPlacementAttribute>()->weight(), 1u);

  KvRxValue value;
  {
    Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
    ASSERT_EQ(fileName->getValue(image.get(), value), Kv::eOk);
  }
  Opened<KvDbRasterImageDef> definition(definition_, KvDb::kForRead);
  ASSERT_NE(value.as<KvString>(), nullptr);
  // Compared with what the definition itself answers, so the test does not depend on how the path
  // was stored.
  EXPECT_EQ(*value.as<KvString>(), definition->sourceFileName());
}

// --- attributes the host's user interface reads ---

struct AttributeCase {
  const char* name;
  const KvChar* property;
  // Where an attribute is missing the rows use -1 for the unit type, 0 for ids and weight, and
  // null for texts.
  int unitType;  // -1: none
  unsigned nameId;
  unsigned descriptionId;
  const char* category;
  unsigned weight;
  const char* automationName;
};

void PrintTo(const AttributeCase& row, std::ostream* out) { *out << row.name; }

class ImageAttributes : public ::testing::TestWithParam<AttributeCase> {};

// The ImageWidth row has a unit type and nothing else, which checks that the other attributes are
// really absent there and not filled with defaults.
INSTANTIATE_TEST_SUITE_P(
    Rows, ImageAttributes,
    ::testing::Values(
        AttributeCase{.name = "ImageWidth", .property = u"ImageWidth", .unitType = 1, .nameId = 0,
                      .descriptionId = 0, .category = nullptr, .weight = 0, .automationName = nullptr},
        AttributeCase{.name = "Height", .property = u"Height", .unitType = 1, .nameId = 680, .descriptionId = 922,
                      .category = "Geometry", .weight = 4, .automationName = nullptr},
        AttributeCase{.name = "Scale", .property = u"Scale", .unitType = 0, .nameId = 108, .descriptionId = 956,
                      .category = "Geometry", .weight = 5, .automationName = "ScaleFactor"},
        AttributeCase{.name = "Rotation", .property = u"Rotation", .unitType = 2, .nameId = 254,
                      .descriptionId = 914, .category = "Geometry", .weight = 1, .automationName = nullptr},
        AttributeCase{.name = "ImageName", .property = u"ImageName", .unitType = -1, .nameId = 439,
                      .descriptionId = 926, .category = "Misc", .weight = 0, .automationName = "Name"},
        AttributeCase{.name = "Brightness", .property = u"Brightness", .unitType = -1, .nameId = 273,
                      .descriptionId = 898, .category = "Image Adjust", .weight = 1, .automationName = nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ImageAttributes, TellTheUserInterfaceHowToShowTheProperty) {
  const AttributeCase& row = GetParam();
  const KvRxProperty* property = findProperty(KvDbRasterImage::desc(), row.property);
  ASSERT_NE(property, nullptr);
  const KvRxAttributeCollection& attributes = property->attributes();
  const auto* unit = attributes.get<KvRxUnitTypeAttribute>();
  // A missing attribute is turned into the row's "none" value, so one comparison covers presence,
  // absence and content. The checks below work in the same way, with 0 or an empty text.
  EXPECT_EQ(unit != nullptr ? unit->unitType() : -1, row.unitType);
  const auto* name = attributes.get<KvRxLocalizedNameAttribute>();
  EXPECT_EQ(name != nullptr ? name->id() : 0u, row.nameId);
  if (name != nullptr) {
    EXPECT_EQ(name->source(), 1);
  }
  const auto* description = attributes.get<KvRxDescriptionAttribute>();
  EXPECT_EQ(description != nullptr ? description->id() : 0u, row.descriptionId);
  const auto* placement = attributes.get<KvRxUiPlacementAttribute>();
  EXPECT_EQ(placement != nullptr ? kvStringToUtf8(placement->category()) : "", row.category ? row.category : "");
  EXPECT_EQ(placement != nullptr ? placement->weight() : 0u, row.weight);
  const auto* automation = attributes.get<KvRxCOMAttribute>();
  EXPECT_EQ(automation != nullptr ? kvStringToUtf8(automation->text()) : "",
            row.automationName ? row.automationName : "");
}

TEST(ImageAttributes, MarkReferencesFilePathsAndTheClassName) {
  const KvRxProperty* definitionId = findProperty(KvDbRasterImage::desc(), u"ImageDefId");
  ASSERT_NE(definitionId, nullptr);
  ASSERT_NE(definitionId->attributes().get<KvRxRefersToAttribute>(), nullptr);
  EXPECT_EQ(kvStringToUtf8(definitionId->attributes().get<KvRxRefersToAttribute>()->text()),
            "/NamedObjectDictionaryId/Items[KVAD_IMAGE_DICT]/Items");
  EXPECT_EQ(kvStringToUtf8(definitionId->attributes().get<KvRxDisplayAsAttribute>()->text()), "Name");
  EXPECT_NE(findProperty(KvDbRasterImage::desc(), u"ImageName")->attributes().get<KvRxLMVAttribute>(), nullptr);
  for (const KvChar* name : {u"ActiveFileName", u"SourceFileName"}) {
    EXPECT_NE(findProperty(KvDbRasterImageDef::desc(), name)->attributes().get<KvRxFilePathAttribute>(), nullptr);
  }
  // Checks that a property without attributes gives an empty collection, which can be counted like
  // any other.
  EXPECT_EQ(findProperty(KvDbRasterImageDef::desc(), u"UndoStoreSize")->attributes().count(), 0);
  const auto* className = KvDbRasterImage::desc()->attributes().get<KvRxLocalizedNameAttribute>();
  ASSERT_NE(className, nullptr);
  EXPECT_EQ(className->id(), 307u);
}

// --- definitions and raster variables through their properties ---

TEST_F(PlacedImageProperties, DefinitionPropertiesReadAndWriteTheDefinition) {
  // The definition is held open for write throughout, because the setters below change it and the
  // getters can use the same open object.
  Opened<KvDbRasterImageDef> definition(definition_, KvDb::kForWrite);
  ASSERT_EQ(definition.status(), Kv::eOk);
  const KvRxClass* cls = KvDbRasterImageDef::desc();
  KvRxValue value;
  ASSERT_EQ(findProperty(cls, u"Size")->getValue(definition.get(), value), Kv::eOk);
  EXPECT_DOUBLE_EQ(value.as<KvGeVector2d>()->x, 100.0);
  EXPECT_DOUBLE_EQ(value.as<KvGeVector2d>()->y, 50.0);
  ASSERT_EQ(findProperty(cls, u"IsLoaded")->getValue(definition.get(), value), Kv::eOk);
  EXPECT_TRUE(*value.as<bool>());

  const KvRxProperty* undo = findProperty(cls, u"UndoStoreSize");
  ASSERT_EQ(undo->setValue(definition.get(), KvRxValue(std::int32_t{4})), Kv::eOk);
  // The property carries a signed integer while the definition answers an unsigned one, so 4 has
  // to come through the conversion unchanged.
  EXPECT_EQ(definition->undoStoreSize(), 4u);

  const KvRxProperty* units = findProperty(cls, u"ResolutionUnits");
  const std::int32_t inch = KvDbRasterImageDef::kInch;
  // An enumeration value is built from the property's own type and the address of the raw number,
  // since a bare integer would carry the integer type.
  ASSERT_EQ(units->setValue(definition.get(), KvRxValue(*units->type(), &inch)), Kv::eOk);
  EXPECT_EQ(definition->resolutionUnits(), KvDbRasterImageDef::kInch);
  // The units are an enumeration: a plain integer is another type.
  EXPECT_EQ(units->setValue(definition.get(), KvRxValue(std::int32_t{1})), Kv::eInvalidInput);
  EXPECT_EQ(definition->resolutionUnits(), KvDbRasterImageDef::kInch);
}

TEST(RasterVariablesProperties, WriteTheSettingsAndAnswerTheSettersStatus) {
  KvDbRasterVariables variables;
  const KvRxProperty* frame = findProperty(KvDbRasterVariables::desc(), u"ImageFrame");
  ASSERT_NE(frame, nullptr);
  const std::int32_t below = KvDbRasterVariables::kImageFrameBelow;
  ASSERT_EQ(frame->setValue(&variables, KvRxValue(*frame->type(), &below)), Kv::eOk);
  EXPECT_EQ(variables.imageFrame(), KvDbRasterVariables::kImageFrameBelow);
  const std::int32_t invalid = KvDbRasterVariables::kImageFrameInvalid;
  // The type is right this time, so the refusal comes from the setter of the variables, and its
  // status has to pass through the property.
  EXPECT_EQ(frame->setValue(&variables, KvRxValue(*frame->type(), &invalid)), Kv::eInvalidInput);
  KvRxValue value;
  ASSERT_EQ(frame->getValue(&variables, value), Kv::eOk);
  // The refused write must leave the earlier setting in place. The value is read through its raw
  // pointer, since the enumeration holds a 32-bit integer.
  EXPECT_EQ(*static_cast<const std::int32_t*>(value.valuePtr()), KvDbRasterVariables::kImageFrameBelow);

  const KvRxProperty* scale = findProperty(KvDbRasterVariables::desc(), u"UserScale");
  // The user scale takes its numbers from the units of the image definition, not from an
  // enumeration of the raster variables.
  const std::int32_t metre = KvDbRasterImageDef::kMeter;
  ASSERT_EQ(scale->setValue(&variables, KvRxValue(*scale->type(), &metre)), Kv::eOk);
  ASSERT_EQ(scale->getValue(&variables, value), Kv::eOk);
  EXPECT_EQ(*static_cast<const std::int32_t*>(value.valuePtr()), KvDbRasterImageDef::kMeter);
}

// --- overrules of inherited properties ---

struct OverruleCase {
  const char* name;
  const KvChar* property;
};

void PrintTo(const OverruleCase& row, std::ostream* out) { *out << row.name; }

class InheritedProperties : public ::testing::TestWithParam<OverruleCase> {};

INSTANTIATE_TEST_SUITE_P(Rows, InheritedProperties,
                         ::testing::Values(OverruleCase{"MaterialId", u"MaterialId"},
                                           OverruleCase{"ShadowDisplay", u"ShadowDisplay"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The property belongs to the entity class and is shared by all entities, so the module can't
// remove it for images. It adds an overrule that has to answer for images and let other entities
// through to the real getter.
TEST_P(InheritedProperties, HaveNoValueForImagesAndStayForOtherEntities) {
  // Found through the image class, which builds its members and so adds
  // the overrules.
  const KvRxProperty* property = findProperty(KvDbRasterImage::desc(), GetParam().property);
  ASSERT_NE(property, nullptr);
  EXPECT_EQ(property->owner(), KvDbEntity::desc());
  // Exactly one overrule, however often the members have been asked for: a second one would mean
  // that building them adds it again.
  EXPECT_EQ(property->overrules().size(), 1u);
  KvDbRasterImage image;
  KvDbLine line;
  KvRxValue value;
  // The status has to be a refusal with nothing stored, so that nobody takes a leftover value for
  // the image's own.
  EXPECT_EQ(property->getValue(&image, value), Kv::eNotApplicable);
  EXPECT_TRUE(value.isEmpty());
  EXPECT_EQ(property->getValue(&line, value), Kv::eOk);
  EXPECT_EQ(value.type(), property->type());
}

// --- unloading ---

TEST(ImageModuleProperties, UnloadingRemovesTheTypesOverrulesAndPropagation) {
  // The members are built first so that there are types and overrules to take away. The checks
  // before the unload make sure of that, as the empty results after it would otherwise prove
  // nothing.
  buildModuleMembers();
  // This property belongs to the entity class and not to the module, so the pointer may be used
  // across the unload and the reload.
  const KvRxProperty* material = findProperty(KvDbEntity::desc(), u"MaterialId");
  ASSERT_NE(material, nullptr);
  ASSERT_FALSE(material->overrules().empty());
  ASSERT_NE(classDictionary()->at(u"KvDbRasterImageDef::Units"), nullptr);

  ASSERT_TRUE(kvrxUnloadExtensionModule(ModuleEnvironment::module()));
  for (const KvChar* name : {u"KvDbRasterImage::ClipBoundaryType", u"KvDbRasterImage::ImageDisplayOpt",
                             u"KvDbRasterImageDef::Units", u"KvDbRasterVariables::ImageQuality",
                             u"KvDbRasterVariables::FrameSettings"}) {
    EXPECT_EQ(classDictionary()->at(name), nullptr) << utf8(name);
  }
  EXPECT_TRUE(material->overrules().empty());
  KvDbLine line;
  KvRxValue value;
  // With its overrules gone the property has to go on working, which it could not do if it still
  // called into the unloaded module.
  EXPECT_EQ(material->getValue(&line, value), Kv::eOk);

  // The module is shared by the whole test program, so it has to be back before another test runs.
  ModuleEnvironment::reload();
  // Loaded again, the module builds its members, types and overrules anew.
  EXPECT_NE(imagePropagation(), nullptr);
  buildModuleMembers();
  EXPECT_NE(classDictionary()->at(u"KvDbRasterImageDef::Units"), nullptr);
  // One again and not two: the overrule from before the unload must not have stayed beside the new
  // one.
  EXPECT_EQ(material->overrules().size(), 1u);
}

}  // namespace
