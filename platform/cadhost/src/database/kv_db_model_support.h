// What the entity, table and dictionary classes share inside the host:
// access to resident objects for the host's own bookkeeping, joining new
// objects to a database under an owner, case-insensitive names, and the
// binary filing of values several classes keep (id lists, colours).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "cadhost/kv_cm.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_object.h"
#include "cadhost/kv_resbuf.h"
#include "database/kv_db_host_access.h"
#include "database/kv_db_internal.h"

class KvDbEntity;

class KvDbBlockTableRecord;

// Gives the host's own code an object through its stub instead of
// kvdbOpenObject: bookkeeping (an owner updating its followers, a table
// checking a name) must neither use up an open fault injected for a
// caller nor collide with the caller's own openings of the object. The
// object counts as open in the mode for the life of the access.
class KvDbInternalAccess {
 public:
  KvDbInternalAccess(KvDbObjectId id, KvDb::OpenMode mode) : mode_(mode) {
    KvDbStub* stub = KvDbHostAccess::stub(id);
    if (stub == nullptr || !stub->object) return;
    stub_ = stub;
    if (mode_ == KvDb::kForWrite) {
      savedWriter_ = stub_->writer;
      stub_->writer = true;
    } else {
      ++stub_->readers;
    }
  }
  ~KvDbInternalAccess() {
    if (stub_ == nullptr) return;
    if (mode_ == KvDb::kForWrite)
      stub_->writer = savedWriter_;
    else
      --stub_->readers;
  }
  KvDbInternalAccess(const KvDbInternalAccess&) = delete;
  KvDbInternalAccess& operator=(const KvDbInternalAccess&) = delete;

  // Null when the id names no object (null id, or a stub still waiting
  // for its object).
  KvDbObject* object() const { return stub_ != nullptr ? stub_->object.get() : nullptr; }
  template <class T>
  T* as() const {
    return T::cast(object());
  }

 private:
  KvDbStub* stub_ = nullptr;
  KvDb::OpenMode mode_;
  bool savedWriter_ = false;
};

// True when `cls` is `base` or derives from it; false for a null class.
inline bool kvdbClassIs(const KvRxClass* cls, const KvRxClass* base) {
  return cls != nullptr && base != nullptr && (cls == base || cls->isDerivedFrom(base));
}

// Sets or clears one bit of a flag word as filed.
inline void kvdbSetFlag(std::int16_t& flags, std::int16_t bit, bool on) {
  flags = static_cast<std::int16_t>(on ? flags | bit : flags & ~bit);
}

// Whether `record` may be referred to by `referrer`: eNullObjectId for a
// null id, eNotThatKindOfClass for a record not of `recordClass`,
// eWrongDatabase for one of another database than the referrer's.
inline Kv::ErrorStatus kvdbCheckRecordReference(const KvDbObject& referrer, KvDbObjectId record,
                                                const KvRxClass* recordClass) {
  if (record.isNull()) return Kv::eNullObjectId;
  if (!kvdbClassIs(record.objectClass(), recordClass)) return Kv::eNotThatKindOfClass;
  if (referrer.database() != nullptr && record.database() != referrer.database()) return Kv::eWrongDatabase;
  return Kv::eOk;
}

// Makes a new object resident in `database` with a new handle, owned by
// `owner`, and leaves it open for write: the caller of the public
// operation that added it closes it.
inline Kv::ErrorStatus kvdbAttachOwned(KvDbDatabase* database, KvDbObject* object, KvDbObjectId owner,
                                       KvDbObjectId& id) {
  Kv::ErrorStatus status = KvDbHostAccess::data(*database).attach(object, KvDbHandle(), id);
  if (status != Kv::eOk) return status;
  KvDbHostAccess::stub(id)->writer = true;
  return object->setOwnerId(owner);
}

// Sets the owner of a resident object, whatever its open state.
inline Kv::ErrorStatus kvdbSetOwnerOf(KvDbObjectId id, KvDbObjectId owner) {
  KvDbInternalAccess access(id, KvDb::kForWrite);
  if (access.object() == nullptr) return Kv::eNullObjectId;
  return access.object()->setOwnerId(owner);
}

// Case folding for names and keys: ASCII, Latin-1, Latin Extended-A, Greek
// and Cyrillic capitals map to their small letters; other units stay.
inline KvChar kvdbFoldCase(KvChar c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<KvChar>(c + 32) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<KvChar>(c + 32);
  if (c == 0x178) return 0xFF;
  const bool evenCapital = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
  const bool oddCapital = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  if ((evenCapital && c % 2 == 0) || (oddCapital && c % 2 == 1)) return static_cast<KvChar>(c + 1);
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<KvChar>(c + 32);
  if (c >= 0x410 && c <= 0x42F) return static_cast<KvChar>(c + 32);
  if (c >= 0x400 && c <= 0x40F) return static_cast<KvChar>(c + 80);
  return c;
}

inline bool kvdbEqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (kvdbFoldCase(a[i]) != kvdbFoldCase(b[i])) return false;
  return true;
}

// A name or key as the case-insensitive indexes hold it: every unit folded.
inline std::u16string kvdbFoldedKey(std::u16string_view text) {
  std::u16string folded(text.size(), u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) folded[i] = kvdbFoldCase(text[i]);
  return folded;
}

// The record a table holds under `name` (without regard to case); null
// when the table or the record is missing.
KvDbObjectId kvdbRecordNamed(KvDbObjectId tableId, const KvChar* name);

inline std::u16string_view kvdbView(const KvChar* text) {
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

// Id lists are filed with the reference kind the list stands for.
using KvDbIdWriter = Kv::ErrorStatus (KvDbDwgFiler::*)(KvDbObjectId);
using KvDbIdReader = Kv::ErrorStatus (KvDbDwgFiler::*)(KvDbObjectId*);

inline Kv::ErrorStatus kvdbWriteIds(KvDbDwgFiler* filer, const KvDbObjectIdArray& ids, KvDbIdWriter write) {
  filer->writeUInt32(static_cast<std::uint32_t>(ids.size()));
  for (const KvDbObjectId& id : ids) (filer->*write)(id);
  return filer->filerStatus();
}

inline Kv::ErrorStatus kvdbReadIds(KvDbDwgFiler* filer, KvDbObjectIdArray& ids, KvDbIdReader read) {
  std::uint32_t count = 0;
  if (filer->readUInt32(&count) != Kv::eOk) return filer->filerStatus();
  KvDbObjectIdArray result;
  for (std::uint32_t i = 0; i < count; ++i) {
    KvDbObjectId id;
    if ((filer->*read)(&id) != Kv::eOk) return filer->filerStatus();
    result.push_back(id);
  }
  ids = std::move(result);
  return Kv::eOk;
}

inline Kv::ErrorStatus kvdbWriteColor(KvDbDwgFiler* filer, const KvCmColor& color) {
  filer->writeUInt8(color.colorMethod());
  filer->writeUInt16(color.colorIndex());
  filer->writeUInt32(color.rgb());
  return filer->filerStatus();
}

inline Kv::ErrorStatus kvdbReadColor(KvDbDwgFiler* filer, KvCmColor& color) {
  std::uint8_t method = 0;
  std::uint16_t index = 0;
  std::uint32_t rgb = 0;
  filer->readUInt8(&method);
  filer->readUInt16(&index);
  filer->readUInt32(&rgb);
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  KvCmColor read;
  switch (static_cast<KvCm::ColorMethod>(method)) {
    case KvCm::kByLayer:
    case KvCm::kByBlock:
    case KvCm::kByPaletteIndex:
      read.setColorIndex(index);
      break;
    case KvCm::kByColor:
      read.setRGB(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                  static_cast<std::uint8_t>(rgb));
      break;
    default:
      read.setColorMethod(static_cast<KvCm::ColorMethod>(method));
      break;
  }
  color = read;
  return Kv::eOk;
}

// Gives a block that has none its BLOCK and ENDBLK markers, new objects
// owned by the block, so that the drawing can be written. Adding a block
// to its table does it; so does the reader for a block the file gave no
// markers.
Kv::ErrorStatus kvdbAddBlockMarkers(KvDbDatabase& database, KvDbBlockTableRecord& block);

// A follower or a piece takes the owner's layer, colour, linetype, scale,
// line weight and visibility.
void kvdbTakeProperties(KvDbEntity& target, const KvDbEntity& source);

// The maker a run-time class registers: a new object of the class.
#define KVDB_MAKE(CLASS_NAME) []() -> KvRxObject* { return new CLASS_NAME(); }

// Makes the end marker of an owner's followers, with the owner's
// properties, owned by it and closed at once.
Kv::ErrorStatus kvdbMakeSequenceEnd(const KvDbEntity& owner, KvDbObjectId& sequenceEnd);

// Makes `follower` (already resident, as the reader leaves it) one of the
// entities that follow `owner`, when its class is one of `accepted`.
inline Kv::ErrorStatus kvdbAdoptFollower(const KvDbObject& owner, KvDbObjectId follower,
                                         std::initializer_list<KvRxClass*> accepted) {
  if (owner.database() == nullptr) return Kv::eNoDatabase;
  if (follower.isNull()) return Kv::eNullObjectId;
  if (follower.database() != owner.database()) return Kv::eWrongDatabase;
  KvRxClass* cls = follower.objectClass();
  bool fits = false;
  for (KvRxClass* candidate : accepted) fits = fits || kvdbClassIs(cls, candidate);
  if (!fits) return Kv::eInvalidInput;
  if (KvDbHostAccess::stub(follower)->adopted) return Kv::eDuplicateKey;
  const Kv::ErrorStatus status = kvdbSetOwnerOf(follower, owner.objectId());
  if (status == Kv::eOk) KvDbHostAccess::stub(follower)->adopted = true;
  return status;
}
