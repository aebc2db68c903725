// The wipeout application inside the image module: the wipeout classes,
// the "WipeOut" service, the indicator of drawings being saved and the
// wipeout's own texts, from the module's load message to its unload
// message. Host thread only.
#pragma once

#include "cadhost/kv_rx_resource.h"

// Loads the wipeout texts; then, when the image module's service is
// registered, depends on it, registers the "WipeOut" service (unless
// another holds the name), the two wipeout classes and the file-saving
// indicator, and answers true. Without that service it registers nothing
// and answers false. Calling it again changes nothing.
bool initWipeOutApplication();
// Undoes the application: the indicator, the shared wipeout definition,
// the two classes, the dependency, our own "WipeOut" service (a service of
// another module under the name stays) and the texts.
void termWipeOutApplication();

namespace imgenabler {

// The numbers of the wipeout's own texts.
enum WipeoutText : unsigned { kBoundaryVertexCount = 13, kBoundaryVertex = 14, kWipeoutClassName = 437 };

// The wipeout texts while the application runs; null before and after.
const KvRxResourceInstance* wipeoutResources();

}  // namespace imgenabler
