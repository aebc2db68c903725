// The module's definition implementation: file names, size, resolution,
// the loaded wish, and the wrapper that holds the file and the decoded
// image under the definition's mutex. Filing lives in image_def_filing.cpp,
// the reactor walks in image_def_reactors.cpp, finding and opening files in
// image_def_files.cpp.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "imgenabler/kv_db_raster_image_def.h"
#include "pixor_image_wrapper.h"

// What a definition shares with its background loads: the loaded wish,
// the mutex that serialises every wrapper call, and the wrapper.
struct DefinitionImageState {
  std::atomic<bool> loaded{false};
  std::mutex mutex;
  std::unique_ptr<PixorImageWrapper> wrapper;
  // A file that cannot be decoded is given up for good: its image and file
  // go and the wish to show it is cleared, but the wrapper stays, so a
  // thumbnail it handed out lives on. With the mutex held.
  void giveUpDecode() {
    if (wrapper != nullptr) wrapper->unload();
    loaded.store(false);
  }
};

class KvDbImpRasterImageDef : public RasterImageDefImp {
 public:
  KvDbImpRasterImageDef(KvDbRasterImageDef* owner, RasterImageDefImp* previous, RasterImageDefImp* next);
  ~KvDbImpRasterImageDef() override;
  KvDbImpRasterImageDef(const KvDbImpRasterImageDef&) = delete;
  KvDbImpRasterImageDef& operator=(const KvDbImpRasterImageDef&) = delete;

  static constexpr const KvChar* kId = u"KVPQV";
  const KvChar* id() const override { return kId; }

  Kv::ErrorStatus subErase(bool erasing) override;
  void subClose() override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  KvGiSentScanLines* makeScanLines(const KvGiRequestScanLines& request, const KvGeMatrix2d& pixelToScreen,
                                   KvGePoint2dArray* clip, bool draft, bool transparency, double brightness,
                                   double contrast, double fade) override;
  Kv::ErrorStatus setSourceFileName(const KvChar* name) override;
  Kv::ErrorStatus setActiveFileName(const KvChar* name) override;
  KvString searchForActivePath() override;
  KvString sourceFileName() const override;
  KvString activeFileName() const override;
  Kv::ErrorStatus embed() override { return Kv::eNotImplementedYet; }
  bool isEmbedded() const override { return false; }
  Kv::ErrorStatus load() override;
  Kv::ErrorStatus unload(bool modifyUndo) override;
  bool isLoaded() const override;
  bool shouldLoad() const override { return loaded_.load(); }
  KvGeVector2d size() const override;
  KvGiImageOrg organization() const override;
  int colorDepth() const override;
  Kv::ErrorStatus setResolutionMMPerPixel(const KvGeVector2d& resolution) override;
  KvGeVector2d resolutionMMPerPixel() const override;
  void setResolutionUnits(std::int32_t units) override;
  std::int32_t resolutionUnits() const override;
  KvString fileType() const override;
  int entityCount(bool* locked) const override;
  void updateEntities() const override;
  Kv::ErrorStatus loadThumbnail(std::uint16_t& width, std::uint16_t& height, const std::uint8_t* palette,
                                int paletteCount) override;
  Kv::ErrorStatus unloadThumbnail() override;
  const std::uint8_t* createThumbnailBitmap(const std::uint8_t*& bitmapInfo, std::uint8_t brightness,
                                            std::uint8_t contrast, std::uint8_t fade) override;
  Pixor::Image* imageCopy(bool force) const override;
  Pixor::FileReadDescriptor* fileDescCopy() const override;
  Kv::ErrorStatus openImage(Pixor::Image*& image) override;
  Kv::ErrorStatus closeImage() override;
  Kv::ErrorStatus setImage(const Pixor::Image* image, const Pixor::FileReadDescriptor* descriptor,
                           bool modify) override;
  Kv::ErrorStatus setUndoStoreSize(unsigned count) override;
  unsigned undoStoreSize() const override;
  Kv::ErrorStatus forceImageFileClosed(bool modifyUndo) override;
  bool imageModified() const override;
  Kv::ErrorStatus setImageModified(bool modified) override;
  Kv::ErrorStatus assignSourceFile(const KvChar* path, bool unloadWhenChanged) override;

  // The state a background load holds while it works.
  std::shared_ptr<DefinitionImageState> imageState() const { return state_; }
  // Local copies of network images (temp_image_copies.h), for the file
  // search. True when `path` is a network path that a local copy serves;
  // the copy is then the definition's local copy path.
  bool hasLocalNetworkCopy(const KvString& path);
  // The path to open for `path`: its local copy when one serves it (kept
  // as the definition's local copy path), else `path` itself.
  KvString localReadablePath(const KvString& path);
  // Deletes the definition's local copy, when it has one, and forgets it:
  // for a new file name and for unloading.
  void releaseLocalCopy();

  // Reactor walks (image_def_reactors.cpp).
  // True when a reactor keeps the image data.
  bool askDeleteImage(int event) const;
  void notifyFileAttached(const KvString& name) const;
  void notifyFileDetached(const KvString& name) const;
  void notifyFileClosed(const KvString& name) const;
  bool resolveActivePathByReactors(const KvString& sourceName, const KvChar* candidate, bool& found,
                                   KvString& path) const;
  bool resolveSourcePathByReactors(const KvString& oldSourceName, const KvChar* newName, bool& found,
                                   KvString& path) const;

 private:
  using Lock = std::unique_lock<std::mutex>;
  void assertRead() const;
  void assertWrite(bool undo = true) const;
  // The owner's database, or the host's working database for an owner
  // that is in none.
  KvDbDatabase* filesDatabase() const;
  // With the mutex held.
  bool hasImageData() const;
  void refreshImageProperties();
  // Releases the wrapper's file; tells the file reactors with the mutex
  // released, so `lock` is unlocked and locked again around them.
  void releaseImageFile(Lock& lock);
  Kv::ErrorStatus openImageFile(const KvString& path);
  // Takes the source name a record gives; true when the file may be loaded.
  bool takeSourceName(KvString name, bool oldRelease);
  // The search itself; searchForActivePath logs what it found.
  KvString findActivePath();

  KvString sourceFileName_;
  KvString activeFileName_;
  KvString fileTypeName_;
  KvString localCopyPath_;
  std::int32_t units_ = KvDbRasterImageDef::kNone;
  KvGeVector2d resolution_{0.0, 0.0};
  KvGeVector2d size_{1.0, 1.0};
  // Shared with the background loads of this definition, so a load still
  // queued or running when the definition goes works on state that lives.
  std::shared_ptr<DefinitionImageState> state_ = std::make_shared<DefinitionImageState>();
  std::atomic<bool>& loaded_ = state_->loaded;
  std::mutex& mutex_ = state_->mutex;
  std::unique_ptr<PixorImageWrapper>& wrapper_ = state_->wrapper;
};

RasterImageDefImp* newImpRasterImageDef(KvDbRasterImageDef* owner, RasterImageDefImp* previous,
                                        RasterImageDefImp* next);

// Backslashes of a URL become slashes; other text is left as it is.
void normalizeUrlSeparators(KvString& text);
