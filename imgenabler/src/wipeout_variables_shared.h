// The operations around the drawing's wipeout variables that the module's
// classes share.
#pragma once

#include <atomic>

#include "cadhost/kv_string.h"

namespace imgenabler {

// The drawing's wipeout variables' key in its named-objects dictionary.
inline constexpr const KvChar* kWipeoutVariablesKey = u"KVAD_WIPEOUT_VARS";

// True only while the module itself writes WIPEOUTFRAME, so that the
// reaction to that change does not open the wipeout variables again.
std::atomic<bool>& settingWipeoutFrame();

}  // namespace imgenabler
