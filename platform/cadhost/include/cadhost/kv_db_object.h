// Database objects and their ids. Every object of a database has a handle
// (kept exactly as the drawing file gave it) and an id that stays valid for
// the life of the database. Objects are opened for read, write or notify
// through their id and closed by the caller; the database owns them.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "cadhost/kv_resbuf.h"
#include "cadhost/kv_rx.h"
#include "cadhost/kv_types.h"

class KvDbDatabase;
class KvDbDwgFiler;
class KvDbDxfFiler;
class KvDbIdMapping;
class KvDbObject;
class KvDbObjectReactor;
struct KvDbReactorEntry;
struct KvDbStub;

class KvDbObjectId {
 public:
  KvDbObjectId() = default;
  static const KvDbObjectId kNull;
  bool isNull() const { return stub_ == nullptr; }
  bool isValid() const;  // names an object (possibly erased)
  bool isErased() const;
  KvDbHandle handle() const;
  KvDbDatabase* database() const;
  // The class of the object, without opening it; null for a stub that
  // has no object yet.
  KvRxClass* objectClass() const;
  bool operator==(const KvDbObjectId& other) const { return stub_ == other.stub_; }
  bool operator!=(const KvDbObjectId& other) const { return stub_ != other.stub_; }
  bool operator<(const KvDbObjectId& other) const { return stub_ < other.stub_; }

 private:
  friend struct KvDbHostAccess;
  explicit KvDbObjectId(KvDbStub* stub) : stub_(stub) {}

  KvDbStub* stub_ = nullptr;
};

using KvDbObjectIdArray = std::vector<KvDbObjectId>;

// Base of every database object. An object made with `new` belongs to the
// caller until a database operation (append, add, setAt, addKvDbObject)
// takes it; from then on it is closed with close(), never deleted.
class KvDbObject : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbObject);
  KvDbObject();
  ~KvDbObject() override;
  KvDbObject(const KvDbObject&) = delete;
  KvDbObject& operator=(const KvDbObject&) = delete;

  KvDbObjectId objectId() const { return id_; }
  KvDbHandle getKvDbHandle() const;
  KvDbObjectId ownerId() const { return ownerId_; }
  Kv::ErrorStatus setOwnerId(KvDbObjectId owner);
  KvDbDatabase* database() const;

  bool isReadEnabled() const;
  bool isWriteEnabled() const;
  bool isNotifyEnabled() const;
  bool isNewObject() const { return id_.isNull(); }
  bool isErased() const;
  // Throw KvError(eNotOpenForRead / eNotOpenForWrite) when the object is
  // resident and not open in the mode; objects not yet in a database pass.
  void assertReadEnabled() const;
  void assertWriteEnabled() const;
  void assertNotifyEnabled() const;

  Kv::ErrorStatus upgradeOpen();
  Kv::ErrorStatus downgradeOpen();
  // Ends one opening. An object not in a database is deleted by close(),
  // as the host does. Closing a write opening tells the reactors: erased
  // (when erase() changed the erased state meanwhile), then modified, with
  // the object open for notify while they run.
  Kv::ErrorStatus close();
  Kv::ErrorStatus erase(bool erasing = true);

  KvDbObjectId extensionDictionary() const { return extensionDictionary_; }
  Kv::ErrorStatus createExtensionDictionary();
  // Erases the extension dictionary and forgets it (object open for write).
  // eOk when there is none; eContainerNotEmpty while it has entries, so
  // nothing another module keeps there is lost.
  Kv::ErrorStatus releaseExtensionDictionary();
  const KvDbObjectIdArray& persistentReactors() const { return attached().reactors; }
  void addPersistentReactor(KvDbObjectId id);
  Kv::ErrorStatus removePersistentReactor(KvDbObjectId id);
  // Transient reactors stay the caller's: one that is deleted must be
  // removed first. A reactor is kept once however often it is added;
  // removing one that is not there answers eKeyNotFound.
  void addReactor(KvDbObjectReactor* reactor);
  Kv::ErrorStatus removeReactor(KvDbObjectReactor* reactor);
  // Every reactor: the persistent ones, then the transient ones, each kind
  // in the order it was added.
  std::vector<KvDbReactorEntry> reactors() const;

  // What this object hears as the persistent reactor of another object
  // (see KvDbObjectReactor); nothing by default.
  virtual void copied(const KvDbObject* object, const KvDbObject* newObject);
  virtual void erased(const KvDbObject* object, bool erasing = true);
  virtual void goodbye(const KvDbObject* object);
  virtual void openedForModify(const KvDbObject* object);
  virtual void modified(const KvDbObject* object);

  // Binary filing of the whole object (class-independent part, then fields).
  Kv::ErrorStatus dwgOut(KvDbDwgFiler* filer) const;
  Kv::ErrorStatus dwgIn(KvDbDwgFiler* filer);
  virtual Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const;
  virtual Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer);
  // DXF filing of the fields after the record name: handle, application
  // groups and owner first (the base), then each class's subclass data.
  virtual Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const;
  virtual Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer);
  // The record name written before the fields ("LINE", "LAYER"...); by
  // default the class's DXF name.
  virtual const KvChar* dxfRecordName() const;

  // A copy through the binary filer, not in any database.
  KvRxObject* clone() const override;
  // Copies the object (open for read) into the owner's database, owned by
  // `owner`, with what it owns (a dictionary its entries, an entity its
  // followers) and, into another drawing, the objects it points to hard
  // (an image its definition). Every copy made is paired in the mapping
  // with its original; the references of the copies are translated through
  // the mapping (an id of another drawing that the mapping does not know
  // becomes null), at once, or at the end of the host's copy operation
  // when it runs inside one. `clone` is the copy, open for write, for the
  // caller to place and close; null, with eOk, when the mapping knows the
  // object already (copied or matched earlier in the same operation).
  // eNullPtr without an owner in a database; a failure leaves no copy.
  Kv::ErrorStatus deepClone(KvDbObject* owner, KvDbObject*& clone, KvDbIdMapping& mapping, bool isPrimary = true) const;

  // Exchanges ids (and with them handles) with another object of the same
  // drawing: each object lives on under the other's id, so whatever refers
  // to an id reaches the other object from now on; erased states and
  // openings follow the objects, owners stay with the ids (the owner lists
  // the id, so the object now under it is the one it owns). Extended data and extension
  // dictionaries travel with their objects too, unless `swapXdata` /
  // `swapExtDict` ask that they stay with the ids. This object is open for
  // write, the other not open at all. Fails with eNotInDatabase,
  // eNullObjectId, eInvalidInput (the same object), eWrongDatabase,
  // eKeyNotFound (no object behind the id) or the other's eWasOpenFor...
  virtual Kv::ErrorStatus swapIdWith(KvDbObjectId otherId, bool swapXdata = false, bool swapExtDict = false);

 protected:
  // Asked by erase() before the erased state changes; a status other than
  // eOk refuses the change and is answered by erase().
  virtual Kv::ErrorStatus subErase(bool erasing);
  // Told when a write opening ends, before the reactors hear of the change.
  virtual void subClose();

 public:

  // Extended data (group codes 1000 and up), kept as read and written back.
  const std::vector<KvResBuf>& xData() const { return attached().xdata; }
  void setXData(std::vector<KvResBuf> xdata) {
    if (attached_ || !xdata.empty()) attachedForWrite().xdata = std::move(xdata);
  }

 private:
  // What other objects and applications attach to an object, which most
  // objects have none of, apart so that those stay small.
  struct Attached {
    std::vector<KvResBuf> xdata;
    KvDbObjectIdArray reactors;
    std::vector<KvDbObjectReactor*> transientReactors;
    // Other applications' groups in the object's common part ("102 {NAME"
    // through "102 }", each group closed), kept as read and written back.
    std::vector<KvResBuf> applicationGroups;
  };
  // Empty when nothing is attached.
  const Attached& attached() const;
  // Made on first use; stays once made.
  Attached& attachedForWrite();

  friend struct KvDbStub;
  friend struct KvDbHostAccess;
  KvDbObjectId id_;
  KvDbObjectId ownerId_;
  KvDbObjectId extensionDictionary_;
  std::unique_ptr<Attached> attached_;
  enum class Notice { kCopied, kErased, kUnerased, kGoodbye, kOpenedForModify, kModified };
  // Tells every reactor (persistent ones opened for notify; those that do
  // not open are passed over). `newObject` is the copy for kCopied.
  void notifyReactors(Notice notice, const KvDbObject* newObject = nullptr) const;
  // Set by erase() in a write opening; told to the reactors on close.
  enum class PendingErase { kNone, kErased, kUnerased } pendingErase_ = PendingErase::kNone;
  bool heldFollower_ = false;
};

// Opens the object of an id. Fails with eNullObjectId, eWasErased (unless
// openErased), eWasOpenForWrite / eWasOpenForRead on a conflicting opening,
// or eNotThatKindOfClass in the typed form.
Kv::ErrorStatus kvdbOpenObject(KvDbObject*& object, KvDbObjectId id, KvDb::OpenMode mode, bool openErased = false);

template <class T>
Kv::ErrorStatus kvdbOpenObject(T*& object, KvDbObjectId id, KvDb::OpenMode mode, bool openErased = false) {
  object = nullptr;
  KvDbObject* opened = nullptr;
  Kv::ErrorStatus status = kvdbOpenObject(opened, id, mode, openErased);
  if (status != Kv::eOk) return status;
  T* typed = T::cast(opened);
  if (typed == nullptr) {
    opened->close();
    return Kv::eNotThatKindOfClass;
  }
  object = typed;
  return Kv::eOk;
}
