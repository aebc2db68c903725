/*
 * Keeps an image's opened file, its decoded pixels, its undo copies and its preview as separate
 * pieces of state, and answers questions about the image from the best piece at hand. A file is
 * opened first, which only describes it; load then decodes it, applies the transparency it states
 * and puts the result in the display store. Depth, organisation and size come from the displayed
 * image, then from the file, then from remembered or default values. State travels through a filer
 * as addresses or an undo number, so the write and read halves must file the same fields in the
 * same order. Toolkit exceptions are caught here and become statuses or nulls.
 */
#include "pixor_image_wrapper.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filer_parcels.h"
#include "image_thumbnails.h"
#include "imaging/kv_pixor_image_stores.h"
#include "imaging/pixor_codecs.h"
#include "imaging/pixor_services.h"

PixorImageWrapper::~PixorImageWrapper() = default;

namespace {

using Pixor::DataModel;
using Pixor::FileReadDescriptor;
using Pixor::Image;

// The undo store's limit until setUndoStoreSize gives another.
constexpr std::size_t kUndoImages = 10;
// From this side length on, the display store keeps a second copy so that
// drawing does not stall edits.
constexpr std::uint32_t kTwoCopiesSide = 8192;
// Resolutions at or below this count as none (the float epsilon the
// resolutions were once kept in).
constexpr double kResolutionEpsilon = static_cast<double>(1e-7f);
// Resolutions count pixels per centimetre or inch, so their inverse is a length in that unit and
// these factors bring it to millimetres.
constexpr double kMillimetresPerCentimetre = 10.0;
constexpr double kMillimetresPerInch = 25.4;

// File type names by a codec's usual extension; a codec whose extension
// is not listed goes by its own name.
struct TypeName {
  // Held without a dot and compared without regard to case.
  std::string_view extension;
  const KvChar* name;
};
// Several extensions may share one name, as DIB and RLE both give BMP. The search stops at the
// first match.
constexpr TypeName kTypeNames[] = {
    {"GIF", u"GIF"},   {"JPG", u"JPG"},    {"ECW", u"ECW"},   {"SID", u"SID"},   {"IG4", u"IG4"},   {"PCX", u"PCX"},
    {"PNG", u"PNG"},   {"RLC", u"RLC"},    {"BIL", u"BIL"},   {"TGA", u"TGA"},   {"TIF", u"TIFF"},  {"TIFF", u"TIFF"},
    {"PIC", u"PICT"},  {"PCT", u"PICT"},   {"PICT", u"PICT"}, {"BMP", u"BMP"},   {"DIB", u"BMP"},   {"RLE", u"BMP"},
    {"CAL", u"CALS1"}, {"CALS", u"CALS1"}, {"GP4", u"CALS1"}, {"MIL", u"CALS1"}, {"RST", u"CALS1"},
};

// The sizes are compared first because this form of std::equal reads as many characters of b as a
// has, and would run past a shorter b.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: toupper is undefined for a negative char, which a byte above 127
           // can be.
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

KvString fileTypeName(const Pixor::FormatCodec& codec) {
  // Only the codec's first extension is looked up; a codec that lists none goes straight to its
  // own name.
  if (!codec.extensions().empty()) {
    for (const TypeName& entry : kTypeNames) {
      if (equalsIgnoringCase(entry.extension, codec.extensions().front())) return entry.name;
    }
  }
  return kvStringFromUtf8(codec.name());
}

int colorDepthOf(const DataModel& model) {
  switch (model.pixelType()) {
    case Pixor::DataModelAttributes::k1Bit:
      return 1;
    case Pixor::DataModelAttributes::k8Bit:
      return 8;
    case Pixor::DataModelAttributes::k16Bit:
      return 16;
    case Pixor::DataModelAttributes::k64Bit:
      return 64;
    case Pixor::DataModelAttributes::k128Bit:
      return 128;
    // Takes 32-bit pixels and whatever type is not listed above.
    default:
      return 32;
  }
}

// 0 bitonal, 1 palette, 2 grey or colour of 16 or 32 bits, 3 the rest.
int organizationOf(const DataModel& model) {
  switch (model.type()) {
    case Pixor::kBitonalModel:
      return 0;
    case Pixor::kPaletteModel:
      return 1;
    case Pixor::kGrayModel:
      return 2;
    case Pixor::kRgbModel:
    case Pixor::kRgbaModel:
    case Pixor::kRgb16Model:
    case Pixor::kRgba16Model:
    case Pixor::kFloatModel: {
      // The depth decides for colour only: 32-bit RGBA gives 2 and 64-bit RGBA gives 3, while a
      // grey model is 2 at every depth.
      const int depth = colorDepthOf(model);
      return depth == 16 || depth == 32 ? 2 : 3;
    }
    default:
      return 3;
  }
}

// The pixel that stands for "nothing drawn": the top-left one, made clear
// when it has an alpha to clear.
std::vector<std::uint8_t> clearPixelOf(const Image& image) {
  // Reads pixel (0, 0), so the image must have at least one pixel.
  const Pixor::Rows& rows = image.rows();
  const std::uint8_t* first = rows.pixel(0, 0);
  std::vector<std::uint8_t> pixel(first, first + rows.layout().bytesPerPixel);
  // Both tests are needed: only at 32 bits is the alpha the single fourth byte. An RGBA pixel of
  // another depth is taken unchanged.
  if (image.dataModel().type() == Pixor::kRgbaModel &&
      image.dataModel().pixelType() == Pixor::DataModelAttributes::k32Bit) {
    // For example the bytes 10, 20, 30, 255 become 10, 20, 30, 0: the colour stays and only the
    // alpha goes.
    pixel[3] = 0;
  }
  return pixel;
}

// Null gives null, so callers need not test for a missing image or descriptor. Exceptions of the
// copy constructor pass through, which is why each caller here sits in a try block.
template <typename T>
std::unique_ptr<T> copyOf(const T* object) {
  if (object == nullptr) return nullptr;
  return std::make_unique<T>(*object);
}

class PixorImageWrapperImp : public PixorImageWrapper {
 public:
  // Copies put for a copy filer are registered under this wrapper's address. Those nobody took are
  // freed here, before the address can belong to another object.
  ~PixorImageWrapperImp() override { filer_parcels::dropCopiesOf(this); }

  bool isFileOpen() const override { return descriptor_ != nullptr; }
  bool imageModified() const override { return imageModified_; }
  bool isImageOpen() const override { return imageOpen_; }
  // Asks the store itself, so it can differ from the `loaded` argument of the filing methods,
  // which is the caller's own view.
  bool isLoaded() const override { return display_.image() != nullptr && display_.image()->isValid(); }

  Kv::ErrorStatus verifyFile() override;
  // Drops the pixels, the file and the undo images. The preview and the remembered organisation
  // and depth are kept.
  void unload() override {
    display_.clear();
    closeFile();
    undo_.clear();
  }
  // Does the same as releaseFile here: the descriptor goes and a displayed image stays.
  void closeFile() override { descriptor_.reset(); }
  void releaseFile() override { descriptor_.reset(); }
  Kv::ErrorStatus load() override;

  Kv::ErrorStatus readState(KvDbDwgFiler* filer, bool loaded) override;
  Kv::ErrorStatus writeState(KvDbDwgFiler* filer, bool loaded) override;

  void getFileInfo(KvString& fileType, int& resolutionUnit, double& pixelWidth, double& pixelHeight, double imageWidth,
                   double imageHeight) override;
  Kv::ErrorStatus openFile(const KvString& path) override;
  Kv::ErrorStatus openReadableFile(const KvString& path) override;
  Kv::ErrorStatus loadThumbnail(std::uint16_t& width, std::uint16_t& height, const std::uint8_t* palette,
                                int paletteCount, double imageWidth, double imageHeight, const KvString& fallbackPath,
                                bool aspect, double pixelWidth, double pixelHeight) override;
  Kv::ErrorStatus unloadThumbnail() override { return thumbnail_.unload(); }
  int colorDepth() const override;
  int organization() const override;
  void size(double& width, double& height, double defaultWidth, double defaultHeight) const override;
  const std::uint8_t* createThumbnailBitmap(const std::uint8_t*& bitmapInfo, std::uint8_t brightness,
                                            std::uint8_t contrast, std::uint8_t fade) override {
    return thumbnail_.createBitmap(bitmapInfo, brightness, contrast, fade);
  }

  Image* imageCopy() const override;
  FileReadDescriptor* fileDescCopy() const override;
  Kv::ErrorStatus openImage(Image*& image) override;
  Kv::ErrorStatus closeImage() override;
  Kv::ErrorStatus setImage(const Image* image, const FileReadDescriptor* descriptor, bool modified,
                           KvString& sourceFileName, KvString& activeFileName, bool& loaded) override;
  void setUndoStoreSize(unsigned count) override { undo_.setMaximum(count); }
  unsigned undoStoreSize() const override { return static_cast<unsigned>(undo_.maximum()); }
  void setImageModified(bool modified) override { imageModified_ = modified; }
  Kv::ErrorStatus handOverToToolkit() override;
  Image* image() const override { return display_.image(); }
  KvGiSentScanLines* makeScanLines(const KvGiRequestScanLines& request, const KvGeMatrix2d& pixelToRequest,
                                   const KvGePoint2dArray* clip, bool draft, bool transparency, double brightness,
                                   double contrast, double fade) override;
  // Besides answering callers, this flag decides in load whether the decoding is interactive.
  bool isLoading() const override { return loading_.load(); }
  void setLoading(bool loading) override { loading_.store(loading); }
  bool isMakingScanLines() const override { return makingScanLines_.load(); }
  void setMakingScanLines(bool making) override { makingScanLines_.store(making); }

 private:
  // The data model that answers for the image: the displayed image's, else
  // the file's, else none (the remembered values answer).
  const DataModel* currentModel() const;
  // The write and read functions are pairs: a field added to one must be added at the same place
  // in the other.
  Kv::ErrorStatus writeAddresses(KvDbDwgFiler* filer, bool loaded);
  Kv::ErrorStatus readAddresses(KvDbDwgFiler* filer);
  Kv::ErrorStatus writeUndo(KvDbDwgFiler* filer, bool loaded);
  Kv::ErrorStatus readUndo(KvDbDwgFiler* filer, bool loaded);

  // Null when no file is held; an image may still be displayed then.
  std::unique_ptr<FileReadDescriptor> descriptor_;
  // The preview with its bitmap and colour map.
  ImageThumbnail thumbnail_;
  // The number of the last image saved for undo. The first one gets 1, which leaves 0 free to mean
  // that no image was kept.
  std::int32_t undoCounter_ = 0;
  KvPixorImageUndoStore undo_{kUndoImages};
  KvPixorDisplayImageStore display_;
  // What the last file seen had, for when neither file nor image is held;
  // organisation 8 is none yet.
  int organization_ = 8;
  std::int16_t colorDepth_ = 32;
  // Decides whether a page filer takes the image along.
  bool imageModified_ = false;
  // Set from openImage to closeImage. While it is set, load and openImage refuse, and reading an
  // undo state leaves the displayed image alone.
  bool imageOpen_ = false;
  std::atomic<bool> loading_{false};
  std::atomic<bool> makingScanLines_{false};
};

// A descriptor keeps what the header said when it was made, so the file is
// described afresh to see what is on disk now.
Kv::ErrorStatus PixorImageWrapperImp::verifyFile() {
  if (descriptor_ != nullptr) {
    try {
      // Serves only for the test; the held descriptor is not replaced by it. An exception while
      // describing the file ends at the same close as a refusal.
      const FileReadDescriptor now(descriptor_->file(), nullptr);
      if (isAcceptedFile(now)) return Kv::eOk;
    } catch (const std::exception&) {
    }
  }
  closeFile();
  return Kv::eFileNotUsable;
}

Kv::ErrorStatus PixorImageWrapperImp::load() {
  if (descriptor_ == nullptr) return Kv::eInvalidInput;
  // The image handed out for editing stays until its editor closes it.
  if (imageOpen_) return Kv::eAlreadyOpenForEdit;
  // The old image goes before the new one is decoded, so a load that fails from here on leaves
  // nothing displayed.
  display_.clear();
  imageModified_ = false;

  std::unique_ptr<Image> image;
  // A load is interactive unless the loading flag is already set.
  const Kv::ErrorStatus status = readFileImage(descriptor_.get(), !isLoading(), image);
  if (status != Kv::eOk) return status;
  // The shorter side decides: 10000 × 8000 stays at one copy, 9000 × 8192 gets two. A store whose
  // count is no longer 1 keeps its setting.
  if (std::min(image->width(), image->height()) >= kTwoCopiesSide && display_.physicalCopies() == 1) {
    display_.setCopies(2, display_.scanLineCopies());
  }
  // The property is a temporary that lives until the end of this statement, so its raw pointer
  // holds good for the whole call.
  const Kv::ErrorStatus transparency =
      applyTransparency(image, descriptor_->getProperty(Pixor::kTransparencyProperty).get());
  if (transparency != Kv::eOk) return transparency;
  // Has to follow the transparency step, which may replace an RGB image by an RGBA one: the clear
  // pixel must have the layout of the image that is finally displayed.
  image->setClearPixel(clearPixelOf(*image));
  display_.set(std::move(image));
  return Kv::eOk;
}

void PixorImageWrapperImp::getFileInfo(KvString& fileType, int& resolutionUnit, double& pixelWidth, double& pixelHeight,
                                       double imageWidth, double /*imageHeight*/) {
  // Remembered while a source may still be held. With neither image nor file, organization and
  // colorDepth return the remembered values, so these two lines change nothing.
  organization_ = organization();
  colorDepth_ = static_cast<std::int16_t>(colorDepth());
  fileType =
      descriptor_ != nullptr && descriptor_->codec() != nullptr ? fileTypeName(*descriptor_->codec()) : KvString();

  // Without a stated resolution a pixel is a 1/width part of the image; a
  // zero width divides nothing.
  const auto unitless = [&] {
    // An image 200 wide gives a pixel size of 0.005 both ways, with unit 0 and no conversion to
    // millimetres.
    resolutionUnit = 0;
    pixelWidth = pixelHeight = imageWidth == 0.0 ? 0.0 : 1.0 / imageWidth;
  };
  const std::unique_ptr<Pixor::FormatCodecProperty> property =
      descriptor_ != nullptr ? descriptor_->getProperty(Pixor::kResolutionProperty) : nullptr;
  // The kind is tested before the cast below, which does no check of its own.
  if (property == nullptr || property->kind != Pixor::kResolutionProperty) return unitless();
  const auto& resolution = static_cast<const Pixor::ResolutionProperty&>(*property);
  const bool validX = resolution.x > kResolutionEpsilon;
  const bool validY = resolution.y > kResolutionEpsilon;
  // The x resolution is required; a valid y without it is not used.
  if (!validX) return unitless();

  // A unit other than 1 or 2 is reported as 0, and the sizes below then keep a factor of 1.
  resolutionUnit = resolution.unit == 1 || resolution.unit == 2 ? resolution.unit : 0;
  // Square pixels are assumed until a valid y resolution says otherwise. At 300 per inch this is
  // 1/300 inch, which ends as about 0.085 mm.
  pixelWidth = pixelHeight = 1.0 / resolution.x;
  if (validY) {
    // A file turned a quarter states its resolutions along its stored axes.
    (descriptor_->orientation() >= 4 ? pixelWidth : pixelHeight) = 1.0 / resolution.y;
  }
  const double millimetres = resolutionUnit == 1   ? kMillimetresPerCentimetre
                             : resolutionUnit == 2 ? kMillimetresPerInch
                                                   : 1.0;
  pixelWidth *= millimetres;
  pixelHeight *= millimetres;
}

Kv::ErrorStatus PixorImageWrapperImp::openFile(const KvString& path) {
  // Described before the held file is let go, but the held file goes either way: after a failure
  // no file is held.
  std::unique_ptr<FileReadDescriptor> descriptor = describeAcceptedFile(kvStringToUtf8(path));
  releaseFile();
  if (descriptor == nullptr) return Kv::eInvalidInput;
  descriptor_ = std::move(descriptor);
  return Kv::eOk;
}

Kv::ErrorStatus PixorImageWrapperImp::openReadableFile(const KvString& path) {
  // An empty path is answered before the held file is released, so that file stays; later failures
  // leave none.
  if (path.isEmpty()) return Kv::eFileNotUsable;
  releaseFile();
  const std::string file = kvStringToUtf8(path);
  // access answers 0 when reading is permitted. The test for an empty string covers a path whose
  // conversion yields nothing.
  if (file.empty() || ::access(file.c_str(), R_OK) != 0) return Kv::eFileNotUsable;
  descriptor_ = describeAcceptedFile(file);
  return descriptor_ != nullptr ? Kv::eOk : Kv::eFileNotUsable;
}

Kv::ErrorStatus PixorImageWrapperImp::loadThumbnail(std::uint16_t& width, std::uint16_t& height,
                                                    const std::uint8_t* palette, int paletteCount, double imageWidth,
                                                    double imageHeight, const KvString& fallbackPath, bool aspect,
                                                    double pixelWidth, double pixelHeight) {
  // An image that is present but not valid is passed as null, so the preview is made from the file
  // or the fallback path.
  const ThumbnailSource source{.displayed = isLoaded() ? display_.image() : nullptr,
                               .file = descriptor_.get(),
                               .imageWidth = imageWidth,
                               .imageHeight = imageHeight,
                               .fallbackPath = fallbackPath};
  const ThumbnailPixelShape shape{.keep = aspect, .width = pixelWidth, .height = pixelHeight};
  return thumbnail_.load(width, height, palette, paletteCount, source, shape);
}

// The displayed image comes first because its model can differ from its file's, for instance after
// transparency turned RGB into RGBA. The pointer belongs to the image or the descriptor and ends
// with it.
const DataModel* PixorImageWrapperImp::currentModel() const {
  if (isLoaded()) return &display_.image()->dataModel();
  if (descriptor_ != nullptr) return &descriptor_->dataModel();
  return nullptr;
}

int PixorImageWrapperImp::colorDepth() const {
  const DataModel* model = currentModel();
  return model != nullptr ? colorDepthOf(*model) : colorDepth_;
}

int PixorImageWrapperImp::organization() const {
  const DataModel* model = currentModel();
  return model != nullptr ? organizationOf(*model) : organization_;
}

void PixorImageWrapperImp::size(double& width, double& height, double defaultWidth, double defaultHeight) const {
  if (isLoaded()) {
    width = display_.image()->width();
    height = display_.image()->height();
  } else if (descriptor_ != nullptr) {
    width = descriptor_->width();
    height = descriptor_->height();
  } else {
    width = defaultWidth;
    height = defaultHeight;
  }
}

// The caller owns the copy. Null means either that nothing is displayed or that the copy failed.
Image* PixorImageWrapperImp::imageCopy() const {
  try {
    return copyOf(display_.image()).release();
  } catch (const std::exception&) {
    return nullptr;
  }
}

FileReadDescriptor* PixorImageWrapperImp::fileDescCopy() const {
  try {
    if (descriptor_ != nullptr) return copyOf(descriptor_.get()).release();
    // Without a held file, the descriptor the displayed image carries is copied, if it has one.
    // The caller owns the result.
    if (display_.image() != nullptr) return copyOf(display_.image()->fileDescriptor()).release();
    return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

Kv::ErrorStatus PixorImageWrapperImp::openImage(Image*& image) {
  if (imageOpen_) return Kv::eAlreadyOpenForEdit;
  // Nothing to edit: nothing is marked open or modified.
  image = display_.openImage();
  if (image == nullptr) return Kv::eNothingProduced;
  // Set on handing the image out, since edits are made through the pointer and are not seen here.
  imageModified_ = true;
  imageOpen_ = true;
  return Kv::eOk;
}

// The modified flag stays set, so a page filer still carries the edited image.
Kv::ErrorStatus PixorImageWrapperImp::closeImage() {
  if (!imageOpen_) return Kv::eNotOpenForEdit;
  display_.closeImage();
  imageOpen_ = false;
  return Kv::eOk;
}

// Everything is made before anything is kept, so a failure changes nothing.
Kv::ErrorStatus PixorImageWrapperImp::setImage(const Image* image, const FileReadDescriptor* descriptor, bool modified,
                                               KvString& sourceFileName, KvString& activeFileName, bool& loaded) {
  loaded = false;
  // An invalid image counts as none; the call can still succeed on the descriptor alone.
  const bool takesImage = image != nullptr && image->isValid();
  if (!takesImage && descriptor == nullptr) return Kv::eInvalidInput;
  std::unique_ptr<Image> displayed;
  std::unique_ptr<FileReadDescriptor> held;
  try {
    if (takesImage) displayed = copyOf(image);
    held = copyOf(descriptor);
    // A descriptor alone gets an image built from it only while the display is empty. If an image
    // is already displayed, that image stays, only the file changes and `loaded` remains false.
    if (held != nullptr && displayed == nullptr && display_.isEmpty()) {
      displayed = std::make_unique<Image>(*held, kImageTileSize);
    }
  } catch (const std::exception&) {
    return Kv::eInvalidInput;
  }

  if (held != nullptr) {
    activeFileName = kvStringFromUtf8(held->file().string());
    // A source name that is already there is kept; only an empty one takes the path of the new
    // file.
    if (sourceFileName.isEmpty()) sourceFileName = activeFileName;
    descriptor_ = std::move(held);
  } else {
    activeFileName.clear();
    sourceFileName.clear();
  }
  if (displayed != nullptr) {
    display_.set(std::move(displayed));
    loaded = true;
  }
  // The flag is only raised here: passing false does not clear an earlier modification.
  if (modified) imageModified_ = true;
  return Kv::eOk;
}

// This layer's descriptors keep no file open, so there is no file to close:
// the descriptor stays as it is.
Kv::ErrorStatus PixorImageWrapperImp::handOverToToolkit() {
  if (dynamic_cast<NvHostImageAppServicesTessel*>(getNvHostImageAppServices()) == nullptr) return Kv::eInvalidInput;
  PixorSession* session = getPixorSession();
  if (session == nullptr) return Kv::eInvalidInput;
  // Taken out of the store only after the services and the session were found, so eInvalidInput
  // leaves the image displayed. An invalid image is not adopted and is freed at the end.
  std::unique_ptr<Image> image = display_.release();
  if (image != nullptr && image->isValid()) session->adoptImage(std::move(image));
  return Kv::eOk;
}

Kv::ErrorStatus PixorImageWrapperImp::writeState(KvDbDwgFiler* filer, bool loaded) {
  if (filer == nullptr) return Kv::eInvalidInput;
  // The grouping of filer kinds must match readState, or a filer would be read in a layout it was
  // not written in.
  switch (filer->filerType()) {
    case KvDb::kCopyFiler:
    case KvDb::kPageFiler:
      return writeAddresses(filer, loaded);
    case KvDb::kUndoFiler:
      return writeUndo(filer, loaded);
    default:
      return filer->filerStatus();
  }
}

Kv::ErrorStatus PixorImageWrapperImp::readState(KvDbDwgFiler* filer, bool loaded) {
  if (filer == nullptr) return Kv::eInvalidInput;
  switch (filer->filerType()) {
    case KvDb::kCopyFiler:
    case KvDb::kPageFiler:
      return readAddresses(filer);
    case KvDb::kUndoFiler:
      return readUndo(filer, loaded);
    default:
      return filer->filerStatus();
  }
}

// A copy filer carries copies; a page filer takes a modified image and its
// file out of this wrapper, so the paged-out object keeps no pixels.
Kv::ErrorStatus PixorImageWrapperImp::writeAddresses(KvDbDwgFiler* filer, bool loaded) {
  std::uint64_t descriptorAddress = 0;
  std::uint64_t imageAddress = 0;
  try {
    if (filer->filerType() == KvDb::kCopyFiler) {
      // Both copies are made before either is put, so a failing copy leaves nothing in transit.
      std::unique_ptr<FileReadDescriptor> descriptor = copyOf(descriptor_.get());
      std::unique_ptr<Image> image = copyOf(display_.image());
      descriptorAddress = filer_parcels::put(filer, this, std::move(descriptor));
      imageAddress = filer_parcels::put(filer, this, std::move(image));
    } else if (loaded && isLoaded() && imageModified_) {
      undo_.clear();
      // Put without an owner, unlike the copies above, so that this wrapper's destructor does not
      // free what now belongs to the paged-out state.
      descriptorAddress = filer_parcels::put(filer, nullptr, std::move(descriptor_));
      imageAddress = filer_parcels::put(filer, nullptr, display_.release());
    }
  } catch (const std::exception&) {
    // A copy that was put before the failure is freed with this wrapper.
    return Kv::eNothingProduced;
  }
  // These six fields are read back by position in readAddresses, so order and types must agree.
  filer->writeBool(imageOpen_);
  filer->writeUInt64(descriptorAddress);
  filer->writeUInt64(imageAddress);
  filer->writeInt16(static_cast<std::int16_t>(organization_));
  filer->writeInt16(colorDepth_);
  filer->writeBool(imageModified_);
  return filer->filerStatus();
}

// The addresses are taken only from the registry of what this filer
// carried; a value read from anywhere else finds nothing.
Kv::ErrorStatus PixorImageWrapperImp::readAddresses(KvDbDwgFiler* filer) {
  // Every local starts with a defined value, since a read that fails may leave it unfilled.
  bool open = false;
  std::uint64_t descriptorAddress = 0;
  std::uint64_t imageAddress = 0;
  std::int16_t organization = 0;
  std::int16_t depth = 0;
  bool modified = false;
  filer->readBool(&open);
  filer->readUInt64(&descriptorAddress);
  filer->readUInt64(&imageAddress);
  filer->readInt16(&organization);
  filer->readInt16(&depth);
  filer->readBool(&modified);
  // Taken whatever the status, so a failed read leaves nothing behind.
  std::unique_ptr<FileReadDescriptor> descriptor = filer_parcels::takeDescriptor(filer, descriptorAddress);
  std::unique_ptr<Image> image = filer_parcels::takeImage(filer, imageAddress);
  // One check after all the reads is enough, as no member has changed yet. On failure the two
  // objects taken are freed on return and the wrapper keeps its former state.
  const Kv::ErrorStatus status = filer->filerStatus();
  if (status != Kv::eOk) return status;
  imageOpen_ = open;
  descriptor_ = std::move(descriptor);
  display_.set(std::move(image));
  organization_ = organization;
  colorDepth_ = depth;
  imageModified_ = modified;
  return status;
}

Kv::ErrorStatus PixorImageWrapperImp::writeUndo(KvDbDwgFiler* filer, bool loaded) {
  std::int32_t number = 0;
  if (loaded && isLoaded()) {
    try {
      // The counter rises only once the save succeeded. From counter 4 the image is saved as 5 and
      // 5 is filed; if the save throws, the counter stays 4 and 0 is filed.
      undo_.save(undoCounter_ + 1, *display_.image());
      number = ++undoCounter_;
    } catch (const std::exception&) {
      number = 0;
    }
  }
  filer->writeInt32(number);
  filer->writeBool(imageModified_);
  return filer->filerStatus();
}

// Undoing to a state that kept no image (number 0 among them) reloads the
// file, which holds the image as it was before any edit.
Kv::ErrorStatus PixorImageWrapperImp::readUndo(KvDbDwgFiler* filer, bool loaded) {
  std::int32_t number = 0;
  bool modified = false;
  filer->readInt32(&number);
  filer->readBool(&modified);
  const Kv::ErrorStatus status = filer->filerStatus();
  if (status != Kv::eOk) return status;
  imageModified_ = modified;
  // An image open for editing is its editor's until closed.
  if (!loaded || imageOpen_) return status;
  // Null also when the number was filed but its image is no longer in the store.
  const Image* stored = undo_.find(number);
  if (stored == nullptr) {
    // The modified flag is cleared because what is shown next is the file's own image. If loading
    // fails nothing is displayed, and the answer is still the filer's status.
    display_.clear();
    imageModified_ = false;
    load();
    return status;
  }
  // Nothing is copied when the stored image is itself the displayed one. Otherwise an image must
  // be displayed already or the file must load; if it does not, the stored image is not restored.
  if (stored == display_.image() || !(isLoaded() || load() == Kv::eOk)) return status;
  try {
    // A copy is displayed so that the stored image remains for another undo, untouched by later
    // edits.
    display_.set(copyOf(stored));
  } catch (const std::exception&) {
    return Kv::eNothingProduced;
  }
  // A load on the way cleared the flag; the restored image is as it was.
  imageModified_ = modified;
  return status;
}

}  // namespace

// The implementing class is local to this source, so other code creates wrappers through this
// function and uses the base class.
std::unique_ptr<PixorImageWrapper> newPixorImageWrapper() { return std::make_unique<PixorImageWrapperImp>(); }

namespace {

// Rounds to the nearest whole number and holds it in 0 to 100: 49.5 gives 50, -3 gives 0. Clamping
// comes before the narrowing, as 300 would otherwise wrap to 44.
std::uint8_t adjustment(double value) {
  return static_cast<std::uint8_t>(std::clamp<long>(std::lround(value), 0L, 100L));
}

}  // namespace

KvGiSentScanLines* PixorImageWrapperImp::makeScanLines(const KvGiRequestScanLines& request,
                                                       const KvGeMatrix2d& pixelToRequest, const KvGePoint2dArray* clip,
                                                       bool draft, bool transparency, double brightness,
                                                       double contrast, double fade) {
  const Image* displayed = display_.image();
  RiVuvUraZerodara* services = getRiVuvUraZerodara();
  KvGeMatrix2d toImage;
  // The inversion is tried last and fills toImage. The transform given leads from image pixels to
  // the request, while rendering needs the image point under each requested pixel: if the
  // transform doubles sizes, request pixel 10 lies at image pixel 5.
  if (displayed == nullptr || !displayed->isValid() || services == nullptr || !pixelToRequest.inverse(toImage)) {
    return nullptr;
  }
  PixorScanLineRequest render;
  render.minX = request.pixelMinX;
  render.minY = request.pixelMinY;
  render.maxX = request.pixelMaxX;
  render.maxY = request.pixelMaxY;
  // Two rows of three hold the whole affine part of the matrix.
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 3; ++column) render.toImage[row][column] = toImage.entry[row][column];
  }
  if (clip != nullptr) {
    // A null clip leaves this list empty, which stands for the whole image.
    for (const KvGePoint2d& point : *clip) render.clip.emplace_back(point.x, point.y);
  }
  render.draft = draft;
  render.transparency = transparency;
  render.brightness = adjustment(brightness);
  render.contrast = adjustment(contrast);
  render.fade = adjustment(fade);
  try {
    const Pixor::Rows rows = services->renderScanLines(*displayed, render);
    auto answer = std::make_unique<KvGiSentScanLines>();
    // The stride counts any padding at a row's end, so 50 rows with a stride of 400 need 20000
    // bytes. The single copy below relies on the rows lying one after another in memory.
    const std::size_t bytes = rows.stride() * rows.height();
    answer->pixels = new std::uint8_t[bytes];
    std::copy_n(rows.row(0), bytes, answer->pixels);
    answer->width = rows.width();
    answer->height = rows.height();
    answer->rowBytes = static_cast<std::int32_t>(rows.stride());
    // Ownership of the answer and its pixel array passes to the caller here.
    return answer.release();
  } catch (const std::exception&) {
    return nullptr;
  }
}
