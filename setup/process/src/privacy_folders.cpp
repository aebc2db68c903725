/*
 * Locates the program's data folders and finds, lists, creates and deletes files in and around
 * them. Paths are put together as text by Join, and the two recursive searches share
 * WalkRegularFiles, which either throws on a folder it cannot read or passes over it. Most work is
 * done on narrow paths, with Wide and PathOf converting at the borders. The last function stands
 * apart: it builds arguments for the dialog utility from a table of option letters.
 */
#include "process/privacy_folders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string_view>
#include <system_error>

#include "utils/file_system_util.h"
#include "utils/string_utils.h"
#include "win/known_folders.h"

namespace Norvane::KWZUtils::PrivacyUtils {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarnFolder = "Norvane/TARN";

// Textual join, so that a second part beginning with "/" is appended under the
// first instead of replacing it as the path library's operator would.
template <typename Char>
std::basic_string<Char> Join(const std::basic_string<Char>& first, const std::basic_string<Char>& second) {
  constexpr Char kSeparator = '/';
  // "a" and "b" give "a/b", while an empty first part gives just "b", so a relative name does not
  // turn into an absolute one. Separators present on both sides are both kept: "a/" and "/b" give
  // "a//b".
  if (first.empty() || first.back() == kSeparator || (!second.empty() && second.front() == kSeparator)) {
    return first + second;
  }
  return first + kSeparator + second;
}

std::wstring Wide(const std::string& text) { return StringUtils::ToWideString(text, {}); }

fs::path PathOf(const std::wstring& path) { return FileSystemUtil::ToPath(path, {}); }

// Throws `error` unless failures are to be passed over; true when there was one.
bool Failed(const std::error_code& error, const fs::path& path, bool skipFailures) {
  if (!error) return false;
  if (!skipFailures) throw fs::filesystem_error("cannot list folder", path, error);
  return true;
}

// Calls `visit` with each regular file under `root`, depth first, each
// folder's entries in listing order. A folder link is never entered, so a
// link cycle cannot make the walk run away.
template <typename Visit>
void WalkRegularFiles(const fs::path& root, bool skipFailures, const Visit& visit) {
  std::error_code error;
  std::vector<fs::directory_iterator> open;
  open.emplace_back(root, error);
  if (Failed(error, root, skipFailures)) return;
  while (!open.empty()) {
    // A default-constructed iterator marks the end, so a finished folder is dropped and the walk
    // goes on in its parent.
    if (open.back() == fs::directory_iterator()) {
      open.pop_back();
      continue;
    }
    // Copied before the iterator advances, since advancing replaces the entry it refers to. The
    // advance comes before a subfolder is opened because that may reallocate the vector.
    const fs::directory_entry entry = *open.back();
    open.back().increment(error);
    // When listing breaks off, the folder is marked as finished and popped in a later round; the
    // entry already copied is still examined below.
    if (Failed(error, entry.path().parent_path(), skipFailures)) open.back() = fs::directory_iterator();
    const fs::file_status own = entry.symlink_status(error);
    if (Failed(error, entry.path(), skipFailures)) continue;
    if (fs::is_directory(own)) {
      open.emplace_back(entry.path(), error);
      // The result needs no check: a folder that failed to open leaves an end iterator on the
      // stack, which the next round removes.
      Failed(error, entry.path(), skipFailures);
      continue;
    }
    // A link whose target cannot be read is no regular file.
    std::error_code unreadable;
    if (fs::is_regular_file(fs::is_symlink(own) ? entry.status(unreadable) : own)) visit(entry.path());
  }
}

// Compares one character at a time using the global locale, so names of different length never
// match and letters beyond ASCII depend on that locale.
bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  const std::locale locale;
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](wchar_t x, wchar_t y) { return std::tolower(x, locale) == std::tolower(y, locale); });
}

}  // namespace

const std::map<std::wstring, std::wstring> DialogUtilityOptionLetters = {
    {L"title", L"t"},   {L"dialogheader", L"d"}, {L"message", L"m"},    {L"oktext", L"o"},
    {L"lockname", L"l"}, {L"iconlevel", L"i"},    {L"canceltext", L"x"}, {L"callback", L"b"},
};

std::wstring GetEnvironmentVariableText(const std::string& name) {
  // The environment of this platform is narrow text; the value is converted.
  const char* value = std::getenv(name.c_str());
  // An unset variable and one set to nothing both give an empty string.
  return value == nullptr ? std::wstring() : Wide(value);
}

std::wstring GetLocalAppDataTarnFolder() {
  // Worked out on the first call and kept for the life of the process, unlike the program data
  // folder below, which is looked up on each call.
  static const std::wstring folder = Wide(Join(Win::LocalAppDataFolder().string(), std::string(kTarnFolder)));
  return folder;
}

std::string GetProgramDataTarnFolder() {
  return Join(Win::ProgramDataFolder().string(), std::string(kTarnFolder));
}

std::wstring GetProgramDataTarnFolderW() { return Wide(GetProgramDataTarnFolder()); }

std::string GetProgramDataFilePath(const std::string& relativeName, const std::string& baseFolder) {
  return Join(baseFolder.empty() ? GetProgramDataTarnFolder() : baseFolder, relativeName);
}

std::wstring GetProgramDataFilePathW(const std::wstring& relativeName, const std::wstring& baseFolder) {
  return Join(baseFolder.empty() ? GetProgramDataTarnFolderW() : baseFolder, relativeName);
}

void DeleteProgramDataFile(const std::string& relativeName, const std::string& baseFolder) {
  const fs::path path = GetProgramDataFilePath(relativeName, baseFolder);
  // A link is removed itself, dangling or not, and never followed.
  if (fs::exists(fs::symlink_status(path))) fs::remove(path);
}

std::string JoinPaths(const std::string& first, const std::string& second) { return Join(first, second); }

bool EnsureFolderExists(const std::string& path) {
  // An empty path counts as success, and so does an existing path of whatever kind, since it is
  // not checked to be a folder.
  if (path.empty() || fs::exists(path)) return true;
  std::error_code error;
  FileSystemUtil::CreateFolderLevels(path, error);
  if (error) throw fs::filesystem_error("cannot create folder", path, error);
  return true;
}

std::vector<std::string> ListFilesRecursively(const std::string& folder) {
  std::vector<std::string> files;
  if (folder.empty()) return files;
  // Passing false makes an unreadable folder throw, so a returned list is complete;
  // FindFilesByName passes true and returns what it could reach.
  WalkRegularFiles(folder, false, [&](const fs::path& file) { files.push_back(file.string()); });
  return files;
}

std::wstring FindExistingFile(const std::string& fileName, const std::wstring& folder) {
  // Without a folder the search starts from the running module's own directory.
  const std::string base = folder.empty() ? Win::ModuleDirectory().string() : PathOf(folder).string();
  const fs::path candidate = Join(base, fileName);
  std::error_code error;
  if (!fs::is_regular_file(candidate, error)) return {};
  // The result has links resolved, so it may bear a different name from the one asked for.
  const fs::path canonical = fs::canonical(candidate, error);
  return error ? std::wstring() : Wide(canonical.string());
}

std::vector<std::wstring> FindFilesByName(const std::wstring& folder, const std::string& fileName, bool ignoreCase) {
  std::vector<std::wstring> found;
  if (folder.empty()) return found;
  const std::wstring wideName = Wide(fileName);
  WalkRegularFiles(PathOf(folder), true, [&](const fs::path& file) {
    const std::string name = file.filename().string();
    if (ignoreCase ? SameNameIgnoringCase(Wide(name), wideName) : name == fileName) found.push_back(Wide(file.string()));
  });
  return found;
}

// Looks at one level only and includes subfolders. On failure it returns false, and the entries
// read until then stay in the list.
bool ListFolderEntries(const std::wstring& folder, std::vector<std::string>& entries,
                       const std::string& extensionFilter) {
  entries.clear();
  std::error_code error;
  for (fs::directory_iterator it(PathOf(folder), error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    // The filter needs its leading dot and matches case: ".log" finds a.log but not a.LOG.
    if (extensionFilter.empty() || path.extension().string() == extensionFilter) entries.push_back(path.string());
  }
  return !error;
}

void AppendDialogUtilityOption(const std::wstring& optionName, const std::wstring& value,
                               std::vector<std::wstring>& arguments) {
  const auto letter = DialogUtilityOptionLetters.find(optionName);
  // Adds two arguments per option: "title" gives "-t" followed by the value, while an unknown name
  // gives a bare "-".
  arguments.push_back(L"-" + (letter == DialogUtilityOptionLetters.end() ? std::wstring() : letter->second));
  arguments.push_back(value);
}

}  // namespace Norvane::KWZUtils::PrivacyUtils
