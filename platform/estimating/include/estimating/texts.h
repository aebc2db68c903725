// The core's numbered texts: every message, title and menu text the shell
// shows is one of them. They come from the dictionary file "costra.dic" in
// the program folder: UTF-8 lines "NUMBER<TAB>TEXT", "#" lines are comments,
// "\n" and "\t" in a text stand for a line break and a tab.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace Norvane::Estimating {

class TextHolder {
 public:
  // Reads the dictionary; false with `error` when it cannot be read or a
  // line is malformed (the texts read so far are dropped).
  bool load(const std::filesystem::path& file, std::string& error);
  // Text `number`; a number the dictionary lacks gives "#NUMBER", so a
  // missing text shows where it is missing.
  std::wstring text(int number) const;
  bool has(int number) const { return texts_.count(number) != 0; }

 private:
  std::map<int, std::wstring> texts_;
};

}  // namespace Norvane::Estimating
