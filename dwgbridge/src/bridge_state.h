// The library's process-wide state: the mask of supported entities, the
// text of the last error, the exchange file name and the host services the
// library installed itself. It lives as long as the library is loaded and
// is shared without locks, because the exports are called one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cadhost/kv_string.h"
#include "cadhost/kv_types.h"

namespace dwgbridge {

class HostApp;

// Tested only for zero (every export that does work refuses) and for the
// exact value 128 (the exchange file name ends in ".png").
inline constexpr std::int32_t kDefaultSupportedEntities = 0x81f7f;
inline constexpr std::int32_t kPictureOnlyMask = 128;
extern std::int32_t SupportedEntitiesMask;

// Never cleared: a later successful call leaves the previous text in place.
// Built on first use, so the load entry may write it whatever order the
// library's initialisers run in.
KvString& LastErrorText();

// The exchange file name lives in a field of this many UTF-16 units,
// terminator included; callers rely on the pointer staying put.
inline constexpr std::size_t kExchangeNameUnits = 260;
const KvChar* exchangeFileName();
// False, leaving the name empty, when `name` and its terminator do not fit.
bool setExchangeFileName(std::u16string_view name);
void clearExchangeFileName();

// The services the load entry created and installed; null when the loading
// program had installed its own.
extern HostApp* InstalledHostApp;

}  // namespace dwgbridge
