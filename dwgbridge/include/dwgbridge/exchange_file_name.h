// Where the exchange record file of a drawing lives: the drawing's base name
// in a folder private to this user under the temporary folder. The library
// reads and writes it there; a program that writes records for the export
// puts them at the same name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cadhost/kv_types.h"

namespace dwgbridge {

// "<tmp>/dwgbridge-<uid>/" + the drawing's base name + ".png" when
// `pictureOnly`, else ".tmp". <tmp> is TMPDIR when it is absolute, else
// "/tmp". The folder is created 0700, or used again only when it is a real
// folder of this user that no one else may enter, so nobody can plant a
// link or read the records there. Answers the name, or an empty text and
// the reason when the folder cannot be trusted.
std::u16string exchangeFilePath(std::u16string_view drawingPath, bool pictureOnly, std::string& reason);

// Sets the library's exchange file name for a drawing (".png" when
// SupportedEntitiesMask is exactly 128). Answers 1 with the name set; 0 for
// a null path (the name unchanged); 0 with the name empty and LastErrorText
// saying why when the folder cannot be trusted or the name does not fit
// its field.
std::int32_t makeExchangeFileName(const KvChar* drawingPath);

}  // namespace dwgbridge
