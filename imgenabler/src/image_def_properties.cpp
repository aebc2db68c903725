// An image definition's properties: what the file is (read-only) and the
// file names, undo size, resolution and modified flag.
#include "cadhost/kv_rx_value_types.h"
#include "imgenabler/kv_db_raster_image_def.h"
#include "module_properties.h"
#include "table_property.h"

namespace imgenabler {
namespace {

using Definition = KvDbRasterImageDef;

// The file names are set from the text of the value.
template <Kv::ErrorStatus (Definition::*Setter)(const KvChar*)>
Kv::ErrorStatus setFileName(Definition& definition, const KvRxValue& value, const KvRxProperty& /*property*/) {
  // The setter is a template argument, so each name gets a plain function whose address fits the
  // table. The value must hold a KvString, the type both rows declare, and the setter's status
  // goes back unchanged.
  return (definition.*Setter)(value.as<KvString>()->text());
}

// Shared by the two file name rows, so both are marked as paths alike.
constexpr PropertyAttributes kFilePath{.filePath = true};

// A row without .set gives the property no setter, which is what keeps the first six read-only.
// Designated initializers must follow the order in which PropertyRow declares its members.
// ResolutionUnits is declared and read as an enumeration but set from a 32-bit integer, so its
// .type and its .set differ by design of the row.
const PropertyRow<Definition> kDefinitionProperties[] = {
    {.name = u"IsLoaded", .type = &typeOf<bool>, .get = &answer<bool, &Definition::isLoaded>},
    {.name = u"FileType", .type = &typeOf<KvString>, .get = &answer<KvString, &Definition::fileType>},
    {.name = u"Size", .type = &typeOf<KvGeVector2d>, .get = &answer<KvGeVector2d, &Definition::size>},
    {.name = u"Organization",
     .type = &typeOf<KvGiImageOrg>,
     .get = &answer<KvGiImageOrg, &Definition::organization>},
    {.name = u"IsEmbedded", .type = &typeOf<bool>, .get = &answer<bool, &Definition::isEmbedded>},
    {.name = u"ColorDepth", .type = &typeOf<std::int32_t>, .get = &answer<std::int32_t, &Definition::colorDepth>},
    {.name = u"ActiveFileName",
     .type = &typeOf<KvString>,
     .get = &answer<KvString, &Definition::activeFileName>,
     .set = &setFileName<&Definition::setActiveFileName>,
     .attributes = kFilePath},
    {.name = u"SourceFileName",
     .type = &typeOf<KvString>,
     .get = &answer<KvString, &Definition::sourceFileName>,
     .set = &setFileName<&Definition::setSourceFileName>,
     .attributes = kFilePath},
    {.name = u"UndoStoreSize",
     .type = &typeOf<std::int32_t>,
     .get = &answer<std::int32_t, &Definition::undoStoreSize>,
     .set = &take<std::int32_t, &Definition::setUndoStoreSize>},
    {.name = u"ResolutionUnits",
     .type = &enumType<EnumValueType::kUnits>,
     .get = &answerEnum<EnumValueType::kUnits, &Definition::resolutionUnits>,
     .set = &take<std::int32_t, &Definition::setResolutionUnits>},
    {.name = u"ImageModified",
     .type = &typeOf<bool>,
     .get = &answer<bool, &Definition::imageModified>,
     .set = &take<bool, &Definition::setImageModified>},
    {.name = u"ResolutionMMPerPixel",
     .type = &typeOf<KvGeVector2d>,
     .get = &answer<KvGeVector2d, &Definition::resolutionMMPerPixel>,
     .set = &take<KvGeVector2d, &Definition::setResolutionMMPerPixel>},
};

}  // namespace

// The user data belongs to the callback's signature and is not used. The table has static storage,
// so pointers into it stay valid after this call returns.
void buildRasterImageDefMembers(KvRxMemberCollectionBuilder& builder, void* /*userData*/) {
  addProperties(builder, kDefinitionProperties);
}

}  // namespace imgenabler
