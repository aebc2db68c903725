/*
 * Converts between palette indexes and packed 0xRRGGBB values, and keeps a colour's method and
 * value in step. The palette is computed at compile time; lookups index it and the nearest search
 * scans it. A colour's value_ is packed RGB under kByColor and an index otherwise, so readers test
 * method_ before using it.
 */
#include "cadhost/kv_cm.h"

#include <array>

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint16_t kByBlockIndex = 0;
constexpr std::uint16_t kByLayerIndex = 256;
constexpr std::uint16_t kForegroundIndex = 7;
constexpr std::uint16_t kNoneIndex = 257;

constexpr std::uint32_t rgbOf(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return red << 16 | green << 8 | blue;
}

// Indexes 10..249 are 24 hues 15° apart (index / 10), each in five
// brightnesses at full and at half saturation (the index's last digit, even
// and odd). Within one brightness and saturation every component is one of
// five levels, from the least to the most of that colour.
constexpr std::uint8_t kHueLevels[5][2][5] = {
    {{0, 63, 127, 191, 255}, {127, 159, 191, 223, 255}},
    {{0, 41, 82, 124, 165}, {82, 103, 124, 145, 165}},
    {{0, 31, 63, 95, 127}, {63, 79, 95, 111, 127}},
    {{0, 19, 38, 57, 76}, {38, 47, 57, 66, 76}},
    {{0, 9, 19, 28, 38}, {19, 23, 28, 33, 38}},
};

// Needs an index from 10 to 249, or the table subscripts go out of range. Index 30 gives hue 2,
// variant 0: sector 0, step 2, so red takes level 4 (255), green level 2 (127) and blue level 0,
// making 0xFF7F00.
constexpr std::uint32_t huePaletteColor(int index) {
  const int hue = (index - 10) / 10;  // in steps of 15°
  const int variant = (index - 10) % 10;
  const std::uint8_t* levels = kHueLevels[variant / 2][variant % 2];
  const int step = hue % 4;  // quarter of the way through the 60° sector
  int red = 0, green = 0, blue = 0;
  switch (hue / 4) {
    case 0: red = 4, green = step, blue = 0; break;
    case 1: red = 4 - step, green = 4, blue = 0; break;
    case 2: red = 0, green = 4, blue = step; break;
    case 3: red = 0, green = 4 - step, blue = 4; break;
    case 4: red = step, green = 0, blue = 4; break;
    default: red = 4, green = 0, blue = 4 - step; break;
  }
  return rgbOf(levels[red], levels[green], levels[blue]);
}

constexpr std::array<std::uint32_t, 256> makePalette() {
  std::array<std::uint32_t, 256> palette{};
  constexpr std::uint32_t kFirstNine[10] = {
      kWhite,    // 0 has no colour of its own; drawn as white
      0xFF0000,  // 1 red
      0xFFFF00,  // 2 yellow
      0x00FF00,  // 3 green
      0x00FFFF,  // 4 cyan
      0x0000FF,  // 5 blue
      0xFF00FF,  // 6 magenta
      0xFFFFFF,  // 7 white (foreground)
      0x808080,  // 8 dark grey
      0xC0C0C0,  // 9 light grey
  };
  for (int i = 0; i < 10; ++i) palette[i] = kFirstNine[i];
  for (int i = 10; i < 250; ++i) palette[i] = huePaletteColor(i);
  constexpr std::uint32_t kGreys[6] = {0x333333, 0x505050, 0x696969, 0x828282, 0xBEBEBE, 0xFFFFFF};
  for (int i = 0; i < 6; ++i) palette[250 + i] = kGreys[i];
  return palette;
}

constexpr std::array<std::uint32_t, 256> kPalette = makePalette();

}  // namespace

std::uint32_t kvcmLookupRGB(std::uint16_t colorIndex) {
  // Index 0 and indexes from 256 up, by-layer among them, have no palette colour and come out
  // white.
  if (colorIndex == 0 || colorIndex >= kPalette.size()) return kWhite;
  return kPalette[colorIndex];
}

// Compares squared distances over indexes 1 to 255; 0 is left out because it means by block. Pure
// red gives 1, although index 10 holds the same colour.
std::uint16_t kvcmNearestPaletteIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  std::uint16_t best = 1;
  long bestDistance = -1;
  for (std::uint16_t index = 1; index < kPalette.size(); ++index) {
    // The cast to a signed type lets a difference go negative; unsigned subtraction would wrap.
    const long dr = static_cast<long>(kPalette[index] >> 16 & 0xFF) - red;
    const long dg = static_cast<long>(kPalette[index] >> 8 & 0xFF) - green;
    const long db = static_cast<long>(kPalette[index] & 0xFF) - blue;
    const long distance = dr * dr + dg * dg + db * db;
    // Strictly nearer only: of equal colours the lowest index wins.
    if (bestDistance < 0 || distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  }
  return best;
}

// The conversions through rgb() and colorIndex() read the old method_, so method_ is assigned
// last. A by-layer colour switched to kByColor thus becomes 0xFFFFFF.
void KvCmColor::setColorMethod(KvCm::ColorMethod method) {
  switch (method) {
    case KvCm::kByLayer: value_ = kByLayerIndex; break;
    case KvCm::kByBlock: value_ = kByBlockIndex; break;
    case KvCm::kForeground: value_ = kForegroundIndex; break;
    case KvCm::kNone: value_ = kNoneIndex; break;
    case KvCm::kByColor: value_ = rgb(); break;
    case KvCm::kByPaletteIndex: value_ = colorIndex(); break;
  }
  // By block (0), by layer (256) and none (257) convert to indexes outside the palette range, so
  // they fall back to 7.
  if (method == KvCm::kByPaletteIndex && (value_ < 1 || value_ > 255)) value_ = kForegroundIndex;
  method_ = method;
}

std::uint16_t KvCmColor::colorIndex() const {
  switch (method_) {
    case KvCm::kByColor: return kvcmNearestPaletteIndex(red(), green(), blue());
    case KvCm::kForeground: return kForegroundIndex;
    default: return static_cast<std::uint16_t>(value_);
  }
}

bool KvCmColor::setColorIndex(std::uint16_t colorIndex) {
  if (colorIndex == kByBlockIndex) {
    setColorMethod(KvCm::kByBlock);
    return true;
  }
  if (colorIndex == kByLayerIndex) {
    setColorMethod(KvCm::kByLayer);
    return true;
  }
  // From 257 up the colour is left unchanged. Index 7 passes and is stored as a palette index, not
  // as kForeground.
  if (colorIndex > 255) return false;
  method_ = KvCm::kByPaletteIndex;
  value_ = colorIndex;
  return true;
}

void KvCmColor::setRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  method_ = KvCm::kByColor;
  value_ = rgbOf(red, green, blue);
}

// The narrowing casts keep the low byte, which drops the higher components after the shift.
std::uint8_t KvCmColor::red() const { return static_cast<std::uint8_t>(rgb() >> 16); }
std::uint8_t KvCmColor::green() const { return static_cast<std::uint8_t>(rgb() >> 8); }
std::uint8_t KvCmColor::blue() const { return static_cast<std::uint8_t>(rgb()); }

// Returning value_ directly under kByColor also ends the recursion: colorIndex() calls red(),
// green() and blue() for that method, and they call back here.
std::uint32_t KvCmColor::rgb() const {
  if (method_ == KvCm::kByColor) return value_;
  return kvcmLookupRGB(colorIndex());
}
