#include "addin_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <json/value.h>

#include "code_file_check.h"
#include "estimating/addins.h"
#include "strict_json.h"
#include "win/bounded_read.h"
#include "win/sealed_copy.h"
#include "win/utf8.h"

namespace Norvane::Estimating::Plugdock {
namespace {

constexpr int kMaxManifestDepth = 4;

std::wstring Wide(const std::string& text) { return Text::Utf8ToWideLossy(text); }

// A name from the manifest as the menu will show it: non-empty, bounded, no
// control characters.
bool UsableName(const std::wstring& name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  for (const wchar_t c : name) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Lexically inside the folder: relative, and no part that climbs out or is empty.
bool StaysInside(const std::filesystem::path& relative) {
  if (relative.empty() || relative.is_absolute() || relative.has_root_path()) return false;
  for (const std::filesystem::path& part : relative) {
    if (part.empty() || part == ".." || part == ".") return false;
  }
  return true;
}

bool ReadEntry(const Json::Value& value, ManifestEntry& entry, std::wstring& error) {
  if (!value.isObject() || !value["name"].isString() || !value["library"].isString()) {
    error = L"an entry is not an object with the texts \"name\" and \"library\"";
    return false;
  }
  const std::optional<std::wstring> name = Text::Utf8ToWide(value["name"].asString());
  const std::optional<std::wstring> library = Text::Utf8ToWide(value["library"].asString());
  if (!name || !library || !UsableName(*name)) {
    error = L"an entry's name is empty, too long or not text";
    return false;
  }
  if (!StaysInside(std::filesystem::path(*library))) {
    error = L"the library of \"" + *name + L"\" lies outside the add-in folder";
    return false;
  }
  entry = ManifestEntry{*name, *library};
  return true;
}

}  // namespace

bool ReadManifest(const std::filesystem::path& folder, std::vector<ManifestEntry>& entries, std::wstring& error) {
  const std::filesystem::path file = folder / kManifestFile;
  std::string bytes;
  std::string reason;
  if (Win::ReadLimitedFile(file, kMaxManifestBytes, bytes, reason) != Win::LimitedRead::kRead) {
    error = L"cannot read " + file.wstring() + L": " + Wide(reason);
    return false;
  }
  Json::Value manifest;
  if (!ParseStrictJson(bytes, kMaxManifestDepth, manifest, reason)) {
    error = file.wstring() + L": " + Wide(reason);
    return false;
  }
  const Json::Value& list = manifest.isObject() ? manifest["addins"] : Json::Value::nullSingleton();
  if (!list.isArray()) {
    error = file.wstring() + L": no list \"addins\"";
    return false;
  }
  if (list.size() > kMaxAddins) {
    error = file.wstring() + L": more than " + std::to_wstring(kMaxAddins) + L" add-ins";
    return false;
  }
  std::vector<ManifestEntry> read;
  for (const Json::Value& value : list) {
    ManifestEntry entry;
    if (!ReadEntry(value, entry, error)) {
      error = file.wstring() + L": " + error;
      return false;
    }
    read.push_back(std::move(entry));
  }
  entries = std::move(read);
  return true;
}

std::shared_ptr<AddinLibrary> AddinLibrary::open(const std::filesystem::path& folder, const std::wstring& relative,
                                                 std::wstring& reason) {
  const std::filesystem::path path = folder / std::filesystem::path(relative);
  if (!StaysInside(std::filesystem::path(relative))) {
    reason = path.wstring() + L" lies outside the add-in folder";
    return nullptr;
  }
  std::shared_ptr<AddinLibrary> library(new AddinLibrary);
  library->path_ = path;
  // No link as the library itself: what is verified is the file the manifest names.
  const Win::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  struct stat status {};
  if (!file || ::fstat(file.get(), &status) != 0) {
    reason = path.wstring() + L" cannot be opened: " + Wide(std::strerror(errno));
    return nullptr;
  }
  if (!S_ISREG(status.st_mode)) {
    reason = path.wstring() + L": " + Wide(Win::NotRegularFileText(status.st_mode));
    return nullptr;
  }
  // Verified and loaded from one sealed copy: whoever may write the file can
  // rewrite it in place after the check, but not the bytes the loader maps.
  library->fd_ = Win::SealedCopyOf(file.get(), path.filename().string(), kMaxLibraryBytes);
  if (!library->fd_) {
    reason = path.wstring() + (errno == EFBIG ? L" is larger than " + std::to_wstring(kMaxLibraryBytes >> 20) +
                                                    L" MiB, more than an add-in may be"
                                              : L" cannot be copied for loading: " + Wide(std::strerror(errno)));
    return nullptr;
  }
  std::wstring why;
  if (!VerifyCodeFile(library->fd_.get(), why)) {
    reason = path.wstring() + L" " + why;
    return nullptr;
  }
  if (!library->takeUnusedName(reason)) return nullptr;
  library->handle_ = ::dlopen(library->loadedName().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library->handle_ == nullptr) {
    const char* error = ::dlerror();
    reason = path.wstring() + L" cannot be loaded: " + Wide(error != nullptr ? error : "unknown error");
    return nullptr;
  }
  library->execute_ = reinterpret_cast<NorvaneAddinExecute>(::dlsym(library->handle_, NORVANE_ADDIN_EXECUTE_SYMBOL));
  library->unload_ = reinterpret_cast<NorvaneAddinUnload>(::dlsym(library->handle_, NORVANE_ADDIN_UNLOAD_SYMBOL));
  if (library->execute_ == nullptr) {
    reason = path.wstring() + L" has no entry point " + Wide(NORVANE_ADDIN_EXECUTE_SYMBOL);
    return nullptr;
  }
  return library;
}

std::string AddinLibrary::loadedName() const { return "/proc/self/fd/" + std::to_string(fd_.get()); }

// The loader knows a library by the name it was opened with and hands back
// the library already loaded under that name. A library that could not be
// unloaded keeps its /proc/self/fd name after its descriptor closed, so a
// later library whose copy got that number would silently run the old code
// in place of the verified one. Moving to a number no loaded library
// is named after avoids that.
bool AddinLibrary::takeUnusedName(std::wstring& reason) {
  constexpr int kMaxMoves = 64;
  std::vector<Win::UniqueFd> held;  // numbers already taken stay taken until a free one is found
  for (int move = 0; move < kMaxMoves; ++move) {
    void* loaded = ::dlopen(loadedName().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (loaded == nullptr) return true;
    ::dlclose(loaded);
    Win::UniqueFd moved(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, fd_.get() + 1));
    if (!moved) break;
    held.push_back(std::exchange(fd_, std::move(moved)));
  }
  reason = path_.wstring() + L" cannot be loaded: no unused name for it";
  return false;
}

AddinLibrary::~AddinLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void AddinLibrary::unload() {
  if (NorvaneAddinUnload entry = std::exchange(unload_, nullptr)) entry();
}

}  // namespace Norvane::Estimating::Plugdock
