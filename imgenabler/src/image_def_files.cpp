// Finding a definition's file and opening it: from the name the drawing
// stores to the path the wrapper opens.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_ad_internal_services.h"
#include "image_file_finder.h"
#include "temp_image_copies.h"
#include "imgenabler/kv_db_raster_image_def_reactors.h"
#include "drawing_paths.h"
#include "imp_raster_image_def.h"
#include "module_services.h"

namespace {

using imgenabler::drawingFilePath;
using imgenabler::isRelativeName;
using imgenabler::pathOf;
using imgenabler::textOf;


bool isUrl(const KvString& name) {
  const KvDbHostApplicationServices* services = kvdbHostApplicationServices();
  return services != nullptr && !name.isEmpty() && services->isURL(name.text());
}



// Resolution units of the toolkit (per centimetre, per inch) as image units.
std::int32_t imageUnitsOfToolkitUnit(int unit) {
  switch (unit) {
    case 1: return KvDbRasterImageDef::kCentimeter;
    case 2: return KvDbRasterImageDef::kInch;
    default: return KvDbRasterImageDef::kNone;
  }
}

// The local file a remote active name stands for: the host's local file
// of the URL, the name itself when it is no remote file; empty when the
// host cannot give one.
KvString localFileOf(const KvString& active) {
  const KvDbHostApplicationServices* services = kvdbHostApplicationServices();
  if (services == nullptr || !isUrl(active)) return active;
  KvString local;
  switch (services->getRemoteFile(active.text(), local, false)) {
    case kKvRemoteFileDownloaded:
    case kKvRemoteFileCached:
    case kKvRemoteFileLocal: return local;
    case kKvNotRemoteFile: return active;
    default: return KvString();
  }
}

// The URL of a file named relative to a drawing that came from a URL.
KvString urlBesideDrawing(const KvString& drawingUrl, const KvString& source) {
  std::u16string url(drawingUrl.view());
  const std::size_t slash = url.rfind(u'/');
  if (slash == std::u16string::npos) return KvString();
  std::u16string relative(source.view());
  std::replace(relative.begin(), relative.end(), u'\\', u'/');
  url = url.substr(0, slash + 1) + relative;
  return KvString(url.c_str());
}

}  // namespace

void normalizeUrlSeparators(KvString& text) {
  static constexpr const KvChar* kSchemes[] = {u"http:", u"https:", u"ftp:", u"file:"};
  bool url = false;
  for (const KvChar* scheme : kSchemes) url = url || text.view().find(scheme) != std::u16string_view::npos;
  if (!url) return;
  std::u16string changed(text.view());
  for (KvChar& ch : changed) {
    if (ch == u'\\') ch = u'/';
  }
  text.assign(changed.data(), static_cast<std::uint32_t>(changed.size()));
}

namespace {

// Drawings store either separator; both name the same folder step.
std::filesystem::path portablePath(const KvString& name) {
  std::string text = kvStringToUtf8(name);
  for (char& ch : text) {
    if (ch == '\\') ch = '/';
  }
  return std::filesystem::path(text);
}

std::optional<KvString> existingFullPath(const std::filesystem::path& candidate) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(candidate, error)) return std::nullopt;
  const std::filesystem::path full = std::filesystem::absolute(candidate, error).lexically_normal();
  if (error) return std::nullopt;
  return textOf(full);
}

}  // namespace

// In order: the file reactors; a URL as it is; the host's find-file
// service; the name against the drawing's folder (or as given); the
// module's finder; the bare name in the drawing's folder; and last the
// finder's search of the search folders and the base folder. Every
// search is logged with what it found.
KvString KvDbImpRasterImageDef::searchForActivePath() {
  assertWrite();
  const KvString found = findActivePath();
  kvdbLogFindFileResult(sourceFileName_.text(), found.text());
  return found;
}

KvString KvDbImpRasterImageDef::findActivePath() {
  bool found = false;
  KvString supplied;
  if (resolveActivePathByReactors(sourceFileName_, nullptr, found, supplied)) return KvString();
  if (!supplied.isEmpty()) {
    activeFileName_ = supplied;
    return activeFileName_;
  }
  activeFileName_.clear();
  if (sourceFileName_.isEmpty()) return KvString();
  if (isUrl(sourceFileName_)) {
    activeFileName_ = sourceFileName_;
    return activeFileName_;
  }
  KvDbDatabase* database = filesDatabase();
  const KvString drawingPath = drawingFilePath(database);
  if (KvDbHostApplicationServices* services = kvdbHostApplicationServices()) {
    KvChar buffer[4096];
    if (services->findFile(buffer, 4096, sourceFileName_.text(), database, KvDbHost::kImageFile) == Kv::eOk) {
      activeFileName_ = buffer;
      return activeFileName_;
    }
  }
  const std::string source = kvStringToUtf8(sourceFileName_);
  const bool relative = isRelativeName(source);
  const std::filesystem::path drawingFolder =
      drawingPath.isEmpty() ? std::filesystem::path() : pathOf(drawingPath).parent_path();
  const std::filesystem::path sourcePath = portablePath(sourceFileName_);
  // An image beside a drawing that came from a URL comes from beside it.
  KvString drawingUrl;
  KvDbHostApplicationServices* host = kvdbHostApplicationServices();
  const bool remoteDrawing =
      relative && host != nullptr && !drawingPath.isEmpty() && host->isRemoteFile(drawingPath.text(), drawingUrl);
  if (remoteDrawing) {
    const KvString imageUrl = urlBesideDrawing(drawingUrl, sourceFileName_);
    KvString local;
    const int transfer = imageUrl.isEmpty() ? kKvRemoteFileFailed : host->getRemoteFile(imageUrl.text(), local, false);
    if (transfer == kKvRemoteFileDownloaded || transfer == kKvRemoteFileCached) {
      activeFileName_ = imageUrl;
      return activeFileName_;
    }
  }
  const std::filesystem::path searched =
      relative && !drawingFolder.empty() ? drawingFolder / sourcePath : sourcePath;
  // A network file beside the drawing is read from its local copy.
  if (relative && !drawingFolder.empty()) {
    const KvString candidate = textOf(searched.lexically_normal());
    if (hasLocalNetworkCopy(candidate)) {
      activeFileName_ = candidate;
      return activeFileName_;
    }
  }
  if (!relative || !drawingFolder.empty()) {
    if (std::optional<KvString> full = existingFullPath(searched)) {
      activeFileName_ = *full;
      return activeFileName_;
    }
  }
  IKvImageFileFinder* finder = imgenabler::imageFileFinder();
  KvString resolved;
  if (finder != nullptr && finder->resolveImagePath(relative, sourceFileName_.text(), resolved)) {
    activeFileName_ = resolved;
    return activeFileName_;
  }
  const std::filesystem::path baseName = sourcePath.filename();
  if (!drawingFolder.empty() && !baseName.empty()) {
    const KvString candidate = textOf((drawingFolder / baseName).lexically_normal());
    if (hasLocalNetworkCopy(candidate)) {
      activeFileName_ = candidate;
      return activeFileName_;
    }
    if (std::optional<KvString> full = existingFullPath(drawingFolder / baseName)) {
      activeFileName_ = *full;
      return activeFileName_;
    }
  }
  KvString last;
  Kv::ErrorStatus status = Kv::eFileNotFound;
  if (kvadInternalServices() != nullptr) {
    if (finder != nullptr) {
      status = finder->searchImageFile(last, sourceFileName_.text(), textOf(baseName).text(), database);
    }
  } else if (KvDbHostApplicationServices* services = kvdbHostApplicationServices()) {
    KvChar buffer[4096];
    status = services->findFile(buffer, 4096, sourceFileName_.text(), database, KvDbHost::kImageFile);
    if (status == Kv::eOk) last = buffer;
  }
  if (status != Kv::eOk) return KvString();
  activeFileName_ = last;
  return activeFileName_;
}

Kv::ErrorStatus KvDbImpRasterImageDef::setSourceFileName(const KvChar* name) {
  // While the copy service walks the image dictionary the name is only
  // kept: the walk reloads the definitions it holds open itself.
  if (TempImageCopyService::isWalkingImageDictionary()) {
    assertWrite();
    sourceFileName_ = name != nullptr ? name : u"";
    return Kv::eDictionaryBusy;
  }
  return assignSourceFile(name, true);
}

Kv::ErrorStatus KvDbImpRasterImageDef::assignSourceFile(const KvChar* name, bool unloadWhenChanged) {
  const KvString oldSource = sourceFileName_;
  const KvString oldActive = activeFileName_;
  bool found = false;
  KvString newName(name != nullptr ? name : u"");
  KvString supplied;
  if (resolveSourcePathByReactors(oldSource, newName.text(), found, supplied)) return Kv::eFileNotUsable;
  if (!supplied.isEmpty()) newName = supplied;
  assertWrite();
  // The old file's copy goes only once a new name is sure to be taken.
  releaseLocalCopy();
  sourceFileName_ = newName;
  notifyFileAttached(sourceFileName_);
  searchForActivePath();
  const KvString path = localFileOf(activeFileName_);
  if (path.isEmpty() && !activeFileName_.isEmpty()) return Kv::eFileNotUsable;
  if (openImageFile(path) != Kv::eOk) {
    const Lock lock(mutex_);
    refreshImageProperties();
    return path.isEmpty() ? Kv::eFileNotUsable : Kv::eInvalidInput;
  }
  {
    // The new file's properties, read before an unload lets it go.
    const Lock lock(mutex_);
    refreshImageProperties();
  }
  const bool changed = !(activeFileName_ == oldActive);
  if (changed && unloadWhenChanged && isLoaded()) unload(true);
  Lock lock(mutex_);
  releaseImageFile(lock);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbImpRasterImageDef::setActiveFileName(const KvChar* name) {
  assertWrite();
  bool found = false;
  KvString newName(name != nullptr ? name : u"");
  KvString supplied;
  if (resolveActivePathByReactors(sourceFileName_, newName.text(), found, supplied)) return Kv::eFileNotUsable;
  if (!supplied.isEmpty()) newName = supplied;
  supplied.clear();
  if (resolveSourcePathByReactors(sourceFileName_, newName.text(), found, supplied)) return Kv::eFileNotUsable;
  if (!supplied.isEmpty()) newName = supplied;
  if (!imgenabler::isRegularFile(newName)) return Kv::eInvalidInput;
  Lock lock(mutex_);
  if (wrapper_ == nullptr) return Kv::eNotImplementedYet;
  const Kv::ErrorStatus opened = wrapper_->openFile(newName);
  lock.unlock();
  notifyFileClosed(sourceFileName_);
  if (opened != Kv::eOk) return Kv::eInvalidInput;
  lock.lock();
  activeFileName_ = newName;
  refreshImageProperties();
  if (!hasImageData() && wrapper_ != nullptr && wrapper_->isFileOpen()) releaseImageFile(lock);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbImpRasterImageDef::openImageFile(const KvString& path) {
  bool found = false;
  KvString supplied;
  if (resolveActivePathByReactors(sourceFileName_, path.text(), found, supplied)) return Kv::eFileNotUsable;
  const KvString chosen = supplied.isEmpty() ? localReadablePath(path) : supplied;
  const Lock lock(mutex_);
  if (wrapper_ == nullptr) return Kv::eNotImplementedYet;
  wrapper_->closeFile();
  const Kv::ErrorStatus status = wrapper_->openReadableFile(chosen);
  if (status != Kv::eOk) return status;
  return wrapper_->isFileOpen() ? wrapper_->verifyFile() : Kv::eNothingProduced;
}

void KvDbImpRasterImageDef::refreshImageProperties() {
  if (wrapper_ == nullptr) return;
  wrapper_->size(size_.x, size_.y, size_.x, size_.y);
  if (wrapper_->isFileOpen()) {
    KvString typeName;
    int unit = 0;
    double pixelWidth = 0.0;
    double pixelHeight = 0.0;
    wrapper_->getFileInfo(typeName, unit, pixelWidth, pixelHeight, size_.x, size_.y);
    fileTypeName_ = typeName;
    if (pixelWidth > 0.0 && pixelHeight > 0.0) resolution_ = KvGeVector2d(pixelWidth, pixelHeight);
    units_ = imageUnitsOfToolkitUnit(unit);
    return;
  }
  fileTypeName_.clear();
  if (units_ == KvDbRasterImageDef::kNone && size_.x != 0.0) resolution_ = KvGeVector2d(1.0 / size_.x, 1.0 / size_.x);
}

void KvDbImpRasterImageDef::releaseImageFile(Lock& lock) {
  if (wrapper_ == nullptr) return;
  const bool wasOpen = wrapper_->isFileOpen();
  wrapper_->releaseFile();
  if (!wasOpen) return;
  lock.unlock();
  notifyFileClosed(sourceFileName_);
  lock.lock();
}

Kv::ErrorStatus KvDbImpRasterImageDef::load() {
  KvString path = activeFileName_;
  {
    const Lock lock(mutex_);
    if (wrapper_ == nullptr) return Kv::eNotImplementedYet;
    if (hasImageData() && (wrapper_->isFileOpen() || (wrapper_->isLoaded() && path.isEmpty()))) return Kv::eOk;
  }
  bool searched = false;
  if (path.isEmpty() && !sourceFileName_.isEmpty()) {
    path = searchForActivePath();
    searched = true;
  }
  const KvString local = localFileOf(path);
  if (local.isEmpty() && !path.isEmpty()) return Kv::eFileNotUsable;
  if (const Kv::ErrorStatus status = openImageFile(local); status != Kv::eOk) return status;
  if (searched) {
    const Lock lock(mutex_);
    refreshImageProperties();
  }
  assertWrite();
  loaded_.store(true);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbImpRasterImageDef::unload(bool modifyUndo) {
  {
    // The image handed out for editing stays until its editor closes it.
    const Lock lock(mutex_);
    if (wrapper_ != nullptr && wrapper_->isImageOpen()) return Kv::eAlreadyOpenForEdit;
  }
  if (askDeleteImage(KvDbRasterImageDefReactor::kUnload)) return Kv::eVetoed;
  if (KvAdInternalServices* services = kvadInternalServices()) {
    services->definitionUnloading(self()->objectId(), self()->database());
  }
  assertWrite(modifyUndo);
  Lock lock(mutex_);
  if (wrapper_ != nullptr) releaseImageFile(lock);
  // The mutex was let go while the reactors heard of the file: look again.
  if (wrapper_ != nullptr) {
    wrapper_->unload();
    wrapper_->setImageModified(false);
  }
  loaded_.store(false);
  lock.unlock();
  releaseLocalCopy();
  return Kv::eOk;
}
