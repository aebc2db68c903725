/*
 * Holds an image definition's file names, resolution and load state, and leaves the pixel work to
 * a wrapper made in the constructor. Since a background load may use the wrapper at the same time,
 * methods lock the mutex before they touch it, and answer with a default or an error when there is
 * none. Decoding is put off until a copy or an editable image is asked for. Reactors are called
 * without the mutex held, so state checked before such a call has to be checked again after it.
 */
#include "imp_raster_image_def.h"

#include "cadhost/kv_db_host.h"
#include "cadhost/kv_pal.h"
#include "imgenabler/kv_db_raster_image_def_reactors.h"
#include "module_services.h"
#include "temp_image_copies.h"

RasterImageDefImp* newImpRasterImageDef(KvDbRasterImageDef* owner, RasterImageDefImp* previous,
                                        RasterImageDefImp* next) {
  return new KvDbImpRasterImageDef(owner, previous, next);
}

KvDbImpRasterImageDef::KvDbImpRasterImageDef(KvDbRasterImageDef* owner, RasterImageDefImp* previous,
                                             RasterImageDefImp* next)
    : RasterImageDefImp(owner, previous, next) {
  const Lock lock(mutex_);
  wrapper_ = newPixorImageWrapper();
}

// A background load still running keeps the image state; it goes with the
// load instead of holding up the host's thread here.
KvDbImpRasterImageDef::~KvDbImpRasterImageDef() {
  imgenabler::removeTempCopy(localCopyPath_);
  Lock lock(mutex_, std::try_to_lock);
  if (lock.owns_lock()) wrapper_.reset();
}

// A definition outside any drawing has no database of its own; the working one then serves for
// finding its file.
KvDbDatabase* KvDbImpRasterImageDef::filesDatabase() const {
  if (KvDbDatabase* database = self()->database()) return database;
  return imgenabler::workingDatabase();
}

// More than a query: localReadablePath is called for its effect on localCopyPath_, and the path it
// returns is dropped. A path that is not on the network answers false before any of that.
bool KvDbImpRasterImageDef::hasLocalNetworkCopy(const KvString& path) {
  if (!PAL::FileSystem::isPathNetworkPath(path)) return false;
  localReadablePath(path);
  return !localCopyPath_.isEmpty();
}

// localCopyPath_ is handed over together with the result, so the member remembers a temporary copy
// that releaseLocalCopy or the destructor later removes.
KvString KvDbImpRasterImageDef::localReadablePath(const KvString& path) {
  KvString resolved;
  TempImageCopyService::resolveImagePath(resolved, path, localCopyPath_, filesDatabase());
  return resolved;
}

void KvDbImpRasterImageDef::releaseLocalCopy() { imgenabler::removeTempCopy(localCopyPath_); }

void KvDbImpRasterImageDef::assertRead() const { self()->assertReadEnabled(); }
// The flag is ignored here: callers passing false get the same write check as the others.
void KvDbImpRasterImageDef::assertWrite(bool) const { self()->assertWriteEnabled(); }

// Takes no lock itself, so callers hold the mutex. The loaded flag alone is not enough; the
// wrapper must also have a decoded image or an open file. A true answer implies that wrapper_ is
// not null.
bool KvDbImpRasterImageDef::hasImageData() const {
  return loaded_.load() && wrapper_ != nullptr && (wrapper_->isLoaded() || wrapper_->isFileOpen());
}

KvString KvDbImpRasterImageDef::sourceFileName() const {
  assertRead();
  return sourceFileName_;
}

KvString KvDbImpRasterImageDef::activeFileName() const {
  assertRead();
  return activeFileName_;
}

bool KvDbImpRasterImageDef::isLoaded() const {
  const Lock lock(mutex_);
  return hasImageData();
}

KvGeVector2d KvDbImpRasterImageDef::size() const {
  const Lock lock(mutex_);
  if (wrapper_ == nullptr) return size_;
  KvGeVector2d size;
  // size_ goes in as well, the same value that is answered when there is no wrapper.
  wrapper_->size(size.x, size.y, size_.x, size_.y);
  return size;
}

KvGiImageOrg KvDbImpRasterImageDef::organization() const {
  const Lock lock(mutex_);
  return wrapper_ != nullptr ? static_cast<KvGiImageOrg>(wrapper_->organization()) : kKvGiUnknownOrg;
}

int KvDbImpRasterImageDef::colorDepth() const {
  const Lock lock(mutex_);
  return wrapper_ != nullptr ? wrapper_->colorDepth() : 32;
}

Kv::ErrorStatus KvDbImpRasterImageDef::setResolutionMMPerPixel(const KvGeVector2d& resolution) {
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(resolution.x > 0.0) || !(resolution.y > 0.0)) return Kv::eInvalidInput;
  assertWrite();
  resolution_ = resolution;
  return Kv::eOk;
}

KvGeVector2d KvDbImpRasterImageDef::resolutionMMPerPixel() const {
  assertRead();
  return resolution_;
}

void KvDbImpRasterImageDef::setResolutionUnits(std::int32_t units) {
  assertWrite();
  units_ = units;
}

std::int32_t KvDbImpRasterImageDef::resolutionUnits() const {
  assertRead();
  return units_;
}

KvString KvDbImpRasterImageDef::fileType() const {
  assertRead();
  return fileTypeName_;
}

// The size is asked of the owner before the mutex is taken: the owner's
// size takes it too.
Kv::ErrorStatus KvDbImpRasterImageDef::loadThumbnail(std::uint16_t& width, std::uint16_t& height,
                                                     const std::uint8_t* palette, int paletteCount) {
  const KvString path = activeFileName_;
  // Tested before the size is asked for and the mutex taken, so a missing file ends the call
  // early.
  if (!imgenabler::isRegularFile(path)) return Kv::eInvalidInput;
  const KvGeVector2d size = self()->size();
  const Lock lock(mutex_);
  if (wrapper_ == nullptr) return Kv::eNotImplementedYet;
  // The resolution is passed in either case; the flag before it tells whether the definition has a
  // unit at all.
  return wrapper_->loadThumbnail(width, height, palette, paletteCount, size.x, size.y, path,
                                 units_ != KvDbRasterImageDef::kNone, resolution_.x, resolution_.y);
}

Kv::ErrorStatus KvDbImpRasterImageDef::unloadThumbnail() {
  assertWrite(false);
  const Lock lock(mutex_);
  return wrapper_ != nullptr ? wrapper_->unloadThumbnail() : Kv::eNotImplementedYet;
}

const std::uint8_t* KvDbImpRasterImageDef::createThumbnailBitmap(const std::uint8_t*& bitmapInfo,
                                                                 std::uint8_t brightness, std::uint8_t contrast,
                                                                 std::uint8_t fade) {
  // Cleared first, so that the caller does not keep an old pointer when there is no wrapper.
  bitmapInfo = nullptr;
  const Lock lock(mutex_);
  return wrapper_ != nullptr ? wrapper_->createThumbnailBitmap(bitmapInfo, brightness, contrast, fade) : nullptr;
}

Pixor::FileReadDescriptor* KvDbImpRasterImageDef::fileDescCopy() const {
  const Lock lock(mutex_);
  return wrapper_ != nullptr ? wrapper_->fileDescCopy() : nullptr;
}

// A decoded image is copied; with only its file open the image is decoded
// first when the caller forces it or nothing is decoded yet. A decode that
// fails for good gives the file up.
Pixor::Image* KvDbImpRasterImageDef::imageCopy(bool force) const {
  assertRead();
  const Lock lock(mutex_);
  if (wrapper_ == nullptr || !hasImageData()) return nullptr;
  if (wrapper_->isLoaded()) return wrapper_->imageCopy();
  if (!force && !wrapper_->isFileOpen()) return nullptr;
  const Kv::ErrorStatus status = wrapper_->load();
  // Only eInvalidInput counts as final. After any other failure the caller gets null, but the
  // decode is not given up and a later call may try again.
  if (status == Kv::eInvalidInput) {
    state_->giveUpDecode();
    return nullptr;
  }
  return status == Kv::eOk ? wrapper_->imageCopy() : nullptr;
}

// Hands out the image for editing, decoding it first if only the file is open. Until closeImage
// ends the edit, forceImageFileClosed and erasing answer eAlreadyOpenForEdit. A definition with no
// image data gives eNotApplicable, and image stays null on each early return.
Kv::ErrorStatus KvDbImpRasterImageDef::openImage(Pixor::Image*& image) {
  image = nullptr;
  assertWrite();
  const Lock lock(mutex_);
  if (wrapper_ == nullptr) return Kv::eNotImplementedYet;
  if (!hasImageData()) return Kv::eNotApplicable;
  if (!wrapper_->isLoaded()) {
    const Kv::ErrorStatus status = wrapper_->load();
    // Gives up the decode as imageCopy does; the next line then returns the error to the caller.
    if (status == Kv::eInvalidInput) state_->giveUpDecode();
    if (status != Kv::eOk) return status;
  }
  return wrapper_->openImage(image);
}

Kv::ErrorStatus KvDbImpRasterImageDef::closeImage() {
  assertWrite();
  const Lock lock(mutex_);
  return wrapper_ != nullptr ? wrapper_->closeImage() : Kv::eNotImplementedYet;
}

// A definition that already shows an image or has its file open keeps it:
// a new image would leave the old file's readers behind.
Kv::ErrorStatus KvDbImpRasterImageDef::setImage(const Pixor::Image* image, const Pixor::FileReadDescriptor* descriptor,
                                                bool modify) {
  assertWrite();
  const Lock lock(mutex_);
  if (wrapper_ == nullptr) return Kv::eNotImplementedYet;
  if (hasImageData()) return Kv::eAlreadyOpenForEdit;
  // The wrapper changes the flag through a plain bool, so the value is taken out of loaded_ here
  // and stored back after the call.
  bool loaded = loaded_.load();
  const Kv::ErrorStatus status =
      wrapper_->setImage(image, descriptor, modify, sourceFileName_, activeFileName_, loaded);
  loaded_.store(loaded);
  // Every status except eInvalidInput counts as the image having been taken: the flag is then set
  // whatever the wrapper left in it, and the properties are read again while the mutex is still
  // held.
  if (status != Kv::eInvalidInput) {
    loaded_.store(true);
    refreshImageProperties();
  }
  return status;
}

Kv::ErrorStatus KvDbImpRasterImageDef::setUndoStoreSize(unsigned count) {
  assertWrite(false);
  const Lock lock(mutex_);
  if (wrapper_ == nullptr) return Kv::eNotImplementedYet;
  wrapper_->setUndoStoreSize(count);
  return Kv::eOk;
}

unsigned KvDbImpRasterImageDef::undoStoreSize() const {
  const Lock lock(mutex_);
  return wrapper_ != nullptr ? wrapper_->undoStoreSize() : 0;
}

bool KvDbImpRasterImageDef::imageModified() const {
  const Lock lock(mutex_);
  return wrapper_ != nullptr && wrapper_->imageModified();
}

Kv::ErrorStatus KvDbImpRasterImageDef::setImageModified(bool modified) {
  const Lock lock(mutex_);
  if (wrapper_ == nullptr) return Kv::eNotImplementedYet;
  wrapper_->setImageModified(modified);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbImpRasterImageDef::forceImageFileClosed(bool modifyUndo) {
  const Lock lock(mutex_);
  // Covers a missing wrapper too, which is why the lines below use it without a null test.
  if (!hasImageData()) return Kv::eInvalidInput;
  if (wrapper_->isImageOpen()) return Kv::eAlreadyOpenForEdit;
  assertWrite(modifyUndo);
  return wrapper_->handOverToToolkit();
}

// Erasing goes in a fixed order: refuse while the image is being edited, let the reactors veto,
// announce the detached file, then release it and unload. Both refusals come before anything has
// changed, so a refused erase needs no undoing.
Kv::ErrorStatus KvDbImpRasterImageDef::subErase(bool erasing) {
  if (erasing) {
    // The image handed out for editing stays until its editor closes it.
    const Lock lock(mutex_);
    // The lock's block ends here so that the mutex is free while the reactors are asked; one that
    // called back for the size, for instance, would need it.
    if (wrapper_ != nullptr && wrapper_->isImageOpen()) return Kv::eAlreadyOpenForEdit;
  }
  if (erasing && askDeleteImage(KvDbRasterImageDefReactor::kErase)) return Kv::eVetoed;
  if (erasing) {
    notifyFileDetached(sourceFileName_);
    // A second lock, because the mutex was free during the notifications. It is passed to
    // releaseImageFile, which can let it go for a while.
    Lock lock(mutex_);
    if (wrapper_ != nullptr && wrapper_->isFileOpen()) releaseImageFile(lock);
    // The mutex was let go while the reactors heard of the file: look again.
    if (wrapper_ != nullptr) wrapper_->unload();
    return Kv::eOk;
  }
  // Undoing an erase: a definition still marked as loaded announces its file again and reads the
  // picture back. This runs without the mutex, as the owner's load and the reactors may come back
  // into this object.
  if (loaded_.load()) {
    notifyFileAttached(sourceFileName_);
    // If the file cannot be read any more the mark is dropped, so hasImageData answers false; the
    // unerase itself still succeeds.
    if (self()->load() != Kv::eOk) loaded_.store(false);
  }
  return Kv::eOk;
}
