/*
 * Turns host strings into file system paths and back, and tells relative image names from absolute
 * ones by their first characters, without asking the disk.
 */
#include "drawing_paths.h"

namespace imgenabler {

std::filesystem::path pathOf(const KvString& text) { return std::filesystem::path(kvStringToUtf8(text)); }

KvString textOf(const std::filesystem::path& path) { return kvStringFromUtf8(path.string()); }

bool isRelativeName(const std::string& name) {
  // The empty test comes first because name[0] is read right after it.
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return !drive;
}

KvString drawingFilePath(const KvDbDatabase* database) {
  return database != nullptr ? database->filename() : KvString();
}

}  // namespace imgenabler
