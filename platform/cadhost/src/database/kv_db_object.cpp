// Ids, the open/close discipline and the class-independent filing of every
// database object. How an object is open lives in its stub, so an id can
// tell without touching the object, and a stub outlives any opening.
#include <algorithm>
#include <memory>
#include <utility>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_faults.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_object_reactor.h"
#include "database/kv_db_host_access.h"
#include "database/kv_db_internal.h"

const KvDbObjectId KvDbObjectId::kNull;

bool KvDbObjectId::isValid() const { return stub_ != nullptr && stub_->object != nullptr; }
bool KvDbObjectId::isErased() const { return stub_ != nullptr && stub_->erased; }
KvDbHandle KvDbObjectId::handle() const { return stub_ != nullptr ? stub_->handle : KvDbHandle(); }
KvDbDatabase* KvDbObjectId::database() const { return stub_ != nullptr ? stub_->database : nullptr; }

KvRxClass* KvDbObjectId::objectClass() const {
  return stub_ != nullptr && stub_->object != nullptr ? stub_->object->isA() : nullptr;
}

KvDbObject::KvDbObject() = default;
KvDbObject::~KvDbObject() { notifyReactors(Notice::kGoodbye); }

KvDbHandle KvDbObject::getKvDbHandle() const { return id_.handle(); }
KvDbDatabase* KvDbObject::database() const { return id_.database(); }

Kv::ErrorStatus KvDbObject::setOwnerId(KvDbObjectId owner) {
  assertWriteEnabled();
  ownerId_ = owner;
  return Kv::eOk;
}

// An object not in a database belongs to whoever made it and is open for
// everything; a resident one only as far as its openings allow.
bool KvDbObject::isReadEnabled() const {
  const KvDbStub* stub = KvDbHostAccess::stub(id_);
  return stub == nullptr || stub->readers > 0 || stub->writer || stub->notifier;
}

bool KvDbObject::isWriteEnabled() const {
  const KvDbStub* stub = KvDbHostAccess::stub(id_);
  return stub == nullptr || stub->writer;
}

bool KvDbObject::isNotifyEnabled() const {
  const KvDbStub* stub = KvDbHostAccess::stub(id_);
  return stub != nullptr && stub->notifier;
}

bool KvDbObject::isErased() const { return id_.isErased(); }

void KvDbObject::assertReadEnabled() const {
  if (!isReadEnabled()) throw KvError(Kv::eNotOpenForRead);
}

void KvDbObject::assertWriteEnabled() const {
  if (!isWriteEnabled()) throw KvError(Kv::eNotOpenForWrite);
}

// Notifications are sent by whoever may change the object, so a writer
// passes too; the status set has no code of its own for notify.
void KvDbObject::assertNotifyEnabled() const {
  const KvDbStub* stub = KvDbHostAccess::stub(id_);
  if (stub != nullptr && !stub->notifier && !stub->writer) throw KvError(Kv::eNotOpenForWrite);
}

Kv::ErrorStatus KvDbObject::upgradeOpen() {
  KvDbStub* stub = KvDbHostAccess::stub(id_);
  if (stub == nullptr) return Kv::eOk;
  if (stub->writer) return Kv::eWasOpenForWrite;
  if (stub->readers == 0) return Kv::eNotOpenForRead;
  if (stub->readers > 1) return Kv::eWasOpenForRead;  // another reader would see it change
  stub->readers = 0;
  stub->writer = true;
  notifyReactors(Notice::kOpenedForModify);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbObject::downgradeOpen() {
  KvDbStub* stub = KvDbHostAccess::stub(id_);
  if (stub == nullptr) return Kv::eOk;
  if (!stub->writer) return Kv::eWasNotOpenForWrite;
  stub->writer = false;
  stub->readers = 1;
  return Kv::eOk;
}

// Openings end innermost first: a notify opening sits on top of whatever
// opening the object already had.
Kv::ErrorStatus KvDbObject::close() {
  KvDbStub* stub = KvDbHostAccess::stub(id_);
  if (stub == nullptr) {
    delete this;
    return Kv::eOk;
  }
  if (stub->notifier) {
    stub->notifier = false;
  } else if (stub->writer) {
    subClose();
    // The reactors hear of the change with the object open for notify, so
    // they may read it but no one may open it for write meanwhile.
    stub->writer = false;
    stub->notifier = true;
    const PendingErase pending = std::exchange(pendingErase_, PendingErase::kNone);
    if (pending != PendingErase::kNone) {
      notifyReactors(pending == PendingErase::kErased ? Notice::kErased : Notice::kUnerased);
    }
    notifyReactors(Notice::kModified);
    stub->notifier = false;
  } else if (stub->readers > 0) {
    --stub->readers;
  } else {
    return Kv::eNotOpenForRead;
  }
  return Kv::eOk;
}

namespace {

// The tables, the named-objects dictionary and the entries every drawing
// needs stay: a drawing without them cannot be written or read back.
bool isPermanent(KvDbObjectId id) {
  const KvDbDatabase* database = id.database();
  if (database == nullptr) return false;
  const KvDbDatabaseData& data = KvDbHostAccess::data(*database);
  const KvDbObjectId permanent[] = {data.blockTable,    data.layerTable, data.linetypeTable, data.textStyleTable,
                                    data.viewportTable, data.viewTable,  data.ucsTable,      data.regAppTable,
                                    data.dimStyleTable, data.namedObjects, data.layerZero,   data.byLayer,
                                    data.byBlock,       data.continuous, data.modelSpace,    data.paperSpace,
                                    data.clayer};
  return std::find(std::begin(permanent), std::end(permanent), id) != std::end(permanent);
}

}  // namespace

// Erasing only marks the object: owners keep it in their lists (a block
// keeps an erased entity in its order), so unerase restores it in place.
Kv::ErrorStatus KvDbObject::erase(bool erasing) {
  KvDbStub* stub = KvDbHostAccess::stub(id_);
  if (stub == nullptr) return Kv::eNotInDatabase;
  assertWriteEnabled();
  if (stub->erased == erasing) return erasing ? Kv::eWasErased : Kv::eOk;
  if (erasing && isPermanent(id_)) return Kv::eCannotBeErased;
  if (const Kv::ErrorStatus refused = subErase(erasing); refused != Kv::eOk) return refused;
  stub->erased = erasing;
  pendingErase_ = erasing ? PendingErase::kErased : PendingErase::kUnerased;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbObject::subErase(bool) { return Kv::eOk; }

void KvDbObject::subClose() {}

Kv::ErrorStatus KvDbObject::createExtensionDictionary() {
  KvDbStub* stub = KvDbHostAccess::stub(id_);
  if (stub == nullptr) return Kv::eNoDatabase;
  assertWriteEnabled();
  if (!extensionDictionary_.isNull() && !extensionDictionary_.isErased()) return Kv::eAlreadyInDb;
  auto dictionary = std::make_unique<KvDbDictionary>();
  dictionary->setOwnerId(id_);
  KvDbObjectId dictionaryId;
  const Kv::ErrorStatus status = KvDbHostAccess::data(*stub->database).attach(dictionary.get(), KvDbHandle(), dictionaryId);
  if (status != Kv::eOk) return status;
  dictionary.release();  // the database owns it now
  extensionDictionary_ = dictionaryId;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbObject::releaseExtensionDictionary() {
  assertWriteEnabled();
  if (extensionDictionary_.isNull()) return Kv::eOk;
  if (extensionDictionary_.isErased()) {
    extensionDictionary_ = KvDbObjectId::kNull;
    return Kv::eOk;
  }
  KvDbDictionary* dictionary = nullptr;
  if (Kv::ErrorStatus status = kvdbOpenObject(dictionary, extensionDictionary_, KvDb::kForWrite); status != Kv::eOk) {
    return status;
  }
  if (dictionary->numEntries() != 0) {
    dictionary->close();
    return Kv::eContainerNotEmpty;
  }
  const Kv::ErrorStatus erased = dictionary->erase();
  dictionary->close();
  if (erased != Kv::eOk) return erased;
  extensionDictionary_ = KvDbObjectId::kNull;
  return Kv::eOk;
}

void KvDbObject::addPersistentReactor(KvDbObjectId id) {
  assertWriteEnabled();
  if (id.isNull()) return;
  KvDbObjectIdArray& reactors = attachedForWrite().reactors;
  if (std::find(reactors.begin(), reactors.end(), id) != reactors.end()) return;
  reactors.push_back(id);
}

Kv::ErrorStatus KvDbObject::removePersistentReactor(KvDbObjectId id) {
  assertWriteEnabled();
  if (!attached_) return Kv::eKeyNotFound;
  KvDbObjectIdArray& reactors = attached_->reactors;
  auto found = std::find(reactors.begin(), reactors.end(), id);
  if (found == reactors.end()) return Kv::eKeyNotFound;
  reactors.erase(found);
  return Kv::eOk;
}

// The class-independent part is the handle; a reader takes its own handle
// from the database it joins, so dwgIn reads it past.
Kv::ErrorStatus KvDbObject::dwgOut(KvDbDwgFiler* filer) const {
  if (filer == nullptr) return Kv::eNullPtr;
  assertReadEnabled();
  filer->writeKvDbHandle(getKvDbHandle());
  const Kv::ErrorStatus status = dwgOutFields(filer);
  return status != Kv::eOk ? status : filer->filerStatus();
}

Kv::ErrorStatus KvDbObject::dwgIn(KvDbDwgFiler* filer) {
  if (filer == nullptr) return Kv::eNullPtr;
  assertWriteEnabled();
  KvDbHandle filed;
  if (filer->readKvDbHandle(&filed) != Kv::eOk) return filer->filerStatus();
  const Kv::ErrorStatus status = dwgInFields(filer);
  return status != Kv::eOk ? status : filer->filerStatus();
}

Kv::ErrorStatus KvDbObject::dwgOutFields(KvDbDwgFiler* filer) const {
  if (filer == nullptr) return Kv::eNullPtr;
  assertReadEnabled();
  filer->writeSoftPointerId(ownerId_);
  filer->writeHardOwnershipId(extensionDictionary_);
  const Attached& attached = this->attached();
  filer->writeUInt32(static_cast<std::uint32_t>(attached.reactors.size()));
  for (const KvDbObjectId& reactor : attached.reactors) filer->writeSoftPointerId(reactor);
  kvdbDwgOutResBufs(filer, attached.applicationGroups);
  return kvdbDwgOutResBufs(filer, attached.xdata);
}

// Fields change only when everything was read, so a failed read leaves the
// object as it was.
Kv::ErrorStatus KvDbObject::dwgInFields(KvDbDwgFiler* filer) {
  if (filer == nullptr) return Kv::eNullPtr;
  assertWriteEnabled();
  KvDbObjectId owner;
  KvDbObjectId extensionDictionary;
  std::uint32_t reactorCount = 0;
  filer->readSoftPointerId(&owner);
  filer->readHardOwnershipId(&extensionDictionary);
  if (filer->readUInt32(&reactorCount) != Kv::eOk) return filer->filerStatus();
  KvDbObjectIdArray reactors;
  for (std::uint32_t i = 0; i < reactorCount; ++i) {
    KvDbObjectId reactor;
    if (filer->readSoftPointerId(&reactor) != Kv::eOk) return filer->filerStatus();
    reactors.push_back(reactor);
  }
  std::vector<KvResBuf> applicationGroups;
  if (kvdbDwgInResBufs(filer, applicationGroups) != Kv::eOk) return filer->filerStatus();
  std::vector<KvResBuf> xdata;
  if (kvdbDwgInResBufs(filer, xdata) != Kv::eOk) return filer->filerStatus();
  ownerId_ = owner;
  extensionDictionary_ = extensionDictionary;
  if (attached_ || !reactors.empty() || !applicationGroups.empty() || !xdata.empty()) {
    Attached& attached = attachedForWrite();
    attached.reactors = std::move(reactors);
    attached.applicationGroups = std::move(applicationGroups);
    attached.xdata = std::move(xdata);
  }
  return Kv::eOk;
}

const KvDbObject::Attached& KvDbObject::attached() const {
  static const Attached kNothing;
  return attached_ ? *attached_ : kNothing;
}

KvDbObject::Attached& KvDbObject::attachedForWrite() {
  if (!attached_) attached_ = std::make_unique<Attached>();
  return *attached_;
}

// The copy belongs to no one: it has no owner, and the original's extension
// dictionary stays the original's, as a hard-owned object has one owner.
KvRxObject* KvDbObject::clone() const {
  const KvRxClass* cls = isA();
  if (cls == nullptr) return nullptr;
  std::unique_ptr<KvRxObject> made(cls->create());
  KvDbObject* copy = KvDbObject::cast(made.get());
  if (copy == nullptr) return nullptr;
  KvDbMemoryDwgFiler filer(KvDb::kCopyFiler, database());
  if (dwgOut(&filer) != Kv::eOk) return nullptr;
  filer.rewind();
  if (copy->dwgIn(&filer) != Kv::eOk) return nullptr;
  copy->ownerId_ = KvDbObjectId::kNull;
  copy->extensionDictionary_ = KvDbObjectId::kNull;
  notifyReactors(Notice::kCopied, copy);
  return made.release();
}

Kv::ErrorStatus kvdbDwgOutResBufs(KvDbDwgFiler* filer, const std::vector<KvResBuf>& items) {
  filer->writeUInt32(static_cast<std::uint32_t>(items.size()));
  for (const KvResBuf& item : items) {
    filer->writeInt32(item.restype);
    filer->writeString(item.text);
    filer->writePoint3d(item.point);
    filer->writeDouble(item.real);
    filer->writeInt64(item.integer);
    filer->writeKvDbHandle(item.handle);
    filer->writeBinaryChunk(item.binary);
  }
  return filer->filerStatus();
}

Kv::ErrorStatus kvdbDwgInResBufs(KvDbDwgFiler* filer, std::vector<KvResBuf>& items) {
  std::uint32_t count = 0;
  if (filer->readUInt32(&count) != Kv::eOk) return filer->filerStatus();
  std::vector<KvResBuf> read;
  for (std::uint32_t i = 0; i < count; ++i) {
    KvResBuf item;
    std::int32_t restype = 0;
    filer->readInt32(&restype);
    filer->readString(&item.text);
    filer->readPoint3d(&item.point);
    filer->readDouble(&item.real);
    filer->readInt64(&item.integer);
    filer->readKvDbHandle(&item.handle);
    if (filer->readBinaryChunk(&item.binary) != Kv::eOk) return filer->filerStatus();
    item.restype = restype;
    read.push_back(std::move(item));
  }
  items = std::move(read);
  return Kv::eOk;
}

Kv::ErrorStatus kvdbOpenObject(KvDbObject*& object, KvDbObjectId id, KvDb::OpenMode mode, bool openErased) {
  object = nullptr;
  KvDbStub* stub = KvDbHostAccess::stub(id);
  if (stub == nullptr) return Kv::eNullObjectId;
  const Kv::ErrorStatus injected = KvDbFaults::checkOpen(stub, stub->handle);
  if (injected != Kv::eOk) return injected;
  if (stub->object == nullptr) return Kv::eUnknownHandle;
  if (stub->erased && !openErased) return Kv::eWasErased;
  // Many readers or one writer; a notify opening may join any of them,
  // but only one at a time, and nothing else joins while it lasts.
  if (stub->notifier) return Kv::eWasOpenForNotify;
  switch (mode) {
    case KvDb::kForRead:
      if (stub->writer) return Kv::eWasOpenForWrite;
      ++stub->readers;
      break;
    case KvDb::kForWrite:
      if (stub->writer) return Kv::eWasOpenForWrite;
      if (stub->readers > 0) return Kv::eWasOpenForRead;
      stub->writer = true;
      KvDbHostAccess::notifyOpenedForModify(*stub->object);
      break;
    case KvDb::kForNotify:
      stub->notifier = true;
      break;
    default:
      return Kv::eInvalidInput;
  }
  object = stub->object.get();
  return Kv::eOk;
}

namespace {

Kv::ErrorStatus openingConflict(const KvDbStub& stub) {
  if (stub.writer) return Kv::eWasOpenForWrite;
  if (stub.notifier) return Kv::eWasOpenForNotify;
  if (stub.readers > 0) return Kv::eWasOpenForRead;
  return Kv::eOk;
}

}  // namespace

Kv::ErrorStatus KvDbObject::swapIdWith(KvDbObjectId otherId, bool swapXdata, bool swapExtDict) {
  assertWriteEnabled();
  if (id_.isNull()) return Kv::eNotInDatabase;
  if (otherId.isNull()) return Kv::eNullObjectId;
  if (otherId == id_) return Kv::eInvalidInput;
  KvDbStub* mine = KvDbHostAccess::stub(id_);
  KvDbStub* theirs = KvDbHostAccess::stub(otherId);
  if (theirs->database != mine->database) return Kv::eWrongDatabase;
  if (theirs->object == nullptr) return Kv::eKeyNotFound;
  if (const Kv::ErrorStatus status = openingConflict(*theirs); status != Kv::eOk) return status;

  KvDbObject& other = *theirs->object;
  std::swap(mine->object, theirs->object);
  std::swap(mine->erased, theirs->erased);
  std::swap(mine->readers, theirs->readers);
  std::swap(mine->writer, theirs->writer);
  std::swap(mine->notifier, theirs->notifier);
  other.id_ = id_;
  id_ = otherId;
  // The containers list ids: whoever held an id now holds the object under it.
  std::swap(ownerId_, other.ownerId_);
  if (swapXdata && (attached_ || other.attached_)) std::swap(attachedForWrite().xdata, other.attachedForWrite().xdata);
  if (swapExtDict) {
    std::swap(extensionDictionary_, other.extensionDictionary_);
    return Kv::eOk;
  }
  // A dictionary that moved with its object names its owner's new id.
  for (KvDbObject* object : {this, &other}) {
    if (object->extensionDictionary_.isNull()) continue;
    KvDbStub* dictionary = KvDbHostAccess::stub(object->extensionDictionary_);
    if (dictionary->object != nullptr) dictionary->object->ownerId_ = object->id_;
  }
  return Kv::eOk;
}
