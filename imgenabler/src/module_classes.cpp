#include "module_classes.h"

#include <array>

#include "imgenabler/kv_db_raster_image.h"
#include "imgenabler/kv_db_raster_image_def.h"
#include "imgenabler/kv_db_raster_image_def_reactors.h"
#include "imgenabler/kv_db_raster_variables.h"
#include "imgenabler/kv_db_wipeout.h"
#include "imgenabler/kv_db_wipeout_variables.h"
#include "imgenabler/kv_pqv_module.h"
#include "cadhost/kv_rx_attribute.h"
#include "maker_web_address.h"
#include "module_properties.h"

namespace imgenabler {
namespace {

template <class T>
KvRxObject* construct() {
  return new T();
}

// Proxy flags: the host's bit set, written exactly.
constexpr int kImageProxyFlags = 0x87F;
constexpr int kDrawingVersion = 20;

// In ClassIndex order.
const std::array<KvRxClassSpec, kClassCount> kClasses = {{
    {u"KvDbRasterImage", u"KvDbImage", kDrawingVersion, 0, kImageProxyFlags, &construct<KvDbRasterImage>, u"IMAGE",
     u"PQV", nullptr, &buildRasterImageMembers},
    {u"KvDbRasterImageDef", u"KvDbObject", kDrawingVersion, 0, 0, &construct<KvDbRasterImageDef>, u"IMAGEDEF",
     u"PQV", nullptr, &buildRasterImageDefMembers},
    {u"KvDbRasterVariables", u"KvDbObject", kDrawingVersion, 0, 0, &construct<KvDbRasterVariables>,
     u"RASTERVARIABLES", u"PQV", nullptr, &buildRasterVariablesMembers},
    {u"KvDbRasterImageDefReactor", u"KvDbObject", kDrawingVersion, 0, 1, &construct<KvDbRasterImageDefReactor>,
     u"IMAGEDEF_REACTOR", u"PQV"},
    {u"KvDbRasterImageDefTransReactor", u"KvDbObjectReactor"},
    {u"KvDbRasterImageDefFileAccessReactor", u"KvDbObjectReactor"},
    // The application name is made at registration (wipeoutVariablesAppName).
    {u"KvDbWipeoutVariables", u"KvDbObject", 25, 0, 0, &construct<KvDbWipeoutVariables>, u"WIPEOUTVARIABLES"},
    // The application name is made at registration (wipeoutAppName).
    {u"KvDbWipeout", u"KvDbRasterImage", 33, 377, kImageProxyFlags, &construct<KvDbWipeout>, u"WIPEOUT"},
    {u"ImageGripAppData", u"KvRxObject", 0, 0, 0, &construct<ImageGripAppData>},
    {u"PQVVlmServices", u"KvRxService"},
}};

// The resource number of the class's localized name, for the classes
// that have one.
constexpr struct {
  ClassIndex index;
  unsigned nameId;
} kLocalizedClassNames[] = {{kClassRasterImage, 307}, {kClassWipeout, 437}};

// The wipeout variables' application name: its first "|" field names the
// wipeout application, the others describe it; the whole text is quoted.
KvString wipeoutVariablesAppName() {
  return kvStringFromUtf8("\"WipeOut|Product Desc:     WipeOut Vlm Application|Company:          Norvane, Inc.|"
                          "WEB Address:      " +
                          makerWebAddress() + "\"");
}

// The wipeout entity's application name, unquoted, its fields spaced
// around the "|".
KvString wipeoutAppName() {
  return kvStringFromUtf8("WipeOut|Product Desc: Object Enabler for WipeOut entity | Company: Norvane, Inc. | "
                          "WEB Address: " +
                          makerWebAddress());
}

// The application names that are not constant.
constexpr struct {
  ClassIndex index;
  KvString (*appName)();
} kComposedAppNames[] = {{kClassWipeoutVariables, &wipeoutVariablesAppName}, {kClassWipeout, &wipeoutAppName}};

std::array<KvRxModuleClass, kClassCount>& slots() {
  static std::array<KvRxModuleClass, kClassCount> kept{};
  return kept;
}

}  // namespace

KvRxClass* classDescriptor(ClassIndex index) { return kvrxModuleClass(slots()[index], kClasses[index].name); }

void registerClass(ClassIndex index, KvAppNameChangeFunc appNameChange) {
  KvRxClassSpec spec = kClasses[index];
  spec.appNameChange = appNameChange;
  KvString composedAppName;
  for (const auto& composed : kComposedAppNames) {
    if (composed.index == index) composedAppName = composed.appName();
  }
  if (!composedAppName.isEmpty()) spec.appName = composedAppName.text();
  const KvRxClass* before = slots()[index].stored;
  kvrxRegisterModuleClass(slots()[index], spec);
  KvRxClass* made = slots()[index].stored;
  if (made == before || !slots()[index].made) return;
  for (const auto& localized : kLocalizedClassNames) {
    if (localized.index == index) made->attributes().add(new KvRxLocalizedNameAttribute(localized.nameId));
  }
}

void removeClass(ClassIndex index) { kvrxRemoveModuleClass(slots()[index], kClasses[index].name); }

const KvChar* className(ClassIndex index) { return kClasses[index].name; }

}  // namespace imgenabler
