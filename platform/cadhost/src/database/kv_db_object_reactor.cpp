// Reactor lists of objects and the sending of notifications to them.
#include "cadhost/kv_db_object_reactor.h"

#include "cadhost/kv_db_object.h"
#include "database/kv_db_reactor_list.h"

KvDbObjectReactor::~KvDbObjectReactor() = default;
void KvDbObjectReactor::copied(const KvDbObject*, const KvDbObject*) {}
void KvDbObjectReactor::erased(const KvDbObject*, bool) {}
void KvDbObjectReactor::goodbye(const KvDbObject*) {}
void KvDbObjectReactor::openedForModify(const KvDbObject*) {}
void KvDbObjectReactor::modified(const KvDbObject*) {}

void KvDbObject::copied(const KvDbObject*, const KvDbObject*) {}
void KvDbObject::erased(const KvDbObject*, bool) {}
void KvDbObject::goodbye(const KvDbObject*) {}
void KvDbObject::openedForModify(const KvDbObject*) {}
void KvDbObject::modified(const KvDbObject*) {}

// A transient reactor changes nothing that is filed, so an object open
// for read may take one, as the host allows.
void KvDbObject::addReactor(KvDbObjectReactor* reactor) {
  kvdbreactors::add(attachedForWrite().transientReactors, reactor);
}

Kv::ErrorStatus KvDbObject::removeReactor(KvDbObjectReactor* reactor) {
  std::vector<KvDbObjectReactor*> none;
  return kvdbreactors::remove(attached_ ? attached_->transientReactors : none, reactor);
}

std::vector<KvDbReactorEntry> KvDbObject::reactors() const {
  std::vector<KvDbReactorEntry> entries;
  const Attached& attached = this->attached();
  entries.reserve(attached.reactors.size() + attached.transientReactors.size());
  for (KvDbObjectId id : attached.reactors) entries.push_back({.transient = nullptr, .persistent = id});
  for (KvDbObjectReactor* reactor : attached.transientReactors) {
    entries.push_back({.transient = reactor, .persistent = {}});
  }
  return entries;
}

void KvDbObject::notifyReactors(Notice notice, const KvDbObject* newObject) const {
  // Reactors added while others are told join the same lists.
  const Attached& attached = this->attached();
  if (attached.reactors.empty() && attached.transientReactors.empty()) return;
  // One place says what each notice calls, so transient and persistent
  // reactors hear the same thing.
  auto tell = [&](auto& reactor) {
    switch (notice) {
      case Notice::kCopied:
        reactor.copied(this, newObject);
        break;
      case Notice::kErased:
        reactor.erased(this, true);
        break;
      case Notice::kUnerased:
        reactor.erased(this, false);
        break;
      case Notice::kGoodbye:
        reactor.goodbye(this);
        break;
      case Notice::kOpenedForModify:
        reactor.openedForModify(this);
        break;
      case Notice::kModified:
        reactor.modified(this);
        break;
    }
  };
  // goodbye comes from the destructor, when persistent reactors of a
  // closing database may be gone already: only transient ones hear it.
  if (notice != Notice::kGoodbye) {
    const KvDbObjectIdArray persistent = attached.reactors;
    for (KvDbObjectId id : persistent) {
      if (id == id_) continue;
      KvDbObject* reactor = nullptr;
      if (kvdbOpenObject(reactor, id, KvDb::kForNotify, true) != Kv::eOk) continue;
      tell(*reactor);
      reactor->close();
    }
  }
  kvdbreactors::tell(attached.transientReactors, tell);
}
