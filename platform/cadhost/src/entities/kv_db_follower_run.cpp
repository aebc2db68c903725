/*
 * Keeps the followers of one owning entity in order, in two lists: ids_ for those living in the
 * database and held_ for those the run owns itself while the owner has no database. A follower
 * enters through append, adopt or dwgIn, and joinDatabase later moves the held ones across,
 * handing their ownership to the database. A flag on each held follower stops a second run from
 * taking it. Visits go through the ids first and the held ones after, skipping erased followers.
 */
#include "cadhost/kv_db_follower_run.h"

#include <algorithm>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_filer.h"
#include "database/kv_db_host_access.h"
#include "database/kv_db_model_support.h"

namespace {

// Gives a follower that just joined the owner's database its properties.
void dress(KvDbEntity& follower, const KvDbEntity& owner, KvDbFollowerProperties properties) {
  if (properties == KvDbFollowerProperties::kOwners) {
    kvdbTakeProperties(follower, owner);
    return;
  }
  follower.setDatabaseDefaults(owner.database());
}

}  // namespace

// The class is kept as a function and asked for on use, so building a run does not need the class
// descriptor yet.
KvDbFollowerRun::KvDbFollowerRun(KvRxClass* (*kind)(), KvDbFollowerProperties properties)
    : kind_(kind), properties_(properties) {}
KvDbFollowerRun::~KvDbFollowerRun() = default;

Kv::ErrorStatus KvDbFollowerRun::append(const KvDbEntity& owner, KvDbEntity* follower, KvDbObjectId& id) {
  id = KvDbObjectId::kNull;
  if (follower == nullptr) return Kv::eNullPtr;
  // A follower another owner holds would be deleted twice.
  if (!follower->isNewObject() || KvDbHostAccess::isHeldFollower(*follower)) return Kv::eAlreadyInDb;
  KvDbDatabase* database = owner.database();
  if (database == nullptr) {
    // From here the run owns the follower. id stays null although the call succeeds, because there
    // is no database to give one.
    KvDbHostAccess::setHeldFollower(*follower, true);
    held_.emplace_back(follower);
    return Kv::eOk;
  }
  KvDbObjectId joined;
  if (Kv::ErrorStatus status = kvdbAttachOwned(database, follower, owner.objectId(), joined); status != Kv::eOk)
    return status;
  dress(*follower, owner, properties_);
  ids_.push_back(joined);
  id = joined;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFollowerRun::adopt(const KvDbEntity& owner, KvDbObjectId follower) {
  Kv::ErrorStatus status = kvdbAdoptFollower(owner, follower, {kind_()});
  if (status == Kv::eOk) ids_.push_back(follower);
  return status;
}

// Moves held followers across in order and stops at the first failure. If the second of three
// fails, the first is in ids_ and the other two stay held, so a later call can go on from there.
Kv::ErrorStatus KvDbFollowerRun::joinDatabase(const KvDbEntity& owner) {
  KvDbDatabase* database = owner.database();
  if (database == nullptr) return Kv::eNoDatabase;
  Kv::ErrorStatus status = Kv::eOk;
  std::size_t joined = 0;
  for (; joined < held_.size(); ++joined) {
    KvDbEntity* follower = held_[joined].get();
    KvDbObjectId id;
    // The mark is lifted for the attachment and put back if that fails, since the run then still
    // owns the follower.
    KvDbHostAccess::setHeldFollower(*follower, false);
    status = kvdbAttachOwned(database, follower, owner.objectId(), id);
    if (status != Kv::eOk) {
      KvDbHostAccess::setHeldFollower(*follower, true);
      break;
    }
    held_[joined].release();  // the database owns it now
    dress(*follower, owner, properties_);
    KvDbHostAccess::stub(id)->writer = false;  // nobody opened it
    ids_.push_back(id);
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(joined));
  return status;
}

// Erased ids stay in ids_ and are merely not counted, so a follower whose erasure is undone counts
// again at its old place.
std::size_t KvDbFollowerRun::size() const {
  const auto resident = std::count_if(ids_.begin(), ids_.end(), [](KvDbObjectId id) { return !id.isErased(); });
  return static_cast<std::size_t>(resident) + held_.size();
}

KvDbObjectIdArray KvDbFollowerRun::liveIds() const {
  KvDbObjectIdArray live;
  for (const KvDbObjectId& id : ids_)
    if (!id.isErased()) live.push_back(id);
  return live;
}

// The visitor must not append to this run, as growing either list would invalidate the loop over
// it.
void KvDbFollowerRun::forEach(const std::function<void(const KvDbEntity&)>& visit) const {
  for (const KvDbObjectId& id : ids_) {
    if (id.isErased()) continue;
    KvDbInternalAccess access(id, KvDb::kForRead);
    if (const auto* follower = access.as<KvDbEntity>()) visit(*follower);
  }
  for (const auto& follower : held_) visit(*follower);
}

void KvDbFollowerRun::forEachForWrite(const std::function<void(KvDbEntity&)>& visit) {
  for (const KvDbObjectId& id : ids_) {
    if (id.isErased()) continue;
    KvDbInternalAccess access(id, KvDb::kForWrite);
    if (auto* follower = access.as<KvDbEntity>()) visit(*follower);
  }
  for (const auto& follower : held_) visit(*follower);
}

Kv::ErrorStatus KvDbFollowerRun::dwgOut(KvDbDwgFiler* filer) const {
  // A copy carries contents instead of ids, since the copied owner needs followers of its own.
  // With three ids, one erased, and none held, a copy writes no ids and a count of 2, while
  // another filer writes all three ids and a count of 0.
  const bool copying = filer->filerType() == KvDb::kCopyFiler;
  kvdbWriteIds(filer, copying ? KvDbObjectIdArray() : ids_, &KvDbDwgFiler::writeHardOwnershipId);
  if (!copying) {
    filer->writeUInt32(static_cast<std::uint32_t>(held_.size()));
    for (const auto& follower : held_) follower->dwgOutFields(filer);
    return filer->filerStatus();
  }
  filer->writeUInt32(static_cast<std::uint32_t>(size()));
  forEach([&](const KvDbEntity& follower) { follower.dwgOutFields(filer); });
  return filer->filerStatus();
}

// The count is not trusted for room: a copy is kept only once it was read.
Kv::ErrorStatus KvDbFollowerRun::dwgIn(KvDbDwgFiler* filer, const KvDbEntity& owner) {
  const bool copying = filer->filerType() == KvDb::kCopyFiler;
  if (copying && !owner.isNewObject()) return Kv::eAlreadyInDb;
  // Everything is read into locals and swapped in at the end, so a failed read leaves the run's
  // lists as they were.
  KvDbObjectIdArray ids;
  if (Kv::ErrorStatus status = kvdbReadIds(filer, ids, &KvDbDwgFiler::readHardOwnershipId); status != Kv::eOk)
    return status;
  std::uint32_t count = 0;
  if (filer->readUInt32(&count) != Kv::eOk) return filer->filerStatus();
  std::vector<std::unique_ptr<KvDbEntity>> copies;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::unique_ptr<KvRxObject> made(kind_()->create());
    auto* follower = KvDbEntity::cast(made.get());
    if (follower == nullptr) return Kv::eNotApplicable;
    copies.emplace_back(follower);
    made.release();
    if (Kv::ErrorStatus status = follower->dwgInFields(filer); status != Kv::eOk) return status;
    // A copy belongs to the owner that reads it, which has no id yet.
    follower->setOwnerId(KvDbObjectId::kNull);
    KvDbHostAccess::setHeldFollower(*follower, true);
  }
  // Held followers make sense only for an owner that is not yet in a database; one already there
  // may read ids but no contents.
  if (!copies.empty() && !owner.isNewObject()) return Kv::eAlreadyInDb;
  ids_ = std::move(ids);
  held_ = std::move(copies);
  return Kv::eOk;
}
