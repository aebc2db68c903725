// Device-independent bitmaps made of known rows (header, palette, row
// order and padding) and the display and undo stores.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/kv_pixor_dib_image.h"
#include "imaging/kv_pixor_image_stores.h"
#include "imaging/pixor_exception.h"

namespace {

using namespace Pixor;

Rows ofBytes(const DataModel& model, std::uint32_t width, std::uint32_t height, std::uint8_t first) {
  Rows rows(width, height, model);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < rows.stride(); ++x) rows.row(y)[x] = static_cast<std::uint8_t>(first + y * 16 + x);
  }
  return rows;
}

TEST(DibImage, RowsAreStoredBottomUpOnFourByteBoundaries) {
  struct Case {
    const char* name;
    Rows rows;
    std::uint16_t bits;
    std::size_t stride;
    std::uint32_t colours;
  };
  Rows bitonal(10, 3, BitonalModel(0xFFFFFFFF, 0xFF000000));
  *bitonal.pixel(0, 0) = 1;
  *bitonal.pixel(9, 2) = 1;
  const Case cases[] = {
      {.name = "bitonal, 10 pixels in 2 bytes padded to 4", .rows = bitonal, .bits = 1, .stride = 4, .colours = 2},
      {.name = "palette, 5 bytes padded to 8",
       .rows = ofBytes(DataModel(kPaletteModel, DataModelAttributes::k8Bit, {0xFF010203, 0xFF040506}), 5, 2, 0),
       .bits = 8,
       .stride = 8,
       .colours = 2},
      {.name = "grey without a palette gets the grey ramp",
       .rows = ofBytes(DataModel(kGrayModel, DataModelAttributes::k8Bit), 3, 2, 0),
       .bits = 8,
       .stride = 4,
       .colours = 256},
      {.name = "a palette longer than an index reaches is cut to 256",
       .rows = ofBytes(DataModel(kPaletteModel, DataModelAttributes::k8Bit, std::vector<std::uint32_t>(300)), 4, 1, 0),
       .bits = 8,
       .stride = 4,
       .colours = 256},
      {.name = "RGB, 4 bytes a pixel", .rows = ofBytes(RgbModel(), 3, 2, 0), .bits = 32, .stride = 12, .colours = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KvPixorDibImage dib(c.rows);
    KvPixorDibHeader header;
    ASSERT_EQ(dib.infoSize(), 40 + 4 * std::size_t{c.colours});
    std::memcpy(&header, dib.info(), sizeof header);
    EXPECT_EQ(header.size, 40u);
    EXPECT_EQ(header.width, static_cast<std::int32_t>(c.rows.width()));
    EXPECT_EQ(header.height, static_cast<std::int32_t>(c.rows.height())) << "positive: bottom-up";
    EXPECT_EQ(header.bitCount, c.bits);
    EXPECT_EQ(header.colorsUsed, c.colours);
    EXPECT_EQ(dib.stride(), c.stride);
    EXPECT_EQ(header.imageSize, c.stride * c.rows.height());
  }

  // Bitonal: the top row's first pixel is the first bit of the last row.
  const KvPixorDibImage bits(bitonal);
  EXPECT_EQ(bits.pixels()[2 * 4], 0x80);
  EXPECT_EQ(bits.pixels()[0 * 4 + 1], 0x40) << "pixel 9 of the bottom row";
  EXPECT_EQ(bits.pixels()[0], 0);

  // Palette: the colours as blue, green, red, 0; rows bottom-up.
  const KvPixorDibImage palette(cases[1].rows);
  const std::uint8_t entries[8] = {3, 2, 1, 0, 6, 5, 4, 0};
  EXPECT_EQ(std::memcmp(palette.info() + 40, entries, 8), 0);
  EXPECT_EQ(palette.pixels()[0], 16) << "the bottom row first";
  EXPECT_EQ(palette.pixels()[8], 0);

  // RGB: blue, green, red, alpha.
  const KvPixorDibImage rgb(cases[4].rows);
  const std::uint8_t* topLeft = rgb.pixels() + 12;
  EXPECT_EQ(topLeft[0], 2);
  EXPECT_EQ(topLeft[1], 1);
  EXPECT_EQ(topLeft[2], 0);
}

TEST(DisplayImageStore, HoldsOneImageOpenedForEditingOnce) {
  KvPixorDisplayImageStore store;
  EXPECT_TRUE(store.isEmpty());
  EXPECT_EQ(store.openImage(), nullptr) << "nothing to open";
  store.set(std::make_unique<Image>(2, 2, 5, RgbModel()));
  Image* held = store.image();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(store.openImage(), held);
  EXPECT_EQ(store.openImage(), nullptr) << "already open";
  EXPECT_TRUE(store.closeImage());
  EXPECT_FALSE(store.closeImage()) << "not open";
  store.setCopies(2, store.scanLineCopies());
  EXPECT_EQ(store.physicalCopies(), 2);
  const std::unique_ptr<Image> released = store.release();
  EXPECT_EQ(released.get(), held);
  EXPECT_TRUE(store.isEmpty());
}

TEST(ImageUndoStore, DropsTheOldestImagesPastItsMaximum) {
  KvPixorImageUndoStore store(3);
  for (std::int32_t number = 1; number <= 4; ++number) {
    store.save(number,
               Image(1, 1, 5, DataModel(kGrayModel, DataModelAttributes::k8Bit), {static_cast<std::uint8_t>(number)}));
  }
  EXPECT_EQ(store.size(), 3u);
  EXPECT_EQ(store.find(1), nullptr) << "the oldest was dropped";
  ASSERT_NE(store.find(2), nullptr);
  EXPECT_EQ(*store.find(2)->rows().pixel(0, 0), 2);
  ASSERT_NE(store.find(4), nullptr);
  EXPECT_EQ(*store.find(4)->rows().pixel(0, 0), 4);
  EXPECT_EQ(store.find(0), nullptr);

  store.save(2, Image(1, 1, 5, DataModel(kGrayModel, DataModelAttributes::k8Bit), {22}));
  EXPECT_EQ(*store.find(2)->rows().pixel(0, 0), 22) << "a number saved again holds the new image";
  store.setMaximum(1);
  EXPECT_EQ(store.size(), 1u);
  EXPECT_NE(store.find(2), nullptr) << "the newest stays";
  EXPECT_EQ(store.find(4), nullptr);
}

}  // namespace
