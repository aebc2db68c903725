// The image definition all wipeouts of the process draw from lives with
// the wipeout's drawing; the application only ends it when it unloads.
#pragma once

namespace imgenabler {

// Deletes the shared wipeout definition when there is one. Nothing to end
// until the drawing side makes the definition.
inline void deleteWipeoutImageDefinition() {}

}  // namespace imgenabler
