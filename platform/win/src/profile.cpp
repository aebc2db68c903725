#include "win/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "win/unique_fd.h"
#include "win/utf8.h"

namespace Norvane::Win {
namespace {

constexpr std::wstring_view kBlanks = L" \t";

// The bytes of a regular file of at most kMaxProfileFileBytes; nothing for
// anything else. Opened without blocking, so a pipe put in the file's place
// cannot hold the caller.
std::optional<std::string> ReadProfileBytes(const wchar_t* file_name) {
  if (file_name == nullptr) return std::nullopt;
  const std::optional<std::string> path = Text::WideToUtf8(file_name);
  if (!path) return std::nullopt;
  const UniqueFd fd(::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uintmax_t>(status.st_size) > kMaxProfileFileBytes)
    return std::nullopt;
  // Room for one byte more than the file held shows that it grew past the
  // size checked; such a file reads as missing.
  std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t total = 0;
  while (total < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + total, bytes.size() - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  if (total > static_cast<std::size_t>(status.st_size)) return std::nullopt;
  bytes.resize(total);
  return bytes;
}

std::wstring DecodeProfileText(std::string_view bytes) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  if (std::optional<std::wstring> text = Text::Utf8ToWide(bytes)) return *std::move(text);
  std::wstring latin1;
  latin1.reserve(bytes.size());
  for (const char byte : bytes) latin1.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
  return latin1;
}

std::wstring_view Trim(std::wstring_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::wstring_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// ASCII and Latin-1 letters to upper case; other characters unchanged.
wchar_t FoldCase(wchar_t c) {
  if (c >= L'a' && c <= L'z') return c - (L'a' - L'A');
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  return c;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  return std::ranges::equal(a, b, [](wchar_t x, wchar_t y) { return FoldCase(x) == FoldCase(y); });
}

std::wstring_view Unquoted(std::wstring_view value) {
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The value of the first matching key in the first matching section.
std::optional<std::wstring> FindValue(const wchar_t* section, const wchar_t* key, const wchar_t* file_name) {
  if (section == nullptr || key == nullptr) return std::nullopt;
  const std::optional<std::string> bytes = ReadProfileBytes(file_name);
  if (!bytes) return std::nullopt;
  const std::wstring text = DecodeProfileText(*bytes);
  const std::wstring_view wanted_section = Trim(section);
  const std::wstring_view wanted_key = Trim(key);

  enum class Place { kBeforeWanted, kInWanted };
  Place place = Place::kBeforeWanted;
  std::wstring_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find(L'\n');
    std::wstring_view line = rest.substr(0, end);
    rest = end == std::wstring_view::npos ? std::wstring_view{} : rest.substr(end + 1);
    line = Trim(line.ends_with(L'\r') ? line.substr(0, line.size() - 1) : line);
    if (line.empty() || line.front() == L';') continue;
    if (line.front() == L'[') {
      // Leaving the wanted section ends the search: a later section of the
      // same name is never looked at.
      if (place == Place::kInWanted) return std::nullopt;
      const std::wstring_view name = Trim(line.substr(1, line.find(L']') - 1));
      if (SameName(name, wanted_section)) place = Place::kInWanted;
      continue;
    }
    if (place != Place::kInWanted) continue;
    const std::size_t equals = line.find(L'=');
    if (equals == std::wstring_view::npos || !SameName(Trim(line.substr(0, equals)), wanted_key)) continue;
    return std::wstring(Unquoted(Trim(line.substr(equals + 1))));
  }
  return std::nullopt;
}

// Windows drops the blanks that end a default.
std::wstring_view DefaultValue(const wchar_t* default_value) {
  if (default_value == nullptr) return {};
  const std::wstring_view text(default_value);
  const std::size_t last = text.find_last_not_of(kBlanks);
  return last == std::wstring_view::npos ? std::wstring_view{} : text.substr(0, last + 1);
}

INT LeadingInteger(std::wstring_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == L'-' || text.front() == L'+')) {
    negative = text.front() == L'-';
    text.remove_prefix(1);
  }
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<INT>::max()} + 1;
  std::int64_t magnitude = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    magnitude = std::min(magnitude * 10 + (c - L'0'), kLimit);
  }
  const std::int64_t value = negative ? -magnitude : std::min(magnitude, kLimit - 1);
  return static_cast<INT>(value);
}

}  // namespace

DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* default_value,
                               wchar_t* buffer, DWORD size, const wchar_t* file_name) {
  if (buffer == nullptr || size == 0) return 0;
  const std::optional<std::wstring> value = FindValue(section, key, file_name);
  const std::wstring_view answer = value ? std::wstring_view(*value) : DefaultValue(default_value);
  const std::size_t copied = std::min<std::size_t>(answer.size(), size - 1);
  std::copy_n(answer.begin(), copied, buffer);
  buffer[copied] = L'\0';
  return static_cast<DWORD>(copied);
}

UINT GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, INT default_value, const wchar_t* file_name) {
  const std::optional<std::wstring> value = FindValue(section, key, file_name);
  return static_cast<UINT>(value ? LeadingInteger(*value) : default_value);
}

}  // namespace Norvane::Win
