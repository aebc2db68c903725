// The image module's front door: the entry the host's module loader calls,
// the service object other modules find under "PQV", and the start-up list
// the hosting framework reads.
#pragma once

#include <cstdint>

#include "cadhost/kv_array.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_rx.h"
#include "cadhost/kv_string.h"

namespace Pixor {
class FileReadDescriptor;
}  // namespace Pixor

class KvDbRasterVariables;

class PQVVlmServices : public KvRxService {
 public:
  KVRX_DECLARE_MEMBERS(PQVVlmServices);
  static const KvChar* serviceName() { return u"PQV"; }
  // The drawing's raster variables (see KvDbRasterVariables::openRasterVariables).
  virtual KvDbRasterVariables* openRasterVariables(KvDb::OpenMode mode, KvDbDatabase* database);
};

// One entry of the start-up list: a name and a function answering a
// pointer to an integer.
struct TesselStartupEntry {
  KvString name;
  int* (*function)();
};
// The list, made on first use (physical length 8, grow length 8).
KvArray<TesselStartupEntry>& tesselStartupList();
int* tesselInitializeModule();
int* tesselFinalizeModule();

// True for a bitonal BMP, whose palette order decides how it reads.
bool shouldImageBeInverted(const Pixor::FileReadDescriptor* descriptor);

extern "C" {
// The host's module entry: message 1 loads, 2 unloads; always 0.
int kvrxEntryPoint(int message, void* appId);
int kvrxEntryPoint_PqvObj(int message, void* appId);
std::uint32_t kvrxGetApiVersion(std::uint32_t hostValue);
}
