// The host's reason for a drawing it could not read or save, as the text
// the library's caller shows its user.
#pragma once

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_string.h"

namespace dwgbridge {

// "<lead><drawing>: <reason>".
KvString failureText(const KvChar* lead, const KvChar* drawingPath, const KvChar* reason);

// The host's file message names the drawing itself after `hostLead`; only
// its reason is kept, so the drawing is named once. Without a message the
// status's text is the reason.
KvString hostFileFailure(const KvChar* lead, const KvChar* hostLead, const KvChar* drawingPath,
                         const KvDbDatabase& database, Kv::ErrorStatus status);

// Reads the drawing into the empty database. When the host cannot, its
// reason becomes the last error text, so a refused drawing is never a
// failure without a reason.
bool readDrawing(KvDbDatabase& database, const KvChar* drawingPath);

}  // namespace dwgbridge
