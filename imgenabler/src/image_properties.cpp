// A raster image's properties, the overrules that hide the inherited
// material and shadow properties of images, and the file-name
// sub-property of the image's definition.
#include <cmath>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_rx_sub_property.h"
#include "cadhost/kv_rx_value_types.h"
#include "imgenabler/kv_db_raster_image.h"
#include "module_properties.h"
#include "module_services.h"
#include "table_property.h"

namespace imgenabler {
namespace {

using Image = KvDbRasterImage;

struct Orientation {
  KvGePoint3d origin;
  KvGeVector3d u;
  KvGeVector3d v;
};

Orientation orientationOf(const Image& image) {
  Orientation orientation;
  image.getOrientation(orientation.origin, orientation.u, orientation.v);
  return orientation;
}

// --- getters and setters beyond the common shapes ---

Kv::ErrorStatus answerImageWidth(const Image& image, KvRxValue& value) {
  value.set(image.imageSize(false).x);
  return Kv::eOk;
}

Kv::ErrorStatus answerImageHeight(const Image& image, KvRxValue& value) {
  value.set(image.imageSize(false).y);
  return Kv::eOk;
}

Kv::ErrorStatus answerPixelToModel(const Image& image, KvRxValue& value) {
  KvGeMatrix3d matrix;
  const Kv::ErrorStatus status = image.getPixelToModelTransform(matrix);
  value.set(matrix);
  return status;
}

Kv::ErrorStatus answerScale(const Image& image, KvRxValue& value) {
  value.set(image.scale().x);
  return Kv::eOk;
}

Kv::ErrorStatus answerPosition(const Image& image, KvRxValue& value) {
  value.set(orientationOf(image).origin);
  return Kv::eOk;
}

// Width and height go through the class's propagation protocol, which
// keeps the aspect ratio.
template <Kv::ErrorStatus (Image::*Setter)(double)>
Kv::ErrorStatus setPropagated(Image& image, const KvRxValue& value, const KvRxProperty& property) {
  KvRxValue oldValue;
  property.getValue(&image, oldValue);
  const Kv::ErrorStatus status = (image.*Setter)(*value.as<double>());
  if (status != Kv::eOk) return status;
  const auto* propagation =
      KvRxPropagatePropertyChange::cast(image.queryX(KvRxPropagatePropertyChange::desc()));
  if (propagation == nullptr) return status;
  return propagation->propagatePropertyChange(&image, &property, oldValue, value);
}

// Scales both pixel vectors so that the scale becomes the value.
Kv::ErrorStatus setScale(Image& image, const KvRxValue& value, const KvRxProperty& /*property*/) {
  const double wanted = *value.as<double>();
  if (!(wanted > 0.0)) return Kv::eInvalidInput;
  const auto [origin, u, v] = orientationOf(image);
  const double current = image.scale().x;
  // An image without a scale (no definition, no size) has nothing to scale
  // from; dividing by it would hand infinities to the orientation.
  if (!(current > 0.0)) return Kv::eInvalidInput;
  const KvGeVector3d scaledU = u.normal() * (u.length() / current * wanted);
  const KvGeVector3d scaledV = v.normal() * (v.length() / current * wanted);
  return image.setOrientation(origin, scaledU, scaledV) ? Kv::eOk : Kv::eInvalidInput;
}

Kv::ErrorStatus setPosition(Image& image, const KvRxValue& value, const KvRxProperty& /*property*/) {
  const Orientation orientation = orientationOf(image);
  return image.setOrientation(*value.as<KvGePoint3d>(), orientation.u, orientation.v) ? Kv::eOk
                                                                                       : Kv::eInvalidInput;
}

// The name under which the image dictionary holds the image's definition;
// empty when it holds the definition under none.
Kv::ErrorStatus answerImageName(const Image& image, KvRxValue& value) {
  KvDbDatabase* database = image.database();
  if (database == nullptr) return Kv::eNotApplicable;
  KvString name;
  if (const Kv::ErrorStatus status = imgenabler::imageDefinitionName(database, image.imageDefId(), name);
      status != Kv::eOk) {
    return status;
  }
  value.set(name);
  return Kv::eOk;
}

template <KvImage::ImageDisplayOpt Option>
Kv::ErrorStatus answerOption(const Image& image, KvRxValue& value) {
  value.set(image.isSetDisplayOpt(Option));
  return Kv::eOk;
}

template <KvImage::ImageDisplayOpt Option>
Kv::ErrorStatus setOption(Image& image, const KvRxValue& value, const KvRxProperty& /*property*/) {
  image.setDisplayOpt(Option, *value.as<bool>());
  return Kv::eOk;
}

bool appliesToEveryImage(const KvRxObject* /*object*/, const KvRxProperty* /*parent*/) { return true; }

// The definition's file name, shown beneath the definition id.
Kv::ErrorStatus definitionChildren(const KvRxProperty& property, KvRxMemberArray& children) {
  KvRxProperty* fileName =
      makeSubProperty(u"SourceFileName", KvDbRasterImageDef::className(), &property, nullptr, &appliesToEveryImage);
  if (fileName == nullptr) return Kv::eNotApplicable;
  fileName->attributes().override(new KvRxLocalizedNameAttribute(1271, kResourceSource));
  fileName->attributes().override(new KvRxDescriptionAttribute(930, kResourceSource));
  fileName->attributes().override(new KvRxUiPlacementAttribute(u"Misc", 1));
  children.append(fileName);
  return Kv::eOk;
}

// Unit types of the host: 0 a plain number, 1 a distance, 2 an angle.
constexpr int kPlain = 0;
constexpr int kDistance = 1;
constexpr int kAngle = 2;

const PropertyRow<Image> kImageProperties[] = {
    {.name = u"ImageWidth", .type = &typeOf<double>, .get = &answerImageWidth, .attributes = {.unitType = kDistance}},
    {.name = u"ClipBoundaryType",
     .type = &enumType<EnumValueType::kClipBoundaryType>,
     .get = &answerEnum<EnumValueType::kClipBoundaryType, &Image::clipBoundaryType>},
    {.name = u"ImageHeight",
     .type = &typeOf<double>,
     .get = &answerImageHeight,
     .attributes = {.unitType = kDistance}},
    {.name = u"PixelToModelTransform", .type = &typeOf<KvGeMatrix3d>, .get = &answerPixelToModel},
    {.name = u"Height",
     .type = &typeOf<double>,
     .get = &answer<double, &Image::height>,
     .set = &setPropagated<&Image::setHeight>,
     .attributes = {.unitType = kDistance, .nameId = 680, .descriptionId = 922, .category = u"Geometry", .weight = 4}},
    {.name = u"Width",
     .type = &typeOf<double>,
     .get = &answer<double, &Image::width>,
     .set = &setPropagated<&Image::setWidth>,
     .attributes = {.unitType = kDistance, .nameId = 344, .descriptionId = 918, .category = u"Geometry", .weight = 2}},
    {.name = u"Scale",
     .type = &typeOf<double>,
     .get = &answerScale,
     .set = &setScale,
     .attributes = {.unitType = kPlain,
                    .nameId = 108,
                    .descriptionId = 956,
                    .category = u"Geometry",
                    .weight = 5,
                    .automationName = u"ScaleFactor"}},
    {.name = u"Position",
     .type = &typeOf<KvGePoint3d>,
     .get = &answerPosition,
     .set = &setPosition,
     .attributes = {.nameId = 929, .descriptionId = 910, .category = u"Geometry", .weight = 0,
                    .automationName = u"Origin"}},
    {.name = u"IsClipped",
     .type = &typeOf<bool>,
     .get = &answerOption<KvImage::kClip>,
     .set = &setOption<KvImage::kClip>,
     .attributes = {.nameId = 125, .descriptionId = 938, .category = u"Misc", .weight = 6,
                    .automationName = u"ClippingEnabled"}},
    {.name = u"ReactorId",
     .type = &typeOf<KvDbObjectId>,
     .get = &answer<KvDbObjectId, &Image::reactorId>,
     .set = &take<KvDbObjectId, &Image::setReactorId>},
    {.name = u"ImageName",
     .type = &typeOf<KvString>,
     .get = &answerImageName,
     .attributes = {.nameId = 439, .descriptionId = 926, .category = u"Misc", .weight = 0,
                    .automationName = u"Name", .lightViewer = true}},
    {.name = u"ImageDefId",
     .type = &typeOf<KvDbObjectId>,
     .get = &answer<KvDbObjectId, &Image::imageDefId>,
     .attributes = {.refersTo = u"/NamedObjectDictionaryId/Items[KVAD_IMAGE_DICT]/Items", .displayAs = u"Name"},
     .children = &definitionChildren},
    {.name = u"Rotation",
     .type = &typeOf<double>,
     .get = &answer<double, &Image::rotation>,
     .set = &take<double, &Image::setRotation>,
     .attributes = {.unitType = kAngle, .nameId = 254, .descriptionId = 914, .category = u"Geometry", .weight = 1}},
    {.name = u"ShowImage",
     .type = &typeOf<bool>,
     .get = &answerOption<KvImage::kShow>,
     .set = &setOption<KvImage::kShow>,
     .attributes = {.nameId = 124, .descriptionId = 934, .category = u"Misc", .weight = 5,
                    .automationName = u"ImageVisibility"}},
    {.name = u"ImageTransparency",
     .type = &typeOf<bool>,
     .get = &answerOption<KvImage::kTransparent>,
     .set = &setOption<KvImage::kTransparent>,
     .attributes = {.nameId = 276, .descriptionId = 942, .category = u"Misc", .weight = 7,
                    .automationName = u"Transparency"}},
    {.name = u"Contrast",
     .type = &typeOf<std::uint8_t>,
     .get = &answer<std::uint8_t, &Image::contrast>,
     .set = &take<std::uint8_t, &Image::setContrast>,
     .attributes = {.nameId = 274, .descriptionId = 902, .category = u"Image Adjust", .weight = 2}},
    {.name = u"Brightness",
     .type = &typeOf<std::uint8_t>,
     .get = &answer<std::uint8_t, &Image::brightness>,
     .set = &take<std::uint8_t, &Image::setBrightness>,
     .attributes = {.nameId = 273, .descriptionId = 898, .category = u"Image Adjust", .weight = 1}},
    {.name = u"Fade",
     .type = &typeOf<std::uint8_t>,
     .get = &answer<std::uint8_t, &Image::fade>,
     .set = &take<std::uint8_t, &Image::setFade>,
     .attributes = {.nameId = 275, .descriptionId = 906, .category = u"Image Adjust", .weight = 3}},
};

// The inherited properties that have no value for images and wipeouts.
constexpr const KvChar* kHiddenInheritedProperties[] = {u"MaterialId", u"ShadowDisplay"};

class InheritedPropertyHiddenForImages : public KvRxPropertyOverrule {
 public:
  Kv::ErrorStatus getValue(const KvRxProperty* property, const KvRxObject* object, KvRxValue& value) const override {
    if (Image::cast(object) != nullptr) return Kv::eNotApplicable;
    return KvRxPropertyOverrule::getValue(property, object, value);
  }
};

// The overrules the image's builder added, kept to be removed on unload.
KvArray<KvRxMemberOverrule::Record>& overruleRecords() {
  static KvArray<KvRxMemberOverrule::Record> records;
  return records;
}

void hideInheritedProperties(const KvRxClass* imageClass) {
  const KvRxClass* parent = imageClass != nullptr ? imageClass->myParent() : nullptr;
  for (const KvChar* name : kHiddenInheritedProperties) {
    const KvRxMember* member = KvRxMemberQueryEngine::theEngine()->find(parent, name);
    if (member == nullptr) continue;
    auto* overrule = new InheritedPropertyHiddenForImages();
    if (KvRxMemberOverrule::addOverrule(member, overrule, false) != Kv::eOk) {
      delete overrule;
      continue;
    }
    overruleRecords().append({member, overrule});
  }
}

}  // namespace

void buildRasterImageMembers(KvRxMemberCollectionBuilder& builder, void* /*userData*/) {
  // In the host's order: the image width, the overrules, then the rest.
  builder.add(new TableProperty<Image>(kImageProperties[0]));
  hideInheritedProperties(builder.owner());
  for (std::size_t i = 1; i < std::size(kImageProperties); ++i) builder.add(new TableProperty<Image>(kImageProperties[i]));
}

void removeImageOverrules() {
  KvArray<KvRxMemberOverrule::Record>& records = overruleRecords();
  KvRxMemberOverrule::removeOverrules(records);
  for (const KvRxMemberOverrule::Record& record : records) delete record.overrule;
  records.setLogicalLength(0);
}

}  // namespace imgenabler
