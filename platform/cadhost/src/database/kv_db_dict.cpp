// Dictionaries with case-insensitive keys in insertion order, layouts,
// extended records, and the generic objects and entities that keep what
// the host does not model.
#include "cadhost/kv_db_dict.h"

#include <algorithm>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_symtab.h"
#include "database/kv_db_model_support.h"

namespace {

using Entries = std::vector<std::pair<KvString, KvDbObjectId>>;

// The live entry under `key`; an entry whose object was erased counts as
// absent.
Entries::const_iterator findKey(const Entries& entries, const KvChar* key) {
  // Scans from the front, so the cost grows with the number of entries. The iterator is good only
  // until `entries` changes.
  return std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
    return !entry.second.isErased() && kvdbEqualNoCase(entry.first.view(), kvdbView(key));
  });
}

Entries::const_iterator findId(const Entries& entries, KvDbObjectId id) {
  // A null id never matches, even if an entry holds one. Unlike findKey this does find entries of
  // erased objects, so callers test isErased themselves.
  return std::find_if(entries.begin(), entries.end(),
                      [&](const auto& entry) { return !id.isNull() && entry.second == id; });
}

void eraseObject(KvDbObjectId id) {
  KvDbInternalAccess access(id, KvDb::kForWrite);
  // An id without an object, or with one already erased, is passed over. The outcome of the erase
  // isn't reported.
  if (access.object() != nullptr && !access.object()->isErased()) access.object()->erase(true);
}

Kv::ErrorStatus writeEntries(KvDbDwgFiler* filer, const Entries& entries, bool hardOwner) {
  // Counts the stored entries, those of erased objects included, and the loop writes just as many.
  // Leaving some out in the loop alone would make readEntries run past the end of the list.
  filer->writeUInt32(static_cast<std::uint32_t>(entries.size()));
  for (const auto& [key, id] : entries) {
    filer->writeString(key);
    // The flag chooses the kind of reference for the whole list; readEntries must be given the
    // same value to read it back.
    if (hardOwner)
      filer->writeHardOwnershipId(id);
    else
      filer->writeSoftOwnershipId(id);
  }
  return filer->filerStatus();
}

Kv::ErrorStatus readEntries(KvDbDwgFiler* filer, Entries& entries, bool hardOwner) {
  std::uint32_t count = 0;
  if (filer->readUInt32(&count) != Kv::eOk) return filer->filerStatus();
  // Collected aside and moved in only when complete, so a read that fails halfway leaves the
  // dictionary's entries as they were.
  Entries read;
  // No room is reserved from `count`; the list grows with entries really read, and a count that is
  // too high ends at the first failed read.
  for (std::uint32_t i = 0; i < count; ++i) {
    KvString key;
    KvDbObjectId id;
    filer->readString(&key);
    if (hardOwner)
      filer->readHardOwnershipId(&id);
    else
      filer->readSoftOwnershipId(&id);
    if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
    read.emplace_back(std::move(key), id);
  }
  entries = std::move(read);
  return Kv::eOk;
}

}  // namespace

// ---- Dictionary

KvDbDictionary::KvDbDictionary() = default;
KvDbDictionary::~KvDbDictionary() = default;

Kv::ErrorStatus KvDbDictionary::getAt(const KvChar* key, KvDbObjectId& id) const {
  assertReadEnabled();
  // `id` is left unchanged when the key is absent or its object was erased.
  auto it = findKey(entries_, key);
  if (it == entries_.end()) return Kv::eKeyNotFound;
  id = it->second;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbDictionary::getAt(const KvChar* key, KvDbObject*& object, KvDb::OpenMode mode) const {
  // Cleared first, so the caller gets null if the key isn't found. Otherwise the status is that of
  // opening the object, and the caller has to close it.
  object = nullptr;
  KvDbObjectId id;
  if (Kv::ErrorStatus status = getAt(key, id); status != Kv::eOk) return status;
  return kvdbOpenObject(object, id, mode);
}

bool KvDbDictionary::has(const KvChar* key) const {
  assertReadEnabled();
  return findKey(entries_, key) != entries_.end();
}

bool KvDbDictionary::has(KvDbObjectId id) const {
  assertReadEnabled();
  // An erased object stays in the list, so the id is tested before the search; null is turned down
  // by findId.
  return !id.isErased() && findId(entries_, id) != entries_.end();
}

Kv::ErrorStatus KvDbDictionary::nameAt(KvDbObjectId id, KvString& key) const {
  assertReadEnabled();
  // With the same object under two keys, the earlier entry gives the name.
  auto it = findId(entries_, id);
  if (it == entries_.end() || id.isErased()) return Kv::eKeyNotFound;
  key = it->first;
  return Kv::eOk;
}

std::uint32_t KvDbDictionary::numEntries() const {
  assertReadEnabled();
  // Can be lower than the number filed: with three entries, one of them erased, this answers 2
  // while writeEntries writes 3.
  return static_cast<std::uint32_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) { return !entry.second.isErased(); }));
}

// The checks run before anything is attached, so a call refused by them leaves a new object with
// its caller.
Kv::ErrorStatus KvDbDictionary::setAt(const KvChar* key, KvDbObject* newValue, KvDbObjectId& newId) {
  assertWriteEnabled();
  if (kvdbView(key).empty()) return Kv::eInvalidKey;
  if (newValue == nullptr) return Kv::eNullPtr;
  KvDbDatabase* db = database();
  if (db == nullptr) return Kv::eNoDatabase;
  // An object already in a database is entered by its id and keeps the owner it has; it must come
  // from this dictionary's drawing.
  if (!newValue->isNewObject()) {
    if (newValue->database() != db) return Kv::eWrongDatabase;
    newId = newValue->objectId();
    return setAt(key, newId);
  }
  KvDbObjectId id;
  // Attaches the new object with this dictionary as owner. The id overload below then finds an
  // owner set and only has to make the entry.
  if (Kv::ErrorStatus status = kvdbAttachOwned(db, newValue, objectId(), id); status != Kv::eOk) return status;
  newId = id;
  return setAt(key, id);
}

Kv::ErrorStatus KvDbDictionary::setAt(const KvChar* key, KvDbObjectId id) {
  assertWriteEnabled();
  if (kvdbView(key).empty()) return Kv::eInvalidKey;
  if (id.isNull()) return Kv::eNullObjectId;
  if (database() == nullptr) return Kv::eNoDatabase;
  if (id.database() != database()) return Kv::eWrongDatabase;
  // An object read later from the file sets its owner itself; one that is
  // here already and has no owner gets this dictionary.
  {
    // The inner scope closes the object before the entries are touched and before a replaced
    // object is opened for erasing.
    KvDbInternalAccess access(id, KvDb::kForWrite);
    if (access.object() != nullptr && access.object()->ownerId().isNull()) access.object()->setOwnerId(objectId());
  }
  // Searches erased entries too, unlike findKey. A key whose object was erased is thus reused in
  // place, instead of a second entry appearing under the same key.
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const auto& entry) { return kvdbEqualNoCase(entry.first.view(), kvdbView(key)); });
  if (it == entries_.end()) {
    entries_.emplace_back(KvString(key), id);
    return Kv::eOk;
  }
  // The replaced object goes: a dictionary entry is all that held it.
  if (it->second != id) eraseObject(it->second);
  // The entry keeps its position but takes the new spelling: setting "ABC" over "abc" leaves
  // "ABC". Setting the same object again changes only that.
  it->first = key;
  it->second = id;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbDictionary::remove(const KvChar* key) {
  KvDbObjectId ignored;
  return remove(key, ignored);
}

// Takes the entry out but doesn't erase the object; the caller gets its id and decides what
// becomes of it.
Kv::ErrorStatus KvDbDictionary::remove(const KvChar* key, KvDbObjectId& returnId) {
  assertWriteEnabled();
  auto it = findKey(entries_, key);
  if (it == entries_.end()) return Kv::eKeyNotFound;
  // Copied out before the erase, which makes `it` invalid.
  returnId = it->second;
  entries_.erase(it);
  KvDbInternalAccess access(returnId, KvDb::kForWrite);
  // The owner is cleared only if it is this dictionary; an object merely listed here keeps its
  // real owner. An object that can't be reached doesn't make the removal fail.
  if (access.object() != nullptr && access.object()->ownerId() == objectId())
    access.object()->setOwnerId(KvDbObjectId::kNull);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbDictionary::remove(KvDbObjectId id) {
  assertWriteEnabled();
  KvString key;
  // Goes by way of the key, so a null or erased id answers eKeyNotFound. An object listed under
  // two keys loses only the first of them.
  if (Kv::ErrorStatus status = nameAt(id, key); status != Kv::eOk) return status;
  return remove(key.text());
}

Kv::ErrorStatus KvDbDictionary::setName(const KvChar* oldKey, const KvChar* newKey) {
  assertWriteEnabled();
  if (kvdbView(newKey).empty()) return Kv::eInvalidKey;
  auto entry = findKey(entries_, oldKey);
  if (entry == entries_.end()) return Kv::eKeyNotFound;
  auto clash = findKey(entries_, newKey);
  // Finding the entry itself is no clash, which lets a key change in case alone, such as "layout1"
  // to "Layout1".
  if (clash != entries_.end() && clash != entry) return Kv::eDuplicateKey;
  // findKey gives a const iterator, so its distance from the start serves as index to the entry
  // that can be changed. Position and object stay.
  entries_[static_cast<std::size_t>(entry - entries_.begin())].first = newKey;
  return Kv::eOk;
}

KvDbDictionaryIterator* KvDbDictionary::newIterator() const {
  assertReadEnabled();
  // The caller owns the iterator and must delete it.
  return new KvDbDictionaryIterator(this);
}

bool KvDbDictionary::isHardOwner() const {
  assertReadEnabled();
  return hardOwner_;
}

void KvDbDictionary::setHardOwnership(bool hard) {
  assertWriteEnabled();
  // Changes how the entries are referenced the next time they are filed; the entries and the
  // owners of their objects are not touched.
  hardOwner_ = hard;
}

std::int16_t KvDbDictionary::mergeStyle() const {
  assertReadEnabled();
  return mergeStyle_;
}

void KvDbDictionary::setMergeStyle(std::int16_t style) {
  assertWriteEnabled();
  // Only stored and filed here; setAt replaces an existing entry whatever the style.
  mergeStyle_ = style;
}

Kv::ErrorStatus KvDbDictionary::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbObject::dwgOutFields(filer); status != Kv::eOk) return status;
  // Written ahead of the entries because the reader needs it to choose between hard and soft
  // references. The order must match dwgInFields.
  filer->writeBool(hardOwner_);
  filer->writeInt16(mergeStyle_);
  return writeEntries(filer, entries_, hardOwner_);
}

Kv::ErrorStatus KvDbDictionary::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbObject::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readBool(&hardOwner_);
  filer->readInt16(&mergeStyle_);
  // Checked before the entries, as `hardOwner_` decides how they are read and must have arrived.
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  return readEntries(filer, entries_, hardOwner_);
}

// ---- Dictionary iterator

KvDbDictionaryIterator::KvDbDictionaryIterator(const KvDbDictionary* dictionary) {
  // Takes a copy of the live entries, so adding or removing in the dictionary during the walk
  // doesn't disturb it. An object erased after this point is still visited.
  for (const auto& entry : dictionary->entries_)
    if (!entry.second.isErased()) entries_.push_back(entry);
}

KvDbDictionaryIterator::~KvDbDictionaryIterator() = default;

bool KvDbDictionaryIterator::done() const { return position_ >= entries_.size(); }

// Answers whether there is an entry after the step. The iterator starts on the first one, so with
// two entries the calls give true, then false, and a loop has to use entry 0 before calling this.
bool KvDbDictionaryIterator::next() {
  if (!done()) ++position_;
  return !done();
}

// The text lives in the iterator's own copy: null past the end, and not to be used after the
// iterator is deleted.
const KvChar* KvDbDictionaryIterator::name() const { return done() ? nullptr : entries_[position_].first.text(); }

KvDbObjectId KvDbDictionaryIterator::objectId() const {
  return done() ? KvDbObjectId::kNull : entries_[position_].second;
}

Kv::ErrorStatus KvDbDictionaryIterator::getObject(KvDbObject*& object, KvDb::OpenMode mode) const {
  object = nullptr;
  // Past the end there is nothing to open; `object` was set to null beforehand.
  if (done()) return Kv::eOutOfRange;
  return kvdbOpenObject(object, entries_[position_].second, mode);
}

// ---- Dictionary with a default entry

KvDbObjectId KvDbDictionaryWithDefault::defaultId() const {
  assertReadEnabled();
  return default_;
}

Kv::ErrorStatus KvDbDictionaryWithDefault::setDefaultId(KvDbObjectId id) {
  assertWriteEnabled();
  // Null clears the default. A dictionary not yet in a database accepts any id, as there is
  // nothing to compare with. Whether the object is an entry here isn't checked.
  if (!id.isNull() && database() != nullptr && id.database() != database()) return Kv::eWrongDatabase;
  default_ = id;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbDictionaryWithDefault::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbDictionary::dwgOutFields(filer); status != Kv::eOk) return status;
  // A pointer, not an ownership reference: the default is normally one of the entries, which the
  // base class has already filed. It follows them, and dwgInFields reads it in that place.
  filer->writeHardPointerId(default_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbDictionaryWithDefault::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbDictionary::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readHardPointerId(&default_);
  return filer->filerStatus();
}

// ---- Extended record

const std::vector<KvResBuf>& KvDbXrecord::data() const {
  // The result refers to the record's own list, so setData changes what the caller sees; copy it
  // to keep it.
  assertReadEnabled();
  return data_;
}

Kv::ErrorStatus KvDbXrecord::setData(std::vector<KvResBuf> data) {
  assertWriteEnabled();
  // The old groups are replaced as a whole, and the new ones are taken without a check of their
  // codes.
  data_ = std::move(data);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbXrecord::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbObject::dwgOutFields(filer); status != Kv::eOk) return status;
  // The cloning value precedes the groups in the stream; dwgInFields relies on that order.
  filer->writeInt16(cloning_);
  return kvdbDwgOutResBufs(filer, data_);
}

Kv::ErrorStatus KvDbXrecord::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbObject::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readInt16(&cloning_);
  return kvdbDwgInResBufs(filer, data_);
}

// ---- Layout

Kv::ErrorStatus KvDbLayout::getLayoutName(KvString& name) const {
  assertReadEnabled();
  name = name_;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLayout::getLayoutName(const KvChar*& name) const {
  assertReadEnabled();
  // Points into the layout's own string, so it doesn't outlast a rename. The other overload hands
  // out a copy.
  name = name_.text();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLayout::setLayoutName(const KvChar* name) {
  assertWriteEnabled();
  // An empty name is refused and the old one stays. The key in the layout dictionary doesn't
  // follow a rename; that takes KvDbDictionary::setName.
  if (kvdbView(name).empty()) return Kv::eInvalidInput;
  name_ = name;
  return Kv::eOk;
}

int KvDbLayout::getTabOrder() const {
  assertReadEnabled();
  return tabOrder_;
}

void KvDbLayout::setTabOrder(int order) {
  assertWriteEnabled();
  tabOrder_ = order;
}

KvDbObjectId KvDbLayout::getBlockTableRecordId() const {
  assertReadEnabled();
  return blockRecord_;
}

Kv::ErrorStatus KvDbLayout::setBlockTableRecordId(KvDbObjectId id) {
  assertWriteEnabled();
  // The block of a layout read before its block record has no object yet.
  KvRxClass* cls = id.objectClass();
  // An id whose object exists must be a block record. Only this side of the link is set; the
  // block's setLayoutId is the caller's to call.
  if (cls != nullptr && !kvdbClassIs(cls, KvDbBlockTableRecord::desc())) return Kv::eNotThatKindOfClass;
  blockRecord_ = id;
  return Kv::eOk;
}

bool KvDbLayout::modelType() const {
  assertReadEnabled();
  // Goes by the name of the block, not of the layout, so a renamed model layout is still
  // recognised. A block that is missing or of another class gives false.
  KvDbInternalAccess access(blockRecord_, KvDb::kForRead);
  auto* block = access.as<KvDbBlockTableRecord>();
  if (block == nullptr) return false;
  KvString name;
  block->getName(name);
  return kvdbEqualNoCase(name.view(), u"*Model_Space");
}

Kv::ErrorStatus KvDbLayout::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbObject::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeString(name_);
  filer->writeInt32(tabOrder_);
  // A soft pointer, since the layout refers to the block without owning it. Both group lists
  // follow, plot settings first, as dwgInFields expects.
  filer->writeSoftPointerId(blockRecord_);
  kvdbDwgOutResBufs(filer, plotSettings_);
  return kvdbDwgOutResBufs(filer, layoutGroups_);
}

Kv::ErrorStatus KvDbLayout::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbObject::dwgInFields(filer); status != Kv::eOk) return status;
  std::int32_t order = 0;
  filer->readString(&name_);
  filer->readInt32(&order);
  filer->readSoftPointerId(&blockRecord_);
  // The tab order is taken over only after this check; the name and block id are read straight
  // into their members and may have changed by then.
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  tabOrder_ = order;
  if (Kv::ErrorStatus status = kvdbDwgInResBufs(filer, plotSettings_); status != Kv::eOk) return status;
  return kvdbDwgInResBufs(filer, layoutGroups_);
}

// ---- Generic object

KvDbGenericObject::KvDbGenericObject(const KvChar* recordName) : recordName_(recordName != nullptr ? recordName : u"") {}

const std::vector<KvResBuf>& KvDbGenericObject::groups() const {
  assertReadEnabled();
  return groups_;
}

void KvDbGenericObject::setGroups(std::vector<KvResBuf> groups) {
  assertWriteEnabled();
  // Replaces the whole list without looking into it; the record name is left as it is.
  groups_ = std::move(groups);
}

Kv::ErrorStatus KvDbGenericObject::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbObject::dwgOutFields(filer); status != Kv::eOk) return status;
  // The record name is filed with the groups because the class alone doesn't tell what kind of
  // object they describe.
  filer->writeString(recordName_);
  return kvdbDwgOutResBufs(filer, groups_);
}

Kv::ErrorStatus KvDbGenericObject::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbObject::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readString(&recordName_);
  return kvdbDwgInResBufs(filer, groups_);
}

// ---- Generic entity

KvDbGenericEntity::KvDbGenericEntity(const KvChar* recordName) : recordName_(recordName != nullptr ? recordName : u"") {}

const std::vector<KvResBuf>& KvDbGenericEntity::groups() const {
  assertReadEnabled();
  return groups_;
}

void KvDbGenericEntity::setGroups(std::vector<KvResBuf> groups) {
  assertWriteEnabled();
  groups_ = std::move(groups);
}

bool KvDbGenericEntity::ownsFollowers() const {
  assertReadEnabled();
  // True if the flag says so or the list holds anything, erased followers included, so followerIds
  // can be empty while this is true.
  return hasFollowers_ || !followers_.empty();
}

KvDbObjectIdArray KvDbGenericEntity::followerIds() const {
  assertReadEnabled();
  KvDbObjectIdArray live;
  // Filters into a new array; the erased ids stay in `followers_`, in their places.
  for (const KvDbObjectId& id : followers_)
    if (!id.isErased()) live.push_back(id);
  return live;
}

KvDbObjectId KvDbGenericEntity::sequenceEndId() const {
  assertReadEnabled();
  return sequenceEnd_;
}

Kv::ErrorStatus KvDbGenericEntity::adoptFollower(KvDbObjectId follower) {
  Kv::ErrorStatus status = kvdbAdoptFollower(*this, follower, {KvDbEntity::desc()});
  // Listed only once the adoption succeeded, so a refused object leaves the list unchanged.
  // Followers keep the order in which they were adopted.
  if (status == Kv::eOk) followers_.push_back(follower);
  return status;
}

Kv::ErrorStatus KvDbGenericEntity::adoptSequenceEnd(KvDbObjectId sequenceEnd) {
  // Only a KvDbSequenceEnd is offered as acceptable class here, where followers may be of any
  // entity class. A later success replaces the id held before.
  Kv::ErrorStatus status = kvdbAdoptFollower(*this, sequenceEnd, {KvDbSequenceEnd::desc()});
  if (status == Kv::eOk) sequenceEnd_ = sequenceEnd;
  return status;
}

Kv::ErrorStatus KvDbGenericEntity::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeString(recordName_);
  kvdbDwgOutResBufs(filer, groups_);
  // The stored list is passed on, not the filtered one of followerIds. Followers and sequence end
  // are filed as hard ownership, since they belong to this entity.
  kvdbWriteIds(filer, followers_, &KvDbDwgFiler::writeHardOwnershipId);
  filer->writeHardOwnershipId(sequenceEnd_);
  filer->writeBool(hasFollowers_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbGenericEntity::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readString(&recordName_);
  if (Kv::ErrorStatus status = kvdbDwgInResBufs(filer, groups_); status != Kv::eOk) return status;
  // Reads in the order of dwgOutFields: name, groups, followers, sequence end, flag. A failure
  // returns at once and leaves the parts already read in place.
  if (Kv::ErrorStatus status = kvdbReadIds(filer, followers_, &KvDbDwgFiler::readHardOwnershipId); status != Kv::eOk)
    return status;
  filer->readHardOwnershipId(&sequenceEnd_);
  filer->readBool(&hasFollowers_);
  return filer->filerStatus();
}
