/*
 * Finds support files by name for the host and answers the running program's path for both
 * per-user folder queries. A search turns the wanted name into a path, adds the hint's extension
 * when it has none and tests each folder in turn; the first regular file found is copied into the
 * caller's buffer. The folder list is built anew for each search, so a changed PATH or current
 * folder counts at once, while the program's path is kept once it has been read.
 */
#include "host_app.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cadhost/kv_string.h"
#include "win/known_folders.h"

namespace dwgbridge {
namespace {

namespace fs = std::filesystem;

struct DefaultExtension {
  KvDbHost::FindFileHint hint;
  const char* extension;
};

constexpr DefaultExtension kDefaultExtensions[] = {
    {KvDbHost::kShapeFile, ".shx"}, {KvDbHost::kTrueTypeFile, ".ttf"}, {KvDbHost::kReferencedDrawing, ".dwg"},
    {KvDbHost::kPatternFile, ".pat"},       {KvDbHost::kModuleApplication, ".vlm"},   {KvDbHost::kFontMapFile, ".fmp"},
};

const char* defaultExtension(KvDbHost::FindFileHint hint) {
  for (const DefaultExtension& entry : kDefaultExtensions)
    if (entry.hint == hint) return entry.extension;
  return "";
}

// The program's folder, the current folder, then PATH's folders in order.
std::vector<fs::path> searchFolders() {
  std::vector<fs::path> folders;
  if (fs::path program = Norvane::Win::ModuleDirectory(); !program.empty()) folders.push_back(program);
  // The error-code overloads keep a deleted current folder from throwing; such a folder is just
  // left out of the list.
  std::error_code error;
  if (fs::path current = fs::current_path(error); !error) folders.push_back(current);
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  // For "/a::b" this takes "/a", skips the empty entry and makes "b" absolute against the current
  // folder. Without a colon, substr takes all that is left and the loop ends.
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (entry.empty()) continue;
    if (fs::path folder = fs::absolute(fs::path(entry), error); !error) folders.push_back(folder);
  }
  return folders;
}

bool isRegularFile(const fs::path& candidate) {
  std::error_code error;
  return fs::is_regular_file(candidate, error);
}

// The candidate as host text, or nothing when its bytes are not UTF-8 and
// the text would name another file.
bool toHostText(const fs::path& candidate, KvString& text) {
  text = kvStringFromUtf8(candidate.native());
  return kvStringToUtf8(text) == candidate.native();
}

Kv::ErrorStatus writeFound(const fs::path& found, KvChar* buffer, int bufferLength) {
  KvString text;
  // The terminator counts too: a path of 259 units needs a buffer of 260. On failure the buffer is
  // left untouched.
  if (!toHostText(found, text) || static_cast<long long>(text.length()) + 1 > bufferLength) return kFileNotLocated;
  std::copy_n(text.text(), text.length() + 1, buffer);
  return Kv::eOk;
}

constexpr std::size_t kProgramPathUnits = 260;
// A zero first unit marks a cache as not filled yet.
KvChar roamableFolderCache[kProgramPathUnits] = {};
KvChar localFolderCache[kProgramPathUnits] = {};

Kv::ErrorStatus programPath(KvChar (&cache)[kProgramPathUnits], const KvChar*& folder) {
  // Set before anything can fail, so a failed call still gives the caller an empty text. The cache
  // then stays empty and the next call tries again.
  folder = cache;
  if (cache[0] != u'\0') return Kv::eOk;
  std::string bytes(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", bytes.data(), bytes.size());
  // readlink cuts a long path silently and adds no terminator, so a result that fills the whole
  // buffer may be incomplete and is refused.
  if (length <= 0 || static_cast<std::size_t>(length) >= bytes.size()) return kProgramPathUnknown;
  bytes.resize(static_cast<std::size_t>(length));
  KvString text;
  if (!toHostText(bytes, text) || text.length() + 1 > kProgramPathUnits) return kProgramPathUnknown;
  std::copy_n(text.text(), text.length() + 1, cache);
  return Kv::eOk;
}

}  // namespace

Kv::ErrorStatus locateFile(KvChar* buffer, int bufferLength, const KvChar* name, KvDbHost::FindFileHint hint) {
  if (buffer == nullptr || bufferLength <= 0 || name == nullptr || name[0] == u'\0') return kFileNotLocated;
  fs::path wanted(kvStringToUtf8(name));
  // With kShapeFile, "txt" becomes "txt.shx", but "plan.v2" already counts as having an extension
  // and stays as it is.
  if (!wanted.has_extension()) wanted += defaultExtension(hint);
  if (wanted.is_absolute()) return isRegularFile(wanted) ? writeFound(wanted, buffer, bufferLength) : kFileNotLocated;
  for (const fs::path& folder : searchFolders()) {
    const fs::path candidate = folder / wanted;
    // The first hit ends the search even when its path does not fit the buffer; later folders are
    // not tried.
    if (isRegularFile(candidate)) return writeFound(candidate, buffer, bufferLength);
  }
  return kFileNotLocated;
}

Kv::ErrorStatus HostApp::findFile(KvChar* fileOut, int bufferLength, const KvChar* fileName, KvDbDatabase*,
                                  KvDbHost::FindFileHint hint) {
  return locateFile(fileOut, bufferLength, fileName, hint);
}

Kv::ErrorStatus HostApp::getRoamableRootFolder(const KvChar*& folder) {
  return programPath(roamableFolderCache, folder);
}

Kv::ErrorStatus HostApp::getLocalRootFolder(const KvChar*& folder) { return programPath(localFolderCache, folder); }

const KvChar* HostApp::getAlternateFontName() const { return u"txt.shx"; }

}  // namespace dwgbridge
