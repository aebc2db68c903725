/*
 * Moves settings between an INI file and fields that belong to the caller. defineItem collects
 * items, each pointing at its field, so the fields must stay alive while read or write may run.
 * read fills the fields from the loaded document; write loads the file again, puts the defined
 * items into that document and replaces the file at the end. Each failure returns a status and
 * leaves its message in error_text_.
 */
#include "estimating/ini_file.h"

#include <optional>
#include <utility>

#include "decimal_text.h"
#include "win/ini_document.h"
#include "win/replace_file.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

using Win::IniDocument;

// Joins several lambdas into one callable, so that std::visit picks the one that fits the item's
// type. The using-declaration is needed because call operators inherited from several bases would
// otherwise be ambiguous.
template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
// Spelled out for clang 14 (the fuzz build), which does not deduce an
// aggregate's template arguments by itself.
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// An unknown word gives 0, the same as a missing key: with the words OFF and ON, "ON" gives 1 and
// "MAYBE" gives 0. The caller cannot tell an unknown word from the first one.
int WordIndex(const std::vector<std::wstring>& words, std::wstring_view word) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (Win::SameIniName(words[i], word)) return static_cast<int>(i);
  }
  return 0;
}

// Never fails: whatever the document lacks or holds in an unusable form is replaced by the item's
// fallback.
void Read(const IniDocument& document, const IniItem& item) {
  std::visit(Overloaded{
                 [&](const IniString& text) { *text.field = document.Value(text.section, text.key).value_or(text.default_value); },
                 [&](const IniStrOpt& choice) {
                   const std::optional<std::wstring> word = document.Value(choice.section, choice.key);
                   *choice.field = word ? WordIndex(choice.words, *word) : 0;
                 },
                 [&](const IniInteger& integer) {
                   const std::optional<std::wstring> value = document.Value(integer.section, integer.key);
                   // Text that is no number is treated like a missing key, so "abc" ends up as
                   // default_value.
                   const std::optional<int> number =
                       value ? parseDecimal<int>(std::wstring_view(*value), true) : std::nullopt;
                   *integer.field = number.value_or(integer.default_value);
                 },
                 [&](const IniStringList& list) { *list.field = document.SectionEntries(list.section); },
             },
             item);
}

// Used when the file is refused, so that no field keeps a value from before. Choices go back to
// their first word and lists become empty.
void SetDefault(const IniItem& item) {
  std::visit(Overloaded{
                 [](const IniString& text) { *text.field = text.default_value; },
                 [](const IniStrOpt& choice) { *choice.field = 0; },
                 [](const IniInteger& integer) { *integer.field = integer.default_value; },
                 [](const IniStringList& list) { list.field->clear(); },
             },
             item);
}

// False when the field's value cannot be stored.
bool Write(IniDocument& document, const IniItem& item) {
  return std::visit(Overloaded{
                        [&](const IniString& text) { return document.SetValue(text.section, text.key, *text.field); },
                        [&](const IniStrOpt& choice) {
                          const int index = *choice.field;
                          // The program may have put any number into the field, and it is used as
                          // an index below. With three words 0 to 2 can be stored, while -1 and 3
                          // make the write fail.
                          if (index < 0 || static_cast<std::size_t>(index) >= choice.words.size()) return false;
                          return document.SetValue(choice.section, choice.key, choice.words[static_cast<std::size_t>(index)]);
                        },
                        [&](const IniInteger& integer) {
                          // The text of an integer is plain ASCII, so widening it character by
                          // character loses nothing.
                          const std::string digits = decimalText(*integer.field);
                          return document.SetValue(integer.section, integer.key, std::wstring(digits.begin(), digits.end()));
                        },
                        [&](const IniStringList& list) { return document.SetSectionEntries(list.section, *list.field); },
                    },
                    item);
}

// The gate for items_: Read, SetDefault and Write follow the field pointer without a check of
// their own. A choice also needs at least one word, because index 0 is its fallback.
bool IsComplete(const IniItem& item) {
  return std::visit(Overloaded{
                        [](const IniStrOpt& choice) { return choice.field != nullptr && !choice.words.empty(); },
                        [](const auto& other) { return other.field != nullptr; },
                    },
                    item);
}

// "[SECTION] KEY" or "[SECTION]" for messages.
std::string ItemName(const IniItem& item) {
  return std::visit(Overloaded{
                        [](const IniStringList& list) { return "[" + Text::WideToUtf8Lossy(list.section) + "]"; },
                        [](const auto& keyed) {
                          return "[" + Text::WideToUtf8Lossy(keyed.section) + "] " + Text::WideToUtf8Lossy(keyed.key);
                        },
                    },
                    item);
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}

IniStatus IniFile::fail(IniStatus status, std::string reason) {
  // Returns the status it was given, so that a caller can record the message and leave in one
  // statement.
  error_text_ = "settings file " + path_.string() + ": " + std::move(reason);
  return status;
}

IniStatus IniFile::defineItem(IniItem item) {
  // A rejected item is not added, so later reads and writes pass over it. The message stays until
  // the next read or write clears it.
  if (!IsComplete(item)) return fail(IniStatus::kInvalidItem, "item " + ItemName(item) + " has no field or no words");
  items_.push_back(std::move(item));
  return IniStatus::kOk;
}

IniStatus IniFile::read() {
  error_text_.clear();
  IniDocument document;
  // Only a refusal counts as an error; after any other result, keys that the document lacks get
  // their defaults.
  if (IniDocument::Load(path_, document) == Win::IniLoadStatus::kRefused) {
    for (const IniItem& item : items_) SetDefault(item);
    return fail(IniStatus::kRefused, "not a readable regular file within the size and line limits");
  }
  for (const IniItem& item : items_) Read(document, item);
  return IniStatus::kOk;
}

IniStatus IniFile::write() {
  error_text_.clear();
  IniDocument document;
  // Writing over a file that cannot be read would lose the lines it holds.
  if (IniDocument::Load(path_, document) == Win::IniLoadStatus::kRefused)
    return fail(IniStatus::kRefused, "not a readable regular file within the size and line limits");
  for (const IniItem& item : items_) {
    // Ends at the first item that cannot be stored. So far only the document in memory has
    // changed, so the file keeps its old contents.
    if (!Write(document, item))
      return fail(IniStatus::kInvalidValue, "cannot store " + ItemName(item) + ": a name or value cannot be written");
  }
  const std::optional<std::string> bytes = document.ToUtf8();
  if (!bytes) return fail(IniStatus::kInvalidValue, "a value holds text that is not Unicode");
  // Loading refuses files beyond the size and line limits, so a larger result could not be read
  // back.
  if (bytes->size() > Win::kMaxIniFileBytes || document.LineCount() > Win::kMaxIniLines)
    return fail(IniStatus::kRefused, "the settings would outgrow the size or line limits");
  if (const std::error_code error = Win::ReplaceFileContents(path_, *bytes, 0644))
    return fail(IniStatus::kWriteFailed, "cannot write: " + error.message());
  return IniStatus::kOk;
}

}  // namespace Norvane::Estimating
