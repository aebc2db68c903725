// Names of drawing symbols (table records, dictionary keys): what a file
// path gives as a name, and repairing names that hold characters a symbol
// may not have.
#pragma once

#include "cadhost/kv_db_object.h"
#include "cadhost/kv_string.h"
#include "cadhost/kv_types.h"

class KvDbDatabase;

namespace KvDbSymbolUtil {

// The file name of a path without its folder; with the extension pattern
// "*" any extension goes, with another pattern only an extension equal to
// it (letter case ignored). eInvalidInput for a null path.
Kv::ErrorStatus symbolNameFromPath(KvString& name, const KvChar* path, const KvChar* extensionPattern);
// Replaces every character a symbol may not hold (< > / \ " : ; ? * | , =
// ` and control characters; "|" is kept when `allowVerticalBar`) with "_"
// and drops trailing blanks.
Kv::ErrorStatus repairSymbolName(KvString& name, bool allowVerticalBar);
// A repaired copy; eInvalidInput for a null name.
Kv::ErrorStatus repairedSymbolName(KvString& repaired, const KvChar* name, bool allowVerticalBar);

// The drawing's "Standard" text style, which text falls back on; the null
// id for no drawing or one without it.
KvDbObjectId textStyleStandardId(KvDbDatabase* database);

}  // namespace KvDbSymbolUtil
