// The operations around the drawing's raster variables that the module's
// classes share.
#pragma once

#include <atomic>

#include "imgenabler/kv_db_raster_variables.h"

namespace imgenabler {

// The drawing's raster variables' key in its named-objects dictionary.
inline constexpr const KvChar* kRasterVariablesKey = u"KVAD_IMAGE_VARS";

// True only while the module itself writes IMAGEFRAME, so that the
// reaction to that change does not open the raster variables again.
std::atomic<bool>& settingImageFrame();
// The drawing's raster variables (the working drawing's for null), opened
// in the mode, or made and added (then open for write); null on failure.
KvDbRasterVariables* openOrCreateRasterVariables(KvDb::OpenMode mode, KvDbDatabase* database);
// Keeps IMAGEFRAME in step with a frame setting read from the drawing
// being worked on.
void syncImageFrameVariable(std::int16_t frameSetting, KvDbDatabase* database);

}  // namespace imgenabler
