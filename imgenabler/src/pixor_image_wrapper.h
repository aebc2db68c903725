// The one object of the module that talks to the imaging toolkit: it holds
// an image definition's opened file, the decoded image that is drawn, the
// undo images of an edited image, the remembered file properties and the
// image's preview. The
// definition calls it only while holding its own mutex; the wrapper has no
// lock of its own beyond its two atomic flags. No toolkit exception leaves
// it: every failure is answered as a status (or null).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_gi_scan_lines.h"
#include "imgenabler/kv_db_raster_image.h"
#include "cadhost/kv_string.h"
#include "cadhost/kv_types.h"
#include "imaging/pixor_descriptor.h"
#include "imaging/pixor_image.h"

class PixorImageWrapper {
 public:
  virtual ~PixorImageWrapper();
  virtual bool isFileOpen() const = 0;
  virtual bool imageModified() const = 0;
  virtual bool isImageOpen() const = 0;
  // eOk when the held file is still acceptable; otherwise closes it and
  // answers eFileNotUsable (also without a file).
  virtual Kv::ErrorStatus verifyFile() = 0;
  virtual void unload() = 0;
  virtual void closeFile() = 0;
  virtual void releaseFile() = 0;
  virtual Kv::ErrorStatus load() = 0;
  virtual bool isLoaded() const = 0;
  // The state an object files, by the filer's kind: a copy filer carries
  // copies of the file's descriptor and the displayed image by address; a
  // page filer takes a loaded, modified image and its descriptor out of the
  // wrapper the same way; an undo filer carries the number of an image kept
  // in the undo store (reading it back restores that image, or reloads the
  // file when none was kept). Addresses are only good within this process
  // and only for the filer that wrote them (see filer_parcels.h for who owns
  // what is in transit). Other kinds file nothing. Answers the filer's
  // status; eNothingProduced when a copy could not be made.
  virtual Kv::ErrorStatus readState(KvDbDwgFiler* filer, bool loaded) = 0;
  virtual Kv::ErrorStatus writeState(KvDbDwgFiler* filer, bool loaded) = 0;
  // The file type name, the resolution unit (0 none, 1 per cm, 2 per inch)
  // and the pixel size in millimetres; remembers organisation and depth.
  virtual void getFileInfo(KvString& fileType, int& resolutionUnit, double& pixelWidth, double& pixelHeight,
                           double imageWidth, double imageHeight) = 0;
  // Opens without a read-permission test: eOk or eInvalidInput.
  virtual Kv::ErrorStatus openFile(const KvString& path) = 0;
  // Forgets the held file and opens after a read-permission test: eOk, or
  // eFileNotUsable for a file missing, unreadable, of no known format or
  // refused by the acceptance test.
  virtual Kv::ErrorStatus openReadableFile(const KvString& path) = 0;
  // A preview of at most width × height pixels (in/out: its size on
  // success) from the displayed image, else the held file, else the file at
  // `fallbackPath`; with a palette of `paletteCount` colours (blue, green,
  // red bytes) its bitmaps use them. With `aspect` set the preview keeps
  // the shape of pixels pixelWidth × pixelHeight. The statuses are
  // ImageThumbnail::load's (image_thumbnails.h).
  virtual Kv::ErrorStatus loadThumbnail(std::uint16_t& width, std::uint16_t& height, const std::uint8_t* palette,
                                        int paletteCount, double imageWidth, double imageHeight,
                                        const KvString& fallbackPath, bool aspect, double pixelWidth,
                                        double pixelHeight) = 0;
  // eOk, or eNoThumbnail when there is no preview to free.
  virtual Kv::ErrorStatus unloadThumbnail() = 0;
  virtual int colorDepth() const = 0;
  virtual int organization() const = 0;
  virtual void size(double& width, double& height, double defaultWidth, double defaultHeight) const = 0;
  // The preview as a device-independent bitmap: its pixels, and its info
  // block (a KvPixorDibHeader followed by the palette) given out; both are
  // the wrapper's until the next call or its end. Null without a preview or
  // when the bitmap cannot be made.
  virtual const std::uint8_t* createThumbnailBitmap(const std::uint8_t*& bitmapInfo, std::uint8_t brightness,
                                                    std::uint8_t contrast, std::uint8_t fade) = 0;
  virtual Pixor::Image* imageCopy() const = 0;
  virtual Pixor::FileReadDescriptor* fileDescCopy() const = 0;
  // eAlreadyOpenForEdit when open already; eNothingProduced (and nothing
  // marked) when no image is displayed.
  virtual Kv::ErrorStatus openImage(Pixor::Image*& image) = 0;
  // eNotOpenForEdit when not open.
  virtual Kv::ErrorStatus closeImage() = 0;
  virtual Kv::ErrorStatus setImage(const Pixor::Image* image, const Pixor::FileReadDescriptor* descriptor,
                                   bool modified, KvString& sourceFileName, KvString& activeFileName, bool& loaded) = 0;
  virtual void setUndoStoreSize(unsigned count) = 0;
  virtual unsigned undoStoreSize() const = 0;
  virtual void setImageModified(bool modified) = 0;
  // Hands the displayed image to the toolkit's session; the descriptor
  // stays (it keeps no file open to close): eOk, or eInvalidInput without
  // the tessel services.
  virtual Kv::ErrorStatus handOverToToolkit() = 0;
  // The displayed image, not copied.
  virtual Pixor::Image* image() const = 0;
  // Rows of the displayed image for the request's rectangle, placed by the
  // image-pixel-to-request transform and shown inside the clip polygon
  // (image pixels; null for the whole image). Null without a decoded
  // image, for a transform that cannot be inverted, and when the toolkit
  // fails. The caller frees the answer with freeScanLines.
  virtual KvGiSentScanLines* makeScanLines(const KvGiRequestScanLines& request, const KvGeMatrix2d& pixelToRequest,
                                           const KvGePoint2dArray* clip, bool draft, bool transparency,
                                           double brightness, double contrast, double fade) = 0;
  virtual bool isLoading() const = 0;
  virtual void setLoading(bool loading) = 0;
  virtual bool isMakingScanLines() const = 0;
  virtual void setMakingScanLines(bool making) = 0;
};

std::unique_ptr<PixorImageWrapper> newPixorImageWrapper();

// The tile size the module decodes images with: how the toolkit may cut
// an image up in memory.
inline constexpr int kImageTileSize = 5;

// The module's image reads (also used by the thumbnails and the loads on
// worker threads).
// Decodes the file: eOk, eInvalidInput, eNothingProduced or eVetoed
// (the user cancelled an interactive load). An interactive load reports to
// a meter of its own; the calling thread's meter is back when it returns.
Kv::ErrorStatus readFileImage(const Pixor::FileReadDescriptor* descriptor, bool interactive,
                              std::unique_ptr<Pixor::Image>& image);
// A bitonal BMP as it is meant to be seen: white then black reads as is,
// any other palette is read inverted. Null when the toolkit fails.
std::unique_ptr<Pixor::Image> readBitonalBmp(const Pixor::FileReadDescriptor& descriptor);
// The acceptance test of an opened file: refuses camera raw files and
// files the toolkit marks unacceptable (those beyond its pixel cap).
bool isAcceptedFile(const Pixor::FileReadDescriptor& descriptor);
// The descriptor of the file at `path` when the acceptance test takes it;
// null for a file missing, unreadable, of no known format or refused.
std::unique_ptr<Pixor::FileReadDescriptor> describeAcceptedFile(const std::string& path);
// Gives a decoded image the transparency its file states (`property` is
// the file's transparency property, or null): a bitonal image's index 0
// becomes clear and index 1 opaque; palettes and 8-bit grey levels take
// alphas in their colours; a 16-bit grey image with alphas, and an RGB
// image (no alpha) with clear colours, are replaced by RGBA ones. eOk, or
// eInvalidInput with the image unchanged.
Kv::ErrorStatus applyTransparency(std::unique_ptr<Pixor::Image>& image, const Pixor::FormatCodecProperty* property);
