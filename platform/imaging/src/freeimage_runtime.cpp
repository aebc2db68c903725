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

std::string takeFreeImageMessage() {
  std::string message;
  message.swap(lastMessage);
  return message;
}

}  // namespace Pixor::detail
