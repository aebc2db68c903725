// How image file names of a drawing are read as paths: the file system's
// path of a host text and back, which names are relative to the drawing,
// and the drawing's own path.
#pragma once

#include <filesystem>
#include <string>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_string.h"

namespace imgenabler {

std::filesystem::path pathOf(const KvString& text);
KvString textOf(const std::filesystem::path& path);
// Relative unless absolute in either system's form: "/x", "\x",
// "\\server\x" or "C:x".
bool isRelativeName(const std::string& name);
// The drawing's file path: its file name (the host keeps no other path for
// a referenced drawing); empty for null.
KvString drawingFilePath(const KvDbDatabase* database);

}  // namespace imgenabler
