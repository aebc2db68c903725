/*
 * Turns the text of a number pad layout into rows of keys and back. Each line is a row and blanks
 * separate its keys; parsing either yields a layout within the size limits or gives a reason and
 * no layout. Saving writes the text form as UTF-8.
 */
#include "estimating/num_pad_layout.h"

#include <algorithm>

#include "win/replace_file.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

// The carriage return counts as a blank, so lines ending in CR LF leave no stray character on
// their last key.
constexpr wchar_t kBlanks[] = L" \t\r";

std::vector<std::wstring> keysOf(std::wstring_view line) {
  std::vector<std::wstring> keys;
  std::size_t at = line.find_first_not_of(kBlanks);
  while (at != std::wstring_view::npos) {
    const std::size_t end = line.find_first_of(kBlanks, at);
    keys.emplace_back(line.substr(at, end == std::wstring_view::npos ? std::wstring_view::npos : end - at));
    at = end == std::wstring_view::npos ? end : line.find_first_not_of(kBlanks, end);
  }
  return keys;
}

}  // namespace

std::optional<NumpadInfo> NumpadInfo::parse(std::wstring_view text, std::string& reason) {
  if (text.size() > kMaxTextBytes) {
    reason = "the layout is longer than " + std::to_string(kMaxTextBytes) + " characters";
    return std::nullopt;
  }
  NumpadInfo layout;
  std::size_t start = 0;
  // `<=` lets the last line be read without a newline. For "7 8\n9" the lines end at 3 and 5, and
  // start then becomes 6, past the size of 5, which ends the loop.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(L'\n', start), text.size());
    std::vector<std::wstring> row = keysOf(text.substr(start, end - start));
    start = end + 1;
    // Blank lines are skipped before the row limit is tested, so they do not count as rows.
    if (row.empty()) continue;
    if (layout.keys_.size() == kMaxRows) {
      reason = "the layout has more than " + std::to_string(kMaxRows) + " rows";
      return std::nullopt;
    }
    if (row.size() > kMaxColumns) {
      reason = "a row of the layout has more than " + std::to_string(kMaxColumns) + " keys";
      return std::nullopt;
    }
    for (const std::wstring& key : row) {
      if (key.size() > kMaxKeyLength) {
        reason = "a key of the layout is longer than " + std::to_string(kMaxKeyLength) + " characters";
        return std::nullopt;
      }
    }
    layout.keys_.push_back(std::move(row));
  }
  if (layout.keys_.empty()) {
    reason = "the layout has no key";
    return std::nullopt;
  }
  return layout;
}

// Rows may differ in length, so the widest one gives the number of columns.
int NumpadInfo::columns() const {
  std::size_t widest = 0;
  for (const auto& row : keys_) widest = std::max(widest, row.size());
  return static_cast<int>(widest);
}

std::wstring NumpadInfo::text() const {
  std::wstring text;
  for (const auto& row : keys_) {
    // Keys are joined by a single space, so runs of blanks and empty lines of the parsed text do
    // not come back.
    for (std::size_t i = 0; i < row.size(); ++i) text += (i == 0 ? L"" : L" ") + row[i];
    text += L'\n';
  }
  return text;
}

std::error_code NumpadInfo::save(const std::filesystem::path& file) const {
  return Win::ReplaceFileContents(file, Text::WideToUtf8Lossy(text()), 0644);
}

}  // namespace Norvane::Estimating
