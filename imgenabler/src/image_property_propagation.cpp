// Keeps an image's aspect ratio when its width or height is changed
// through the property system.
#include <cmath>
#include <string_view>

#include "imgenabler/kv_db_raster_image.h"
#include "imgenabler/kv_db_raster_image_property_propagation.h"
#include "module_properties.h"

namespace {

constexpr double kTolerance = 1e-6;

bool nearZero(double value) { return std::fabs(value) < kTolerance; }

// The module's one propagation object, attached while the module is loaded.
KvDbRasterImagePropagatePropertyChange propagation;

}  // namespace

Kv::ErrorStatus KvDbRasterImagePropagatePropertyChange::propagatePropertyChange(KvRxObject* object,
                                                                                const KvRxMember* member,
                                                                                const KvRxValue& oldValue,
                                                                                const KvRxValue& newValue) const {
  KvDbRasterImage* image = KvDbRasterImage::cast(object);
  if (image == nullptr) return Kv::eInvalidOwnerObject;
  if (member == nullptr) return Kv::eInvalidInput;
  const std::u16string_view name(member->name());
  const bool height = name == u"Height";
  if (!height && name != u"Width") return Kv::eOk;
  // A "varies" value (several objects read at once) is not a double either.
  const double* before = oldValue.as<double>();
  const double* after = newValue.as<double>();
  if (before == nullptr || after == nullptr) return Kv::eInvalidInput;
  if (height) {
    const double width = image->width();
    const double ratio = nearZero(width) ? 0.0 : *before / width;
    return image->setWidth(nearZero(ratio) ? 0.0 : *after / ratio);
  }
  const double oldWidth = *before;
  const double factor = nearZero(oldWidth) ? 0.0 : image->height() / oldWidth;
  return image->setHeight(factor * *after);
}

namespace imgenabler {

void attachImagePropagation() {
  KvRxClass* cls = KvDbRasterImage::desc();
  if (cls != nullptr) cls->addX(KvRxPropagatePropertyChange::desc(), &propagation);
}

void detachImagePropagation() {
  KvRxClass* cls = KvDbRasterImage::desc();
  if (cls != nullptr && cls->getX(KvRxPropagatePropertyChange::desc()) == &propagation) {
    cls->delX(KvRxPropagatePropertyChange::desc());
  }
}

}  // namespace imgenabler
