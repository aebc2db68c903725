// Copying objects into a drawing through their own binary filing: the copy
// reads what the original wrote, then its ids are translated through the
// copy's mapping, so a class needs nothing of its own to be copied.
#include "database/kv_db_deep_clone.h"

#include <memory>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_symtab.h"
#include "database/kv_db_host_access.h"

namespace kvdbclone {
namespace {

using IdKind = KvDbMemoryDwgFiler::IdKind;

// Chains of owned or pointed-to objects deeper than this are refused: a
// drawing's real chains (block, entity, follower, dictionary) are short.
constexpr int kMaxCloneDepth = 64;

bool isOwnership(IdKind kind) { return kind == IdKind::kHardOwnership || kind == IdKind::kSoftOwnership; }

// An id of the copy: what the mapping pairs it with; one of the copy's
// drawing stays; one of another drawing that the mapping does not know
// would dangle there, so it becomes null.
KvDbObjectId translatedId(KvDbObjectId id, const KvDbIdMapping& mapping, const KvDbDatabase* destination) {
  if (id.isNull()) return id;
  KvDbIdPair pair(id, KvDbObjectId::kNull, false);
  if (mapping.compute(pair)) return pair.value();
  return id.database() == destination ? id : KvDbObjectId::kNull;
}

Kv::ErrorStatus cloneAt(CloneRun& run, const KvDbObject& source, KvDbObjectId owner, bool primary, KvDbObject*& clone,
                        int depth);

// An object this copy owns may have been copied earlier in the operation,
// reached through a pointer before its owner was copied: it then got its
// original owner, which no copy stood for yet. The owner's copy takes it.
void adoptEarlierCopy(const KvDbIdMapping& mapping, KvDbObjectId original, KvDbObjectId owner) {
  KvDbIdPair pair(original, KvDbObjectId::kNull, false);
  if (!mapping.compute(pair) || !pair.isCloned() || pair.value().isNull()) return;
  KvDbObject* earlier = nullptr;
  if (kvdbOpenObject(earlier, pair.value(), KvDb::kForWrite) != Kv::eOk) return;
  const KvDbObjectId current = earlier->ownerId();
  if (current.isNull() || current.database() != owner.database()) earlier->setOwnerId(owner);
  earlier->close();
}

// What the copy must bring along: the objects the original owns and, from
// another drawing, those it points to hard. Each is copied, then closed.
Kv::ErrorStatus cloneReferences(CloneRun& run, const KvDbObject& source, KvDbMemoryDwgFiler& filed,
                                KvDbObjectId copyId, int depth) {
  const bool acrossDrawings = source.database() != run.destination;
  std::vector<std::pair<KvDbObjectId, bool>> wanted;  // id, owned
  filed.translateIds([&](KvDbObjectId id, IdKind kind) {
    const bool owned = isOwnership(kind);
    if (!id.isNull() && id.database() == source.database() && (owned || (acrossDrawings && kind == IdKind::kHardPointer))) {
      wanted.emplace_back(id, owned);
    }
    return id;
  });
  for (const auto& [id, owned] : wanted) {
    KvDbObject* original = nullptr;
    if (kvdbOpenObject(original, id, KvDb::kForRead) != Kv::eOk) continue;  // erased or unreadable: not copied
    KvDbObject* copy = nullptr;
    const Kv::ErrorStatus status = cloneAt(run, *original, owned ? copyId : original->ownerId(), false, copy, depth + 1);
    original->close();
    if (copy != nullptr) copy->close();
    if (status != Kv::eOk) return status;
    if (copy == nullptr && owned) adoptEarlierCopy(run.mapping, id, copyId);
  }
  return Kv::eOk;
}

Kv::ErrorStatus cloneAt(CloneRun& run, const KvDbObject& source, KvDbObjectId owner, bool primary, KvDbObject*& clone,
                        int depth) {
  clone = nullptr;
  if (depth > kMaxCloneDepth) return Kv::eNestingTooDeep;
  KvDbIdPair known(source.objectId(), KvDbObjectId::kNull, false);
  if (run.mapping.compute(known)) return Kv::eOk;
  std::unique_ptr<KvRxObject> made(source.isA() != nullptr ? source.isA()->create() : nullptr);
  KvDbObject* copy = KvDbObject::cast(made.get());
  if (copy == nullptr) return Kv::eNotThatKindOfClass;
  KvDbMemoryDwgFiler filer(KvDb::kDeepCloneFiler, source.database());
  if (const Kv::ErrorStatus status = source.dwgOut(&filer); status != Kv::eOk) return status;
  filer.rewind();
  if (const Kv::ErrorStatus status = copy->dwgIn(&filer); status != Kv::eOk) return status;
  copy->setOwnerId(owner);
  KvDbObjectId copyId;
  if (const Kv::ErrorStatus status = run.destination->addKvDbObject(copyId, copy); status != Kv::eOk) return status;
  made.release();  // the destination owns it now
  run.made.push_back(copyId);
  run.mapping.assign(KvDbIdPair(source.objectId(), copyId, true, primary, true));
  if (const Kv::ErrorStatus status = cloneReferences(run, source, filer, copyId, depth); status != Kv::eOk) {
    copy->close();
    return status;
  }
  clone = copy;
  return Kv::eOk;
}

Kv::ErrorStatus translateOne(KvDbObject& copy, const KvDbIdMapping& mapping, KvDbDatabase* destination) {
  KvDbMemoryDwgFiler filer(KvDb::kIdTranslateFiler, destination);
  if (const Kv::ErrorStatus status = copy.dwgOut(&filer); status != Kv::eOk) return status;
  filer.translateIds([&](KvDbObjectId id, IdKind) { return translatedId(id, mapping, destination); });
  filer.rewind();
  return copy.dwgIn(&filer);
}

// A table record brought along joins its table, which does not know it yet.
Kv::ErrorStatus joinSymbolTable(const KvDbObject& copy) {
  if (KvDbSymbolTableRecord::cast(&copy) == nullptr || copy.ownerId().isNull()) return Kv::eOk;
  KvDbSymbolTable* table = nullptr;
  if (kvdbOpenObject(table, copy.ownerId(), KvDb::kForWrite) != Kv::eOk) return Kv::eOk;
  const Kv::ErrorStatus status = table->has(copy.objectId()) ? Kv::eOk : table->adoptRecord(copy.objectId());
  table->close();
  return status;
}

}  // namespace

Kv::ErrorStatus cloneObject(CloneRun& run, const KvDbObject& source, KvDbObjectId owner, bool primary,
                            KvDbObject*& clone) {
  return cloneAt(run, source, owner, primary, clone, 0);
}

Kv::ErrorStatus translateClones(const KvDbIdMapping& mapping, KvDbDatabase* destination,
                                const std::vector<KvDbObjectId>& copies, KvDbObject* open) {
  Kv::ErrorStatus first = Kv::eOk;
  for (KvDbObjectId id : copies) {
    // The copy the caller holds open is worked on as it is; the others are
    // opened here and closed again.
    const bool held = open != nullptr && open->objectId() == id;
    KvDbObject* copy = held ? open : nullptr;
    Kv::ErrorStatus status = held ? Kv::eOk : kvdbOpenObject(copy, id, KvDb::kForWrite);
    if (status == Kv::eOk) {
      status = translateOne(*copy, mapping, destination);
      if (status == Kv::eOk) status = joinSymbolTable(*copy);
      if (!held) copy->close();
    }
    if (first == Kv::eOk) first = status;
  }
  return first;
}

void eraseClones(const std::vector<KvDbObjectId>& copies) {
  for (KvDbObjectId id : copies) {
    KvDbObject* copy = nullptr;
    if (kvdbOpenObject(copy, id, KvDb::kForWrite) != Kv::eOk) continue;
    copy->erase();
    copy->close();
  }
}

}  // namespace kvdbclone

Kv::ErrorStatus KvDbObject::deepClone(KvDbObject* owner, KvDbObject*& clone, KvDbIdMapping& mapping,
                                      bool isPrimary) const {
  clone = nullptr;
  if (owner == nullptr || owner->database() == nullptr) return Kv::eNullPtr;
  assertReadEnabled();
  kvdbclone::CloneRun run{mapping, owner->database(), {}};
  KvDbObject* copy = nullptr;
  Kv::ErrorStatus status = kvdbclone::cloneObject(run, *this, owner->objectId(), isPrimary, copy);
  if (status == Kv::eOk && copy != nullptr && !KvDbHostAccess::translationDeferred(mapping)) {
    status = kvdbclone::translateClones(mapping, run.destination, run.made, copy);
  }
  if (status != Kv::eOk) {
    if (copy != nullptr) copy->close();
    kvdbclone::eraseClones(run.made);
    return status;
  }
  clone = copy;
  return Kv::eOk;
}
