// The import seen from outside: drawings made by ezdxf, ImportDWG through
// the loaded library, and the exchange file read back by the independent
// record tool.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cadhost/kv_db_faults.h"
#include "cadhost/kv_resbuf.h"
#include "import_fixture.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace dwgbridge_test;

constexpr double kPi = std::numbers::pi;
// A drawing kept ready in the fixtures directory, not made by ezdxf during the run. The macro must
// expand to a string literal, since it is joined to the file name by the path operator. Only the
// layout numbering test reads it, and its expected page numbers depend on the order of the blocks
// in that file.
const fs::path kLayoutsDrawing = fs::path(NORVANE_DXF_FIXTURES) / "layouts.dxf";

// Writes the test drawing to argv[1] with one single-line text per string of
// the JSON list in argv[2], and prints the number of entries of the
// named-objects dictionary and the dictionaries inside it, and each layer's
// handle.
constexpr char kDrawingScript[] = R"py(
import json, math, sys
import ezdxf
from ezdxf.entities import Dictionary

out, texts_file = sys.argv[1], sys.argv[2]
doc = ezdxf.new("R2010")
doc.linetypes.add("DASHED", [0.75, 0.5, -0.25])
doc.layers.add("Walls", color=1)
doc.layers.add("Ducts", color=5, linetype="DASHED")
doc.layers.add("Rgb").rgb = (10, 200, 30)
doc.layers.add("Frozen").freeze()
doc.layers.add("Off").off()
# An ordinary block ahead of the new layout's block in the block table.
doc.blocks.new("DOOR").add_line((0, 0, 0), (0.9, 0, 0))

msp = doc.modelspace()
msp.add_line((1, 2, 0), (4, 6, 0), dxfattribs={"layer": "Walls"})
msp.add_line((0, 0, 0), (0, 5, 0),
             dxfattribs={"layer": "Ducts", "linetype": "DASHED", "color": 3, "lineweight": 50})
msp.add_line((9, 9, 0), (10, 10, 0), dxfattribs={"layer": "Frozen"})
msp.add_line((9, 9, 0), (10, 10, 0), dxfattribs={"layer": "Off"})
# ezdxf does not write the invisible flag: colour 2 marks the line to patch.
msp.add_line((9, 9, 0), (10, 10, 0), dxfattribs={"layer": "Walls", "color": 2})
msp.add_circle((0, 0, 0), 2, dxfattribs={"layer": "Walls"})
msp.add_arc((10, 0, 0), 3, 350, 10, dxfattribs={"layer": "Rgb"})
msp.add_ellipse((20, 0, 0), major_axis=(4, 0, 0), ratio=1.0)
msp.add_ellipse((60, 0, 0), major_axis=(4, 0, 0), ratio=1.0, start_param=0, end_param=math.pi)
msp.add_ellipse((80, 0, 0), major_axis=(4, 0, 0), ratio=1.0, start_param=math.pi / 2, end_param=math.pi / 2)
msp.add_ellipse((30, 0, 0), major_axis=(0, 2, 0), ratio=0.5, start_param=0, end_param=math.pi / 2)
msp.add_ellipse((40, 0, 0), major_axis=(3, 0, 0), ratio=0.123456789)
msp.add_ellipse((0, -30, 0), major_axis=(4, 0, 0), ratio=0.5, start_param=0.5, end_param=2.0)
msp.add_text("45%%d\\Pline2",
             dxfattribs={"insert": (1, 2, 0), "height": 0.5, "rotation": 15, "layer": "Walls"})
msp.add_text("Mid", dxfattribs={"insert": (4, 4, 0), "align_point": (5, 5, 0), "halign": 1, "valign": 2,
                                "height": 2})
msp.add_polyline3d([(0, 0, 0), (1, 2, 3), (4, 5, 6.5)], close=True, dxfattribs={"layer": "Ducts"})
mesh = msp.add_polyface(dxfattribs={"layer": "Walls"})
mesh.append_faces([[(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], [(0, 0, 0), (1, 0, 0), (1, 0, 1)]])
with open(texts_file, encoding="utf-8") as f:
    for i, text in enumerate(json.load(f)):
        msp.add_text(text, dxfattribs={"insert": (100, -10 * i, 0), "height": 1})

doc.layouts.new("Plan A").add_line((50, 50, 0), (60, 50, 0), dxfattribs={"layer": "Walls"})

def entries(dictionary):
    count = 0
    for _, value in dictionary.items():
        count += 1
        if isinstance(value, Dictionary):
            count += entries(value)
    return count

doc.saveas(out)
# ezdxf will not write an ellipse of ratio 0, which drawings can still hold:
# the marker ratio is patched in the file, as is the invisible flag.
with open(out, encoding="utf-8") as f:
    text = f.read()
patches = (("\n 40\n0.123456789\n", "\n 40\n0.0\n"), ("\n 62\n2\n", "\n 62\n2\n 60\n1\n"))
for marker, patched in patches:
    assert text.count(marker) == 1, marker
    text = text.replace(marker, patched)
with open(out, "w", encoding="utf-8") as f:
    f.write(text)
json.dump({"dictionaryEntries": entries(doc.rootdict),
           "layers": {layer.dxf.name: int(layer.dxf.handle, 16) for layer in doc.layers},
           "linetypes": {linetype.dxf.name: int(linetype.dxf.handle, 16) for linetype in doc.linetypes}},
          sys.stdout)
)py";

// Writes to argv[1] circles, arcs and texts whose normals are not the world
// z axis, and prints where ezdxf puts them in world coordinates: each
// circle's centre and its points at 0, 90, 180 and 270 degrees, each arc's
// centre, ends and middle, and each text's lines with the position of each
// (the lines stacked 1.5 heights apart along the text's own y axis) and its
// direction as an angle in the world XY plane.
constexpr char kOwnSystemsScript[] = R"py(
import json, math, sys
import ezdxf
from ezdxf.math import Vec3

doc = ezdxf.new("R2010")
msp = doc.modelspace()
mirrored = (0, 0, -1)
oblique = (1, 2, 3)
near_z = (0.01, -0.005, 1)
circles = [msp.add_circle((1, 2, 3), 2, dxfattribs={"extrusion": mirrored}),
           msp.add_circle((3, -4, 5), 1.5, dxfattribs={"extrusion": oblique})]
arcs = [msp.add_arc((5, 1, 0), 3, 30, 120, dxfattribs={"extrusion": mirrored}),
        msp.add_arc((2, 0, 1), 2.5, 350, 80, dxfattribs={"extrusion": oblique}),
        msp.add_arc((-7, 6, 2), 4, 200, 10, dxfattribs={"extrusion": near_z})]
texts = [msp.add_text("Down", dxfattribs={"insert": (4, 5, 0), "height": 0.5, "rotation": 30,
                                          "extrusion": mirrored}),
         msp.add_text("Up\\Psecond", dxfattribs={"insert": (1, 1, 2), "height": 2, "rotation": 20,
                                                 "extrusion": oblique}),
         msp.add_text("Centred", dxfattribs={"insert": (0, 0, 0), "align_point": (-3, 2, 1), "halign": 1,
                                             "valign": 2, "height": 1, "extrusion": mirrored}),
         msp.add_text("Aligned", dxfattribs={"insert": (6, -2, 1), "align_point": (12, -2, 1), "halign": 3,
                                             "height": 1.5, "rotation": 40, "extrusion": oblique}),
         msp.add_text("Fitted\\Pbelow", dxfattribs={"insert": (-4, 3, 0), "align_point": (2, 3, 0), "halign": 5,
                                                  "height": 0.8, "extrusion": mirrored})]
doc.saveas(sys.argv[1])

def listed(v):
    return list(Vec3(v))

def world_angle(ocs, degrees):
    d = ocs.to_wcs(Vec3.from_deg_angle(degrees))
    return math.degrees(math.atan2(d.y, d.x))

facts = {"circles": [], "arcs": [], "texts": []}
for circle in circles:
    facts["circles"].append({"centre": listed(circle.ocs().to_wcs(circle.dxf.center)),
                             "quarters": [listed(p) for p in circle.vertices([0, 90, 180, 270])]})
for arc in arcs:
    sweep = (arc.dxf.end_angle - arc.dxf.start_angle) % 360
    middle = next(iter(arc.vertices([arc.dxf.start_angle + sweep / 2])))
    facts["arcs"].append({"centre": listed(arc.ocs().to_wcs(arc.dxf.center)), "start": listed(arc.start_point),
                          "middle": listed(middle), "end": listed(arc.end_point)})
for text in texts:
    ocs = text.ocs()
    # A centred text stands at its alignment point; a left-aligned, aligned
    # or fitted one at its insertion point.
    anchor = text.get_placement()[1]
    lines = text.dxf.text.split("\\P")
    facts["texts"].append({"lines": lines, "rotation": world_angle(ocs, text.dxf.rotation),
                           "positions": [listed(ocs.to_wcs(anchor - (0, 1.5 * text.dxf.height * n, 0)))
                                         for n in range(len(lines))]})
json.dump(facts, sys.stdout)
)py";

// The texts of the drawing, each at (100, -10 × its index), and the lines
// the import must make of each.
struct TextCase {
  // The text as it stands in the drawing. C++ needs each backslash doubled, so "a\\~b" here is the
  // four characters a\~b there.
  const char* raw;
  // The expected lines from top to bottom. A leading break leaves an empty first line that still
  // counts, while a trailing break adds no line, as the last two rows of the table show.
  std::vector<std::string> lines;
};

// The position of a row in this list decides where its text stands: row 17 is at y = -170. The
// drawing script and the test that reads the texts back both count from this order, so rows can be
// added or moved freely as long as both keep using the index. A row may expect at most four lines,
// because the reading test looks no further than 5 units below the insertion point.
const std::vector<TextCase> kTextCases = {
    {"45%%d", {"45\u00b0"}},
    {"%%c100 mm", {"\u00d8" "100 mm"}},
    {"50%%p2", {"50\u00b1" "2"}},
    {"a\\~b", {"a b"}},
    {"a\\{x\\}", {"ax"}},
    {"\\{x\\}", {"{x"}},
    {"\\Ounder\\oline", {"underline"}},
    {"%%uA%%u", {"A"}},
    {"\\fArial|b1;Bold", {"Bold"}},
    {"\\H2.5x;big", {"big"}},
    {"\\C1;red\\C2", {"red\\C2"}},
    {"\\U+00B0", {"\u00b0"}},
    {"caf\\U+00e9", {"caf\u00e9"}},
    // Only an escape of four hexadecimal digits is a character code.
    {"C:\\Users\\Ulrich", {"C:\\Users\\Ulrich"}},
    {"\\U+zz9z", {"\\U+zz9z"}},
    {"x{{y", {"x{y"}},
    {"a{b}c", {"abc"}},
    {"line1\\Pline2", {"line1", "line2"}},
    {"abc\\P", {"abc"}},
    {"\\Pabc", {"", "abc"}},
};

// What a progress callback saw; it asks to stop when it sees `stopAt`.
struct ProgressLog {
  // Every percentage in the order of the calls, including the one that was answered with a request
  // to stop.
  std::vector<double> seen;
  // Left empty, the import is never asked to stop. The request is repeated at every call with this
  // percentage, which matters for 50, as that value is reported once per dictionary entry.
  std::optional<double> stopAt;
};

// Handed to the library as a plain function, so the log travels in the user value as a pointer
// turned into an integer. The log must therefore outlive the import call. Answering 1 asks the
// import to stop, 0 lets it go on.
std::int32_t logProgress(double percent, std::intptr_t user) {
  auto* log = reinterpret_cast<ProgressLog*>(user);
  // Recorded before the decision, so a log that stops at 10 still ends with 10.
  log->seen.push_back(percent);
  // An exact comparison of doubles works here because the percentages used are whole numbers,
  // which a double holds without rounding.
  return log->stopAt && *log->stopAt == percent ? 1 : 0;
}

// A drawing together with what its script printed about it, so that handles and counts are checked
// against ezdxf's own values and not against constants written here.
struct MadeDrawing {
  fs::path path;
  Json::Value facts;  // dictionaryEntries, layers and linetypes (name to handle)
};

// GoogleTest builds a new fixture object for each test, so every test makes its own drawing. A
// typical test runs a script through the base class, imports the resulting file, and compares the
// records read back from the exchange file with the facts the script printed.
class Import : public ImportFixture {
 protected:
  // Passes the texts of kTextCases to the script through a JSON file, which carries their
  // backslashes unchanged and spares them any quoting on a command line. The script's printed JSON
  // becomes the facts.
  MadeDrawing makeDrawing() {
    Json::Value texts(Json::arrayValue);
    for (const TextCase& row : kTextCases) texts.append(row.raw);
    const fs::path textsFile = temp_.WriteFile("texts.json", Json::writeString(Json::StreamWriterBuilder(), texts));
    // The space in the file name makes every test that uses this drawing also check that such a
    // path gets through the script call and the import.
    MadeDrawing made{temp_.path() / "site plan.dxf", {}};
    made.facts = runScript("draw.py", kDrawingScript, {made.path.string(), textsFile.string()});
    return made;
  }

  using ImportFixture::importDrawing;
  // The using declaration above is needed: without it this overload would hide those of the base
  // class, and neither the call inside it nor the two-argument calls in the tests would compile.
  std::int32_t importDrawing(const fs::path& drawing, std::int32_t layout, ProgressLog* log) {
    return importDrawing(drawing, layout, &logProgress, reinterpret_cast<std::intptr_t>(log));
  }
};

// Checks the start of the exchange file: one coordinate system record, then the layer table, then
// pages. The order is part of what is tested, not just the contents.
TEST_F(Import, WritesTheUcsThenEveryLayerWithItsHandleColourAndLinetype) {
  const MadeDrawing drawing = makeDrawing();
  const Json::Value all = importRecords(drawing.path, 1);
  ASSERT_GE(all.size(), 1u);
  EXPECT_EQ(all[0]["type"].asString(), "UCS");
  // A 4 by 4 identity matrix in 16 entries: the multiples of 5, namely 0, 5, 10 and 15, are its
  // diagonal.
  for (int i = 0; i < 16; ++i)
    EXPECT_DOUBLE_EQ(all[0]["matrix"][i].asDouble(), i % 5 == 0 ? 1.0 : 0.0) << "matrix entry " << i;

  struct Row {
    const char* name;
    // Red, green and blue fill the three high bytes and the low byte is 0. The layer "Rgb" has
    // (10, 200, 30), in hexadecimal 0A, C8 and 1E, which gives 0x0AC81E00. Colour index 1 is pure
    // red, hence 0xFF000000 for "Walls".
    std::uint32_t trueColour;
    const char* linetype;
  };
  // The first two layers are not added by the script: ezdxf puts them into every new drawing.
  // "Frozen" and "Off" are expected too, since hiding a layer leaves out the entities on it but
  // not its own record.
  const Row rows[] = {
      {"0", 0xFFFFFF00u, "Continuous"},  {"Defpoints", 0xFFFFFF00u, "Continuous"},
      {"Walls", 0xFF000000u, "Continuous"}, {"Ducts", 0x0000FF00u, "DASHED"},
      {"Rgb", 0x0AC81E00u, "Continuous"},   {"Frozen", 0xFFFFFF00u, "Continuous"},
      {"Off", 0xFFFFFF00u, "Continuous"},
  };
  const std::vector<Json::Value> layers = ofType(all, "Layer");
  ASSERT_EQ(layers.size(), std::size(rows));
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const Row& row = rows[i];
    const Json::Value& layer = layers[i];
    EXPECT_EQ(layer["name"].asString(), row.name) << "layers come in table order";
    EXPECT_EQ(layer["handle"].asUInt(), drawing.facts["layers"][row.name].asUInt()) << row.name;
    EXPECT_EQ(layer["header"]["trueColour"].asUInt(), row.trueColour) << row.name;
    EXPECT_EQ(layer["header"]["linetype"].asString(), row.linetype) << row.name;
    // A layer record carries the same header as an entity, but has no layer of its own: its colour
    // index stays at 256, the ByLayer value, and its layer handle at -1, while the real colour is
    // in the true colour field.
    EXPECT_EQ(layer["header"]["colourIndex"].asUInt(), 256u) << row.name;
    EXPECT_EQ(layer["header"]["layerHandle"].asInt(), -1) << row.name;
    EXPECT_EQ(layer["header"]["pageIndex"].asInt(), 0) << row.name;
  }
  const std::vector<std::string> types = typesOf(all);
  const auto firstPage = std::find(types.begin(), types.end(), "Page");
  // The search runs backwards, so base() points one past the layer it found and 1 is taken off to
  // reach the layer itself. With the UCS at 0 and seven layers at 1 to 7, the last layer is at 7
  // and the first page must come later.
  const auto lastLayer = std::find(types.rbegin(), types.rend(), "Layer");
  EXPECT_LT(lastLayer.base() - 1 - types.begin(), firstPage - types.begin()) << "every layer comes before any page";
}

// Follows two visible lines, one with everything ByLayer and one with its own linetype, colour and
// line weight, and then three lines that are each hidden in a different way.
TEST_F(Import, ConvertsLinesWithTheEntityHeaderAndLeavesOutWhatIsNotShown) {
  const MadeDrawing drawing = makeDrawing();
  const Json::Value all = importRecords(drawing.path, 1);
  const Json::Value& handles = drawing.facts["layers"];

  const std::vector<Json::Value> walls = polylinesFrom(all, 1, 2, 0);
  ASSERT_EQ(walls.size(), 1u);
  ASSERT_EQ(walls[0]["points"].size(), 2u);
  expectPoint(walls[0]["points"][1], 4, 6, 0, "line end");
  EXPECT_EQ(walls[0]["closed"].asUInt(), 0u);
  EXPECT_EQ(walls[0]["header"]["linetype"].asString(), "") << "ByLayer is written as no linetype";
  EXPECT_EQ(walls[0]["header"]["colourIndex"].asUInt(), 256u);
  EXPECT_EQ(walls[0]["header"]["layerHandle"].asUInt(), handles["Walls"].asUInt());
  EXPECT_EQ(walls[0]["header"]["pageIndex"].asInt(), 0);

  // More than one polyline starts at the origin: the first piece of the exploded 3D polyline, from
  // (0, 0, 0) to (1, 2, 3), does so as well. Only the end point (0, 5, 0) tells the dashed line
  // apart.
  const std::vector<Json::Value> dashed = polylinesFrom(all, 0, 0, 0);
  const auto dashedLine = std::find_if(dashed.begin(), dashed.end(), [](const Json::Value& record) {
    return record["points"].size() == 2 && near(record["points"][1], 0, 5, 0);
  });
  ASSERT_NE(dashedLine, dashed.end());
  EXPECT_EQ((*dashedLine)["header"]["linetype"].asString(), "DASHED");
  EXPECT_EQ((*dashedLine)["header"]["colourIndex"].asUInt(), 3u);
  EXPECT_EQ((*dashedLine)["header"]["lineWeight"].asInt(), 50);
  EXPECT_EQ((*dashedLine)["header"]["layerHandle"].asUInt(), handles["Ducts"].asUInt());

  // One lookup covers all three cases because the three lines share the start point (9, 9, 0): one
  // is on a frozen layer, one on a layer switched off, and one carries the invisible flag that the
  // script patches into the file.
  EXPECT_TRUE(polylinesFrom(all, 9, 9, 0).empty()) << "frozen, switched-off and invisible lines write nothing";
}

// The exchange file describes an arc by centre, start, middle and end. A full circle has equal
// ends and could not be told from a point that way, so it arrives as two halves.
TEST_F(Import, ConvertsCirclesAndArcsToCircularArcRecords) {
  const MadeDrawing drawing = makeDrawing();
  const Json::Value all = importRecords(drawing.path, 1);
  std::vector<Json::Value> circle;
  std::vector<Json::Value> arc;
  for (const Json::Value& record : ofType(all, "CircularArc")) {
    // The centre alone separates the two entities: the drawing has its circle at the origin and
    // its only arc at (10, 0, 0).
    if (near(record["centre"], 0, 0, 0)) circle.push_back(record);
    if (near(record["centre"], 10, 0, 0)) arc.push_back(record);
    EXPECT_EQ(record["flag"].asUInt(), 1u);
  }
  ASSERT_EQ(circle.size(), 2u) << "a circle is two half circles";
  // With radius 2 the first half passes the points at 0, 90 and 180 degrees, and the second goes
  // on from 180 over 270 back to 0. Both run counter-clockwise and share their end points, so
  // together they close.
  expectPoint(circle[0]["start"], 2, 0, 0, "first half start");
  expectPoint(circle[0]["middle"], 0, 2, 0, "first half middle");
  expectPoint(circle[0]["end"], -2, 0, 0, "first half end");
  expectPoint(circle[1]["start"], -2, 0, 0, "second half start");
  expectPoint(circle[1]["middle"], 0, -2, 0, "second half middle");
  expectPoint(circle[1]["end"], 2, 0, 0, "second half end");
  for (const Json::Value& half : circle)
    EXPECT_EQ(half["header"]["layerHandle"].asUInt(), drawing.facts["layers"]["Walls"].asUInt());

  ASSERT_EQ(arc.size(), 1u);
  const double start = 350.0 * kPi / 180.0;
  const double end = 10.0 * kPi / 180.0;
  expectPoint(arc[0]["start"], 10 + 3 * std::cos(start), 3 * std::sin(start), 0, "arc start");
  // The sweep is (10 - 350) modulo 360 = 20 degrees, and half of it added to 350 is 360, that is 0
  // degrees, at x = 10 + 3. Averaging the two angles would give 180 degrees and the point (7, 0)
  // on the wrong side.
  expectPoint(arc[0]["middle"], 13, 0, 0, "an arc from 350 to 10 degrees has its middle at 0 degrees");
  expectPoint(arc[0]["end"], 10 + 3 * std::cos(end), 3 * std::sin(end), 0, "arc end");
}

// Circles, arcs and texts are stored in a coordinate system derived from their normal, while the
// records hold world coordinates. With the normal (0, 0, -1) the x and z axes are reversed, so the
// circle stored at (1, 2, 3) must be written about (-1, 2, -3). The expected values come from
// ezdxf, which keeps this check independent of the import's own conversion.
TEST_F(Import, PlacesCirclesArcsAndTextsOfOtherNormalsWhereTheOutsideReaderDoes) {
  const fs::path drawing = temp_.path() / "own systems.dxf";
  const Json::Value expected = runScript("own_systems.py", kOwnSystemsScript, {drawing.string()});
  const Json::Value all = importRecords(drawing, 1);
  const std::vector<Json::Value> arcRecords = ofType(all, "CircularArc");

  // Collects the arc records about a world centre in the order of the file. It works as a key
  // because no two circles or arcs of this script share a centre; a shape added at the same centre
  // would break the counts below.
  auto recordsAround = [&](const Json::Value& centre) {
    std::vector<Json::Value> found;
    for (const Json::Value& record : arcRecords)
      if (near(record["centre"], centre[0].asDouble(), centre[1].asDouble(), centre[2].asDouble()))
        found.push_back(record);
    return found;
  };

  // Fixing the number of facts first keeps the loop from passing without a single comparison
  // should the script print none.
  ASSERT_EQ(expected["circles"].size(), 2u);
  for (Json::ArrayIndex i = 0; i < expected["circles"].size(); ++i) {
    const Json::Value& circle = expected["circles"][i];
    const std::string what = "circle " + std::to_string(i);
    const std::vector<Json::Value> halves = recordsAround(circle["centre"]);
    ASSERT_EQ(halves.size(), 2u) << what << ": two half circles about the world centre";
    // The quarters are the points at 0, 90, 180 and 270 degrees of the circle's own system. The
    // first half takes entries 0, 1 and 2, the second 2, 3 and 0. In a mirrored circle these run
    // clockwise when seen from above, so the order also shows that the direction follows the
    // normal.
    const Json::Value& q = circle["quarters"];
    expectPoint(halves[0]["start"], q[0], what + " first half start");
    expectPoint(halves[0]["middle"], q[1], what + " first half middle");
    expectPoint(halves[0]["end"], q[2], what + " first half end");
    expectPoint(halves[1]["start"], q[2], what + " second half start");
    expectPoint(halves[1]["middle"], q[3], what + " second half middle");
    expectPoint(halves[1]["end"], q[0], what + " second half end");
  }

  // The three normals are mirrored, oblique and almost vertical. In the last one x and y are both
  // below 1/64, so the DXF rule for deriving axes starts from the world y axis, whereas for the
  // oblique one it starts from the world z axis. Both branches are needed to cover the conversion.
  ASSERT_EQ(expected["arcs"].size(), 3u);
  for (Json::ArrayIndex i = 0; i < expected["arcs"].size(); ++i) {
    const Json::Value& arc = expected["arcs"][i];
    const std::string what = "arc " + std::to_string(i);
    const std::vector<Json::Value> found = recordsAround(arc["centre"]);
    ASSERT_EQ(found.size(), 1u) << what << ": one record about the world centre";
    expectPoint(found[0]["start"], arc["start"], what + " start");
    expectPoint(found[0]["middle"], arc["middle"], what + " middle");
    expectPoint(found[0]["end"], arc["end"], what + " end");
  }

  const std::vector<Json::Value> textRecords = ofType(all, "Text");
  std::size_t lineCount = 0;
  for (const Json::Value& text : expected["texts"]) {
    for (Json::ArrayIndex n = 0; n < text["lines"].size(); ++n, ++lineCount) {
      const std::string line = text["lines"][n].asString();
      // The text itself is the key, so every line in the script must be different from the others.
      const auto found = std::find_if(textRecords.begin(), textRecords.end(),
                                      [&](const Json::Value& record) { return record["text"].asString() == line; });
      ASSERT_NE(found, textRecords.end()) << line;
      // Further lines move along the y axis of the entity's coordinate system and are not turned
      // by the text's rotation. "second" belongs to a text of height 2 at (1, 1, 2), so it stands
      // at (1, -2, 2) in that system, whatever the rotation of 20 degrees.
      expectPoint((*found)["position"], text["positions"][n], line + " position");
      // The direction is compared as a plain number with no wrapping at 360. The text "Down" is
      // rotated by 30 degrees in a mirrored system, where x is reversed, so its world direction is
      // 150 degrees.
      EXPECT_NEAR((*found)["rotation"].asDouble(), text["rotation"].asDouble(), kTolerance) << line << " direction";
    }
  }
  // Seven lines come from five texts. Equal totals show that no line was written twice and none
  // was added.
  EXPECT_EQ(textRecords.size(), lineCount);
}

TEST_F(Import, FlattensEllipsesToPolylinesAndSkipsAnEllipseWithoutWidth) {
  const MadeDrawing drawing = makeDrawing();
  const Json::Value all = importRecords(drawing.path, 1);

  // Ellipses with equal axes of radius 4: the points lie 3 degrees apart,
  // counter-clockwise, the last exactly at the end, with no second point a
  // rounding step from it. An end equal to the start is the whole ellipse.
  struct Round {
    double centreX;
    double startAngle;
    double endAngle;
    // One more than the number of steps, as both ends are written: 360 / 3 + 1 = 121 for a whole
    // turn and 180 / 3 + 1 = 61 for a half.
    Json::ArrayIndex points;
  };
  const Round rounds[] = {{20, 0, 2 * kPi, 121}, {60, 0, kPi, 61}, {80, kPi / 2, kPi / 2, 121}};
  // The distance between two neighbouring points on a circle is 2 r sin(step / 2). With r = 4 and
  // a step of 3 degrees, or pi / 60, this is 8 sin(pi / 120), about 0.2094.
  const double chord = 8.0 * std::sin(kPi / 120);
  for (const Round& row : rounds) {
    const std::string what = "centre x " + std::to_string(row.centreX);
    const std::vector<Json::Value> found =
        polylinesFrom(all, row.centreX + 4 * std::cos(row.startAngle), 4 * std::sin(row.startAngle), 0);
    ASSERT_EQ(found.size(), 1u) << what;
    const Json::Value& round = found[0]["points"];
    ASSERT_EQ(round.size(), row.points) << what;
    for (Json::ArrayIndex i = 0; i < round.size(); ++i) {
      const double x = round[i][0].asDouble() - row.centreX;
      const double y = round[i][1].asDouble();
      EXPECT_NEAR(std::hypot(x, y), 4.0, kTolerance) << what << " point " << i;
      if (i == 0) continue;
      const double px = round[i - 1][0].asDouble() - row.centreX;
      const double py = round[i - 1][1].asDouble();
      // This also catches a doubled last point: a point a rounding step from its neighbour would
      // give a chord near 0 instead of 0.2094.
      EXPECT_NEAR(std::hypot(x - px, y - py), chord, 1e-6) << what << " point " << i;
      // The cross product of two successive points about the centre is positive exactly when the
      // second lies counter-clockwise of the first by less than half a turn.
      EXPECT_GT(px * y - py * x, 0.0) << what << " runs counter-clockwise at point " << i;
    }
    expectPoint(round[round.size() - 1], row.centreX + 4 * std::cos(row.endAngle), 4 * std::sin(row.endAngle), 0,
                what + " last point");
  }

  // Major axis (0, 2), minor radius 1: from the end of the major axis a
  // quarter turn to the end of the minor axis.
  const std::vector<Json::Value> quarter = polylinesFrom(all, 30, 2, 0);
  ASSERT_EQ(quarter.size(), 1u);
  const Json::Value& arcPoints = quarter[0]["points"];
  // Two points would be a straight chord, and both ends of it would still pass the check that
  // points lie on the ellipse.
  ASSERT_GE(arcPoints.size(), 3u);
  // The minor axis is the major axis turned a quarter counter-clockwise and scaled by the ratio:
  // (0, 2) becomes (-1, 0), so the arc ends at 30 - 1 = 29 and not at 31.
  expectPoint(arcPoints[arcPoints.size() - 1], 29, 0, 0, "elliptical arc end");
  for (const Json::Value& p : arcPoints) {
    // Each coordinate is divided by the radius in its direction, 2 along y and 1 along x, so the
    // squares must add up to 1.
    const double along = p[1].asDouble() / 2.0;
    const double across = (p[0].asDouble() - 30.0) / 1.0;
    EXPECT_NEAR(along * along + across * across, 1.0, kTolerance) << "every point lies on the ellipse";
  }

  // The host keeps an ellipse's ends as parameters: the arc runs from the
  // point at parameter 0.5 to the point at parameter 2.0.
  const std::vector<Json::Value> offAxis = polylinesFrom(all, 4 * std::cos(0.5), -30 + 2 * std::sin(0.5), 0);
  // Parameter and angle differ on an ellipse with unequal axes. Parameter 0.5 gives (3.51, 0.96)
  // from the centre, which lies at an angle of about 0.27, so reading the stored value as an angle
  // would start the arc somewhere else and this lookup would find nothing.
  ASSERT_EQ(offAxis.size(), 1u) << "the arc starts at the point of its start parameter";
  const Json::Value& offAxisPoints = offAxis[0]["points"];
  expectPoint(offAxisPoints[offAxisPoints.size() - 1], 4 * std::cos(2.0), -30 + 2 * std::sin(2.0), 0,
              "the arc ends at the point of its end parameter");

  // The patched ellipse has its centre at (40, 0) and a major axis of 3. Flattened without a width
  // it would lie between x = 37 and x = 43, inside the box of 3.5 around the centre, where no
  // other entity of the drawing has a point.
  for (const Json::Value& record : ofType(all, "Polyline"))
    for (const Json::Value& p : record["points"])
      EXPECT_FALSE(std::fabs(p[0].asDouble() - 40.0) < 3.5 && std::fabs(p[1].asDouble()) < 3.5)
          << "an ellipse of ratio 0 has no shape to flatten";
}

// Two polyline entities with different results: a 3D polyline becomes separate two-point records
// on its own layer, while a polyface mesh becomes a single shell record with one facet per face.
TEST_F(Import, ExplodesThreeDPolylinesAndWritesPolyfaceMeshesAsShells) {
  const MadeDrawing drawing = makeDrawing();
  const Json::Value all = importRecords(drawing.path, 1);
  struct Segment {
    double from[3];
    double to[3];
  };
  // Three vertices give three pieces because the polyline is closed: the last one leads from the
  // third vertex back to the first.
  const Segment segments[] = {{{0, 0, 0}, {1, 2, 3}}, {{1, 2, 3}, {4, 5, 6.5}}, {{4, 5, 6.5}, {0, 0, 0}}};
  for (const Segment& segment : segments) {
    const std::vector<Json::Value> from = polylinesFrom(all, segment.from[0], segment.from[1], segment.from[2]);
    const auto found = std::find_if(from.begin(), from.end(), [&](const Json::Value& record) {
      return record["points"].size() == 2 && near(record["points"][1], segment.to[0], segment.to[1], segment.to[2]);
    });
    ASSERT_NE(found, from.end()) << "segment from " << segment.from[0] << "," << segment.from[1];
    EXPECT_EQ((*found)["header"]["layerHandle"].asUInt(), drawing.facts["layers"]["Ducts"].asUInt());
  }

  const std::vector<Json::Value> shells = ofType(all, "Shell");
  ASSERT_EQ(shells.size(), 1u);
  const Json::Value& facets = shells[0]["facets"];
  ASSERT_EQ(facets.size(), 2u);
  const double quad[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // A facet has room for four corners, so a triangle fills the fourth by repeating its third.
  const double triangle[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 1}};
  for (int corner = 0; corner < 4; ++corner) {
    expectPoint(facets[0]["points"][corner], quad[corner][0], quad[corner][1], quad[corner][2], "quad corner");
    expectPoint(facets[1]["points"][corner], triangle[corner][0], triangle[corner][1], triangle[corner][2],
                "triangle corner (the last repeats the third)");
  }
  EXPECT_EQ(facets[0]["valid"].asUInt(), 4u);
  // The triangle counts four valid corners as well, because the repeated one is included. A reader
  // can't recognise a triangle by this number.
  EXPECT_EQ(facets[1]["valid"].asUInt(), 4u);
  EXPECT_EQ(shells[0]["header"]["layerHandle"].asUInt(), drawing.facts["layers"]["Walls"].asUInt());
}

// Covers the texts in three steps: the cleaning of every row of kTextCases, then one left-aligned
// text with all its fields and the font record before it, and last a centred text.
TEST_F(Import, WritesTextLinesCleanedOfTheirCodesAfterAFontRecord) {
  const MadeDrawing drawing = makeDrawing();
  const Json::Value all = importRecords(drawing.path, 1);
  const std::vector<Json::Value> texts = ofType(all, "Text");

  for (std::size_t i = 0; i < kTextCases.size(); ++i) {
    const TextCase& row = kTextCases[i];
    const double top = -10.0 * static_cast<double>(i);
    std::vector<std::string> lines;
    for (const Json::Value& text : texts) {
      const double x = text["position"][0].asDouble();
      const double below = top - text["position"][1].asDouble();
      // Picks the lines of one row by position, not by content, so that a wrongly cleaned text
      // shows up in the comparison. The rows are 10 units apart and the window is 5 deep, so a row
      // never collects lines of the next.
      if (std::fabs(x - 100.0) > kTolerance || below < -kTolerance || below > 5.0) continue;
      // The number of lines collected so far gives the expected distance, so the records of a text
      // must come from top to bottom. The height is 1 here: for row 17 the lines stand at y = -170
      // and -171.5.
      EXPECT_NEAR(below, 1.5 * static_cast<double>(lines.size()), kTolerance)
          << row.raw << ": each line 1.5 heights below the one before";
      lines.push_back(text["text"].asString());
    }
    EXPECT_EQ(lines, row.lines) << row.raw;
  }

  std::optional<Json::Value> degrees;
  Json::ArrayIndex degreesAt = 0;
  for (Json::ArrayIndex i = 0; i < all.size(); ++i) {
    if (all[i]["type"].asString() == "Text" && all[i]["text"].asString() == "45\u00b0" &&
        near(all[i]["position"], 1, 2, 0)) {
      degrees = all[i];
      degreesAt = i;
    }
  }
  ASSERT_TRUE(degrees.has_value()) << "a left-aligned text stands at its insertion point";
  ASSERT_GT(degreesAt, 0u);
  // The font record comes directly before the first line of the text, and the second line follows
  // that line directly, with no further font record between them.
  EXPECT_EQ(all[degreesAt - 1]["type"].asString(), "Font");
  EXPECT_FALSE(all[degreesAt - 1]["name"].asString().empty());
  EXPECT_NEAR((*degrees)["rotation"].asDouble(), 15.0, kTolerance);
  EXPECT_DOUBLE_EQ((*degrees)["height"].asDouble(), 0.5);
  // A second height field holds a whole number: the 0.5 here gives 0, and the height 2 of "Mid"
  // below gives 2. The exact height is in the other field.
  EXPECT_EQ((*degrees)["heightInt"].asInt(), 0);
  EXPECT_EQ((*degrees)["hAlign"].asInt(), -1);
  EXPECT_EQ((*degrees)["vAlign"].asInt(), 1);
  EXPECT_EQ((*degrees)["header"]["layerHandle"].asUInt(), drawing.facts["layers"]["Walls"].asUInt());
  ASSERT_EQ(all[degreesAt + 1]["type"].asString(), "Text");
  EXPECT_EQ(all[degreesAt + 1]["text"].asString(), "line2");
  // The step down is 1.5 × 0.5 = 0.75 and goes straight along y, although the text is rotated by
  // 15 degrees.
  expectPoint(all[degreesAt + 1]["position"], 1, 2 - 0.75, 0, "the second line");

  const auto middle = std::find_if(texts.begin(), texts.end(),
                                   [](const Json::Value& text) { return text["text"].asString() == "Mid"; });
  ASSERT_NE(middle, texts.end());
  // In DXF the alignment point replaces the insertion point once an alignment is set. The script
  // gives (4, 4) and (5, 5) different values to show which one is used.
  expectPoint((*middle)["position"], 5, 5, 0, "a centred text stands at its alignment point");
  EXPECT_EQ((*middle)["hAlign"].asInt(), 0);
  EXPECT_EQ((*middle)["vAlign"].asInt(), 0);
  EXPECT_EQ((*middle)["heightInt"].asInt(), 2);
}

// Pins down the sequence of progress calls, then stops at each stage in turn and compares both the
// calls made and the records left in the file.
TEST_F(Import, ReportsProgressInOrderAndStopsWhereTheCallerAsks) {
  const MadeDrawing drawing = makeDrawing();
  const int entries = drawing.facts["dictionaryEntries"].asInt();
  ASSERT_GT(entries, 0);
  // The fixed stages are 0, 5, 10, 75 and 100. Between 10 and 75 the value 50 is reported once for
  // every entry of the named-objects dictionary and of the dictionaries nested in it, which is why
  // the script counts them recursively.
  std::vector<double> expected = {0, 5, 10};
  expected.insert(expected.end(), entries, 50);
  expected.insert(expected.end(), {75, 100});

  ProgressLog log;
  ASSERT_EQ(importDrawing(drawing.path, 1, &log), 1);
  EXPECT_EQ(log.seen, expected);
  // Kept for the last step of the test, where an import that only cut its dictionary walk short
  // must write just as many records.
  const std::size_t everything = records().size();

  struct Row {
    double stopAt;
    // Includes the call that asked to stop. For 75 these are the calls at 0, 5 and 10, one per
    // entry, and the one at 75: 4 plus the entries.
    std::size_t calls;
    std::vector<std::string> types;  // the record types written, in order
  };
  const std::size_t layerCount = drawing.facts["layers"].size();
  std::vector<std::string> ucsAndLayers = {"UCS"};
  ucsAndLayers.insert(ucsAndLayers.end(), layerCount, "Layer");
  // The rows show when things are written. The UCS is in the file even if the very first call
  // stops the import, the layers are written between the calls at 5 and 10, and pages and entities
  // come only after 75.
  const Row rows[] = {
      {0, 1, {"UCS"}},
      {5, 2, {"UCS"}},
      {10, 3, ucsAndLayers},
      {75, 4 + static_cast<std::size_t>(entries), ucsAndLayers},
  };
  for (const Row& row : rows) {
    ProgressLog stopping;
    stopping.stopAt = row.stopAt;
    EXPECT_EQ(importDrawing(drawing.path, 1, &stopping), 1) << "a cancel is no error; stop at " << row.stopAt;
    // A stopped import must have made exactly the first calls of the full sequence and none after
    // the request.
    EXPECT_EQ(stopping.seen, std::vector<double>(expected.begin(), expected.begin() + row.calls))
        << "stop at " << row.stopAt;
    EXPECT_EQ(typesOf(records()), row.types) << "stop at " << row.stopAt;
  }

  // Stopping at the first dictionary entry ends only that dictionary's walk.
  ProgressLog atEntry;
  atEntry.stopAt = 50;
  EXPECT_EQ(importDrawing(drawing.path, 1, &atEntry), 1);
  // At least six calls are 0, 5, 10, one 50, 75 and 100. How many 50s appear beyond the first is
  // left open, since nested dictionaries have walks of their own.
  ASSERT_GE(atEntry.seen.size(), 6u);
  EXPECT_EQ(atEntry.seen[atEntry.seen.size() - 2], 75);
  EXPECT_EQ(atEntry.seen.back(), 100);
  EXPECT_EQ(records().size(), everything) << "the layouts are still written";
}

TEST_F(Import, ChoosesLayoutsAsThePageListNumbersThem) {
  // The fixture's block table: *Model_Space, *Paper_Space, the block DOOR,
  // *Paper_Space0 (the layout "Plan A", holding a circle at (100, 100)),
  // *Paper_Space1.
  char16_t* joined = nullptr;
  // The answer is the number of pages and the names come back as one string separated by '|'.
  // There are five blocks in the table but four pages: the ordinary block is left out.
  ASSERT_EQ(bridge_.GetPageNamesDWG(hostText(kLayoutsDrawing.string()).c_str(), nullptr, &joined), 4);
  const std::string pageList = kvStringToUtf8(joined);
  // The buffer belongs to the library and must go back to it, which is possible here because the
  // names have already been copied into a string.
  bridge_.FreeBuffer(joined);
  std::vector<std::string> listed;
  std::stringstream split(pageList);
  for (std::string name; std::getline(split, name, '|');) listed.push_back(name);

  struct Row {
    // The number passed to the import. It counts from 1, while the page index in the records
    // counts from 0; 0 stands for all pages.
    std::int32_t layout;
    std::vector<int> pages;  // page indexes written, in order
  };
  // Layout n gives page n - 1, so 3 gives page 2, the one behind the ordinary block. Numbers
  // outside the list, such as 5 and -2, choose no page at all.
  const Row rows[] = {
      {1, {0}}, {0, {0, 1, 2, 3}}, {2, {1}}, {3, {2}}, {4, {3}}, {5, {}}, {-2, {}},
  };
  for (const Row& row : rows) {
    const Json::Value all = importRecords(kLayoutsDrawing, row.layout);
    const std::vector<Json::Value> pages = ofType(all, "Page");
    ASSERT_EQ(pages.size(), row.pages.size()) << "layout " << row.layout;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const int index = row.pages[i];
      EXPECT_EQ(pages[i]["header"]["pageIndex"].asInt(), index) << "layout " << row.layout;
      // The name at the same index in the list of GetPageNamesDWG, so a caller can offer that list
      // and pass back the chosen position plus 1.
      EXPECT_EQ(pages[i]["name"].asString(), listed[index]) << "layout " << row.layout;
      EXPECT_DOUBLE_EQ(pages[i]["scale1"].asDouble(), 1.0);
      EXPECT_DOUBLE_EQ(pages[i]["scale2"].asDouble(), 1.0);
    }
    // Every entity record carries the page index of the page before it.
    int current = -1;
    for (const Json::Value& record : all) {
      const std::string type = record["type"].asString();
      if (type == "Page") current = record["header"]["pageIndex"].asInt();
      if (type == "Polyline" || type == "CircularArc" || type == "Text" || type == "Shell") {
        // Reached only if an entity comes before the first page record, since every page sets an
        // index of 0 or more.
        ASSERT_NE(current, -1) << "an entity before any page, layout " << row.layout;
        EXPECT_EQ(record["header"]["pageIndex"].asInt(), current) << "layout " << row.layout;
      }
    }
    // A function called on the spot: it gives the page index of the circle at (100, 100), or -1 if
    // that circle was not written. Matching page records alone would not show that the right
    // block's contents were imported.
    const auto planCircle = [&] {
      for (const Json::Value& record : ofType(all, "CircularArc"))
        if (near(record["centre"], 100, 100, 0)) return record["header"]["pageIndex"].asInt();
      return -1;
    }();
    const bool planChosen = row.layout == 0 || row.layout == 3;
    EXPECT_EQ(planCircle, planChosen ? 2 : -1) << "layout " << row.layout;
  }
}

// The same numbering on a drawing fresh from ezdxf, where the block DOOR again stands before the
// new layout's block. Layout 3 must reach "Plan A", and the page carries the block's name, not the
// layout's title.
TEST_F(Import, ImportsTheLayoutBehindAnOrdinaryBlockOfAMadeDrawing) {
  const MadeDrawing drawing = makeDrawing();
  const Json::Value all = importRecords(drawing.path, 3);
  const std::vector<Json::Value> pages = ofType(all, "Page");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0]["name"].asString(), "*Paper_Space0");
  EXPECT_EQ(pages[0]["header"]["pageIndex"].asInt(), 2);
  const std::vector<Json::Value> line = polylinesFrom(all, 50, 50, 0);
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0]["header"]["pageIndex"].asInt(), 2);
  EXPECT_TRUE(polylinesFrom(all, 1, 2, 0).empty()) << "the model space is not chosen";
}

TEST_F(Import, AnswersZeroAndWritesNothingForADrawingThatCannotBeRead) {
  // Three ways to fail: no file, a file that is no drawing, and a binary drawing of a version that
  // is not read. The last one's content contains zero bytes, so its string is built with an
  // explicit length of 13; without it the string would end after the six characters of AC1032.
  const struct {
    fs::path drawing;
    std::string reason;
  } rows[] = {
      {temp_.path() / "missing.dxf", "no such file"},
      {temp_.WriteFile("broken.dxf", "this is not a drawing\n"),
       "it is not a DXF drawing: it does not begin with a SECTION group (line 1: 'this is not a drawing' is not a "
       "group code)"},
      {temp_.WriteFile("native.dwg", std::string("AC1032\0\0\0\0\0\x0f\x01", 13)),
       "AC1032 (2018) drawings are not read yet"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(importDrawing(row.drawing, 1), 0) << row.drawing;
    // The name of the exchange file is known even after a failure, which makes it possible to
    // check that no file was left under it.
    const std::string file = bridge_.exchangeFileName();
    ASSERT_FALSE(file.empty()) << row.drawing;
    EXPECT_FALSE(fs::exists(file)) << row.drawing;
    EXPECT_EQ(bridge_.errorText(), "Cannot open drawing " + row.drawing.string() + ": " + row.reason);
  }
  // A call with null for every pointer must also answer 0 instead of crashing.
  EXPECT_EQ(bridge_.ImportDWG(nullptr, nullptr, 1, nullptr, nullptr, 0, 0), 0);
}

TEST_F(Import, SurvivesHostFailuresAsTheStreamStoodWhenTheyHappened) {
  const MadeDrawing drawing = makeDrawing();
  // One successful import is run only to learn the name of the exchange file. That file is deleted
  // before each later import, so that a file found afterwards was written by that import.
  const std::string exchange = [&] {
    importDrawing(drawing.path, 1);
    return bridge_.exchangeFileName();
  }();

  // A layer whose linetype does not open is left out; the import goes on.
  fs::remove(exchange);
  // "Ducts" is the only layer that uses DASHED, and layers are converted before entities, so the
  // single failure hits that layer.
  KvDbFaults::failOpenOnce(KvDbHandle(drawing.facts["linetypes"]["DASHED"].asUInt()), Kv::eWasErased);
  ASSERT_EQ(importDrawing(drawing.path, 1), 1);
  std::vector<std::string> names;
  for (const Json::Value& layer : ofType(records(), "Layer")) names.push_back(layer["name"].asString());
  // Only "Ducts" is missing; the layers after it in the table are still there.
  EXPECT_EQ(names, (std::vector<std::string>{"0", "Defpoints", "Walls", "Rgb", "Frozen", "Off"}));
  EXPECT_EQ(bridge_.errorText(), "") << "a layer left out is no error";

  struct Row {
    const char* name;
    std::function<void()> inject;
    bool fileWritten;
    std::vector<std::string> types;  // what the file holds when written
  };
  // The two rows differ in when the host throws. A throw while reading comes before the exchange
  // file exists, so none is left. A throw at "Walls" comes after the UCS and the layers "0" and
  // "Defpoints", and these three records stay in the file.
  const Row rows[] = {
      {"a read that throws", [] { KvDbFaults::throwOnNextRead(); }, false, {}},
      {"a layer whose opening throws",
       [&] { KvDbFaults::throwOnOpenOnce(KvDbHandle(drawing.facts["layers"]["Walls"].asUInt())); }, true,
       {"UCS", "Layer", "Layer"}},
  };
  for (const Row& row : rows) {
    fs::remove(exchange);
    // Armed immediately before the import, so that no other host call can use up the fault.
    row.inject();
    EXPECT_EQ(importDrawing(drawing.path, 1), 0) << row.name;
    EXPECT_EQ(bridge_.errorText(), "\nUnknown Error") << row.name;
    ASSERT_EQ(fs::exists(exchange), row.fileWritten) << row.name;
    if (row.fileWritten) {
      EXPECT_EQ(typesOf(records()), row.types) << row.name << ": what was written stays";
    }
    // Clears any fault that is still armed, so that it can't strike in the next row or in a later
    // test.
    KvDbFaults::reset();
  }
}

// A failed write of the exchange file is a failed import, never a success
// with an old or empty file behind it.
TEST_F(Import, FailsWhenTheExchangeFileCannotBeMade) {
  const MadeDrawing drawing = makeDrawing();
  // Run for its side effect: it settles the name of the exchange file, which the test then
  // occupies with a link.
  importDrawing(drawing.path, 1);
  const fs::path exchange = bridge_.exchangeFileName();
  const fs::path elsewhere = temp_.WriteFile("elsewhere", "untouched");
  fs::remove(exchange);
  // Opening the name in the ordinary way would follow the link and overwrite the other file. The
  // import has to fail instead, with the link's own path in its message.
  fs::create_symlink(elsewhere, exchange);
  EXPECT_EQ(importDrawing(drawing.path, 1), 0);
  EXPECT_EQ(bridge_.errorText(), "Cannot write the exchange file " + exchange.string());
  EXPECT_EQ(testkit::ReadFile(elsewhere), "untouched") << "the records never follow a link";
}

// Writes a drawing to argv[1] with lightweight polylines: a closed one
// whose closing segment is bulged too, on layer Walls; the same shape seen
// from below (normal -z) at elevation 2; a closed square without bulges at
// elevation 3. Prints, as ezdxf computes them, the world points of each
// straight segment and the centre, start, middle and end of each arc (an
// arc turning clockwise runs from the segment's end), and the Walls handle.
constexpr char kLightweightPolylineScript[] = R"py(
import json, math, sys
import ezdxf
from ezdxf.math import OCS, Vec2, Vec3, bulge_to_arc

doc = ezdxf.new("R2010")
doc.layers.add("Walls", color=1)
msp = doc.modelspace()
shape = [(0, 0, 0, 0, 0), (4, 0, 0, 0, 0.41421356237), (6, 2, 0, 0, 0), (6, 5, 0, 0, -1), (0, 5, 0, 0, 0.2)]
bulged = [msp.add_lwpolyline(shape, format="xyseb", close=True, dxfattribs={"layer": "Walls"}),
          msp.add_lwpolyline(shape, format="xyseb", close=True,
                             dxfattribs={"elevation": 2, "extrusion": (0, 0, -1)})]
square = msp.add_lwpolyline([(20, 0), (24, 0), (24, 4), (20, 4)], close=True, dxfattribs={"elevation": 3})
doc.saveas(sys.argv[1])

def world(polyline, x, y):
    ocs = OCS(polyline.dxf.extrusion)
    return list(ocs.to_wcs(Vec3(x, y, polyline.dxf.elevation)))

lines, arcs = [], []
for polyline in bulged:
    points = polyline.get_points("xyb")
    for i, (x, y, bulge) in enumerate(points):
        nx, ny, _ = points[(i + 1) % len(points)]
        if bulge == 0:
            lines.append([world(polyline, x, y), world(polyline, nx, ny)])
            continue
        centre, start, end, radius = bulge_to_arc((x, y), (nx, ny), bulge)
        sweep = (end - start) % math.tau
        at = lambda angle: centre + Vec2.from_angle(angle, radius)
        arcs.append({name: world(polyline, p.x, p.y) for name, p in
                     (("centre", centre), ("start", at(start)), ("middle", at(start + sweep / 2)),
                      ("end", at(start + sweep)))})
json.dump({"lines": lines, "arcs": arcs,
           "square": [world(square, x, y) for x, y in square.get_points("xy")],
           "walls": int(doc.layers.get("Walls").dxf.handle, 16)}, sys.stdout)
)py";

// Bulged segments become circular arcs through the points ezdxf gives for
// them and straight ones two-point polylines; a polyline without bulges is
// one polyline record that repeats its first point when closed.
TEST_F(Import, ExplodesBulgedLightweightPolylinesIntoArcsAndLinesAndWritesOthersWhole) {
  const fs::path drawing = temp_.path() / "polylines.dxf";
  const Json::Value expected = runScript("polylines.py", kLightweightPolylineScript, {drawing.string()});
  const Json::Value all = importRecords(drawing, 1);

  const std::vector<Json::Value> arcs = ofType(all, "CircularArc");
  // Each bulged shape has five segments, three bulged and two straight, and there are two shapes:
  // six arcs and four lines.
  ASSERT_EQ(arcs.size(), expected["arcs"].size());
  for (const Json::Value& arc : expected["arcs"]) {
    // Matched by geometry because the order is not the point here. An arc record always runs
    // counter-clockwise, so the segment from (6, 5) to (0, 5) with bulge -1, a clockwise half
    // circle, is expected to start at (0, 5), pass (3, 2) and end at (6, 5).
    const auto found = std::find_if(arcs.begin(), arcs.end(), [&](const Json::Value& record) {
      return nearPoint(record["centre"], arc["centre"]) && nearPoint(record["start"], arc["start"]) &&
             nearPoint(record["middle"], arc["middle"]) && nearPoint(record["end"], arc["end"]);
    });
    EXPECT_NE(found, arcs.end()) << "no arc record like " << arc;
  }
  // The first shape is the one on "Walls" and its three arcs come first in the file. The second
  // shape is on another layer, so the loop must stop at three.
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(arcs[i]["header"]["layerHandle"].asUInt(), expected["walls"].asUInt()) << "pieces keep the layer";

  const std::vector<Json::Value> polylines = ofType(all, "Polyline");
  // One record for each straight segment and one more for the whole square.
  ASSERT_EQ(polylines.size(), expected["lines"].size() + 1);
  for (const Json::Value& line : expected["lines"]) {
    const auto found = std::find_if(polylines.begin(), polylines.end(), [&](const Json::Value& record) {
      return record["points"].size() == 2 && nearPoint(record["points"][0], line[0]) &&
             nearPoint(record["points"][1], line[1]);
    });
    EXPECT_NE(found, polylines.end()) << "no two-point polyline like " << line;
  }

  const Json::Value& corners = expected["square"];
  const std::vector<Json::Value> square =
      polylinesFrom(all, corners[0][0].asDouble(), corners[0][1].asDouble(), corners[0][2].asDouble());
  ASSERT_EQ(square.size(), 1u);
  // Four corners and the first one again make five points.
  ASSERT_EQ(square[0]["points"].size(), corners.size() + 1);
  // The remainder brings index 4 back to corner 0, so the loop checks the repeated point as well.
  for (Json::ArrayIndex i = 0; i <= corners.size(); ++i)
    EXPECT_TRUE(nearPoint(square[0]["points"][i], corners[i % corners.size()])) << "point " << i;
  EXPECT_EQ(square[0]["closed"].asUInt(), 0u) << "closed by its repeated first point";
}

}  // namespace
