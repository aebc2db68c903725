// Colours of the host: the 256-entry indexed palette and true colours.
#pragma once

#include <cstdint>

namespace KvCm {
enum ColorMethod : std::uint8_t {
  kByLayer = 0,
  kByBlock = 1,
  kByColor = 2,         // a true colour
  kByPaletteIndex = 3,  // a palette index 1..255
  kForeground = 4,
  kNone = 5,
};
}  // namespace KvCm

// 0x00RRGGBB of a palette index 1..255; 0 (by block) and 256 (by layer)
// answer white, as the palette draws them.
std::uint32_t kvcmLookupRGB(std::uint16_t colorIndex);
// The palette index 1..255 nearest to an RGB colour.
std::uint16_t kvcmNearestPaletteIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

class KvCmColor {
 public:
  KvCmColor() = default;  // by layer
  KvCm::ColorMethod colorMethod() const { return method_; }
  void setColorMethod(KvCm::ColorMethod method);
  bool isByLayer() const { return method_ == KvCm::kByLayer; }
  bool isByBlock() const { return method_ == KvCm::kByBlock; }
  bool isByColor() const { return method_ == KvCm::kByColor; }
  bool isByPaletteIndex() const { return method_ == KvCm::kByPaletteIndex; }
  bool isNone() const { return method_ == KvCm::kNone; }
  // 0 by block, 256 by layer, 1..255 palette, 7 for foreground; a true
  // colour answers its nearest palette index.
  std::uint16_t colorIndex() const;
  // 0 gives by block, 256 by layer, 1..255 a palette colour; others are refused.
  bool setColorIndex(std::uint16_t colorIndex);
  void setRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  std::uint8_t red() const;
  std::uint8_t green() const;
  std::uint8_t blue() const;
  // 0x00RRGGBB of a true colour or palette colour.
  std::uint32_t rgb() const;
  bool operator==(const KvCmColor& other) const { return method_ == other.method_ && value_ == other.value_; }

 private:
  KvCm::ColorMethod method_ = KvCm::kByLayer;
  std::uint32_t value_ = 256;  // palette index, or 0x00RRGGBB for a true colour
};
