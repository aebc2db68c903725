#include "freeimage_runtime.h"

#include <tiffio.h>

#include <mutex>

namespace Pixor::detail {
namespace {

thread_local std::string lastMessage;

void keepMessage(FREE_IMAGE_FORMAT, const char* message) { lastMessage = message != nullptr ? message : ""; }

}  // namespace

void ensureFreeImage() {
  static std::once_flag started;
  std::call_once(started, [] {
    FreeImage_Initialise(FALSE);
    FreeImage_SetOutputMessage(&keepMessage);
    // libtiff's handlers are process-wide: silenced once, not per file read.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
  });
}

FrameBitmap::FrameBitmap(FREE_IMAGE_FORMAT format, const std::string& path, int frame, int flags) {
  if (frame == 0) {
    single_.reset(FreeImage_Load(format, path.c_str(), flags));
    return;
  }
  pages_.reset(FreeImage_OpenMultiBitmap(format, path.c_str(), FALSE, TRUE, FALSE, flags));
  if (pages_ == nullptr || frame < 0 || frame >= FreeImage_GetPageCount(pages_.get())) return;
  page_ = FreeImage_LockPage(pages_.get(), frame);
}

FrameBitmap::~FrameBitmap() {
  if (page_ != nullptr) FreeImage_UnlockPage(pages_.get(), page_, FALSE);
}

std::string takeFreeImageMessage() {
  std::string message;
  message.swap(lastMessage);
  return message;
}

}  // namespace Pixor::detail
