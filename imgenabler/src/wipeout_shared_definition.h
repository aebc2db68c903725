// The one image definition every wipeout draws from, with its picture of a
// single bitonal pixel. It belongs to no drawing: it is made on first need
// (the first wipeout made, or the first scan-line request) and lives until
// the wipeout application ends.
//
// Host thread only.
#pragma once

#include "cadhost/kv_types.h"

class KvDbRasterImageDef;

namespace imgenabler {

// Whether the image module's service ("PQV") is registered: without it
// wipeouts have no picture and draw as frames only.
bool isImageServiceRegistered();

// The shared definition, or null before it is made. It stays the module's:
// callers never close or delete it (closing an object that belongs to no
// drawing deletes it).
KvDbRasterImageDef* sharedWipeoutDefinition();

// Makes the shared definition (remembering the definition factory current
// now) and gives it the one-pixel picture unless it is loaded already.
// eOk when loaded; eInvalidIndex without the image service; eKeyNotFound
// when the picture cannot be made; eNotImplementedYet without a definition
// factory; otherwise what the definition's setImage answers.
Kv::ErrorStatus createWipeoutImageDefinition();

// Deletes the shared definition when the definition factory is still the
// one that made it (a later factory's module may own the rest of its
// chain, so it is then left alone), and forgets it in every case.
void deleteWipeoutImageDefinition();

}  // namespace imgenabler
