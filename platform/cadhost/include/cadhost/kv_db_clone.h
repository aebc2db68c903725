// The host's copy operations between drawings: a whole drawing inserted
// into another as a block, chosen entities copied into a block of this or
// another drawing, and an external reference attached and bound. Each
// copies through KvDbObject::deepClone and tells the event object's
// reactors (kv_rx_event_reactor.h) of its steps, in this order:
//
//   1. beginDeepClone(source, mapping)       nothing copied yet
//   2. the objects are copied; the source's symbol table records are
//      matched by name to the destination's, and a record the destination
//      lacks is copied into its table
//   3. beginDeepCloneXlation(destination, mapping)
//   4. the copies' references are translated through the mapping
//   5. endDeepCloneXlation(mapping)
//   6. insert only:  otherInsert(destination, mapping, source)
//      bind only:    xrefSubCommand(destination, KvDb::kXrefBind, block),
//                    while the block still names the reference's drawing
//   7. endDeepClone(mapping)                  the mapping goes after this
//
// When copying or translating fails, abortDeepClone(mapping) is sent in
// place of steps 3 to 7 (after 3 when translation failed), every copy made
// is erased and the failure is answered; the destination keeps nothing of
// the copy but erased objects.
//
// Mapping contexts (KvDb::DeepCloneType): insert and an ordinary bind
// kDcInsert, a bind in insert style kDcXrefInsert, a copy of entities into
// another drawing kDcObjects, within one drawing kDcCopy. Copies from
// another drawing bring the objects their copies point to hard (an image
// its definition); blocks referenced by the copies are copied unless the
// destination has a block of the same name.
#pragma once

#include "cadhost/kv_db_id_mapping.h"
#include "cadhost/kv_db_object.h"
#include "cadhost/kv_types.h"

class KvDbDatabase;

// Copies the model space of `source` into a new block `blockName` of
// `destination`. eInvalidInput for a null or identical drawing or an empty
// name, eDuplicateKey when the destination has the block already.
Kv::ErrorStatus kvdbInsertDrawing(KvDbDatabase* destination, const KvChar* blockName, KvDbDatabase* source,
                                  KvDbObjectId& blockId);
// Copies the entities (of one drawing) to the end of the block, which may
// be in another drawing. `mapping` receives the pairs; its context and
// drawings are set here. eInvalidInput for no entities or entities of
// several drawings; an entity that does not open answers its status.
Kv::ErrorStatus kvdbCopyEntities(const KvDbObjectIdArray& entities, KvDbObjectId block, KvDbIdMapping& mapping);
// Attaches `xref` to `host` as the external reference block `name`, with
// the drawing's file as its path. The caller keeps `xref` alive while the
// block is attached. eDuplicateKey when the block name is taken.
Kv::ErrorStatus kvdbAttachXref(KvDbDatabase* host, const KvChar* name, KvDbDatabase* xref, KvDbObjectId& blockId);
// Binds an attached reference: its drawing's model space is copied into
// the block, which becomes an ordinary block of the host drawing.
// eInvalidInput when the block is no attached reference.
Kv::ErrorStatus kvdbBindXref(KvDbObjectId xrefBlock, bool insertStyle);
