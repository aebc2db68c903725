/*
 * Holds numbered texts from a main dictionary file and lays the texts of one chosen language over
 * them. load must succeed first: it sets the path from which setLanguage builds a translated
 * file's name and whose folder languages searches. Both kinds of file go through read, which hands
 * over its map only when the whole file has parsed. A lookup tries the language's map, then the
 * main one, and last falls back to the number itself.
 */
#include "estimating/texts.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "decimal_text.h"
#include "limited_file.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

constexpr std::size_t kMaxDictionaryBytes = 4 * 1024 * 1024;

struct Escape {
  wchar_t letter;
  wchar_t meaning;
};
// These are the escapes Unescape accepts; its error text spells out the same three, so a new one
// has to be added in both places.
constexpr Escape kEscapes[] = {{L'n', L'\n'}, {L't', L'\t'}, {L'\\', L'\\'}};

std::optional<wchar_t> EscapeMeaning(wchar_t letter) {
  for (const Escape& escape : kEscapes) {
    if (escape.letter == letter) return escape.meaning;
  }
  return std::nullopt;
}

// The text with its escapes replaced; false with `reason` for an unknown
// escape or a backslash that ends the line.
bool Unescape(std::wstring_view raw, std::wstring& text, std::string& reason) {
  // On failure the text keeps what was decoded before the bad escape, so a caller must not use it.
  text.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != L'\\') {
      text.push_back(raw[i]);
      continue;
    }
    // The length is tested before the next character is read, as a backslash may be the last one.
    const std::optional<wchar_t> meaning = i + 1 < raw.size() ? EscapeMeaning(raw[i + 1]) : std::nullopt;
    if (!meaning) {
      reason = "a backslash that is not \\n, \\t or \\\\";
      return false;
    }
    text.push_back(*meaning);
    // Steps over the letter too, so two backslashes followed by n give one backslash and a plain
    // n, not a backslash and a line break.
    ++i;
  }
  return true;
}

bool Ignored(std::string_view line) {
  // The blank test comes first because front() needs a line that is not empty. A # counts only in
  // the first column.
  return line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#';
}

// One "NUMBER<TAB>TEXT" line; false with `reason`.
bool ParseLine(std::string_view line, int& number, std::wstring& text, std::string& reason) {
  // Only the first tab separates: "12<TAB>A<TAB>B" is text 12 with a tab between A and B. Each
  // failure sets the reason, which read relies on to notice it.
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) {
    reason = "no tab after the number";
    return false;
  }
  const std::string_view digits = line.substr(0, tab);
  const std::optional<int> parsed = parseDecimal<int>(digits);
  if (!parsed || *parsed < 0) {
    reason = "\"" + std::string(digits) + "\" is not a text number";
    return false;
  }
  number = *parsed;
  const std::optional<std::wstring> decoded = Text::Utf8ToWide(line.substr(tab + 1));
  if (!decoded) {
    reason = "the text is not UTF-8";
    return false;
  }
  return Unescape(*decoded, text, reason);
}

// A language code: two or three letters, optionally "-" and a region of two
// to four letters or digits. Nothing else may reach a file name.
bool IsLanguageCode(std::wstring_view code) {
  const auto letters = [](std::wstring_view part, std::size_t least, std::size_t most, bool digits) {
    if (part.size() < least || part.size() > most) return false;
    for (const wchar_t c : part) {
      const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
      if (!letter && !(digits && c >= L'0' && c <= L'9')) return false;
    }
    return true;
  };
  // Splits at the first dash; a second one fails as part of the region. "en-US-x" leaves "US-x",
  // whose four characters fit the length but whose dash is neither letter nor digit.
  const std::size_t dash = code.find(L'-');
  if (dash == std::wstring_view::npos) return letters(code, 2, 3, false);
  return letters(code.substr(0, dash), 2, 3, false) && letters(code.substr(dash + 1), 2, 4, true);
}

constexpr std::wstring_view kOwnLanguage = L"en";

}  // namespace

bool TextHolder::load(const std::filesystem::path& file, std::string& error) {
  // The old texts go before the file is read, so after a failed load text() yields only numbers.
  // The path is replaced only on success.
  texts_.clear();
  language_texts_.clear();
  language_ = kOwnLanguage;
  if (!read(file, texts_, error)) return false;
  file_ = file;
  return true;
}

bool TextHolder::setLanguage(const std::wstring& language, std::string& error) {
  const std::wstring wanted = language.empty() ? std::wstring(kOwnLanguage) : language;
  // Checked before the path is built, so no separator or dot can get from the code into the file
  // name. The members are assigned last, so a failure keeps the language in use.
  if (!IsLanguageCode(wanted)) {
    error = "\"" + Text::WideToUtf8Lossy(wanted) + "\" is not a language code";
    return false;
  }
  std::map<int, std::wstring> texts;
  if (wanted != kOwnLanguage && !file_.empty()) {
    // With "core.txt" and "de", the copy loses its extension, then gains ".de" and ".txt":
    // "core.de.txt". The extension comes from file_, since the copy no longer has one.
    std::filesystem::path own = file_;
    const std::filesystem::path translated =
        own.replace_extension().concat(L"." + wanted).concat(file_.extension().wstring());
    std::error_code status;
    // A translation that does not exist is no error: the map stays empty and each lookup falls
    // through to the main dictionary.
    if (std::filesystem::exists(translated, status) && !read(translated, texts, error)) return false;
  }
  language_ = wanted;
  language_texts_ = std::move(texts);
  return true;
}

std::vector<std::wstring> TextHolder::languages() const {
  std::vector<std::wstring> found;
  if (file_.empty()) return found;
  const std::wstring prefix = file_.stem().wstring() + L".";
  const std::wstring suffix = file_.extension().wstring();
  std::error_code status;
  // The error code replaces exceptions; a folder that fails to open or to advance ends the search
  // with what was found so far. The limit applies before sorting, so folder order decides which
  // names are kept.
  for (std::filesystem::directory_iterator it(file_.parent_path(), status), end;
       !status && it != end && found.size() < kMaxLanguages; it.increment(status)) {
    const std::wstring name = it->path().filename().wstring();
    // The length test keeps out the main file. "core.txt" starts with "core." and ends with
    // ".txt", yet its 8 characters are fewer than 5 + 4; the subtraction below would wrap and
    // yield "txt", which passes as a language code.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    const std::wstring code = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (IsLanguageCode(code) && code != kOwnLanguage) found.push_back(code);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::wstring TextHolder::languageText(int index) const {
  // -1 asks for the language in use. Other indexes count in the sorted list, which is searched
  // anew on each call, so an index can shift when files come or go.
  if (index == -1) return language_;
  const std::vector<std::wstring> all = languages();
  if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return {};
  return all[static_cast<std::size_t>(index)];
}

bool TextHolder::read(const std::filesystem::path& file, std::map<int, std::wstring>& result, std::string& error) {
  std::string bytes;
  if (!ReadLimitedFile(file, kMaxDictionaryBytes, bytes, error)) return false;
  std::map<int, std::wstring> texts;
  const std::vector<std::string_view> lines = SplitLines(bytes);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string_view line = lines[index];
    if (Ignored(line)) continue;
    int number = 0;
    std::wstring text;
    std::string reason;
    // The insertion runs only for a line that parsed, and fails for a number already present.
    // Either way the reason is set, so one test below covers both.
    if (ParseLine(line, number, text, reason) && !texts.emplace(number, std::move(text)).second)
      reason = "text " + std::to_string(number) + " is defined twice";
    if (!reason.empty()) {
      error = "dictionary " + file.string() + " line " + std::to_string(index + 1) + ": " + reason;
      return false;
    }
  }
  result = std::move(texts);
  return true;
}

std::wstring TextHolder::text(int number) const {
  if (const auto found = language_texts_.find(number); found != language_texts_.end()) return found->second;
  if (const auto found = texts_.find(number); found != texts_.end()) return found->second;
  // A missing text shows its number, so 1872 becomes "#1872" rather than nothing.
  const std::string digits = decimalText(number);
  return L"#" + std::wstring(digits.begin(), digits.end());
}

}  // namespace Norvane::Estimating
