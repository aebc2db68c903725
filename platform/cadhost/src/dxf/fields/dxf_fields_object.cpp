// The part of DXF filing every object shares: the record name, the handle,
// the application groups (persistent reactors, extension dictionary) and
// the owner; and the helpers the classes' own filing draws on.
#include <cmath>
#include <iterator>
#include <numbers>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_object.h"
#include "cadhost/kv_db_polylines.h"
#include "cadhost/kv_db_symtab.h"
#include "database/kv_db_model_support.h"
#include "dxf/dxf_filers.h"
#include "dxf/dxf_group_codes.h"
#include "dxf/fields/dxf_fields_common.h"

namespace {


constexpr const KvChar* kReactorsGroupName = u"{ACAD_REACTORS";
constexpr const KvChar* kExtensionDictionaryGroupName = u"{ACAD_XDICTIONARY";
constexpr const KvChar* kGroupEnd = u"}";

// Classes without a DXF name of their own that the format still names:
// the reader tells them apart by their groups and their owner.
struct RecordNameByKind {
  KvRxClass* (*kind)();
  const KvChar* recordName;
};
constexpr RecordNameByKind kRecordNamesByKind[] = {
    {&KvDbSymbolTable::desc, u"TABLE"},
    {&KvDb3dPolyline::desc, u"POLYLINE"},
    {&KvDbPolyFaceMesh::desc, u"POLYLINE"},
    {&KvDbVertex::desc, u"VERTEX"},
};

// The format files a dimension style's handle under its own code.
int handleGroup(const KvDbObject* object) { return KvDbDimStyleTableRecord::cast(object) != nullptr ? 105 : 5; }

bool isHandleGroup(int code) { return code == 5 || code == 105; }

bool isLiveReference(KvDbObjectId id) { return id.isValid() && !id.isErased(); }

// Reads one application group after its opening item, through its closing
// "}". Reactors and the extension dictionary are the object's own; other
// applications' groups are kept whole, closed, to be written back.
void readApplicationGroup(KvDbDxfFiler* filer, const KvResBuf& opening, KvDbObjectIdArray& reactors,
                          KvDbObjectId& extensionDictionary, std::vector<KvResBuf>& otherGroups) {
  const KvString& name = opening.text;
  if (name.isEmpty() || name.text()[0] != u'{') return;
  const bool isReactors = name == kReactorsGroupName;
  const bool isExtensionDictionary = name == kExtensionDictionaryGroupName;
  const bool kept = !isReactors && !isExtensionDictionary;
  const std::size_t keptBefore = otherGroups.size();
  if (kept) otherGroups.push_back(opening);
  KvResBuf item;
  while (filer->readItem(&item) == Kv::eOk) {
    if (item.restype == dxfcode::kApplicationGroup) {
      // An opening without its end: the group ended there.
      if (!(item.text == kGroupEnd)) filer->pushBackItem();
      break;
    }
    if (kept) {
      otherGroups.push_back(item);
    } else if (isReactors && item.restype == dxfcode::kSoftOwner) {
      KvDbObjectId reactor = kvdxf::referencedId(filer, item);
      if (!reactor.isNull()) reactors.push_back(reactor);
    } else if (isExtensionDictionary && item.restype == dxfcode::kHardOwner) {
      extensionDictionary = kvdxf::referencedId(filer, item);
    }
  }
  if (!kept) return;
  KvResBuf end;
  end.restype = dxfcode::kApplicationGroup;
  end.text = kGroupEnd;
  otherGroups.push_back(std::move(end));
  kvdxf::noteKeptGroups(filer, static_cast<std::ptrdiff_t>(otherGroups.size() - keptBefore));
}

}  // namespace

const KvChar* KvDbObject::dxfRecordName() const {
  const KvRxClass* cls = isA();
  if (cls != nullptr && cls->dxfName() != nullptr && cls->dxfName()[0] != 0) return cls->dxfName();
  for (const RecordNameByKind& entry : kRecordNamesByKind) {
    if (isKindOf(entry.kind())) return entry.recordName;
  }
  return u"";
}

Kv::ErrorStatus KvDbObject::dxfInFields(KvDbDxfFiler* filer) {
  if (filer == nullptr) return Kv::eNullPtr;
  assertWriteEnabled();
  bool ownerRead = false;
  if (attached_) attached_->applicationGroups.clear();
  KvResBuf item;
  while (filer->readItem(&item) == Kv::eOk) {
    // The reader has already attached the object under its handle.
    if (isHandleGroup(item.restype)) continue;
    if (item.restype == dxfcode::kApplicationGroup) {
      // Most objects name only an extension dictionary here: the part for
      // reactors and other applications' groups is made when one comes.
      KvDbObjectIdArray reactors;
      std::vector<KvResBuf> groups;
      readApplicationGroup(filer, item, reactors, extensionDictionary_, groups);
      if (!reactors.empty() || !groups.empty()) {
        Attached& attached = attachedForWrite();
        attached.reactors.insert(attached.reactors.end(), reactors.begin(), reactors.end());
        std::move(groups.begin(), groups.end(), std::back_inserter(attached.applicationGroups));
      }
      continue;
    }
    if (item.restype == dxfcode::kSoftOwner && !ownerRead) {
      ownerId_ = kvdxf::referencedId(filer, item);
      ownerRead = true;
      continue;
    }
    filer->pushBackItem();
    break;
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbObject::dxfOutFields(KvDbDxfFiler* filer) const {
  if (filer == nullptr) return Kv::eNullPtr;
  assertReadEnabled();
  filer->writeHandle(handleGroup(this), objectId().handle());
  const Attached& attached = this->attached();
  kvdxf::writeItems(filer, attached.applicationGroups);
  // References to objects that are gone would dangle in the file.
  bool anyReactor = false;
  for (KvDbObjectId reactor : attached.reactors) anyReactor = anyReactor || isLiveReference(reactor);
  if (anyReactor) {
    filer->writeString(dxfcode::kApplicationGroup, kReactorsGroupName);
    for (KvDbObjectId reactor : attached.reactors) {
      if (isLiveReference(reactor)) filer->writeObjectId(dxfcode::kSoftOwner, reactor);
    }
    filer->writeString(dxfcode::kApplicationGroup, kGroupEnd);
  }
  if (isLiveReference(extensionDictionary_)) {
    filer->writeString(dxfcode::kApplicationGroup, kExtensionDictionaryGroupName);
    filer->writeObjectId(dxfcode::kHardOwner, extensionDictionary_);
    filer->writeString(dxfcode::kApplicationGroup, kGroupEnd);
  }
  filer->writeObjectId(dxfcode::kSoftOwner, ownerId_);
  return filer->filerStatus();
}

namespace kvdxf {

ReleaseTraits releaseTraits(const KvDbDxfFiler* filer) {
  KvDb::KvDbDwgVersion version = filer->dwgVersion();
  if (version == KvDb::kDwgUnknown) version = KvDb::kDwgNewest;
  return ReleaseTraits{
      .trueColour = version >= KvDb::kDwg2004,
      .shadePlot = version >= KvDb::kDwg2004,
      .blockRecordSettings = version >= KvDb::kDwg2007,
      .vertexIdentifiers = version >= KvDb::kDwg2010,
  };
}

bool nextSubclassItem(KvDbDxfFiler* filer, KvResBuf& item) {
  if (filer->readItem(&item) != Kv::eOk) return false;
  if (item.restype != dxfcode::kSubclassMarker) return true;
  filer->pushBackItem();
  return false;
}

void skipSubclassItems(KvDbDxfFiler* filer) {
  KvResBuf item;
  while (nextSubclassItem(filer, item)) {
  }
}

void readRemainingItems(KvDbDxfFiler* filer, std::vector<KvResBuf>& items) {
  const std::size_t before = items.size();
  KvResBuf item;
  while (filer->readItem(&item) == Kv::eOk) items.push_back(item);
  noteKeptGroups(filer, static_cast<std::ptrdiff_t>(items.size() - before));
}

void keepGroup(KvDbDxfFiler* filer, std::vector<KvResBuf>& kept, const KvResBuf& item) {
  kept.push_back(item);
  noteKeptGroups(filer, 1);
}

void noteKeptGroups(KvDbDxfFiler* filer, std::ptrdiff_t count) {
  if (auto* counting = dynamic_cast<DxfRecordInFiler*>(filer)) counting->noteKeptGroups(count);
}

Kv::ErrorStatus writeItems(KvDbDxfFiler* filer, const std::vector<KvResBuf>& items) {
  for (const KvResBuf& item : items) filer->writeItem(item);
  return filer->filerStatus();
}

KvDbObjectId referencedId(KvDbDxfFiler* filer, const KvResBuf& item) {
  if (item.handle.isNull()) return KvDbObjectId::kNull;
  return filer->idForHandle(item.handle);
}

double degreesToRadians(double degrees) { return degrees * std::numbers::pi / 180.0; }

double oneTurn(double radians) {
  const double turn = 2.0 * std::numbers::pi;
  double angle = std::fmod(radians, turn);
  if (angle < 0.0) angle += turn;
  // fmod of a value just below a whole turn can round up to the turn itself.
  return angle >= turn ? 0.0 : angle;
}

// Through the stub, as the host's bookkeeping does: looking a name up must
// neither use up an open fault injected for a caller nor collide with the
// caller's own openings.
KvString recordName(KvDbObjectId recordId) {
  KvDbInternalAccess access(recordId, KvDb::kForRead);
  KvString name;
  if (const auto* record = access.as<KvDbSymbolTableRecord>()) record->getName(name);
  return name;
}

KvDbObjectId recordIdByName(KvDbObjectId tableId, const KvString& name) {
  return name.isEmpty() ? KvDbObjectId::kNull : kvdbRecordNamed(tableId, name.text());
}

KvString referenceName(KvDbObjectId id, const KvString& pendingName) {
  KvString name = recordName(id);
  return name.isEmpty() ? pendingName : name;
}

void resolveByName(KvDbObjectId tableId, const KvString& name, KvDbObjectId& id, KvString& pendingName) {
  id = recordIdByName(tableId, name);
  if (id.isNull()) {
    pendingName = name;
  } else {
    pendingName.clear();
  }
}

KvDbObjectId tableOf(const KvDbDxfFiler* filer, KvDbObjectId (KvDbDatabase::*table)() const) {
  const KvDbDatabase* database = filer->database();
  return database == nullptr ? KvDbObjectId::kNull : (database->*table)();
}

void writeTextStyle(KvDbDxfFiler* filer, KvDbObjectId style, const KvString& pendingName) {
  KvString name = referenceName(style, pendingName);
  if (name.isEmpty() && filer->database() != nullptr) name = recordName(filer->database()->textstyle());
  if (!name.isEmpty()) filer->writeString(dxfcode::kTextStyleName, name);
}

void readTextStyle(KvDbDxfFiler* filer, const std::optional<KvString>& name, KvDbObjectId& style,
                   KvString& pendingName) {
  if (name) {
    resolveByName(tableOf(filer, &KvDbDatabase::textStyleTableId), *name, style, pendingName);
  } else if (const KvDbDatabase* database = filer->database(); database != nullptr) {
    style = recordIdByName(database->textStyleTableId(), u"Standard");
  }
}

std::int16_t colorNumber(const KvCmColor& color) {
  if (color.isByLayer()) return 256;
  if (color.isByBlock()) return 0;
  if (color.isNone()) return 257;
  return static_cast<std::int16_t>(color.colorIndex());
}

void ColorGroups::apply(KvCmColor& color) const {
  if (hasTrueColour) {
    const auto rgb = static_cast<std::uint32_t>(trueColour) & 0xffffffu;
    color.setRGB(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                 static_cast<std::uint8_t>(rgb));
    return;
  }
  if (!hasNumber) return;
  if (number == 257) {
    color.setColorMethod(KvCm::kNone);
    return;
  }
  // Numbers outside the palette leave the colour as it was.
  if (number >= 0 && number <= 256) color.setColorIndex(static_cast<std::uint16_t>(number));
}

}  // namespace kvdxf
