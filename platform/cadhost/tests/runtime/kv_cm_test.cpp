/*
 * Checks the colour palette lookup, the search for the nearest palette index, and the colour class
 * that builds on both. A palette index leads to a packed value with red in the high byte, and the
 * search leads back from three channels to an index. The colour class adds a method that says
 * whether the layer, the block, an index or a direct value decides the colour, and changing that
 * method can change what is stored.
 */
#include "cadhost/kv_cm.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(KvCmPalette, AnswersTheStandardIndexedColours) {
  // Several indexes share a colour, such as 1 and 10 for red, which matters for the reverse
  // search. The ends 0 and 256 lie outside the palette and answer white.
  struct Case {
    std::uint16_t index;
    std::uint32_t rgb;
  } const cases[] = {
      {1, 0xFF0000},   {2, 0xFFFF00},   {3, 0x00FF00},   {4, 0x00FFFF},   {5, 0x0000FF},   {6, 0xFF00FF},
      {7, 0xFFFFFF},   {8, 0x808080},   {9, 0xC0C0C0},   {10, 0xFF0000},  {11, 0xFF7F7F},  {12, 0xA50000},
      {19, 0x261313},  {20, 0xFF3F00},  {21, 0xFF9F7F},  {30, 0xFF7F00},  {43, 0xA59152},  {50, 0xFFFF00},
      {80, 0x3FFF00},  {130, 0x00FFFF}, {140, 0x00BFFF}, {170, 0x0000FF}, {210, 0xFF00FF}, {249, 0x261317},
      {250, 0x333333}, {251, 0x505050}, {252, 0x696969}, {253, 0x828282}, {254, 0xBEBEBE}, {255, 0xFFFFFF},
      {0, 0xFFFFFF},   {256, 0xFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(kvcmLookupRGB(c.index), c.rgb) << c.index;
}

TEST(KvCmPalette, NearestIndexOfAnRgbColour) {
  // For 100, 100, 104 the grey 105 of index 252 is 5, 5 and 1 away, while the grey 80 of index 251
  // is 20, 20 and 24 away, so 252 wins.
  struct Case {
    std::uint8_t red, green, blue;
    std::uint16_t index;
  } const cases[] = {
      {255, 0, 0, 1},      // the lowest of the indexes with this colour
      {250, 6, 3, 1},      {255, 255, 255, 7},  {255, 255, 250, 7},  {129, 128, 127, 8},
      {51, 51, 51, 250},   {100, 100, 104, 252}, {127, 1, 0, 14},    {0, 190, 255, 140},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kvcmNearestPaletteIndex(c.red, c.green, c.blue), c.index) << int(c.red) << "," << int(c.green) << ","
                                                             << int(c.blue);
  }
  // Every palette colour finds an index of exactly that colour.
  for (std::uint16_t index = 1; index < 256; ++index) {
    const std::uint32_t rgb = kvcmLookupRGB(index);
    // The shifts bind tighter than the mask, so 0xFF7F00 splits into 255, 127 and 0.
    const std::uint16_t found = kvcmNearestPaletteIndex(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
    EXPECT_EQ(kvcmLookupRGB(found), rgb) << index;
    // Ties go to the lowest index, so the answer may be smaller than the start but not larger: 10
    // comes back as 1, and 255 as 7.
    EXPECT_LE(found, index) << index;
  }
}

TEST(KvCmColor, MethodsAndIndexes) {
  KvCmColor color;
  EXPECT_TRUE(color.isByLayer());
  EXPECT_EQ(color.colorIndex(), 256);

  // One colour object passes through all cases, so the refused 257 and 1000 must still show the
  // 255 set just before them.
  struct Case {
    std::uint16_t index;
    bool accepted;
    KvCm::ColorMethod method;
    std::uint16_t answered;
  } const cases[] = {
      {0, true, KvCm::kByBlock, 0},   {256, true, KvCm::kByLayer, 256}, {5, true, KvCm::kByPaletteIndex, 5},
      {255, true, KvCm::kByPaletteIndex, 255}, {257, false, KvCm::kByPaletteIndex, 255}, {1000, false, KvCm::kByPaletteIndex, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(color.setColorIndex(c.index), c.accepted) << c.index;
    EXPECT_EQ(color.colorMethod(), c.method) << c.index;
    EXPECT_EQ(color.colorIndex(), c.answered) << c.index;
  }

  KvCmColor blue;
  blue.setColorIndex(5);
  EXPECT_EQ(blue.rgb(), 0x0000FFu);
  EXPECT_EQ(blue.blue(), 255);
  EXPECT_EQ(blue.red(), 0);
}

TEST(KvCmColor, TrueColoursAnswerTheirNearestIndexAndCompareByValue) {
  KvCmColor color;
  color.setRGB(0x12, 0x34, 0x56);
  EXPECT_TRUE(color.isByColor());
  EXPECT_EQ(color.rgb(), 0x123456u);
  EXPECT_EQ(color.red(), 0x12);
  EXPECT_EQ(color.green(), 0x34);
  EXPECT_EQ(color.blue(), 0x56);
  EXPECT_EQ(color.colorIndex(), kvcmNearestPaletteIndex(0x12, 0x34, 0x56));

  KvCmColor red;
  red.setColorIndex(1);
  KvCmColor alsoRed;
  alsoRed.setRGB(255, 0, 0);
  // The channels agree, but the methods differ, so the two aren't equal until red is switched to a
  // direct colour.
  EXPECT_FALSE(red == alsoRed);
  red.setColorMethod(KvCm::kByColor);
  EXPECT_TRUE(red == alsoRed);
  // Going back to an index searches the palette for the stored colour, and pure red gives 1.
  red.setColorMethod(KvCm::kByPaletteIndex);
  EXPECT_EQ(red.colorIndex(), 1);

  KvCmColor layer;
  layer.setColorIndex(3);
  layer.setColorMethod(KvCm::kByLayer);
  // Switching to the layer drops index 3: the colour equals a fresh one, and returning to an index
  // gives 7, not 3.
  EXPECT_TRUE(layer == KvCmColor());
  layer.setColorMethod(KvCm::kByPaletteIndex);
  EXPECT_EQ(layer.colorIndex(), 7);
  layer.setColorMethod(KvCm::kForeground);
  EXPECT_EQ(layer.colorIndex(), 7);
  EXPECT_EQ(layer.rgb(), 0xFFFFFFu);
}

}  // namespace
