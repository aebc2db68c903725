// The brep module the library links for meshing solids. Its classes and its
// per-drawing caches exist only once the host has sent it the load message,
// so the library has the host load it (by the path it was linked from)
// before the first solid is meshed. It stays loaded: the host may have
// loaded it for others too, and unloading is the host's when it closes.
#pragma once

namespace dwgbridge {

// True once the host has loaded the module; a failure is tried again on the
// next call.
bool ensureBrepModule();

}  // namespace dwgbridge
