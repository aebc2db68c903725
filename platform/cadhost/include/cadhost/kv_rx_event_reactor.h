// The host's database events: what it tells listening modules about whole
// drawings (one ends, one is saved) and about copies between drawings
// (kv_db_clone.h gives the order in which a copy sends them). A module
// derives from KvRxEventReactor, keeps every notification it does not need
// empty, and adds its reactor to the event object while it is loaded.
//
// Threads: events are sent on the host's thread only. The event object
// keeps reactors, not owning them: a reactor is removed before it goes.
#pragma once

#include <vector>

#include "cadhost/kv_db_object.h"

class KvDbDatabase;
class KvDbIdMapping;

namespace KvDb {

// What an external-reference notification says is being done to the
// reference's block.
enum XrefSubCommand : int {
  kXrefBind = 2,  // the reference's drawing was bound into its block
  // A dependent block ("ref|name") of a bound reference's drawing is
  // brought along; its own drawing is the one whose objects come with it.
  kXrefBindDependentBlock = 7,
};

}  // namespace KvDb

class KvRxEventReactor {
 public:
  virtual ~KvRxEventReactor();

  // The database is about to be destroyed: nothing of it may be kept.
  virtual void databaseToBeDestroyed(KvDbDatabase* database);
  // A save of the whole drawing (KvDbDatabase::saveAs), in this order:
  // beginSave once the save is accepted and before anything is written;
  // then exactly one of saveComplete, after the file is in place, or
  // abortSave, after a failure has been cleaned up (the earlier file is
  // as it was). A save refused for its arguments (no name, a release the
  // host does not write) sends none of them. Between beginSave and the
  // end the drawing's objects are being written, so a module can keep
  // from adding to the drawing while it is saved.
  virtual void beginSave(KvDbDatabase* database, const KvChar* intendedName);
  virtual void saveComplete(KvDbDatabase* database, const KvChar* actualName);
  virtual void abortSave(KvDbDatabase* database);
  // A whole drawing has been inserted into another (after its copy's
  // references were translated).
  virtual void otherInsert(KvDbDatabase* destination, KvDbIdMapping& mapping, KvDbDatabase* source);
  // A copy starts: nothing has been copied from `source` yet, so pairs
  // added now decide which objects are matched instead of copied.
  virtual void beginDeepClone(KvDbDatabase* source, KvDbIdMapping& mapping);
  // The copies into `destination` are made; their references are about to
  // be translated.
  virtual void beginDeepCloneXlation(KvDbDatabase* destination, KvDbIdMapping& mapping);
  // The copies' references are translated.
  virtual void endDeepCloneXlation(KvDbIdMapping& mapping);
  // Something is done to an external reference's block (KvDb::XrefSubCommand).
  virtual void xrefSubCommand(KvDbDatabase* database, int subCommand, KvDbObjectId blockId);
  // The operation that made the mapping is over, or failed and undid its
  // copies: the mapping (and, for a failed copy, the copies) go after this.
  virtual void endDeepClone(KvDbIdMapping& mapping);
  virtual void abortDeepClone(KvDbIdMapping& mapping);
};

// The host's one event object: its reactors hear every event, in the order
// they were added. A reactor is kept once however often it is added; one
// removed while an event is being sent hears no more of it.
class KvRxEvent {
 public:
  void addReactor(KvRxEventReactor* reactor);
  void removeReactor(KvRxEventReactor* reactor);

  // Sent by the host's operations (and by a program standing in for them).
  void sendDatabaseToBeDestroyed(KvDbDatabase* database);
  void sendBeginSave(KvDbDatabase* database, const KvChar* intendedName);
  void sendSaveComplete(KvDbDatabase* database, const KvChar* actualName);
  void sendAbortSave(KvDbDatabase* database);
  void sendOtherInsert(KvDbDatabase* destination, KvDbIdMapping& mapping, KvDbDatabase* source);
  void sendBeginDeepClone(KvDbDatabase* source, KvDbIdMapping& mapping);
  void sendBeginDeepCloneXlation(KvDbDatabase* destination, KvDbIdMapping& mapping);
  void sendEndDeepCloneXlation(KvDbIdMapping& mapping);
  void sendXrefSubCommand(KvDbDatabase* database, int subCommand, KvDbObjectId blockId);
  void sendEndDeepClone(KvDbIdMapping& mapping);
  void sendAbortDeepClone(KvDbIdMapping& mapping);

 private:
  template <class Notify>
  void send(Notify notify);

  std::vector<KvRxEventReactor*> reactors_;
};

KvRxEvent* kvrxEvent();
