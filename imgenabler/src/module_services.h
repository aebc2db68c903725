// Services the module's classes share: the host's numbered texts, touching
// every reference of a block so that it is drawn again, whether frame
// selection is on, and the registry's services and linker.
#pragma once

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_object.h"
#include "cadhost/kv_rx.h"
#include "cadhost/kv_string.h"

namespace imgenabler {

// The host's working drawing, or null.
KvDbDatabase* workingDatabase();
// The object the drawing's named-objects dictionary holds under the key
// (the working drawing's for null); null when there is none.
KvDbObjectId namedObjectId(KvDbDatabase* database, const KvChar* key);

// The key of the definition in the drawing's image dictionary (the
// working drawing's for null): eOk with the key, or an empty one when the
// dictionary does not hold it; eNotApplicable without a dictionary; the
// open status of a dictionary that does not open.
Kv::ErrorStatus imageDefinitionName(KvDbDatabase* database, KvDbObjectId definition, KvString& name);

// A path naming a regular file (links followed).
bool isRegularFile(const KvString& path);
// The host's text of the number; empty when it has none.
KvString loadResourceString(unsigned id);
// Marks every reference of the block modified: eOk, or the first failure
// (the open status of the block when it cannot be opened).
Kv::ErrorStatus touchBlockReferences(KvDbObjectId block);
// The system registry's service dictionary and dynamic linker, or null.
KvRxDictionary* serviceDictionary();
KvRxDynamicLinker* dynamicLinker();
// FRAMESELECTION above 0, read through the host's internal services;
// false without them.
bool isFrameSelectionOn();

}  // namespace imgenabler
