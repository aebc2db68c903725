// The drawing's image settings as properties.
#include "imgenabler/kv_db_raster_variables.h"
#include "module_properties.h"
#include "table_property.h"

namespace imgenabler {
namespace {

using Variables = KvDbRasterVariables;

// Each row ties a name to the getter and setter of the class, so property access follows their
// rules: frame and quality values out of range are refused, and UserScale can read back as inches
// after another unit was set.
const PropertyRow<Variables> kVariablesProperties[] = {
    {.name = u"ImageFrame",
     .type = &enumType<EnumValueType::kFrameSettings>,
     .get = &answerEnum<EnumValueType::kFrameSettings, &Variables::imageFrame>,
     .set = &take<std::int32_t, &Variables::setImageFrame>},
    {.name = u"ImageQuality",
     .type = &enumType<EnumValueType::kImageQuality>,
     .get = &answerEnum<EnumValueType::kImageQuality, &Variables::imageQuality>,
     .set = &take<std::int32_t, &Variables::setImageQuality>},
    {.name = u"UserScale",
     .type = &enumType<EnumValueType::kUnits>,
     .get = &answerEnum<EnumValueType::kUnits, &Variables::userScale>,
     .set = &take<std::int32_t, &Variables::setUserScale>},
};

}  // namespace

// A new property needs only a row in the table above; the user data is not used.
void buildRasterVariablesMembers(KvRxMemberCollectionBuilder& builder, void* /*userData*/) {
  addProperties(builder, kVariablesProperties);
}

}  // namespace imgenabler
