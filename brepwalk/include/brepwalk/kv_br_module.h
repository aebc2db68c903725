// The module's entry points for the host: the module messages (1 load,
// 2 unload, 3 and 4 a drawing went: empty the per-drawing caches; every
// code answers 0) and the API-version handshake.
#pragma once

#include <cstdint>

extern "C" {
int kvrxEntryPoint(int message, void* appId);
std::uint32_t kvrxGetApiVersion(std::uint32_t hostValue);
}
