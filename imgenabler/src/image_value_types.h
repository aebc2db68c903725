// The module's enumeration value types (the choices the host's user
// interface lists for the enumerated properties) and the value type of
// the image organisation. The enumerations are made on first request,
// published in the host's class dictionary under their names, and removed
// again when the module unloads.
#pragma once

#include "cadhost/kv_rx_enum_type.h"
#include "imgenabler/kv_db_raster_image_def.h"

namespace imgenabler {

// In the order the module removes them.
enum class EnumValueType : int { kClipBoundaryType, kImageDisplayOpt, kUnits, kImageQuality, kFrameSettings };

// The type, made and published when first asked for. Main thread only.
const KvRxEnumType& enumValueType(EnumValueType which);
// Takes each type that was made out of the class dictionary (when it is
// still the entry under its name) and deletes it.
void removePqvValueTypes();

}  // namespace imgenabler

template <>
struct KvRxValueTypeOf<KvGiImageOrg> {
  static const KvRxValueType& type();
};
