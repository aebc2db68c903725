// FreeImage, started once per process, with its messages kept for the
// exception that reports a failure, and bitmaps owned by objects.
#pragma once

#include <FreeImage.h>

#include <memory>
#include <string>

namespace Pixor::detail {

struct BitmapUnloader {
  void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapUnloader>;

// Starts FreeImage once; its error messages are kept for
// `takeFreeImageMessage`.
void ensureFreeImage();
// The last message FreeImage gave on this thread (and clears it).
std::string takeFreeImageMessage();

}  // namespace Pixor::detail
