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

// Answers non-zero to ask the import to stop; called on the importing thread
// with the percentage done and the caller's `userValue`.
typedef std::int32_t (*ProgressCallback)(double percent, std::intptr_t userValue);

// Every export that does work (ImportDWG, ExportDWG, GetPageNamesDWG,
// IsPasswordedDWG) answers 0 or does nothing while the supported-entities
// mask is 0: the mask becomes 0 when the library could not set up its host
// services at load, and GetErrorDesc then says why. Each builds and frees a
// working context of its own. Paths are absolute or relative to the working
// folder; the exchange file lives in a folder private to the user under the
// temporary folder (see GetTempFilenameDWG).

// Converts the drawing's layout number `layout` (1 for the first, 0 for every
// layout) into the exchange file; `progress` may be null. 1 when the
// exchange file was written (also when the import was stopped by the
// callback: what was converted so far is there), 0 when nothing was (a
// drawing the host cannot read; an exchange file that cannot be written,
// which GetErrorDesc then names with the reason). `meshValue` has no effect: the meshing values come from "mesh.ini"
// in the working folder and their defaults.
DWGBRIDGE_EXPORT std::int32_t ImportDWG(const char16_t* drawingPath, void* unused1, std::int32_t layout, void* unused2,
                                        ProgressCallback progress, std::intptr_t userValue, std::int32_t meshValue);
// Reads the exchange file named after `drawingPath` and saves its records as
// a drawing at `drawingPath` in `release` (2000, 2004, 2007, 2010, 2013 or
// 2018; any other value does nothing). Failures leave any earlier drawing
// in place; GetErrorDesc says why, also for records left out.
DWGBRIDGE_EXPORT void ExportDWG(const char16_t* drawingPath, std::uint32_t release);
// The number of layouts of the drawing (0 when it cannot be read). When
// `names` is not null and there is at least one layout, *names receives a
// buffer of the layout names joined by "|", terminated; the caller owns it
// and frees it with FreeBuffer. Nothing is stored otherwise.
DWGBRIDGE_EXPORT std::int32_t GetPageNamesDWG(const char16_t* drawingPath, void* unused, char16_t** names);
// The supported-entities mask (a bit per kind of entity the caller takes; 0
// disables the exports that do work). 128 alone asks for a picture exchange
// file (".png" instead of ".tmp").
DWGBRIDGE_EXPORT std::int32_t GetSupportedEntitiesDWG();
DWGBRIDGE_EXPORT void SetSupportedEntitiesDWG(std::int32_t mask);
// The library's interface version (3).
DWGBRIDGE_EXPORT std::int32_t GetVersionDWG();
// The exchange file of the last import or export: a terminated name that
// the library owns and keeps at the same address for the life of the
// process (empty before the first conversion); the caller must not free it.
DWGBRIDGE_EXPORT const char16_t* GetTempFilenameDWG();
// Copies the last error text, terminated, into `buffer` of `bufferSize`
// units: 0 when it fits, 22 for a null buffer or a size of 0, 34 when the
// text does not fit (the buffer then holds the empty text).
DWGBRIDGE_EXPORT std::int32_t GetErrorDesc(char16_t* buffer, std::uint32_t bufferSize);
// Reads none of its arguments: drawings carry no passwords here. 1 when the
// library works (mask not 0), else 0.
DWGBRIDGE_EXPORT std::int32_t IsPasswordedDWG(...);
// Frees a buffer the library handed out (GetPageNamesDWG's names); null is
// allowed.
DWGBRIDGE_EXPORT void FreeBuffer(void* buffer);
