// The import of texts seen from outside: the font records that go before
// them, and multi-line texts broken into their runs on each layout.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <string>
#include <vector>

#include "import_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace dwgbridge_test;

class ImportTexts : public ImportFixture {};

// Writes to argv[1] one single-line text per text style: a TrueType style
// naming its face in the extended font data, a shape-font style, and the
// default style.
constexpr char kStylesScript[] = R"py(
doc = ezdxf.new("R2010")
doc.styles.new("Face", dxfattribs={"font": "arial.ttf"}).set_extended_font_data(family="Arial")
doc.styles.new("Shapes", dxfattribs={"font": "romans.shx"})
msp = doc.modelspace()
for i, (text, style) in enumerate((("by face", "Face"), ("by shape", "Shapes"), ("by default", "Standard"))):
    msp.add_text(text, dxfattribs={"style": style, "insert": (0, 5 * i)})
doc.saveas(sys.argv[1])
json.dump({"Standard": doc.styles.get("Standard").dxf.font}, sys.stdout)
)py";

TEST_F(ImportTexts, NamesTheFaceOrTheFontFileOfTheStyleBeforeEachText) {
  const fs::path drawing = temp_.path() / "styles.dxf";
  const Json::Value styles = runScript("styles.py", kStylesScript, {drawing.string()});
  const Json::Value all = importRecords(drawing, 1);
  struct Row {
    const char* text;
    std::string font;
  };
  const Row rows[] = {
      {"by face", "Arial"},
      {"by shape", "romans.shx"},
      {"by default", styles["Standard"].asString()},
  };
  for (const Row& row : rows) {
    Json::ArrayIndex at = 0;
    while (at < all.size() && !(all[at]["type"].asString() == "Text" && all[at]["text"].asString() == row.text)) ++at;
    ASSERT_LT(at, all.size()) << row.text;
    ASSERT_GT(at, 0u) << row.text;
    const Json::Value& font = all[at - 1];
    EXPECT_EQ(font["type"].asString(), "Font") << row.text;
    EXPECT_EQ(font["name"].asString(), row.font) << row.text;
    EXPECT_EQ(font["dataHex"].asString(), "") << row.text;
  }
}

// Writes to argv[1] the same multi-line text of two runs, each naming its
// font and the second its colour, rotated 30 degrees on layer Walls with
// colour 5, in model space and in the layout Layout1. Prints the handle of
// Walls.
constexpr char kRunsScript[] = R"py(
doc = ezdxf.new("R2010")
walls = doc.layers.add("Walls")
for layout in (doc.modelspace(), doc.layout("Layout1")):
    layout.add_mtext("{\\fArial|b0|i0|c0|p34;first}{\\fTimes New Roman|b1|i0|c0|p18;\\C3;second}",
                     dxfattribs={"insert": (2, 3), "char_height": 2, "rotation": 30, "layer": "Walls",
                                 "color": 5})
doc.saveas(sys.argv[1])
json.dump({"walls": int(walls.dxf.handle, 16)}, sys.stdout)
)py";

TEST_F(ImportTexts, WritesEachRunOfAMultiLineTextAfterItsFontOnItsLayoutsPage) {
  const fs::path drawing = temp_.path() / "runs.dxf";
  const Json::Value facts = runScript("runs.py", kRunsScript, {drawing.string()});
  const Json::Value all = importRecords(drawing, 0);
  struct Run {
    const char* font;
    const char* text;
    unsigned colourIndex;
  };
  const Run runs[] = {{"Arial", "first", 5}, {"Times New Roman", "second", 3}};
  for (const int page : {0, 1}) {
    std::vector<Json::Value> written;
    int current = -1;
    for (const Json::Value& record : all) {
      if (record["type"].asString() == "Page") current = record["header"]["pageIndex"].asInt();
      if (current == page && (record["type"].asString() == "Font" || record["type"].asString() == "Text"))
        written.push_back(record);
    }
    ASSERT_EQ(written.size(), 2 * std::size(runs)) << "page " << page << ": a font and a text per run";
    for (std::size_t i = 0; i < std::size(runs); ++i) {
      const Run& run = runs[i];
      const Json::Value& font = written[2 * i];
      const Json::Value& text = written[2 * i + 1];
      const std::string what = "page " + std::to_string(page) + " run " + run.text;
      EXPECT_EQ(font["type"].asString(), "Font") << what;
      EXPECT_EQ(font["name"].asString(), run.font) << what;
      ASSERT_EQ(text["type"].asString(), "Text") << what;
      EXPECT_EQ(text["text"].asString(), run.text) << what;
      EXPECT_NEAR(text["rotation"].asDouble(), 30.0, kTolerance) << what;
      EXPECT_EQ(text["hAlign"].asInt(), -1) << what;
      EXPECT_EQ(text["vAlign"].asInt(), 1) << what;
      EXPECT_EQ(text["header"]["colourIndex"].asUInt(), run.colourIndex) << what;
      EXPECT_EQ(text["header"]["layerHandle"].asUInt(), facts["walls"].asUInt()) << what;
      EXPECT_EQ(text["header"]["pageIndex"].asInt(), page) << what;
    }
  }
}

}  // namespace
