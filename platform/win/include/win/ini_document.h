// An initialization (INI) file held line by line, for the profile functions
// that read it and for settings files that are read and written back: every
// line is kept as it was, so writing changes only what was set.
//
// The reading rules are those of Windows (see win/profile.h): names compare
// without regard to letter case and keep their spelling; names and values
// lose the blanks around them; a value in matching double or single quotes
// loses them; ';' starts a comment; lines before the first section belong to
// none; the first matching section and the first matching key in it win.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Norvane::Win {

inline constexpr std::uintmax_t kMaxIniFileBytes = 1024 * 1024;
inline constexpr std::size_t kMaxIniLines = 65536;

// True when two section or key names are the same to Windows: ASCII and
// Latin-1 letters compare without regard to case.
bool SameIniName(std::wstring_view a, std::wstring_view b);

enum class IniLoadStatus {
  kLoaded,
  kMissing,   // no file at the path
  kRefused,   // not a regular file, larger than kMaxIniFileBytes, more than kMaxIniLines lines, or unreadable
};

class IniDocument {
 public:
  // The lines of `text`, which is decoded already; nothing when it has more
  // than kMaxIniLines lines.
  static std::optional<IniDocument> Parse(std::wstring_view text);

  // Reads the file at `path` into `document` (left as it was unless loaded).
  // The bytes are UTF-8 (a leading byte-order mark dropped and kept for
  // writing); bytes that are not UTF-8 are read one by one as Latin-1.
  static IniLoadStatus Load(const std::filesystem::path& path, IniDocument& document);

  // The value of `key` in `section` (both trimmed before they are compared).
  std::optional<std::wstring> Value(std::wstring_view section, std::wstring_view key) const;

  // The entries of a section read as a list: each line that is neither blank
  // nor a comment, trimmed and unquoted, in order. Empty when it is missing.
  std::vector<std::wstring> SectionEntries(std::wstring_view section) const;

  // Sets the first matching key of the first matching section, keeping the
  // key's spelling and the line's place; a missing key is added after the
  // section's last line that is not blank, a missing section at the end.
  // A value that would not read back the same is put in double quotes.
  // False, changing nothing, when a name or the value holds a line break or
  // a name could not be read back.
  bool SetValue(std::wstring_view section, std::wstring_view key, std::wstring_view value);

  // Makes `entries` the section's list: the lines SectionEntries would give
  // are dropped, comments and blank lines stay, and the entries take the
  // place of the first dropped line (or follow the section's last line that
  // is not blank). False, changing nothing, on a line break or a bad name.
  bool SetSectionEntries(std::wstring_view section, const std::vector<std::wstring>& entries);

  // The document as UTF-8 with its original line ends; nothing when a line
  // holds an element that is not a Unicode scalar value.
  std::optional<std::string> ToUtf8() const;

  std::size_t LineCount() const { return lines_.size(); }

 private:
  struct Span {
    std::size_t header = 0;  // the section's header line
    std::size_t end = 0;     // one past the section's last line
  };
  std::optional<Span> FindSection(std::wstring_view section) const;
  // One past the section's last line that is not blank.
  std::size_t ContentEnd(const Span& span) const;
  // Appends a header for a section that is missing and answers its span.
  Span AddSection(std::wstring_view section);

  std::vector<std::wstring> lines_;  // without their line ends
  bool carriage_returns_ = false;    // lines end in CR LF
  bool byte_order_mark_ = false;
};

}  // namespace Norvane::Win
