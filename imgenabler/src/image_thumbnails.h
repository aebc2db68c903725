// An image definition's preview: a small image of at most a requested size,
// made from the displayed image or read scaled from the file (from the page
// of a TIFF of several nearest the requested size), and the device-
// independent bitmap the host's dialogs show it in, optionally reduced to a
// palette the caller gives. The definition's wrapper owns one and calls it
// under the definition's mutex, as every wrapper call is; it has no lock of
// its own. No toolkit exception leaves it.
#pragma once

#include <cstdint>
#include <memory>

#include "cadhost/kv_string.h"
#include "cadhost/kv_types.h"

class KvPixorDibImage;
namespace Pixor {
class FileReadDescriptor;
class Image;
}  // namespace Pixor
namespace PixorFilters {
class InverseColormap;
}  // namespace PixorFilters

// Where a preview comes from, first to last: the displayed image, the file
// the wrapper holds, the file at the fallback path.
struct ThumbnailSource {
  const Pixor::Image* displayed = nullptr;  // decoded and valid, or null
  const Pixor::FileReadDescriptor* file = nullptr;
  double imageWidth = 0.0;   // the image's size in pixels, that of the
  double imageHeight = 0.0;  // displayed image
  KvString fallbackPath;
};

// The shape of the image's pixels: with `keep` set, a pixel is
// height / width times as tall as it is wide (any one unit for both).
struct ThumbnailPixelShape {
  bool keep = false;
  double width = 1.0;
  double height = 1.0;
};

class ImageThumbnail {
 public:
  ImageThumbnail();
  ~ImageThumbnail();
  ImageThumbnail(const ImageThumbnail&) = delete;
  ImageThumbnail& operator=(const ImageThumbnail&) = delete;

  // Makes the preview. `width` and `height` come in as the largest size
  // and go out as the preview's: the source's rows scaled to fit, then cut
  // down on one side to the shape the pixels have. A palette of
  // `paletteCount` colours (3 bytes each: blue, green, red, the first byte
  // being a colour's lowest) makes the bitmaps use those colours; a null
  // palette or a count of 0 is no palette. Answers eOk; eInvalidInput for a
  // size of 0, missing imaging services, or a source the toolkit failed to
  // read or paste; eThumbnailFileNotUsable for a fallback file missing,
  // unreadable or not accepted; eNothingProduced when no rows, meter or
  // colour map could be made. The previous preview stays until the new
  // one's rows are read and sized; on a later failure there is none.
  Kv::ErrorStatus load(std::uint16_t& width, std::uint16_t& height, const std::uint8_t* palette, int paletteCount,
                       const ThumbnailSource& source, const ThumbnailPixelShape& shape);
  // Frees the preview and its colour map: eOk, or eNoThumbnail when there
  // was no preview. The last bitmap stays until the next createBitmap.
  Kv::ErrorStatus unload();
  bool hasThumbnail() const { return thumbnail_ != nullptr; }
  // The preview as a device-independent bitmap: brightness, contrast and
  // fade (0 to 100) adjust a preview in colour or grey over the drawing's
  // background; a bitonal one is drawn in the drawing's current colour on
  // that background. Answers the pixels and gives out the info block (a
  // KvPixorDibHeader followed by the palette); both stay this object's
  // until the next createBitmap or its end. Null (and `bitmapInfo` null)
  // without a preview, without imaging services, or when the toolkit
  // fails; the previous bitmap is freed in every case but the first.
  const std::uint8_t* createBitmap(const std::uint8_t*& bitmapInfo, std::uint8_t brightness, std::uint8_t contrast,
                                   std::uint8_t fade);

 private:
  std::unique_ptr<Pixor::Image> thumbnail_;
  std::unique_ptr<KvPixorDibImage> bitmap_;
  std::unique_ptr<PixorFilters::InverseColormap> colormap_;
  // The preview was made from the rows of a bitonal BMP, whose indices
  // map onto a palette the other way round.
  bool fromBitonalBmp_ = false;
};
