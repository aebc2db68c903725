// A settings file of typed items: each item binds one key (or one whole list
// section) of an INI file to a field of the caller, with a default. Reading
// fills the fields; writing puts them back into the file and keeps every
// line it does not own (other sections, other keys, comments, their order).
//
// Names follow Windows (see win/ini_document.h): sections and keys match
// without regard to case and keep the spelling found in the file. The fields
// belong to the caller and must outlive the IniFile. Not thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace Norvane::Estimating {

// A text.
struct IniString {
  std::wstring section;
  std::wstring key;
  std::wstring* field = nullptr;
  std::wstring default_value;
};

// One of a few words, stored as the word and held as its index; a missing or
// unknown word reads as index 0.
struct IniStrOpt {
  std::wstring section;
  std::wstring key;
  int* field = nullptr;
  std::vector<std::wstring> words;
};

// A decimal integer; a value that is not one reads as the default.
struct IniInteger {
  std::wstring section;
  std::wstring key;
  int* field = nullptr;
  int default_value = 0;
};

// A whole section read as texts in order, one a line; missing reads as empty.
struct IniStringList {
  std::wstring section;
  std::vector<std::wstring>* field = nullptr;
};

using IniItem = std::variant<IniString, IniStrOpt, IniInteger, IniStringList>;

enum class IniStatus {
  kOk,
  kInvalidItem,     // a null field or a choice without words
  kRefused,         // the file is not a regular file, too large or has too many lines; nothing read or written
  kInvalidValue,    // a field holds a line break, a word index out of range, or text that is not Unicode
  kWriteFailed,     // the file could not be replaced; the old one is unchanged
};

class IniFile {
 public:
  explicit IniFile(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }

  // Adds an item after those defined before it; kInvalidItem leaves it out.
  IniStatus defineItem(IniItem item);

  // Sets every field from the file: a missing file, section or key gives the
  // item's default. kRefused sets every field to its default.
  IniStatus read();

  // Writes every field into the file as it is now on disk, atomically. A
  // file that did not exist is created readable by all, writable by the owner.
  IniStatus write();

  // Why the last read or write did not succeed, naming the file; empty after
  // a success. Never holds a field's value.
  const std::string& errorText() const { return error_text_; }

 private:
  IniStatus fail(IniStatus status, std::string reason);

  std::filesystem::path path_;
  std::vector<IniItem> items_;
  std::string error_text_;
};

}  // namespace Norvane::Estimating
