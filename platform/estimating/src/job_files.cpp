/*
 * Compares and replaces file extensions, maps job types to file names, and finds the file that a
 * link file names. The type table also decides which job types are known, so reading and writing a
 * job document depend on it. A link file goes through ReadBoundedFile, and only its first line
 * counts.
 */
#include "estimating/job_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "job_document.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

constexpr struct {
  int type;
  std::wstring_view file;
} kJobTypeFiles[] = {
    {1, L"BLANK.ZQJ"},
    {2, L"TAKEOFF.ZQJ"},
    {257, L"BLANK.TKJ"},
    {258, L"TAKEOFF.TKJ"},
};

// Folds only A to Z, so the match does not depend on the locale.
wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// extension() keeps its dot, so `ext` needs one too: ".zqj" matches "a.ZQJ", "zqj" does not.
bool matchFileExt(const fs::path& file, std::wstring_view ext) {
  const std::optional<std::wstring> actual = Text::Utf8ToWide(file.extension().native());
  if (!actual || actual->size() != ext.size()) return false;
  return std::equal(actual->begin(), actual->end(), ext.begin(),
                    [](wchar_t a, wchar_t b) { return LowerAscii(a) == LowerAscii(b); });
}

fs::path replaceFileExt(const fs::path& file, std::wstring_view ext) {
  fs::path replaced = file;
  replaced.replace_extension(Text::WideToUtf8Lossy(ext));
  return replaced;
}

std::wstring jobTypeFileName(int job_type) {
  for (const auto& row : kJobTypeFiles)
    if (row.type == job_type) return std::wstring(row.file);
  return {};
}

// Relies on each table row having a file name, since an empty one means unknown.
bool isKnownJobType(int job_type) { return !jobTypeFileName(job_type).empty(); }

std::optional<fs::path> resolveLinkFile(const fs::path& link, std::string& error) {
  error.clear();
  const auto fail = [&](const std::string& reason) {
    error = "link file " + link.string() + ": " + reason;
    return std::nullopt;
  };
  std::string bytes;
  std::string reason;
  if (ReadBoundedFile(link, kMaxLinkFileBytes, bytes, reason) != JobStatus::kOk) return fail(reason);
  std::string_view text = bytes;
  // A UTF-8 byte order mark would otherwise become part of the name.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Without a newline find() gives npos, and the whole text is the line.
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  text = TrimBlanks(text);
  if (text.empty()) return fail("its first line names no file");
  if (text.find('\0') != std::string_view::npos || !Text::Utf8ToWide(text))
    return fail("its first line is not a UTF-8 file name");
  // Links are written on systems whose folders are separated by backslashes.
  std::string name(text);
  std::replace(name.begin(), name.end(), '\\', '/');
  fs::path target(name);
  // A relative name counts from the link file's folder, not from the current one.
  if (target.is_relative()) {
    std::error_code code;
    const fs::path folder = fs::absolute(link, code).parent_path();
    if (code) return fail("cannot find its folder: " + code.message());
    target = folder / target;
  }
  target = target.lexically_normal();
  struct stat status {};
  // stat() follows symbolic links, so the target may be one, unlike the link file itself.
  if (::stat(target.c_str(), &status) != 0)
    return fail("it names " + target.string() + ", which cannot be found: " + std::generic_category().message(errno));
  return target;
}

}  // namespace Norvane::Estimating
