// The core's numbered texts: every message, title and menu text the shell
// shows is one of them. They come from the dictionary file "costra.dic" in
// the program folder: UTF-8 lines "NUMBER<TAB>TEXT", "#" lines are comments,
// "\n" and "\t" in a text stand for a line break and a tab. A view language
// other than the dictionary's own takes its texts from "costra.LANG.dic"
// beside it, where it has them; the others stay as the dictionary says.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Norvane::Estimating {

class TextHolder {
 public:
  // Reads the dictionary; false with `error` when it cannot be read or a
  // line is malformed (the texts read so far are dropped).
  bool load(const std::filesystem::path& file, std::string& error);
  // Text `number`; a number the dictionary lacks gives "#NUMBER", so a
  // missing text shows where it is missing.
  std::wstring text(int number) const;
  bool has(int number) const { return texts_.count(number) != 0 || language_texts_.count(number) != 0; }

  // The view language ("en", "de", "pt-BR"): its texts are read from the
  // language's dictionary beside the one loaded. "en" and an empty name are
  // the dictionary's own language. False with `error`, the language
  // unchanged, for a name that is not a language code (it names a file, so
  // it never carries a path) or a language file that cannot be read; a
  // language without a file of its own falls back to the dictionary's texts
  // and is still the view language (true).
  bool setLanguage(const std::wstring& language, std::string& error);
  const std::wstring& language() const { return language_; }

  // The languages the dictionary offers besides its own: one for each
  // language file beside it ("costra.de.dic" offers "de"), in order of their
  // codes; at most kMaxLanguages, and only names that are language codes.
  // Read from the folder at each call, so a file added later is offered.
  std::vector<std::wstring> languages() const;
  static constexpr std::size_t kMaxLanguages = 64;
  // TextHolder::ManyLanguages: how many languages() there are.
  int manyLanguages() const { return static_cast<int>(languages().size()); }
  // TextHolder::LanguageText: the name of language `index` of languages();
  // -1 names the view language; empty for an index out of range.
  std::wstring languageText(int index) const;

 private:
  static bool read(const std::filesystem::path& file, std::map<int, std::wstring>& texts, std::string& error);

  std::filesystem::path file_;
  std::map<int, std::wstring> texts_;
  std::wstring language_ = L"en";
  std::map<int, std::wstring> language_texts_;
};

}  // namespace Norvane::Estimating
