// The ten C exports. Each that does work refuses while SupportedEntitiesMask
// is 0 and runs in a working context of its own.
#include <cstdlib>
#include <cstring>

#include "bridge_state.h"
#include "cadhost/kv_string.h"
#include "dwgbridge/dwgbridge.h"
#include "export_engine.h"
#include "import_context.h"
#include "import_walker.h"
#include "page_names.h"

using namespace dwgbridge;

namespace {

constexpr std::int32_t kLibraryVersion = 3;
constexpr std::int32_t kNoBuffer = 22;        // GetErrorDesc: null buffer or size 0
constexpr std::int32_t kBufferTooSmall = 34;  // GetErrorDesc: the text does not fit

struct ReleaseVersion {
  std::uint32_t release;
  KvDb::KvDbDwgVersion version;
};

constexpr ReleaseVersion kReleases[] = {
    {2000, KvDb::kDwg2000}, {2004, KvDb::kDwg2004}, {2007, KvDb::kDwg2007},
    {2010, KvDb::kDwg2010}, {2013, KvDb::kDwg2013}, {2018, KvDb::kDwg2018},
};

KvDb::KvDbDwgVersion versionOfRelease(std::uint32_t release) {
  for (const ReleaseVersion& entry : kReleases)
    if (entry.release == release) return entry.version;
  return KvDb::kDwgUnknown;
}

}  // namespace

DWGBRIDGE_EXPORT std::int32_t ImportDWG(const char16_t* drawingPath, void*, std::int32_t layout, void*,
                                        ProgressCallback progress, std::intptr_t userValue, std::int32_t) {
  // The mesh value has no effect: the mesh settings file and its defaults
  // decide every meshing value.
  if (SupportedEntitiesMask == 0) return 0;
  ImportContext context;
  initImportContext(context);
  return runImport(context, drawingPath, layout, progress, userValue);
}

DWGBRIDGE_EXPORT void ExportDWG(const char16_t* drawingPath, std::uint32_t release) {
  if (SupportedEntitiesMask == 0) return;
  ImportContext context;
  initImportContext(context);
  const KvDb::KvDbDwgVersion version = versionOfRelease(release);
  if (version != KvDb::kDwgUnknown) runExport(context, drawingPath, version);
}

DWGBRIDGE_EXPORT std::int32_t GetPageNamesDWG(const char16_t* drawingPath, void*, char16_t** names) {
  if (SupportedEntitiesMask == 0) return 0;
  ImportContext context;
  initImportContext(context);
  KvString joined;
  const std::int32_t count = listPageNames(context, drawingPath, joined);
  if (joined.isEmpty() || names == nullptr) return count;
  const std::size_t units = joined.length() + 1;
  auto* buffer = static_cast<char16_t*>(std::malloc(units * sizeof(char16_t)));
  // A count without its names would send the caller reading a buffer it never got.
  if (buffer == nullptr) return 0;
  std::memcpy(buffer, joined.text(), units * sizeof(char16_t));
  *names = buffer;
  return count;
}

DWGBRIDGE_EXPORT std::int32_t GetSupportedEntitiesDWG() { return SupportedEntitiesMask; }

DWGBRIDGE_EXPORT void SetSupportedEntitiesDWG(std::int32_t mask) { SupportedEntitiesMask = mask; }

DWGBRIDGE_EXPORT std::int32_t GetVersionDWG() { return kLibraryVersion; }

DWGBRIDGE_EXPORT const char16_t* GetTempFilenameDWG() { return exchangeFileName(); }

DWGBRIDGE_EXPORT std::int32_t GetErrorDesc(char16_t* buffer, std::uint32_t bufferSize) {
  if (buffer == nullptr || bufferSize == 0) return kNoBuffer;
  const KvString& text = LastErrorText();
  if (static_cast<std::uint64_t>(text.length()) + 1 > bufferSize) {
    buffer[0] = u'\0';
    return kBufferTooSmall;
  }
  std::memcpy(buffer, text.text(), (text.length() + 1) * sizeof(char16_t));
  return 0;
}

DWGBRIDGE_EXPORT std::int32_t IsPasswordedDWG(...) {
  if (SupportedEntitiesMask == 0) return 0;
  ImportContext context;
  initImportContext(context);
  return 1;
}

DWGBRIDGE_EXPORT void FreeBuffer(void* buffer) { std::free(buffer); }
