/*
 * Stores a shortcut as a small text file of four lines in fixed order: a format mark, then target,
 * arguments and working folder, each behind its key. Reading takes the lines one after another
 * from a single view of the bytes and refuses anything left over. Both directions apply the same
 * validity check to the link. Writing fills a temporary file first and renames it over the final
 * name.
 */
#include "win/shell_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "win/bounded_read.h"
#include "win/unique_fd.h"
#include "win/utf8.h"

namespace Norvane::Win {
namespace {

constexpr std::string_view kMagic = "NVLNK1";
constexpr std::string_view kTarget = "target=";
constexpr std::string_view kArguments = "arguments=";
constexpr std::string_view kWorkingFolder = "workdir=";

// A value must survive the round trip through one line of the file unchanged.
bool IsLineValue(std::string_view value) {
  // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
  return value.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos &&
         Text::Utf8ToWide(value).has_value();
}

bool IsValidLink(const ShellLink& link) {
  const std::string target = link.target.string();
  const std::string folder = link.workingFolder.string();
  return link.target.is_absolute() && (folder.empty() || link.workingFolder.is_absolute()) && IsLineValue(target) &&
         IsLineValue(link.arguments) && IsLineValue(folder);
}

// Takes the next "\n"-ended line from `rest`, which must begin with `key`.
std::optional<std::string_view> TakeLine(std::string_view& rest, std::string_view key) {
  const std::size_t end = rest.find('\n');
  if (end == std::string_view::npos || !rest.starts_with(key)) return std::nullopt;
  // No key holds a newline, so a matching key ends at or before `end`. For target=/bin/ls the key
  // is 7 long, `end` is 14 and the value takes the 7 between.
  const std::string_view value = rest.substr(key.size(), end - key.size());
  rest.remove_prefix(end + 1);
  return value;
}

std::optional<std::string> ReadBounded(const std::filesystem::path& file) {
  const UniqueFd fd = OpenRegularFileForReading(file.c_str());
  std::string bytes;
  std::string reason;
  if (!fd || ReadLimitedFrom(fd.get(), kMaxShellLinkSize, bytes, reason) != LimitedRead::kRead) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<ShellLink> ReadShellLink(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = ReadBounded(file);
  if (!bytes) return std::nullopt;
  std::string_view rest = *bytes;
  const auto magic = TakeLine(rest, kMagic);
  const auto target = TakeLine(rest, kTarget);
  const auto arguments = TakeLine(rest, kArguments);
  const auto folder = TakeLine(rest, kWorkingFolder);
  // A failed TakeLine leaves `rest` as it was, so one check here covers all four. The mark must
  // fill its line: NVLNK12 would leave the value 2 and be refused.
  if (!magic || !magic->empty() || !target || !arguments || !folder || !rest.empty()) return std::nullopt;
  ShellLink link{std::filesystem::path(*target), std::string(*arguments), std::filesystem::path(*folder)};
  if (!IsValidLink(link)) return std::nullopt;
  return link;
}

bool WriteShellLink(const std::filesystem::path& file, const ShellLink& link) {
  if (!IsValidLink(link) || !file.has_filename()) return false;
  std::string text;
  text.append(kMagic).append("\n");
  text.append(kTarget).append(link.target.string()).append("\n");
  text.append(kArguments).append(link.arguments).append("\n");
  text.append(kWorkingFolder).append(link.workingFolder.string()).append("\n");

  // In the same folder as `file`, so the rename stays within one file system and readers see
  // either the old shortcut or the whole new one.
  std::string name = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  std::vector<char> temporary(name.begin(), name.end());
  temporary.push_back('\0');
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return false;
  // mkostemp makes the file private; a shortcut is meant to be read by every user.
  const bool written = ::fchmod(fd.get(), 0644) == 0 && WriteAll(fd.get(), text) && ::fsync(fd.get()) == 0 &&
                       fd.Close() && ::rename(temporary.data(), file.c_str()) == 0;
  if (!written) ::unlink(temporary.data());
  return written;
}

}  // namespace Norvane::Win
