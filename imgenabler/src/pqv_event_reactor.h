// The module's listener to the host's database events: when objects are
// copied between drawings (insert, copy, external reference bind), the
// destination ends up with one image dictionary holding the copied image
// definitions, a definition named like one the destination has is matched
// to it instead of copied, and definitions of a bound reference get entry
// names prefixed with the reference's name ("XREF$0$name"). It also tells
// the temporary-copy service when a drawing ends.
//
// Host thread only. The module keeps one instance, on the host's event
// object while it is loaded.
#pragma once

#include "cadhost/kv_db_id_mapping.h"
#include "cadhost/kv_rx_event_reactor.h"

class KvDbDictionary;

class PqvEventReactor : public KvRxEventReactor {
 public:
  ~PqvEventReactor() override;

  // The drawing's copies are forgotten by the temporary-copy service; a
  // remembered copy into or from it is forgotten too.
  void databaseToBeDestroyed(KvDbDatabase* database) override;
  // A whole drawing was inserted: its definitions are merged unprefixed.
  void otherInsert(KvDbDatabase* destination, KvDbIdMapping& mapping, KvDbDatabase* source) override;
  // Before anything is copied: the source's image dictionary and its
  // entries are paired with the destination's dictionary and same-named
  // entries, so they are matched instead of copied.
  void beginDeepClone(KvDbDatabase* source, KvDbIdMapping& mapping) override;
  // Remembers the destination and the mapping of an insert, a bind or a
  // copy into another drawing, for the reference notification that follows.
  void beginDeepCloneXlation(KvDbDatabase* destination, KvDbIdMapping& mapping) override;
  // After a copy of chosen objects into another drawing: the image
  // dictionary of each drawing that images or definitions came from is
  // merged into the destination, and its definitions' reactors are paired
  // with null.
  void endDeepCloneXlation(KvDbIdMapping& mapping) override;
  // A bound reference (kind 2: its drawing, the block's name as prefix,
  // each name numbered to the first free one) or a dependent block "A|B"
  // of one (kind 7: its own drawing, prefix "A", only "A$0$name" tried) is
  // merged into the remembered destination; without prefix for a bind in
  // insert style. Nothing when no copy is remembered.
  void xrefSubCommand(KvDbDatabase* database, int subCommand, KvDbObjectId blockId) override;
  // The host lets go of the mapping after these, so what was remembered of
  // the copy is forgotten here, never used after it.
  void endDeepClone(KvDbIdMapping& mapping) override;
  void abortDeepClone(KvDbIdMapping& mapping) override;

  // Merges the source's image dictionary into the destination's: entry by
  // entry when the destination has one (or, with a prefix, a new one),
  // else as a copy of the whole dictionary. 0 when done or when the source
  // has none; otherwise the first host failure.
  static Kv::ErrorStatus mergeImageDictionaries(KvDbDatabase* destination, KvDbIdMapping& mapping,
                                                KvDbDatabase* source, const KvChar* prefix, bool bind);
  // Each entry of `source` becomes the same-named entry of `destination`
  // (paired) or is copied into it under its (prefixed) name. 0 for the
  // same dictionary on both sides.
  static Kv::ErrorStatus mergeImageEntries(const KvChar* prefix, KvDbDictionary* destination, KvDbIdMapping& mapping,
                                           KvDbDictionary* source, bool bind);
  // Pairs every definition reactor of the source's definitions with null.
  static Kv::ErrorStatus mapImageDefReactorsToNull(KvDbDatabase* source, KvDbIdMapping& mapping);
  // Prints the host's text 2128 when the host can show messages.
  static void reportMergeFailure();

 private:
  void forgetClone();

  KvDbDatabase* destination_ = nullptr;
  KvDbIdMapping* mapping_ = nullptr;
  KvDbDatabase* source_ = nullptr;
};
