#include "imaging/pixor_codecs.h"

#include <FreeImage.h>

#include <memory>

namespace Pixor {
namespace {

struct Entry {
  int number;
  const char* name;
  std::vector<std::string> extensions;
  FREE_IMAGE_FORMAT format;
};

// The allow-list: only these formats are ever handed to the decoder, each
// one whose header tells its size before any pixel is decoded. Numbers are
// stable; the gaps are formats the toolkit does not read (PICT and
// JPEG 2000: their decoders cannot read a header alone).
const Entry kEntries[] = {
    {1, "BMP", {"BMP", "DIB", "RLE"}, FIF_BMP},
    {2, "GIF", {"GIF"}, FIF_GIF},
    {3, "JPEG", {"JPG", "JPEG", "JPE", "JFIF"}, FIF_JPEG},
    {4, "PNG", {"PNG"}, FIF_PNG},
    {5, "TIFF", {"TIF", "TIFF"}, FIF_TIFF},
    {6, "TARGA", {"TGA", "TARGA"}, FIF_TARGA},
    {7, "PCX", {"PCX"}, FIF_PCX},
    {11, "PNM", {"PBM", "PGM", "PPM", "PNM"}, FIF_PPM},
    {12, "WEBP", {"WEBP"}, FIF_WEBP},
    {kCameraRawFormat, "Camera raw", {"RAW", "NEF", "CR2", "DNG", "ARW"}, FIF_RAW},
};

struct Library {
  std::vector<std::unique_ptr<FormatCodec>> codecs;
  Library() {
    for (const Entry& entry : kEntries) {
      if (entry.format == FIF_BMP) {
        codecs.push_back(std::make_unique<BmpFormatCodec>(entry.number, entry.name, entry.extensions, entry.format));
      } else {
        codecs.push_back(std::make_unique<FormatCodec>(entry.number, entry.name, entry.extensions, entry.format));
      }
    }
  }
};

const Library& library() {
  static const Library instance;
  return instance;
}

}  // namespace

const FormatCodec* PixorFormatCodecLibrary::getFormatCodec(int number) {
  for (const auto& codec : library().codecs) {
    if (codec->number() == number) return codec.get();
  }
  return nullptr;
}

namespace {

// The decoder detects every portable-anymap file as its first format of
// the family, whatever the file's kind; one codec reads them all.
int familyFormat(int backendFormat) {
  switch (backendFormat) {
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PPMRAW: return FIF_PPM;
    default: return backendFormat;
  }
}

}  // namespace

const FormatCodec* PixorFormatCodecLibrary::codecOfBackendFormat(int backendFormat) {
  backendFormat = familyFormat(backendFormat);
  for (const auto& codec : library().codecs) {
    if (codec->backendFormat() == backendFormat) return codec.get();
  }
  return nullptr;
}

std::vector<const FormatCodec*> PixorFormatCodecLibrary::codecs() {
  std::vector<const FormatCodec*> all;
  for (const auto& codec : library().codecs) all.push_back(codec.get());
  return all;
}

}  // namespace Pixor
