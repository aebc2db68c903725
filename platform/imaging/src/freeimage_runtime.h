// FreeImage, started once per process, with its messages kept for the
// exception that reports a failure, and bitmaps (whole files or one page of
// a file of several) owned by objects.
#pragma once

#include <FreeImage.h>

#include <memory>
#include <string>

namespace Pixor::detail {

struct BitmapUnloader {
  void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapUnloader>;

// One frame of a file as FreeImage loads it with `flags`: the first
// through the plain loader, a later one as a locked page of the file's
// pages (which FreeImage owns until the page is unlocked). Empty when
// FreeImage could not load it.
class FrameBitmap {
 public:
  FrameBitmap(FREE_IMAGE_FORMAT format, const std::string& path, int frame, int flags);
  FrameBitmap(const FrameBitmap&) = delete;
  FrameBitmap& operator=(const FrameBitmap&) = delete;
  ~FrameBitmap();

  FIBITMAP* get() const { return page_ != nullptr ? page_ : single_.get(); }
  explicit operator bool() const { return get() != nullptr; }

 private:
  struct PagesCloser {
    void operator()(FIMULTIBITMAP* pages) const { FreeImage_CloseMultiBitmap(pages, 0); }
  };

  Bitmap single_;
  std::unique_ptr<FIMULTIBITMAP, PagesCloser> pages_;
  FIBITMAP* page_ = nullptr;
};

// Starts FreeImage once; its error messages are kept for
// `takeFreeImageMessage`.
void ensureFreeImage();
// The last message FreeImage gave on this thread (and clears it).
std::string takeFreeImageMessage();

}  // namespace Pixor::detail
