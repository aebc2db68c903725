// Symbol tables and their records: unique case-insensitive names in
// insertion order, blocks with their entities and markers, layers,
// linetypes, text styles and the records kept as groups.
#include "cadhost/kv_db_symtab.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_text.h"
#include "database/kv_db_host_access.h"
#include "database/kv_db_model_support.h"
#include "dxf/dxf_group_codes.h"

namespace {

// Characters a record name may not hold. A leading "*" is the format's
// mark of reserved names ("*Model_Space", "*Active", anonymous blocks) and
// is allowed there.
constexpr std::u16string_view kForbiddenNameCharacters = u"<>/\\\":;?*|,=`";

bool isValidRecordName(std::u16string_view name) {
  if (name.empty()) return false;
  if (name.front() == u'*') name.remove_prefix(1);
  return !name.empty() && name.find_first_of(kForbiddenNameCharacters) == std::u16string_view::npos;
}

KvString nameOf(KvDbObjectId recordId) {
  KvDbInternalAccess access(recordId, KvDb::kForRead);
  KvString name;
  if (auto* record = access.as<KvDbSymbolTableRecord>()) record->getName(name);
  return name;
}

// Iterators walk a snapshot of ids by position; these move a position off
// erased ids and tell when it has left the snapshot.
void skipErasedIds(const KvDbObjectIdArray& ids, std::ptrdiff_t& position, bool forward) {
  const auto size = static_cast<std::ptrdiff_t>(ids.size());
  while (position >= 0 && position < size && ids[static_cast<std::size_t>(position)].isErased())
    position += forward ? 1 : -1;
}

bool pastEnd(const KvDbObjectIdArray& ids, std::ptrdiff_t position) {
  return position < 0 || position >= static_cast<std::ptrdiff_t>(ids.size());
}

// Likewise an entity that owns followers carries its SEQEND marker from the
// moment it joins, so it can be written before its first follower, or
// without any. The marker shares the entity's properties, as followers do.
Kv::ErrorStatus addSequenceEnd(KvDbEntity& entity) {
  if (!entity.ownsFollowers() || !entity.sequenceEndId().isNull()) return Kv::eOk;
  KvDbObjectId markerId;
  if (Kv::ErrorStatus status = kvdbMakeSequenceEnd(entity, markerId); status != Kv::eOk) return status;
  return entity.adoptSequenceEnd(markerId);
}

}  // namespace

// Every block carries its BLOCK and ENDBLK markers from the moment it joins
// a database, so a drawing with the block can always be written.
Kv::ErrorStatus kvdbAddBlockMarkers(KvDbDatabase& database, KvDbBlockTableRecord& block) {
  auto addMarker = [&](KvDbEntity* marker, KvDbObjectId& markerId) {
    marker->setDatabaseDefaults(&database);
    return kvdbAttachOwned(&database, marker, block.objectId(), markerId);
  };
  KvDbObjectId beginId;
  KvDbObjectId endId;
  if (Kv::ErrorStatus status = addMarker(new KvDbBlockBegin(), beginId); status != Kv::eOk) return status;
  KvDbHostAccess::stub(beginId)->writer = false;
  if (Kv::ErrorStatus status = addMarker(new KvDbBlockEnd(), endId); status != Kv::eOk) return status;
  KvDbHostAccess::stub(endId)->writer = false;
  if (Kv::ErrorStatus status = block.adoptBlockBegin(beginId); status != Kv::eOk) return status;
  return block.adoptBlockEnd(endId);
}

// ---- Records

Kv::ErrorStatus KvDbSymbolTableRecord::getName(KvString& name) const {
  assertReadEnabled();
  name = name_;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSymbolTableRecord::getName(const KvChar*& name) const {
  assertReadEnabled();
  name = name_.text();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSymbolTableRecord::setName(const KvChar* name) {
  assertWriteEnabled();
  if (!isValidRecordName(kvdbView(name))) return Kv::eInvalidInput;
  KvDbInternalAccess owner(ownerId(), KvDb::kForRead);
  auto* table = owner.as<KvDbSymbolTable>();
  if (table != nullptr && !table->findRecord(kvdbView(name), false, objectId()).isNull()) return Kv::eDuplicateKey;
  const KvString oldName = name_;
  name_ = name;
  if (table != nullptr) table->recordRenamed(objectId(), oldName.view(), name_.view());
  return Kv::eOk;
}

void KvDbSymbolTableRecord::tellTableOfRename(KvDbObjectId tableId, const KvString& oldName) {
  if (oldName == name_ || isNewObject()) return;
  KvDbInternalAccess owner(tableId, KvDb::kForRead);
  if (auto* table = owner.as<KvDbSymbolTable>()) table->recordRenamed(objectId(), oldName.view(), name_.view());
}

bool KvDbSymbolTableRecord::isDependent() const {
  assertReadEnabled();
  return (flags_ & 16) != 0 || name_.view().find(u'|') != std::u16string_view::npos;
}

std::int16_t KvDbSymbolTableRecord::flags() const {
  assertReadEnabled();
  return flags_;
}

void KvDbSymbolTableRecord::setFlags(std::int16_t flags) {
  assertWriteEnabled();
  flags_ = flags;
}

Kv::ErrorStatus KvDbSymbolTableRecord::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbObject::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeString(name_);
  filer->writeInt16(flags_);
  return kvdbDwgOutResBufs(filer, otherGroups_);
}

Kv::ErrorStatus KvDbSymbolTableRecord::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  // The table that holds the record, whatever owner the filed data names.
  const KvDbObjectId table = ownerId();
  const KvString oldName = name_;
  if (Kv::ErrorStatus status = KvDbObject::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readString(&name_);
  tellTableOfRename(table, oldName);
  filer->readInt16(&flags_);
  return kvdbDwgInResBufs(filer, otherGroups_);
}

// ---- Tables

KvDbSymbolTable::KvDbSymbolTable() = default;
KvDbSymbolTable::~KvDbSymbolTable() = default;

KvDbObjectId KvDbSymbolTable::findRecord(std::u16string_view name, bool getErased, KvDbObjectId except) const {
  const auto bucket = positionsByName_.find(kvdbFoldedKey(name));
  if (bucket == positionsByName_.end()) return KvDbObjectId::kNull;
  for (std::size_t position : bucket->second) {
    const KvDbObjectId id = records_[position];
    if (id == except || (!getErased && id.isErased())) continue;
    return id;
  }
  return KvDbObjectId::kNull;
}

void KvDbSymbolTable::appendRecord(KvDbObjectId recordId, std::u16string_view name) {
  const std::size_t position = records_.size();
  records_.push_back(recordId);
  positionOf_[KvDbHostAccess::stub(recordId)] = position;
  positionsByName_[kvdbFoldedKey(name)].push_back(position);
}

// A renamed record keeps its place in the table; among records of one name
// the first in table order is found first.
void KvDbSymbolTable::recordRenamed(KvDbObjectId recordId, std::u16string_view oldName,
                                    std::u16string_view newName) {
  const auto found = positionOf_.find(KvDbHostAccess::stub(recordId));
  if (found == positionOf_.end()) return;
  const std::size_t position = found->second;
  if (auto old = positionsByName_.find(kvdbFoldedKey(oldName)); old != positionsByName_.end()) {
    std::erase(old->second, position);
    if (old->second.empty()) positionsByName_.erase(old);
  }
  std::vector<std::size_t>& bucket = positionsByName_[kvdbFoldedKey(newName)];
  bucket.insert(std::lower_bound(bucket.begin(), bucket.end(), position), position);
}

void KvDbSymbolTable::rebuildIndex() {
  positionsByName_.clear();
  positionOf_.clear();
  for (std::size_t position = 0; position < records_.size(); ++position) {
    positionOf_[KvDbHostAccess::stub(records_[position])] = position;
    positionsByName_[kvdbFoldedKey(nameOf(records_[position]).view())].push_back(position);
  }
}

KvDbObjectId kvdbRecordNamed(KvDbObjectId tableId, const KvChar* name) {
  KvDbInternalAccess access(tableId, KvDb::kForRead);
  const auto* table = access.as<KvDbSymbolTable>();
  KvDbObjectId id;
  if (table == nullptr || name == nullptr || table->getIdAt(name, id) != Kv::eOk) return KvDbObjectId::kNull;
  return id;
}

Kv::ErrorStatus KvDbSymbolTable::getIdAt(const KvChar* name, KvDbObjectId& id, bool getErased) const {
  assertReadEnabled();
  KvDbObjectId found = findRecord(kvdbView(name), getErased);
  if (found.isNull()) return Kv::eKeyNotFound;
  id = found;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSymbolTable::getAt(const KvChar* name, KvDbSymbolTableRecord*& record, KvDb::OpenMode mode,
                                       bool openErased) const {
  record = nullptr;
  KvDbObjectId id;
  if (Kv::ErrorStatus status = getIdAt(name, id, openErased); status != Kv::eOk) return status;
  return kvdbOpenObject(record, id, mode, openErased);
}

bool KvDbSymbolTable::has(const KvChar* name) const {
  KvDbObjectId id;
  return getIdAt(name, id) == Kv::eOk;
}

bool KvDbSymbolTable::has(KvDbObjectId id) const {
  assertReadEnabled();
  return !id.isNull() && !id.isErased() && positionOf_.contains(KvDbHostAccess::stub(id));
}

Kv::ErrorStatus KvDbSymbolTable::add(KvDbSymbolTableRecord* record) {
  KvDbObjectId ignored;
  return add(ignored, record);
}

Kv::ErrorStatus KvDbSymbolTable::add(KvDbObjectId& recordId, KvDbSymbolTableRecord* record) {
  assertWriteEnabled();
  if (record == nullptr) return Kv::eNullPtr;
  KvDbDatabase* db = database();
  if (db == nullptr) return Kv::eNoDatabase;
  if (!record->isNewObject()) return Kv::eAlreadyInDb;
  if (!kvdbClassIs(record->isA(), recordClass())) return Kv::eNotThatKindOfClass;
  KvString name;
  record->getName(name);
  if (!isValidRecordName(name.view())) return Kv::eInvalidInput;
  if (!findRecord(name.view(), false).isNull()) return Kv::eDuplicateKey;
  KvDbObjectId id;
  if (Kv::ErrorStatus status = kvdbAttachOwned(db, record, objectId(), id); status != Kv::eOk) return status;
  appendRecord(id, name.view());
  recordId = id;
  if (auto* block = KvDbBlockTableRecord::cast(record)) return kvdbAddBlockMarkers(*db, *block);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSymbolTable::newIterator(KvDbSymbolTableIterator*& iterator, bool atBeginning,
                                             bool skipDeleted) const {
  assertReadEnabled();
  iterator = new KvDbSymbolTableIterator(this);
  iterator->start(atBeginning, skipDeleted);
  return Kv::eOk;
}

KvRxClass* KvDbSymbolTable::recordClass() const { return KvDbSymbolTableRecord::desc(); }

const KvDbObjectIdArray& KvDbSymbolTable::recordIds() const {
  assertReadEnabled();
  return records_;
}

Kv::ErrorStatus KvDbSymbolTable::adoptRecord(KvDbObjectId recordId) {
  if (database() == nullptr) return Kv::eNoDatabase;
  if (recordId.isNull()) return Kv::eNullObjectId;
  if (recordId.database() != database()) return Kv::eWrongDatabase;
  if (!kvdbClassIs(recordId.objectClass(), recordClass())) return Kv::eNotThatKindOfClass;
  // A record joins one table once; the stub says so without a walk.
  if (KvDbHostAccess::stub(recordId)->adopted || positionOf_.contains(KvDbHostAccess::stub(recordId))) return Kv::eDuplicateKey;
  if (Kv::ErrorStatus status = kvdbSetOwnerOf(recordId, objectId()); status != Kv::eOk) return status;
  KvDbHostAccess::stub(recordId)->adopted = true;
  appendRecord(recordId, nameOf(recordId).view());
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSymbolTable::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbObject::dwgOutFields(filer); status != Kv::eOk) return status;
  kvdbWriteIds(filer, records_, &KvDbDwgFiler::writeHardOwnershipId);
  return kvdbDwgOutResBufs(filer, otherGroups_);
}

Kv::ErrorStatus KvDbSymbolTable::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbObject::dwgInFields(filer); status != Kv::eOk) return status;
  if (Kv::ErrorStatus status = kvdbReadIds(filer, records_, &KvDbDwgFiler::readHardOwnershipId); status != Kv::eOk)
    return status;
  rebuildIndex();
  return kvdbDwgInResBufs(filer, otherGroups_);
}

// ---- Table iterator

KvDbSymbolTableIterator::KvDbSymbolTableIterator(const KvDbSymbolTable* table) : records_(table->recordIds()) {}
KvDbSymbolTableIterator::~KvDbSymbolTableIterator() = default;

void KvDbSymbolTableIterator::skipErased(bool forward) { skipErasedIds(records_, position_, forward); }

void KvDbSymbolTableIterator::start(bool atBeginning, bool skipDeleted) {
  position_ = atBeginning ? 0 : static_cast<std::ptrdiff_t>(records_.size()) - 1;
  if (skipDeleted) skipErased(atBeginning);
}

bool KvDbSymbolTableIterator::done() const { return pastEnd(records_, position_); }

void KvDbSymbolTableIterator::step(bool forward, bool skipDeleted) {
  if (done()) return;
  position_ += forward ? 1 : -1;
  if (skipDeleted) skipErased(forward);
}

Kv::ErrorStatus KvDbSymbolTableIterator::getRecordId(KvDbObjectId& id) const {
  if (done()) return Kv::eOutOfRange;
  id = records_[static_cast<std::size_t>(position_)];
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSymbolTableIterator::getRecord(KvDbSymbolTableRecord*& record, KvDb::OpenMode mode,
                                                   bool openErased) const {
  record = nullptr;
  KvDbObjectId id;
  if (Kv::ErrorStatus status = getRecordId(id); status != Kv::eOk) return status;
  return kvdbOpenObject(record, id, mode, openErased);
}

Kv::ErrorStatus KvDbSymbolTableIterator::seek(KvDbObjectId id) {
  auto it = std::find(records_.begin(), records_.end(), id);
  if (it == records_.end()) return Kv::eKeyNotFound;
  position_ = it - records_.begin();
  return Kv::eOk;
}

// ---- Block table records

KvDbBlockTableRecord::KvDbBlockTableRecord() = default;
KvDbBlockTableRecord::~KvDbBlockTableRecord() = default;

Kv::ErrorStatus KvDbBlockTableRecord::appendKvDbEntity(KvDbEntity* entity) {
  KvDbObjectId ignored;
  return appendKvDbEntity(ignored, entity);
}

Kv::ErrorStatus KvDbBlockTableRecord::appendKvDbEntity(KvDbObjectId& entityId, KvDbEntity* entity) {
  assertWriteEnabled();
  if (entity == nullptr) return Kv::eNullPtr;
  KvDbDatabase* db = database();
  if (db == nullptr) return Kv::eNoDatabase;
  if (!entity->isNewObject()) return Kv::eAlreadyInDb;
  KvDbObjectId id;
  if (Kv::ErrorStatus status = kvdbAttachOwned(db, entity, objectId(), id); status != Kv::eOk) return status;
  entity->setDatabaseDefaults(db);
  // A text without a style of its own is written in the current one.
  if (auto* text = KvDbText::cast(entity); text != nullptr && text->textStyle().isNull() && !db->textstyle().isNull())
    text->setTextStyle(db->textstyle());
  entities_.push_back(id);
  entityId = id;
  return addSequenceEnd(*entity);
}

Kv::ErrorStatus KvDbBlockTableRecord::newIterator(KvDbBlockTableRecordIterator*& iterator, bool atBeginning,
                                                  bool skipDeleted) const {
  assertReadEnabled();
  iterator = new KvDbBlockTableRecordIterator(this);
  iterator->start(atBeginning, skipDeleted);
  return Kv::eOk;
}

const KvDbObjectIdArray& KvDbBlockTableRecord::entityIds() const {
  assertReadEnabled();
  return entities_;
}

bool KvDbBlockTableRecord::isLayout() const {
  assertReadEnabled();
  return !layoutId_.isNull();
}

KvDbObjectId KvDbBlockTableRecord::getLayoutId() const {
  assertReadEnabled();
  return layoutId_;
}

Kv::ErrorStatus KvDbBlockTableRecord::setLayoutId(KvDbObjectId layoutId) {
  assertWriteEnabled();
  // A layout read later from the file has no object yet; only an id that
  // names some other kind of object is refused.
  KvRxClass* cls = layoutId.objectClass();
  if (cls != nullptr && !kvdbClassIs(cls, KvDbLayout::desc())) return Kv::eNotThatKindOfClass;
  layoutId_ = layoutId;
  return Kv::eOk;
}

KvGePoint3d KvDbBlockTableRecord::origin() const {
  assertReadEnabled();
  return origin_;
}

Kv::ErrorStatus KvDbBlockTableRecord::setOrigin(const KvGePoint3d& origin) {
  assertWriteEnabled();
  origin_ = origin;
  return Kv::eOk;
}

bool KvDbBlockTableRecord::isAnonymous() const {
  KvString name;
  getName(name);
  return !name.isEmpty() && name.text()[0] == u'*';
}

bool KvDbBlockTableRecord::isFromExternalReference() const {
  return (flags() & 4) != 0;
}

KvDbDatabase* KvDbBlockTableRecord::xrefDatabase(bool) const {
  assertReadEnabled();
  return xrefDatabase_;
}

void KvDbBlockTableRecord::setXrefDatabase(KvDbDatabase* database) {
  assertWriteEnabled();
  xrefDatabase_ = database;
}

KvDbObjectId KvDbBlockTableRecord::blockBeginId() const {
  assertReadEnabled();
  return blockBegin_;
}

KvDbObjectId KvDbBlockTableRecord::blockEndId() const {
  assertReadEnabled();
  return blockEnd_;
}

Kv::ErrorStatus KvDbBlockTableRecord::adoptEntity(KvDbObjectId entityId) {
  KvRxClass* cls = entityId.objectClass();
  if (kvdbClassIs(cls, KvDbBlockBegin::desc()) || kvdbClassIs(cls, KvDbBlockEnd::desc())) return Kv::eInvalidInput;
  Kv::ErrorStatus status = kvdbAdoptFollower(*this, entityId, {KvDbEntity::desc()});
  if (status == Kv::eOk) entities_.push_back(entityId);
  return status;
}

Kv::ErrorStatus KvDbBlockTableRecord::adoptBlockBegin(KvDbObjectId beginId) {
  Kv::ErrorStatus status = kvdbAdoptFollower(*this, beginId, {KvDbBlockBegin::desc()});
  if (status == Kv::eOk) blockBegin_ = beginId;
  return status;
}

Kv::ErrorStatus KvDbBlockTableRecord::adoptBlockEnd(KvDbObjectId endId) {
  Kv::ErrorStatus status = kvdbAdoptFollower(*this, endId, {KvDbBlockEnd::desc()});
  if (status == Kv::eOk) blockEnd_ = endId;
  return status;
}

Kv::ErrorStatus KvDbBlockTableRecord::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbSymbolTableRecord::dwgOutFields(filer); status != Kv::eOk) return status;
  kvdbWriteIds(filer, entities_, &KvDbDwgFiler::writeHardOwnershipId);
  filer->writeSoftPointerId(layoutId_);
  filer->writeHardOwnershipId(blockBegin_);
  filer->writeHardOwnershipId(blockEnd_);
  filer->writePoint3d(origin_);
  filer->writeString(description_);
  filer->writeString(xrefPath_);
  filer->writeInt16(insertUnits_);
  filer->writeBool(explodable_);
  filer->writeBool(scaleUniformly_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbBlockTableRecord::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbSymbolTableRecord::dwgInFields(filer); status != Kv::eOk) return status;
  if (Kv::ErrorStatus status = kvdbReadIds(filer, entities_, &KvDbDwgFiler::readHardOwnershipId); status != Kv::eOk)
    return status;
  filer->readSoftPointerId(&layoutId_);
  filer->readHardOwnershipId(&blockBegin_);
  filer->readHardOwnershipId(&blockEnd_);
  filer->readPoint3d(&origin_);
  filer->readString(&description_);
  filer->readString(&xrefPath_);
  filer->readInt16(&insertUnits_);
  filer->readBool(&explodable_);
  filer->readBool(&scaleUniformly_);
  return filer->filerStatus();
}

// ---- Block iterator

KvDbBlockTableRecordIterator::KvDbBlockTableRecordIterator(const KvDbBlockTableRecord* block)
    : entities_(block->entityIds()) {}
KvDbBlockTableRecordIterator::~KvDbBlockTableRecordIterator() = default;

void KvDbBlockTableRecordIterator::skipErased(bool forward) { skipErasedIds(entities_, position_, forward); }

void KvDbBlockTableRecordIterator::start(bool atBeginning, bool skipDeleted) {
  position_ = atBeginning ? 0 : static_cast<std::ptrdiff_t>(entities_.size()) - 1;
  if (skipDeleted) skipErased(atBeginning);
}

bool KvDbBlockTableRecordIterator::done() const { return pastEnd(entities_, position_); }

void KvDbBlockTableRecordIterator::step(bool forward, bool skipDeleted) {
  if (done()) return;
  position_ += forward ? 1 : -1;
  if (skipDeleted) skipErased(forward);
}

Kv::ErrorStatus KvDbBlockTableRecordIterator::getEntityId(KvDbObjectId& id) const {
  if (done()) return Kv::eOutOfRange;
  id = entities_[static_cast<std::size_t>(position_)];
  return Kv::eOk;
}

Kv::ErrorStatus KvDbBlockTableRecordIterator::getEntity(KvDbEntity*& entity, KvDb::OpenMode mode,
                                                        bool openErased) const {
  entity = nullptr;
  KvDbObjectId id;
  if (Kv::ErrorStatus status = getEntityId(id); status != Kv::eOk) return status;
  return kvdbOpenObject(entity, id, mode, openErased);
}

// ---- Layers

KvDbLayerTableRecord::KvDbLayerTableRecord() { color_.setColorIndex(7); }

KvCmColor KvDbLayerTableRecord::color() const {
  assertReadEnabled();
  return color_;
}

void KvDbLayerTableRecord::setColor(const KvCmColor& color) {
  assertWriteEnabled();
  color_ = color;
  // A layer has a colour of its own; it cannot defer to itself or a block.
  if (color_.isByLayer() || color_.isByBlock()) color_.setColorIndex(7);
}

bool KvDbLayerTableRecord::isOff() const {
  assertReadEnabled();
  return off_;
}

void KvDbLayerTableRecord::setIsOff(bool off) {
  assertWriteEnabled();
  off_ = off;
}

bool KvDbLayerTableRecord::isFrozen() const { return (flags() & 1) != 0; }

void KvDbLayerTableRecord::setIsFrozen(bool frozen) {
  setFlags(static_cast<std::int16_t>(frozen ? (flags() | 1) : (flags() & ~1)));
}

bool KvDbLayerTableRecord::isLocked() const { return (flags() & 4) != 0; }

void KvDbLayerTableRecord::setIsLocked(bool locked) {
  setFlags(static_cast<std::int16_t>(locked ? (flags() | 4) : (flags() & ~4)));
}

bool KvDbLayerTableRecord::isHidden() const {
  assertReadEnabled();
  return hidden_;
}

void KvDbLayerTableRecord::setIsHidden(bool hidden) {
  assertWriteEnabled();
  hidden_ = hidden;
}

bool KvDbLayerTableRecord::isPlottable() const {
  assertReadEnabled();
  return plottable_;
}

void KvDbLayerTableRecord::setIsPlottable(bool plottable) {
  assertWriteEnabled();
  plottable_ = plottable;
}

KvDbObjectId KvDbLayerTableRecord::linetypeObjectId() const {
  assertReadEnabled();
  return linetype_;
}

KvString KvDbLayerTableRecord::pendingLinetypeName() const {
  assertReadEnabled();
  return linetype_.isNull() ? pendingLinetypeName_ : KvString();
}

void KvDbLayerTableRecord::setLinetypeObjectId(KvDbObjectId linetype) {
  assertWriteEnabled();
  linetype_ = linetype;
  pendingLinetypeName_.clear();
}

KvDb::LineWeight KvDbLayerTableRecord::lineWeight() const {
  assertReadEnabled();
  return lineWeight_;
}

void KvDbLayerTableRecord::setLineWeight(KvDb::LineWeight weight) {
  assertWriteEnabled();
  lineWeight_ = weight;
}

Kv::ErrorStatus KvDbLayerTableRecord::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbSymbolTableRecord::dwgOutFields(filer); status != Kv::eOk) return status;
  kvdbWriteColor(filer, color_);
  filer->writeHardPointerId(linetype_);
  filer->writeString(pendingLinetypeName_);
  filer->writeInt32(lineWeight_);
  filer->writeHardPointerId(plotStyle_);
  filer->writeBool(off_);
  filer->writeBool(hidden_);
  filer->writeBool(plottable_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbLayerTableRecord::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbSymbolTableRecord::dwgInFields(filer); status != Kv::eOk) return status;
  std::int32_t weight = lineWeight_;
  kvdbReadColor(filer, color_);
  filer->readHardPointerId(&linetype_);
  filer->readString(&pendingLinetypeName_);
  filer->readInt32(&weight);
  filer->readHardPointerId(&plotStyle_);
  filer->readBool(&off_);
  filer->readBool(&hidden_);
  filer->readBool(&plottable_);
  lineWeight_ = static_cast<KvDb::LineWeight>(weight);
  return filer->filerStatus();
}

// ---- Linetypes

KvString KvDbLinetypeTableRecord::comments() const {
  assertReadEnabled();
  return comments_;
}

void KvDbLinetypeTableRecord::setComments(const KvChar* text) {
  assertWriteEnabled();
  comments_ = text != nullptr ? text : u"";
}

double KvDbLinetypeTableRecord::patternLength() const {
  assertReadEnabled();
  return patternLength_;
}

int KvDbLinetypeTableRecord::numDashes() const {
  assertReadEnabled();
  return static_cast<int>(dashes_.size());
}

double KvDbLinetypeTableRecord::dashLengthAt(int index) const {
  assertReadEnabled();
  if (index < 0 || index >= static_cast<int>(dashes_.size())) return 0.0;
  return dashes_[static_cast<std::size_t>(index)];
}

void KvDbLinetypeTableRecord::setDashes(const std::vector<double>& dashes) {
  assertWriteEnabled();
  dashes_ = dashes;
  dashExtras_.assign(dashes.size(), {});
  // Dashes are positive, gaps negative, dots zero: the pattern runs the
  // sum of their lengths.
  patternLength_ = 0.0;
  for (double dash : dashes) patternLength_ += dash < 0.0 ? -dash : dash;
}

Kv::ErrorStatus KvDbLinetypeTableRecord::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbSymbolTableRecord::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeString(comments_);
  filer->writeDouble(patternLength_);
  filer->writeUInt32(static_cast<std::uint32_t>(dashes_.size()));
  for (std::size_t i = 0; i < dashes_.size(); ++i) {
    filer->writeDouble(dashes_[i]);
    kvdbDwgOutResBufs(filer, i < dashExtras_.size() ? dashExtras_[i] : std::vector<KvResBuf>());
  }
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbLinetypeTableRecord::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbSymbolTableRecord::dwgInFields(filer); status != Kv::eOk) return status;
  std::uint32_t count = 0;
  filer->readString(&comments_);
  filer->readDouble(&patternLength_);
  if (filer->readUInt32(&count) != Kv::eOk) return filer->filerStatus();
  std::vector<double> dashes;
  std::vector<std::vector<KvResBuf>> extras;
  for (std::uint32_t i = 0; i < count; ++i) {
    double dash = 0.0;
    std::vector<KvResBuf> extra;
    filer->readDouble(&dash);
    if (kvdbDwgInResBufs(filer, extra) != Kv::eOk) return filer->filerStatus();
    dashes.push_back(dash);
    extras.push_back(std::move(extra));
  }
  dashes_ = std::move(dashes);
  dashExtras_ = std::move(extras);
  return Kv::eOk;
}

// ---- Text styles

KvString KvDbTextStyleTableRecord::fileName() const {
  assertReadEnabled();
  return fileName_;
}

void KvDbTextStyleTableRecord::setFileName(const KvChar* fileName) {
  assertWriteEnabled();
  fileName_ = fileName != nullptr ? fileName : u"";
}

KvString KvDbTextStyleTableRecord::bigFontFileName() const {
  assertReadEnabled();
  return bigFontFileName_;
}

double KvDbTextStyleTableRecord::textSize() const {
  assertReadEnabled();
  return textSize_;
}

void KvDbTextStyleTableRecord::setTextSize(double size) {
  assertWriteEnabled();
  textSize_ = size;
}

double KvDbTextStyleTableRecord::xScale() const {
  assertReadEnabled();
  return xScale_;
}

void KvDbTextStyleTableRecord::setXScale(double scale) {
  assertWriteEnabled();
  xScale_ = scale;
}

double KvDbTextStyleTableRecord::obliquingAngle() const {
  assertReadEnabled();
  return obliquingAngle_;
}

namespace {

constexpr const KvChar* kFontApplication = u"ACAD";
constexpr std::int64_t kItalicFlag = 0x01000000;
constexpr std::int64_t kBoldFlag = 0x02000000;

// The span [begin, end) of one application's extended data, its name group
// first; begin == end == size when the object has none.
std::pair<std::size_t, std::size_t> applicationSpan(const std::vector<KvResBuf>& xdata,
                                                    std::u16string_view application) {
  std::size_t begin = 0;
  while (begin < xdata.size() && !(xdata[begin].restype == dxfcode::kXDataApplication &&
                                   kvdbEqualNoCase(xdata[begin].text.view(), application)))
    ++begin;
  std::size_t end = begin == xdata.size() ? begin : begin + 1;
  while (end < xdata.size() && xdata[end].restype != dxfcode::kXDataApplication) ++end;
  return {begin, end};
}

}  // namespace

Kv::ErrorStatus KvDbTextStyleTableRecord::font(KvString& typeface, bool& bold, bool& italic, int& charset,
                                               int& pitchAndFamily) const {
  assertReadEnabled();
  typeface.clear();
  bold = italic = false;
  charset = pitchAndFamily = 0;
  const std::vector<KvResBuf>& xdata = xData();
  const auto [begin, end] = applicationSpan(xdata, kFontApplication);
  std::size_t at = begin;
  while (at < end && xdata[at].restype != dxfcode::kXDataString) ++at;
  if (at == end) return Kv::eOk;
  typeface = xdata[at].text;
  while (at < end && xdata[at].restype != dxfcode::kXDataLong) ++at;
  if (at == end) return Kv::eOk;
  const std::int64_t flags = xdata[at].integer;
  italic = (flags & kItalicFlag) != 0;
  bold = (flags & kBoldFlag) != 0;
  charset = static_cast<int>((flags >> 8) & 0xFF);
  pitchAndFamily = static_cast<int>(flags & 0xFF);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbTextStyleTableRecord::setFont(const KvChar* typeface, bool bold, bool italic, int charset,
                                                  int pitchAndFamily) {
  assertWriteEnabled();
  if (charset < 0 || charset > 0xFF || pitchAndFamily < 0 || pitchAndFamily > 0xFF) return Kv::eInvalidInput;
  std::vector<KvResBuf> xdata = xData();
  const auto [begin, end] = applicationSpan(xdata, kFontApplication);
  xdata.erase(xdata.begin() + static_cast<std::ptrdiff_t>(begin), xdata.begin() + static_cast<std::ptrdiff_t>(end));
  if (typeface != nullptr && *typeface != 0) {
    KvResBuf application;
    application.restype = dxfcode::kXDataApplication;
    application.text = kFontApplication;
    KvResBuf face;
    face.restype = dxfcode::kXDataString;
    face.text = typeface;
    KvResBuf flags;
    flags.restype = dxfcode::kXDataLong;
    flags.integer = (italic ? kItalicFlag : 0) | (bold ? kBoldFlag : 0) | (charset << 8) | pitchAndFamily;
    xdata.insert(xdata.begin() + static_cast<std::ptrdiff_t>(begin), {application, face, flags});
  }
  setXData(std::move(xdata));
  return Kv::eOk;
}

Kv::ErrorStatus KvDbTextStyleTableRecord::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbSymbolTableRecord::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeString(fileName_);
  filer->writeString(bigFontFileName_);
  filer->writeDouble(textSize_);
  filer->writeDouble(xScale_);
  filer->writeDouble(obliquingAngle_);
  filer->writeDouble(priorSize_);
  filer->writeInt16(generationFlags_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbTextStyleTableRecord::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbSymbolTableRecord::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readString(&fileName_);
  filer->readString(&bigFontFileName_);
  filer->readDouble(&textSize_);
  filer->readDouble(&xScale_);
  filer->readDouble(&obliquingAngle_);
  filer->readDouble(&priorSize_);
  filer->readInt16(&generationFlags_);
  return filer->filerStatus();
}

// ---- Tables of one record class each

KvRxClass* KvDbBlockTable::recordClass() const { return KvDbBlockTableRecord::desc(); }
KvRxClass* KvDbLayerTable::recordClass() const { return KvDbLayerTableRecord::desc(); }
KvRxClass* KvDbLinetypeTable::recordClass() const { return KvDbLinetypeTableRecord::desc(); }
KvRxClass* KvDbTextStyleTable::recordClass() const { return KvDbTextStyleTableRecord::desc(); }

// The remaining records keep their groups in the record's own list, which
// the record's filing already carries.
#define KVDB_DEFINE_GENERIC_SYMBOL_TABLE(TABLE, RECORD)                                        \
  void RECORD::setGroups(std::vector<KvResBuf> groups) {                                       \
    assertWriteEnabled();                                                                      \
    otherGroups_ = std::move(groups);                                                          \
  }                                                                                            \
  const std::vector<KvResBuf>& RECORD::groups() const {                                        \
    assertReadEnabled();                                                                       \
    return otherGroups_;                                                                       \
  }                                                                                            \
  KvRxClass* TABLE::recordClass() const { return RECORD::desc(); }

KVDB_DEFINE_GENERIC_SYMBOL_TABLE(KvDbViewportTable, KvDbViewportTableRecord)
KVDB_DEFINE_GENERIC_SYMBOL_TABLE(KvDbViewTable, KvDbViewTableRecord)
KVDB_DEFINE_GENERIC_SYMBOL_TABLE(KvDbUCSTable, KvDbUCSTableRecord)
KVDB_DEFINE_GENERIC_SYMBOL_TABLE(KvDbRegAppTable, KvDbRegAppTableRecord)
KVDB_DEFINE_GENERIC_SYMBOL_TABLE(KvDbDimStyleTable, KvDbDimStyleTableRecord)
#undef KVDB_DEFINE_GENERIC_SYMBOL_TABLE
