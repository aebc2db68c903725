/*
 * Collects the files below a folder whose names match a wildcard pattern, and tests single names
 * against a pattern or a list of masks. The walk lists a folder's own matches in sorted order
 * before it enters the subfolders, also sorted, and appends everything to one shared vector.
 * Folders that cannot be read are not reported; the walk goes on with what it has.
 */
#include "estimating/file_scan.h"

#include <algorithm>
#include <string>

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

// Folds A to Z only, independent of the locale, so accented letters must match exactly.
wchar_t foldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

std::wstring_view trimmed(std::wstring_view text) {
  const auto first = text.find_first_not_of(L" \t");
  if (first == std::wstring_view::npos) return {};
  const auto last = text.find_last_not_of(L" \t");
  return text.substr(first, last - first + 1);
}

void scan(const fs::path& folder, std::wstring_view pattern, bool subfolders, int depth,
          std::vector<fs::path>& found) {
  std::vector<fs::path> files;
  std::vector<fs::path> folders;
  std::error_code status;
  for (fs::directory_iterator it(folder, status), end; !status && it != end; it.increment(status)) {
    // symlink_status: a link is neither of the two, so it is never followed.
    const fs::file_status kind = it->symlink_status(status);
    // Ends the listing of this folder only; the entries gathered so far are still used.
    if (status) break;
    if (fs::is_regular_file(kind) && matchesFilePattern(pattern, it->path().filename().wstring())) {
      files.push_back(it->path());
    } else if (subfolders && fs::is_directory(kind)) {
      folders.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  for (fs::path& file : files) {
    // found is shared by the whole walk, so the limit counts files from all folders together.
    if (found.size() >= kMaxScanFiles) return;
    found.push_back(std::move(file));
  }
  // The starting folder is depth 0, so files in folders kMaxScanDepth levels below it are still
  // listed, but nothing deeper.
  if (depth >= kMaxScanDepth) return;
  std::sort(folders.begin(), folders.end());
  for (const fs::path& sub : folders) scan(sub, pattern, subfolders, depth + 1, found);
}

}  // namespace

bool matchesFilePattern(std::wstring_view pattern, std::wstring_view name) {
  // Greedy matching with one backtrack point: linear in practice, never
  // exponential however many stars a typed pattern holds.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::wstring_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || foldAscii(pattern[p]) == foldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      // The star first stands for no characters at all; star and resume remember where to try
      // again.
      star = p++;
      resume = n;
    } else if (star != std::wstring_view::npos) {
      // The latest star takes one more character and matching restarts behind it. For "*ab" on
      // "aab", b fails against the second a, the star takes the first a, and "ab" then matches the
      // rest.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

bool matchesFileMasks(std::wstring_view name, std::wstring_view masks) {
  while (!masks.empty()) {
    const std::size_t end = masks.find(L';');
    // Without a semicolon end is npos and the mask is all that remains. Blanks around a mask are
    // dropped, and an empty mask, as in "*.a;;*.b", matches nothing.
    const std::wstring_view mask = trimmed(masks.substr(0, end));
    if (!mask.empty() && matchesFilePattern(mask, name)) return true;
    if (end == std::wstring_view::npos) break;
    masks.remove_prefix(end + 1);
  }
  return false;
}

std::vector<fs::path> scanForFilenames(const fs::path& folder, std::wstring_view pattern, bool subfolders) {
  std::vector<fs::path> found;
  scan(folder, pattern, subfolders, 0, found);
  return found;
}

}  // namespace Norvane::Estimating
