// How the solids, regions, bodies and surfaces file themselves as DXF
// groups: the modeller-geometry part with the save data (in the entity's
// own groups up to 2010, handed to the data-storage section from 2013),
// then the groups of their own subclasses, kept as read.
#include <string>
#include <vector>

#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_kept_entities.h"
#include "dxf/dxf_filers.h"
#include "dxf/dxf_group_codes.h"
#include "dxf/dxf_modeler_data.h"
#include "dxf/dxf_values.h"
#include "dxf/fields/dxf_fields_common.h"

namespace {

constexpr KvChar kModelerGeometryMarker[] = u"AcDbModelerGeometry";
constexpr int kFormatVersionGroup = 70;
constexpr int kRevisionFlagGroup = 290;
constexpr int kRevisionIdGroup = 2;

bool isModelerMarker(const KvResBuf& item) {
  return item.restype == dxfcode::kSubclassMarker && item.text == KvString(kModelerGeometryMarker);
}

}  // namespace

Kv::ErrorStatus KvDbModelerEntity::dxfOutFields(KvDbDxfFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer); status != Kv::eOk) return status;
  const std::string_view release = dxfAcadVer(filer->dwgVersion());
  std::vector<std::uint8_t> data;
  std::string reason;
  // Data that gave no body and that the release cannot hold is left out;
  // a body that cannot be written fails the save rather than vanish.
  if (modelerDataFor(release, data, &reason) == Kv::eInvalidInput) {
    filer->setError(Kv::eInvalidInput, kvStringFromUtf8("the modeller cannot write its body: " + reason).text());
    return Kv::eInvalidInput;
  }
  filer->writeString(dxfcode::kSubclassMarker, kModelerGeometryMarker);
  if (KvModeler::SaveFile::formForRelease(release) == DataForm::kText) {
    filer->writeInt16(kFormatVersionGroup, formatVersion_);
    if (!data.empty()) kvdxf::writeItems(filer, dxfmodeler::textStreamGroups(data));
  } else {
    filer->writeBool(kRevisionFlagGroup, revisionFlag_);
    filer->writeString(kRevisionIdGroup, revisionId());
    auto* drawing = dynamic_cast<DxfGroupOutFiler*>(filer);
    if (drawing != nullptr && !data.empty()) drawing->storeStream({objectId().handle(), std::move(data)});
  }
  return kvdxf::writeItems(filer, keptGroups());
}

// The data's groups, wherever a writer put them in the modeller-geometry
// part, are taken out; everything after that part is kept as read. A record
// without subclass markers is read as one part.
Kv::ErrorStatus KvDbModelerEntity::dxfInFields(KvDbDxfFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer); status != Kv::eOk) return status;
  std::vector<KvResBuf> items;
  kvdxf::readRemainingItems(filer, items);
  std::vector<KvResBuf> kept;
  dxfmodeler::TextStreamBuilder text;
  bool inModelerPart = true;
  for (KvResBuf& item : items) {
    if (item.restype == dxfcode::kSubclassMarker) {
      inModelerPart = isModelerMarker(item);
      if (inModelerPart) continue;
    }
    if (!inModelerPart) {
      kept.push_back(std::move(item));
      continue;
    }
    switch (item.restype) {
      case dxfmodeler::kLineGroup:
      case dxfmodeler::kContinuationGroup:
        text.add(item.restype, item.text);
        break;
      case kFormatVersionGroup:
        formatVersion_ = static_cast<std::int16_t>(item.integer);
        break;
      case kRevisionFlagGroup:
        revisionFlag_ = item.integer != 0;
        break;
      case kRevisionIdGroup:
        revisionId_ = item.text;
        break;
      default:
        kept.push_back(std::move(item));
        break;
    }
  }
  setKeptGroups(std::move(kept));
  if (text.empty()) return Kv::eOk;
  std::string reason;
  if (setModelerData(DataForm::kText, text.take(), &reason) != Kv::eOk) {
    if (auto* record = dynamic_cast<DxfRecordInFiler*>(filer)) {
      record->noteRecovery(dxfmodeler::noBodyNote(dxfRecordName(), objectId().handle(), reason));
    }
  }
  return Kv::eOk;
}
