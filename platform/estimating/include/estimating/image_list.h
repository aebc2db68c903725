// Pictures kept by index for menus (wImageList) and the icon of an add-in
// library (wIcon). An icon is kept as the PNG bytes it was read as; a back end
// that can show pictures decodes them, the model never does.
//
// The icon of a library is the PNG file beside it with the same stem
// ("pricing.so" has "pricing.png"): a form that needs no code of the library
// to run. Only files that start with the PNG signature and are at most
// kMaxIconBytes are taken. UI thread only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Norvane::Estimating {

inline constexpr std::size_t kMaxIconBytes = 256 * 1024;

struct Icon {
  std::string png;
};

// wIcon::ExtractFrom (path, index, 0): the icon numbered `index` (from 1) of
// the file; a library has one icon at most. Nothing when it has none or the
// picture cannot be read.
std::optional<Icon> extractIconFrom(const std::filesystem::path& library, int index);

class ImageList {
 public:
  ImageList(int width, int height) : width_(width), height_(height) {}
  int width() const { return width_; }
  int height() const { return height_; }
  // wImageList::Empty.
  void empty() { images_.clear(); }
  // wImageList::Add: the image's index.
  int add(Icon icon) {
    images_.push_back(std::move(icon));
    return count() - 1;
  }
  int count() const { return static_cast<int>(images_.size()); }
  // Null past the end.
  const Icon* image(int index) const {
    return index >= 0 && index < count() ? &images_[static_cast<std::size_t>(index)] : nullptr;
  }

 private:
  int width_;
  int height_;
  std::vector<Icon> images_;
};

}  // namespace Norvane::Estimating
