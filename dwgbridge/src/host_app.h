// The library's own host services, installed when the loading program has
// installed none: file search along the program's folder, the current
// folder and PATH, the program's path as the per-user folders, and "txt.shx"
// as the alternate font.
#pragma once

#include "cadhost/kv_db_host.h"

namespace dwgbridge {

// Status answered by the file search when the file is not found or its
// path does not fit the caller's buffer.
inline constexpr Kv::ErrorStatus kFileNotLocated = static_cast<Kv::ErrorStatus>(76);
// Status answered by a program-folder query when the executable's path
// cannot be read.
inline constexpr Kv::ErrorStatus kProgramPathUnknown = static_cast<Kv::ErrorStatus>(366);

// Searches `name` (with the hint's default extension when it has none) in
// the program's folder, the current folder and the folders of PATH; an
// absolute name is only checked. Answers eOk with the full path and its
// terminator written into `buffer` when it fits in `bufferLength` units,
// else kFileNotLocated.
Kv::ErrorStatus locateFile(KvChar* buffer, int bufferLength, const KvChar* name, KvDbHost::FindFileHint hint);

class HostApp : public KvDbHostApplicationServices {
 public:
  HostApp() : KvDbHostApplicationServices(1) {}

  Kv::ErrorStatus findFile(KvChar* fileOut, int bufferLength, const KvChar* fileName, KvDbDatabase* database,
                           KvDbHost::FindFileHint hint) override;
  // Both answer the full path of the running program, each from its own
  // process-wide cache filled on first use (the pointer stays valid while
  // the library is loaded); kProgramPathUnknown, with an empty text, when
  // the path cannot be read.
  Kv::ErrorStatus getRoamableRootFolder(const KvChar*& folder) override;
  Kv::ErrorStatus getLocalRootFolder(const KvChar*& folder) override;
  const KvChar* getAlternateFontName() const override;
};

}  // namespace dwgbridge
