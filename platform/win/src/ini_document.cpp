/*
 * Holds an INI file as a list of raw lines and edits that list, so that comments and lines an edit
 * does not concern keep their wording. Load reads and decodes a bounded file and Parse splits it;
 * lookups then classify the lines afresh each time instead of keeping an index. A section is a
 * span of line numbers, which goes stale as soon as lines are inserted or erased before its end.
 * ToUtf8 joins the lines again with the remembered byte order mark and line end.
 */
#include "win/ini_document.h"

#include <algorithm>
#include <cerrno>

#include "win/bounded_read.h"
#include "win/unique_fd.h"
#include "win/utf8.h"

namespace Norvane::Win {
namespace {

constexpr std::wstring_view kBlanks = L" \t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::wstring_view Trim(std::wstring_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::wstring_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// ASCII and Latin-1 letters to upper case; other characters unchanged.
wchar_t FoldCase(wchar_t c) {
  if (c >= L'a' && c <= L'z') return c - (L'a' - L'A');
  // 0xE9 becomes 0xC9, for example. 0xF7 is the division sign, not a letter, and 0xFF is left out
  // because its capital lies outside Latin-1.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  return c;
}

// The size test keeps a single quote character from counting as both its opening and closing
// quote.
bool IsQuoted(std::wstring_view value) {
  return value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front();
}

std::wstring_view Unquoted(std::wstring_view value) { return IsQuoted(value) ? value.substr(1, value.size() - 2) : value; }

// The views point into the line that was classified, so they must not be used after that line is
// changed or moved.
struct ParsedLine {
  enum class Kind { kBlank, kComment, kSection, kKey, kOther };
  Kind kind;
  std::wstring_view name;   // of a section or key
  std::wstring_view value;  // of a key
};

// The first character decides before any equals sign is sought, so ";a=b" is a comment. A header
// without a closing bracket is named by the rest of its line, since npos - 1 is still a huge count
// that substr cuts short. The first equals sign splits a key line: a = "b=c" gives the name a and
// the value b=c.
ParsedLine Classify(std::wstring_view raw) {
  const std::wstring_view line = Trim(raw);
  if (line.empty()) return {ParsedLine::Kind::kBlank, {}, {}};
  if (line.front() == L';') return {ParsedLine::Kind::kComment, {}, {}};
  if (line.front() == L'[') return {ParsedLine::Kind::kSection, Trim(line.substr(1, line.find(L']') - 1)), {}};
  const std::size_t equals = line.find(L'=');
  if (equals == std::wstring_view::npos) return {ParsedLine::Kind::kOther, {}, {}};
  return {ParsedLine::Kind::kKey, Trim(line.substr(0, equals)), Unquoted(Trim(line.substr(equals + 1)))};
}

// In a section read as a list, an entry may contain an equals sign, so key lines count as entries
// too.
bool IsListEntry(const ParsedLine& line) {
  return line.kind == ParsedLine::Kind::kKey || line.kind == ParsedLine::Kind::kOther;
}

bool HasLineBreak(std::wstring_view text) { return text.find_first_of(L"\r\n") != std::wstring_view::npos; }

// A name that Classify would give back unchanged from the line we write.
bool IsWritableSectionName(std::wstring_view name) {
  return !HasLineBreak(name) && name.find(L']') == std::wstring_view::npos && Trim(name) == name;
}

// Each test bars a key that would be read back differently: an equals sign would end it early, and
// a leading semicolon or bracket would change the kind of line.
bool IsWritableKey(std::wstring_view key) {
  return !key.empty() && !HasLineBreak(key) && key.find(L'=') == std::wstring_view::npos && key.front() != L';' &&
         key.front() != L'[' && Trim(key) == key;
}

// Quotes a text whose blanks or quotes reading would take away, and, for a
// line of its own, one that would read as blank, a comment or a header.
std::wstring Encoded(std::wstring_view text, bool whole_line) {
  // Reading strips exactly one pair of quotes, so a text that already has a pair gets a second:
  // 'a' is written as "'a'" and comes back as 'a'.
  const bool needs_quotes = Trim(text) != text || IsQuoted(text) ||
                            (whole_line && (text.empty() || text.front() == L';' || text.front() == L'['));
  if (!needs_quotes) return std::wstring(text);
  std::wstring quoted = L"\"";
  quoted.append(text);
  quoted.push_back(L'"');
  return quoted;
}

std::wstring DecodeIniText(std::string_view bytes) {
  // Bytes that are not valid UTF-8 are taken as Latin-1, where each byte is the character of the
  // same number, so decoding yields a text either way.
  if (std::optional<std::wstring> text = Text::Utf8ToWide(bytes)) return *std::move(text);
  std::wstring latin1;
  latin1.reserve(bytes.size());
  // Going through unsigned char keeps bytes from 0x80 up from turning negative where char is
  // signed.
  for (const char byte : bytes) latin1.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
  return latin1;
}

}  // namespace

bool SameIniName(std::wstring_view a, std::wstring_view b) {
  return std::ranges::equal(a, b, [](wchar_t x, wchar_t y) { return FoldCase(x) == FoldCase(y); });
}

std::optional<IniDocument> IniDocument::Parse(std::wstring_view text) {
  IniDocument document;
  // The first line alone sets the line end for the whole document, so a file with mixed ends is
  // written back with one kind.
  document.carriage_returns_ = text.substr(0, text.find(L'\n')).ends_with(L'\r');
  while (!text.empty()) {
    // Tested before a line is added: exactly kMaxIniLines lines pass, and one more refuses the
    // whole text rather than cutting it.
    if (document.lines_.size() == kMaxIniLines) return std::nullopt;
    const std::size_t end = text.find(L'\n');
    std::wstring_view line = text.substr(0, end);
    // A final line feed leaves nothing to read, so "a\nb\n" gives two lines and no empty third.
    text = end == std::wstring_view::npos ? std::wstring_view{} : text.substr(end + 1);
    if (line.ends_with(L'\r')) line.remove_suffix(1);
    document.lines_.emplace_back(line);
  }
  return document;
}

IniLoadStatus IniDocument::Load(const std::filesystem::path& path, IniDocument& document) {
  const UniqueFd fd = OpenRegularFileForReading(path.c_str());
  // Only an absent file is reported as missing, so a caller can tell it from one that exists but
  // cannot be used.
  if (!fd) return errno == ENOENT ? IniLoadStatus::kMissing : IniLoadStatus::kRefused;
  std::string bytes;
  std::string reason;
  if (ReadLimitedFrom(fd.get(), kMaxIniFileBytes, bytes, reason) != LimitedRead::kRead) return IniLoadStatus::kRefused;

  std::string_view text = bytes;
  const bool byte_order_mark = text.starts_with(kByteOrderMark);
  if (byte_order_mark) text.remove_prefix(kByteOrderMark.size());
  std::optional<IniDocument> parsed = Parse(DecodeIniText(text));
  if (!parsed) return IniLoadStatus::kRefused;
  parsed->byte_order_mark_ = byte_order_mark;
  // The caller's document is replaced only here, after every step has succeeded; a refused load
  // leaves it as it was.
  document = *std::move(parsed);
  return IniLoadStatus::kLoaded;
}

// The span runs from the header up to the next header of whatever name, or to the end of the
// lines. When a name occurs twice, only the first section is found.
std::optional<IniDocument::Span> IniDocument::FindSection(std::wstring_view section) const {
  const std::wstring_view wanted = Trim(section);
  std::optional<Span> span;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const ParsedLine line = Classify(lines_[i]);
    if (line.kind != ParsedLine::Kind::kSection) continue;
    if (span) {
      span->end = i;
      return span;
    }
    if (SameIniName(line.name, wanted)) span = Span{i, lines_.size()};
  }
  return span;
}

// Leaves out the blank lines at the end of a section, so a new key lands above the gap before the
// next header. It stops just below the header if the section holds only blanks.
std::size_t IniDocument::ContentEnd(const Span& span) const {
  std::size_t end = span.end;
  while (end > span.header + 1 && Classify(lines_[end - 1]).kind == ParsedLine::Kind::kBlank) --end;
  return end;
}

IniDocument::Span IniDocument::AddSection(std::wstring_view section) {
  if (!lines_.empty() && Classify(lines_.back()).kind != ParsedLine::Kind::kBlank) lines_.emplace_back();
  lines_.push_back(L"[" + std::wstring(section) + L"]");
  return Span{lines_.size() - 1, lines_.size()};
}

// The first matching key wins. A key with nothing after its equals sign gives an empty string,
// which differs from no value at all.
std::optional<std::wstring> IniDocument::Value(std::wstring_view section, std::wstring_view key) const {
  const std::optional<Span> span = FindSection(section);
  if (!span) return std::nullopt;
  const std::wstring_view wanted = Trim(key);
  for (std::size_t i = span->header + 1; i < span->end; ++i) {
    const ParsedLine line = Classify(lines_[i]);
    if (line.kind == ParsedLine::Kind::kKey && SameIniName(line.name, wanted)) return std::wstring(line.value);
  }
  return std::nullopt;
}

std::vector<std::wstring> IniDocument::SectionEntries(std::wstring_view section) const {
  std::vector<std::wstring> entries;
  const std::optional<Span> span = FindSection(section);
  if (!span) return entries;
  for (std::size_t i = span->header + 1; i < span->end; ++i) {
    if (IsListEntry(Classify(lines_[i]))) entries.emplace_back(Unquoted(Trim(lines_[i])));
  }
  return entries;
}

bool IniDocument::SetValue(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
  section = Trim(section);
  key = Trim(key);
  // All checks come before AddSection, so a refused call leaves no empty section behind.
  if (!IsWritableSectionName(section) || !IsWritableKey(key) || HasLineBreak(value)) return false;
  const std::optional<Span> found = FindSection(section);
  const Span place = found ? *found : AddSection(section);
  for (std::size_t i = place.header + 1; i < place.end; ++i) {
    const ParsedLine line = Classify(lines_[i]);
    if (line.kind != ParsedLine::Kind::kKey || !SameIniName(line.name, key)) continue;
    // An unchanged value keeps the line exactly as the user wrote it.
    if (line.value != value) lines_[i] = std::wstring(line.name) + L"=" + Encoded(value, false);
    return true;
  }
  const auto at = lines_.begin() + static_cast<std::ptrdiff_t>(ContentEnd(place));
  lines_.insert(at, std::wstring(key) + L"=" + Encoded(value, false));
  return true;
}

// Replaces all entries as one block where the first old entry stood and keeps comments and blank
// lines. For "; c", "a", "; d", "b" and the new entry "x", the kept lines are "; c" and "; d" and
// first_entry is 1, which gives "; c", "x", "; d".
bool IniDocument::SetSectionEntries(std::wstring_view section, const std::vector<std::wstring>& entries) {
  section = Trim(section);
  if (!IsWritableSectionName(section) ||
      std::ranges::any_of(entries, [](const std::wstring& entry) { return HasLineBreak(entry); }))
    return false;
  std::optional<Span> span = FindSection(section);
  if (!span && entries.empty()) return true;
  if (!span) span = AddSection(section);
  std::optional<std::size_t> first_entry;
  std::vector<std::wstring> kept;
  for (std::size_t i = span->header + 1; i < span->end; ++i) {
    if (!IsListEntry(Classify(lines_[i]))) {
      kept.push_back(std::move(lines_[i]));
    } else if (!first_entry) {
      // Counted in kept lines, so the position still holds once the old entries are gone.
      first_entry = kept.size();
    }
  }
  const std::size_t body = span->header + 1;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(body), lines_.begin() + static_cast<std::ptrdiff_t>(span->end));
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(body), kept.begin(), kept.end());
  // The old span's end is stale after the erase; ContentEnd needs the new one.
  const Span shrunk{span->header, body + kept.size()};
  const std::size_t at = first_entry ? body + *first_entry : ContentEnd(shrunk);
  std::vector<std::wstring> encoded;
  encoded.reserve(entries.size());
  for (const std::wstring& entry : entries) encoded.push_back(Encoded(entry, true));
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), encoded.begin(), encoded.end());
  return true;
}

// Every line gets a line end, so a file that lacked a final one gains it. One line that cannot be
// encoded fails the whole call, and no partial text is returned.
std::optional<std::string> IniDocument::ToUtf8() const {
  std::string bytes(byte_order_mark_ ? kByteOrderMark : std::string_view{});
  const std::string_view line_end = carriage_returns_ ? "\r\n" : "\n";
  for (const std::wstring& line : lines_) {
    const std::optional<std::string> encoded = Text::WideToUtf8(line);
    if (!encoded) return std::nullopt;
    bytes.append(*encoded).append(line_end);
  }
  return bytes;
}

}  // namespace Norvane::Win
