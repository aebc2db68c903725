// The host's event object and the empty notifications of its reactors.
#include "cadhost/kv_rx_event_reactor.h"

#include <algorithm>

KvRxEventReactor::~KvRxEventReactor() = default;
void KvRxEventReactor::databaseToBeDestroyed(KvDbDatabase*) {}
void KvRxEventReactor::beginSave(KvDbDatabase*, const KvChar*) {}
void KvRxEventReactor::saveComplete(KvDbDatabase*, const KvChar*) {}
void KvRxEventReactor::abortSave(KvDbDatabase*) {}
void KvRxEventReactor::otherInsert(KvDbDatabase*, KvDbIdMapping&, KvDbDatabase*) {}
void KvRxEventReactor::beginDeepClone(KvDbDatabase*, KvDbIdMapping&) {}
void KvRxEventReactor::beginDeepCloneXlation(KvDbDatabase*, KvDbIdMapping&) {}
void KvRxEventReactor::endDeepCloneXlation(KvDbIdMapping&) {}
void KvRxEventReactor::xrefSubCommand(KvDbDatabase*, int, KvDbObjectId) {}
void KvRxEventReactor::endDeepClone(KvDbIdMapping&) {}
void KvRxEventReactor::abortDeepClone(KvDbIdMapping&) {}

void KvRxEvent::addReactor(KvRxEventReactor* reactor) {
  if (reactor == nullptr || std::find(reactors_.begin(), reactors_.end(), reactor) != reactors_.end()) return;
  reactors_.push_back(reactor);
}

void KvRxEvent::removeReactor(KvRxEventReactor* reactor) {
  reactors_.erase(std::remove(reactors_.begin(), reactors_.end(), reactor), reactors_.end());
}

// Over a snapshot, asking before each call whether the reactor is still
// there, so that a reactor may add or remove reactors while it hears.
template <class Notify>
void KvRxEvent::send(Notify notify) {
  const std::vector<KvRxEventReactor*> snapshot = reactors_;
  for (KvRxEventReactor* reactor : snapshot) {
    if (std::find(reactors_.begin(), reactors_.end(), reactor) != reactors_.end()) notify(*reactor);
  }
}

void KvRxEvent::sendDatabaseToBeDestroyed(KvDbDatabase* database) {
  send([&](KvRxEventReactor& reactor) { reactor.databaseToBeDestroyed(database); });
}
void KvRxEvent::sendBeginSave(KvDbDatabase* database, const KvChar* intendedName) {
  send([&](KvRxEventReactor& reactor) { reactor.beginSave(database, intendedName); });
}
void KvRxEvent::sendSaveComplete(KvDbDatabase* database, const KvChar* actualName) {
  send([&](KvRxEventReactor& reactor) { reactor.saveComplete(database, actualName); });
}
void KvRxEvent::sendAbortSave(KvDbDatabase* database) {
  send([&](KvRxEventReactor& reactor) { reactor.abortSave(database); });
}
void KvRxEvent::sendOtherInsert(KvDbDatabase* destination, KvDbIdMapping& mapping, KvDbDatabase* source) {
  send([&](KvRxEventReactor& reactor) { reactor.otherInsert(destination, mapping, source); });
}
void KvRxEvent::sendBeginDeepClone(KvDbDatabase* source, KvDbIdMapping& mapping) {
  send([&](KvRxEventReactor& reactor) { reactor.beginDeepClone(source, mapping); });
}
void KvRxEvent::sendBeginDeepCloneXlation(KvDbDatabase* destination, KvDbIdMapping& mapping) {
  send([&](KvRxEventReactor& reactor) { reactor.beginDeepCloneXlation(destination, mapping); });
}
void KvRxEvent::sendEndDeepCloneXlation(KvDbIdMapping& mapping) {
  send([&](KvRxEventReactor& reactor) { reactor.endDeepCloneXlation(mapping); });
}
void KvRxEvent::sendXrefSubCommand(KvDbDatabase* database, int subCommand, KvDbObjectId blockId) {
  send([&](KvRxEventReactor& reactor) { reactor.xrefSubCommand(database, subCommand, blockId); });
}
void KvRxEvent::sendEndDeepClone(KvDbIdMapping& mapping) {
  send([&](KvRxEventReactor& reactor) { reactor.endDeepClone(mapping); });
}
void KvRxEvent::sendAbortDeepClone(KvDbIdMapping& mapping) {
  send([&](KvRxEventReactor& reactor) { reactor.abortDeepClone(mapping); });
}

KvRxEvent* kvrxEvent() {
  static KvRxEvent event;
  return &event;
}
