// Row filters on small blocks of known pixels: what each makes of them,
// and the rows each refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/pixor_exception.h"
#include "imaging/pixor_filters.h"
#include "imaging/pixor_image.h"

namespace {

using namespace Pixor;

const DataModel kGrey8(kGrayModel, DataModelAttributes::k8Bit);
const DataModel kRgba(kRgbaModel, DataModelAttributes::k32Bit);

// Rows of one-byte pixels, given top row first.
Rows bytes(const DataModel& model, std::uint32_t width, const std::vector<std::uint8_t>& values) {
  Rows rows(width, static_cast<std::uint32_t>(values.size() / width), model);
  for (std::size_t i = 0; i < values.size(); ++i) *rows.pixel(i % width, i / width) = values[i];
  return rows;
}

// RGB rows of 0xRRGGBB colours, one row.
Rows colours(const DataModel& model, const std::vector<std::uint32_t>& values) {
  Rows rows(static_cast<std::uint32_t>(values.size()), 1, model);
  for (std::uint32_t x = 0; x < values.size(); ++x) {
    std::uint8_t* pixel = rows.pixel(x, 0);
    pixel[0] = static_cast<std::uint8_t>(values[x] >> 16);
    pixel[1] = static_cast<std::uint8_t>(values[x] >> 8);
    pixel[2] = static_cast<std::uint8_t>(values[x]);
    pixel[3] = 0xFF;
  }
  return rows;
}

std::vector<std::uint8_t> indices(const Rows& rows) {
  std::vector<std::uint8_t> all;
  for (std::uint32_t y = 0; y < rows.height(); ++y) all.insert(all.end(), rows.row(y), rows.row(y) + rows.stride());
  return all;
}

TEST(Invert, SwapsTheTwoIndicesOfBitonalRowsOnly) {
  const Rows bitonal = bytes(BitonalModel(0xFFFFFFFF, 0xFF000000), 3, {0, 1, 1, 1, 0, 0});
  const Rows inverted = InternalFilters::Invert().apply(bitonal);
  EXPECT_EQ(indices(inverted), (std::vector<std::uint8_t>{1, 0, 0, 0, 1, 1}));
  EXPECT_EQ(inverted.dataModel().colors(), bitonal.dataModel().colors());
  EXPECT_THROW(InternalFilters::Invert().apply(bytes(kGrey8, 1, {0})), PIXORException);
}

TEST(RgbaTransparency, ClearsOnlyTheListedColours) {
  const PixorFilters::RgbaTransparency filter({0x00FF00, 0x102030});
  struct Case {
    const char* name;
    DataModel model;
  };
  const Case cases[] = {{.name = "RGB becomes RGBA", .model = RgbModel()}, {.name = "RGBA stays RGBA", .model = kRgba}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rows out = filter.apply(colours(c.model, {0x00FF00, 0x00FF01, 0x102030, 0xFFFFFF}));
    EXPECT_EQ(out.dataModel().type(), kRgbaModel);
    const std::uint8_t alphas[] = {0, 255, 0, 255};
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(out.pixel(x, 0)[3], alphas[x]) << "pixel " << x;
    EXPECT_EQ(out.pixel(2, 0)[0], 0x10) << "the colour itself is kept";
  }
  Rows wide(2, 1, DataModel(kRgb16Model, DataModelAttributes::k64Bit));
  const std::uint16_t pixels[8] = {0x00AA, 0xFF11, 0x0022, 0xFFFF, 0x0100, 0xFF00, 0, 0xFFFF};
  std::memcpy(wide.row(0), pixels, sizeof pixels);
  const Rows wideOut = filter.apply(wide);
  ASSERT_EQ(wideOut.dataModel().type(), kRgba16Model);
  std::uint16_t alpha[2];
  std::memcpy(&alpha[0], wideOut.pixel(0, 0) + 6, 2);
  std::memcpy(&alpha[1], wideOut.pixel(1, 0) + 6, 2);
  EXPECT_EQ(alpha[0], 0) << "0x00, 0xFF, 0x00 in the top bytes";
  EXPECT_EQ(alpha[1], 0xFFFF);
  EXPECT_THROW(filter.apply(bytes(kGrey8, 1, {0})), PIXORException);
}

TEST(ScaleFilter, AveragesTheAreaEachNewPixelCovers) {
  const Rows grey = bytes(kGrey8, 4, {10, 20, 30, 40, 50, 60, 70, 81});
  const Rows half = newScaleFilter(2, 1)->apply(grey);
  ASSERT_EQ(half.width(), 2u);
  ASSERT_EQ(half.height(), 1u);
  EXPECT_EQ(*half.pixel(0, 0), 35);  // (10 + 20 + 50 + 60) / 4
  EXPECT_EQ(*half.pixel(1, 0), 55);  // (30 + 40 + 70 + 81) / 4, rounded

  const Rows rgb = colours(RgbModel(), {0xFF0000, 0x0000FF});
  const Rows one = newScaleFilter(1, 1)->apply(rgb);
  EXPECT_EQ(one.pixel(0, 0)[0], 128);
  EXPECT_EQ(one.pixel(0, 0)[2], 128);

  const Rows larger = newScaleFilter(9, 3)->apply(grey);
  EXPECT_EQ(larger.width(), 9u);
  EXPECT_EQ(larger.height(), 3u);
  EXPECT_EQ(*larger.pixel(0, 0), 10);
  EXPECT_EQ(*larger.pixel(8, 2), 81);

  // Indices do not mix: a palette pixel is the one under the area's centre.
  const Rows palette = bytes(DataModel(kPaletteModel, DataModelAttributes::k8Bit, {1, 2, 3, 4}), 4, {0, 1, 2, 3});
  EXPECT_EQ(indices(newScaleFilter(2, 1)->apply(palette)), (std::vector<std::uint8_t>{0, 2}));
  EXPECT_THROW(newScaleFilter(0, 4), PIXORException);
}

TEST(ImageView, GivesTheImagesRowsAtTheViewsSize) {
  const Image image(bytes(kGrey8, 4, {10, 20, 30, 40, 50, 60, 70, 81}), 5);
  const ImageView view(image, 2, 1, 0.5);
  const Rows rows = view.rows();
  ASSERT_EQ(rows.width(), 2u);
  ASSERT_EQ(rows.height(), 1u);
  EXPECT_EQ(*rows.pixel(1, 0), 55);
}

TEST(InverseColormap, ChoosesTheNearestEntry) {
  const PixorFilters::InverseColormap map({0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF000000});
  struct Case {
    const char* name;
    std::uint32_t colour;
    std::uint8_t entry;
  };
  const Case cases[] = {
      {.name = "dark red is nearest red", .colour = 0xC81E1E, .entry = 2},
      {.name = "dark grey is nearest black", .colour = 0x646464, .entry = 0},
      {.name = "light grey is nearest white", .colour = 0xA0A0A0, .entry = 1},
      {.name = "a tie goes to the lower entry", .colour = 0x000000, .entry = 0},
  };
  std::vector<std::uint32_t> row;
  for (const Case& c : cases) {
    EXPECT_EQ(map.nearest(c.colour), c.entry) << c.name;
    row.push_back(c.colour);
  }
  const Rows mapped = map.apply(colours(RgbModel(), row));
  EXPECT_EQ(mapped.dataModel().type(), kPaletteModel);
  EXPECT_EQ(mapped.dataModel().colors(), map.colors());
  EXPECT_EQ(indices(mapped), (std::vector<std::uint8_t>{2, 0, 1, 0}));
  EXPECT_THROW(PixorFilters::InverseColormap({}), PIXORException);
  EXPECT_THROW(PixorFilters::InverseColormap(std::vector<std::uint32_t>(257)), PIXORException);
}

TEST(LUT8, MapsIndicesIntoItsPalette) {
  const std::vector<std::uint32_t> palette = {0xFF000000, 0xFF808080, 0xFFFFFFFF};
  const PixorFilters::LUT8 lut({2, 0}, palette);
  const Rows mapped = lut.apply(bytes(BitonalModel(0xFF000000, 0xFFFFFFFF), 2, {0, 1, 1, 0}));
  EXPECT_EQ(indices(mapped), (std::vector<std::uint8_t>{2, 0, 0, 2}));
  EXPECT_EQ(mapped.dataModel().colors(), palette);
  EXPECT_THROW(lut.apply(bytes(kGrey8, 1, {2})), PIXORException) << "a value past the table";
  EXPECT_THROW(PixorFilters::LUT8({3}, palette), PIXORException) << "an entry past the palette";
}

TEST(DiffuseRgbToPalette, KeepsTheAverageOfAColourBetweenEntries) {
  const PixorFilters::InverseColormap blackWhite({0xFF000000, 0xFFFFFFFF});
  Rows grey(16, 16, RgbModel());
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) std::memset(grey.pixel(x, y), 0x40, 3);  // a quarter grey
  }
  const Rows dithered = PixorFilters::DiffuseRgbToPalette(blackWhite).apply(grey);
  std::size_t whites = 0;
  for (std::uint8_t index : indices(dithered)) whites += index;
  // 64/255 of 256 pixels is 64.25: the diffused error keeps the count there.
  EXPECT_GE(whites, 60u);
  EXPECT_LE(whites, 68u);
  // Colours on the palette are kept as they are.
  const Rows exact = PixorFilters::DiffuseRgbToPalette(blackWhite).apply(colours(RgbModel(), {0, 0xFFFFFF, 0}));
  EXPECT_EQ(indices(exact), (std::vector<std::uint8_t>{0, 1, 0}));
}

TEST(Promotion, IndexedRowsShowTheirPaletteColours) {
  const Rows bitonal = bytes(BitonalModel(0xFF102030, 0x80FFFFFF), 2, {0, 1});
  const Rows rgba = bitonal.promotedTo(kRgba);
  EXPECT_EQ(std::vector<std::uint8_t>(rgba.row(0), rgba.row(0) + 8),
            (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x80}));
  const Rows rgb = bitonal.promotedTo(RgbModel());
  EXPECT_EQ(rgb.pixel(1, 0)[3], 0xFF) << "RGB is opaque";
  const Rows palette = bitonal.promotedTo(DataModel(kPaletteModel, DataModelAttributes::k8Bit, {1, 2, 3}));
  EXPECT_EQ(indices(palette), (std::vector<std::uint8_t>{0, 1}));
  EXPECT_THROW(bitonal.promotedTo(DataModel(kPaletteModel, DataModelAttributes::k8Bit, {1})), PIXORException);
  EXPECT_THROW(rgb.promotedTo(DataModel(kPaletteModel, DataModelAttributes::k8Bit, {1, 2})), PIXORException);
}

TEST(Promotion, WideChannelsKeepTheirTopByteAndFloatsAreClamped) {
  Rows words(1, 1, DataModel(kGrayModel, DataModelAttributes::k16Bit));
  const std::uint16_t level = 0xAB12;
  std::memcpy(words.pixel(0, 0), &level, 2);
  EXPECT_EQ(words.promotedTo(RgbModel()).pixel(0, 0)[1], 0xAB);

  Rows floats(4, 1, DataModel(kFloatModel, DataModelAttributes::k32Bit));
  const float values[4] = {0.5f, 2.0f, -1.0f, std::nanf("")};
  std::memcpy(floats.row(0), values, sizeof values);
  const Rows rgb = floats.promotedTo(RgbModel());
  const std::uint8_t expected[4] = {128, 255, 0, 0};
  for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(rgb.pixel(x, 0)[0], expected[x]) << "value " << values[x];
}

}  // namespace
