/*
 * Takes an icon from a PNG picture that lies beside the given library under the same name, not
 * from the library itself.
 */
#include "estimating/image_list.h"

#include <string_view>

#include "win/bounded_read.h"

namespace Norvane::Estimating {
namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

}  // namespace

std::optional<Icon> extractIconFrom(const std::filesystem::path& library, int index) {
  // Only index 1 can have a picture.
  if (index != 1) return std::nullopt;
  std::filesystem::path picture = library;
  picture.replace_extension(".png");
  // A path that already ends in .png would otherwise serve as its own picture.
  if (picture == library) return std::nullopt;
  Icon icon;
  std::string reason;
  if (Win::ReadLimitedFile(picture, kMaxIconBytes, icon.png, reason) != Win::LimitedRead::kRead) return std::nullopt;
  if (!std::string_view(icon.png).starts_with(kPngSignature)) return std::nullopt;
  return icon;
}

}  // namespace Norvane::Estimating
