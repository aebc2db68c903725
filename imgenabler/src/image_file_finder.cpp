/*
 * Finds the file on disk for an image path stored in a drawing. The search first goes through the
 * host's search folders by leaf name, then through the host's own file lookup with the known image
 * extensions; both accept a file only if it can be read and a codec takes it. After that, paths
 * joined to the base folder and the drawing's folder are tried, where existence is enough. The
 * finder in use is held in one static pointer, which a finder's constructor sets and its
 * destructor clears.
 */
#include "image_file_finder.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cadhost/kv_ad_internal_services.h"
#include "imaging/pixor_exception.h"
#include "drawing_paths.h"
#include "imgenabler/pqv_utils.h"
#include "pixor_image_wrapper.h"

namespace imgenabler {
namespace {

// Returned by reference so that the constructor and destructor can assign it. The pointer owns
// nothing.
IKvImageFileFinder*& installedFinder() {
  static IKvImageFileFinder* finder = nullptr;
  return finder;
}


// The part of a drawing's name after its last backslash: what a folder
// search looks for (a name ending in one looks for nothing).
std::u16string leafAfterBackslash(std::u16string_view path) {
  // Only backslashes separate here: "C:\art\logo.png" gives "logo.png", while "art/logo.png" stays
  // whole and is split later by matchingFiles.
  const std::size_t separator = path.rfind(u'\\');
  return std::u16string(separator == std::u16string_view::npos ? path : path.substr(separator + 1));
}

std::vector<std::u16string> splitList(std::u16string_view list) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  while (start <= list.size()) {
    // A missing semicolon gives npos, capped to the list's end; start then passes the end and the
    // loop stops. Empty parts are dropped, so "png;;jpg" gives "png" and "jpg".
    const std::size_t end = std::min(list.find(u';', start), list.size());
    if (end > start) parts.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool searchFoldersForName(KvDbDatabase* database, const std::u16string& name, KvString& found) {
  const KvAdInternalServices* services = kvadInternalServices();
  // An empty name has to stop here: matchingFiles would turn it into "." and match hidden files.
  if (services == nullptr || name.empty()) return false;
  for (const KvString& folder : services->searchFolders(database)) {
    for (const KvString& candidate : matchingFiles(folder, KvString(name.c_str()))) {
      if (isReadableImageFile(candidate)) {
        found = candidate;
        return true;
      }
    }
  }
  return false;
}

// A name with a dot is looked up once, as it stands, with the text after its last dot as the kind.
// One without is tried with each listed extension in order and then bare: "logo" with the list
// "png;jpg" tries "logo.png", "logo.jpg" and "logo".
bool tryImageExtensions(KvDbDatabase* database, const std::u16string& name, const KvString& list, KvString& found) {
  const KvAdInternalServices* services = kvadInternalServices();
  if (services == nullptr || name.empty()) return false;
  const auto lookUp = [&](const std::u16string& file, const std::u16string& kind) {
    KvString candidate;
    if (services->findFile(candidate, file.c_str(), kind.c_str(), database) != Kv::eOk) return false;
    if (!isReadableImageFile(candidate)) return false;
    // Written only after the file has passed the check, so a rejected candidate never reaches the
    // caller.
    found = candidate;
    return true;
  };
  if (const std::size_t dot = name.rfind(u'.'); dot != std::u16string::npos) {
    return lookUp(name, name.substr(dot + 1));
  }
  for (const std::u16string& extension : splitList(list.view())) {
    if (lookUp(name + u"." + extension, extension)) return true;
  }
  return lookUp(name, u"");
}

}  // namespace

IKvImageFileFinder* imageFileFinder() { return installedFinder(); }

bool isReadableImageFile(const KvString& path) {
  if (path.isEmpty()) return false;
  const std::string file = kvStringToUtf8(path);
  // Tested before the codec search, so a missing or unreadable file is turned down without the
  // imaging library being asked.
  if (::access(file.c_str(), R_OK) != 0) return false;
  try {
    const Pixor::FileSpecifier specifier(file);
    const Pixor::FormatCodec* codec = Pixor::FileReadDescriptor::findImageFileCodec(specifier);
    if (codec == nullptr) return false;
    const Pixor::FileReadDescriptor descriptor(specifier, codec);
    return isAcceptedFile(descriptor);
  } catch (const Pixor::PIXORException&) {
    // To the searches, a file the library throws on is just one more that does not match, and they
    // go on to the next.
    return false;
  }
}

std::vector<KvString> matchingFiles(const KvString& folder, const KvString& name) {
  std::u16string pattern(name.view());
  // "photo" stands for photo.anything; "photo.jpg" for photo.jpg and longer.
  if (pattern.find(u'.') == std::u16string::npos) pattern += u'.';
  // Folders inside the name are moved to the directory part: "sub\photo" lists "sub" under the
  // folder and compares leaves with "photo.", which matches "photo.tif" but not "photo2.tif".
  const std::size_t separator = pattern.find_last_of(u"\\/");
  const std::u16string prefix = separator == std::u16string::npos ? u"" : pattern.substr(0, separator + 1);
  const std::u16string start = pattern.substr(prefix.size());
  std::u16string folderPart = prefix;
  std::replace(folderPart.begin(), folderPart.end(), u'\\', u'/');
  const std::filesystem::path directory = pathOf(folder) / pathOf(KvString(folderPart.c_str()));
  std::vector<KvString> matches;
  // With an error code, a folder that is missing or cannot be listed ends the loop instead of
  // throwing.
  std::error_code error;
  for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    const KvString leaf = kvStringFromUtf8(entry->path().filename().string());
    // Compared as text: a "*" or "?" in a drawing's name is no pattern.
    if (leaf.view().substr(0, start.size()) == start) matches.push_back(kvStringFromUtf8(entry->path().string()));
  }
  // Directory order is unspecified; sorting makes the caller's first readable match the same on
  // each run.
  std::sort(matches.begin(), matches.end(),
            [](const KvString& a, const KvString& b) { return a.view() < b.view(); });
  return matches;
}

}  // namespace imgenabler

IKvImageFileFinder::~IKvImageFileFinder() = default;

// The newest finder takes the place of an earlier one, which is neither deleted nor told.
KvImageFileFinder::KvImageFileFinder() { imgenabler::installedFinder() = this; }

KvImageFileFinder::~KvImageFileFinder() {
  // A finder that has since been replaced must not uninstall its successor.
  if (imgenabler::installedFinder() == this) imgenabler::installedFinder() = nullptr;
}

// The order of the stages decides which of several files wins. found is written only on success,
// and a null sourcePath skips the first two stages, leaving baseName under the base folder.
Kv::ErrorStatus KvImageFileFinder::searchImageFile(KvString& found, const KvChar* sourcePath, const KvChar* baseName,
                                                   KvDbDatabase* database) {
  const KvString extensions = PQVUtils::getImageFileExtensions();
  const std::u16string name = sourcePath != nullptr ? imgenabler::leafAfterBackslash(sourcePath) : std::u16string();
  if (imgenabler::searchFoldersForName(database, name, found) ||
      imgenabler::tryImageExtensions(database, name, extensions, found)) {
    return Kv::eOk;
  }
  const KvAdInternalServices* services = kvadInternalServices();
  if (services == nullptr) return Kv::eNotApplicable;
  std::vector<std::filesystem::path> candidates;
  const std::filesystem::path base = imgenabler::pathOf(services->baseFolder());
  const auto add = [&candidates](const std::filesystem::path& folder, const KvChar* name) {
    if (name == nullptr || name[0] == 0 || folder.empty()) return;
    std::string file = kvStringToUtf8(name);
    std::replace(file.begin(), file.end(), '\\', '/');
    // Joining an absolute path would discard the folder, so the root is stripped: "\art\a.png"
    // under "/base" becomes "/base/art/a.png".
    candidates.push_back(folder / std::filesystem::path(file).relative_path());
  };
  add(base, sourcePath);
  add(base, baseName);
  if (database != nullptr && !database->filename().isEmpty()) {
    add(imgenabler::pathOf(database->filename()).parent_path(), sourcePath);
  }
  for (const std::filesystem::path& candidate : candidates) {
    std::error_code error;
    // An error while testing also reads as not existing, and the next candidate gets its turn.
    if (!std::filesystem::exists(candidate, error)) continue;
    // Made absolute and freed of "." and ".." by text alone, without resolving links.
    const std::filesystem::path full = std::filesystem::absolute(candidate, error).lexically_normal();
    if (error) return Kv::eFileNotFound;
    found = kvStringFromUtf8(full.string());
    return Kv::eOk;
  }
  return Kv::eFileNotFound;
}

bool KvImageFileFinder::resolveImagePath(bool, const KvChar*, KvString&) { return false; }
