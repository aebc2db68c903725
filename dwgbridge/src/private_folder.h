// The folders the exchange files live in are opened once, by descriptor, and
// checked on that descriptor; files are then opened relative to it, so a
// folder swapped for another after the check is never the one used.
#pragma once

#include <string>

#include "win/unique_fd.h"

namespace dwgbridge {

// Opens `folder` without following a link and keeps it only when it is a
// folder of the effective user that no one else may enter, read or write.
// With `createWhenMissing` a missing folder is made first, 0700. Answers the
// descriptor, or an empty one with the reason in `reason`.
Norvane::Win::UniqueFd openPrivateFolder(const std::string& folder, bool createWhenMissing, std::string& reason);

}  // namespace dwgbridge
