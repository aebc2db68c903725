// The drawing exchange library's plain C exports. A program loads the
// library, turns a drawing into exchange records (ImportDWG) or records
// into a drawing (ExportDWG), and asks for page names and errors. Text is
// UTF-16 and terminated. The exports are called one at a time.
#pragma once

#include <cstdint>

#if defined(DWGBRIDGE_BUILDING)
#define DWGBRIDGE_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define DWGBRIDGE_EXPORT extern "C"
#endif

// Answers non-zero to ask the import to stop.
typedef std::int32_t (*ProgressCallback)(double percent, std::intptr_t userValue);

DWGBRIDGE_EXPORT std::int32_t ImportDWG(const char16_t* drawingPath, void* unused1, std::int32_t layout, void* unused2,
                                        ProgressCallback progress, std::intptr_t userValue, std::int32_t meshValue);
DWGBRIDGE_EXPORT void ExportDWG(const char16_t* drawingPath, std::uint32_t release);
DWGBRIDGE_EXPORT std::int32_t GetPageNamesDWG(const char16_t* drawingPath, void* unused, char16_t** names);
DWGBRIDGE_EXPORT std::int32_t GetSupportedEntitiesDWG();
DWGBRIDGE_EXPORT void SetSupportedEntitiesDWG(std::int32_t mask);
DWGBRIDGE_EXPORT std::int32_t GetVersionDWG();
DWGBRIDGE_EXPORT const char16_t* GetTempFilenameDWG();
DWGBRIDGE_EXPORT std::int32_t GetErrorDesc(char16_t* buffer, std::uint32_t bufferSize);
// Reads none of its arguments.
DWGBRIDGE_EXPORT std::int32_t IsPasswordedDWG(...);
DWGBRIDGE_EXPORT void FreeBuffer(void* buffer);
