// The import of block references, dimensions, leaders and multilines seen
// from outside: what the host explodes them into, against where ezdxf puts
// the same pieces, and the connector blocks that become nodes.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <string>
#include <vector>

#include "import_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace dwgbridge_test;

class ImportBlocks : public ImportFixture {};

// Writes to argv[1] a block INNER (a line, a circle, an arc, a text at its
// insertion point, an aligned one and a fitted one) placed rotated inside a
// block OUTER (also a line and a circle), and two references to OUTER in
// model space: one scaled unevenly and rotated, which shears the rotated
// INNER, one scaled evenly. Prints the leaves.
constexpr char kNestedScript[] = R"py(
doc = ezdxf.new("R2010")
inner = doc.blocks.new("INNER", base_point=(0.5, 0.25))
inner.add_line((0, 0), (2, 0))
inner.add_circle((1, 1), 0.5)
inner.add_arc((3, 0), 1, 20, 110)
inner.add_text("Tag", dxfattribs={"insert": (0.5, 0.5), "height": 0.2, "rotation": 10})
inner.add_text("Aligned", dxfattribs={"insert": (0, 2), "align_point": (3, 2), "halign": 3, "height": 0.3})
inner.add_text("Fitted", dxfattribs={"insert": (0, 3), "align_point": (2, 4), "halign": 5, "height": 0.3,
                                     "rotation": 45})
outer = doc.blocks.new("OUTER")
outer.add_blockref("INNER", (5, 0), dxfattribs={"rotation": 30})
outer.add_line((0, 0), (0, 1))
outer.add_circle((-2, 0), 1)
msp = doc.modelspace()
msp.add_blockref("OUTER", (10, 10), dxfattribs={"xscale": 2, "yscale": 1, "rotation": 45})
msp.add_blockref("OUTER", (-20, 0), dxfattribs={"xscale": 1.5, "yscale": 1.5, "zscale": 1.5, "rotation": 30})
doc.saveas(sys.argv[1])
json.dump(all_leaves(msp), sys.stdout)
)py";

// Lines stay two-point polylines wherever the blocks put them; circles and
// arcs stay circular under even scaling and become flattened ellipses
// where uneven scaling distorts them; texts stand where ezdxf puts them.
TEST_F(ImportBlocks, ExplodesNestedReferencesToWherePiecesLieInTheWorld) {
  const fs::path drawing = temp_.path() / "nested.dxf";
  const Json::Value expected = runScript("nested.py", kNestedScript, {drawing.string()});
  expectWrittenFor(importRecords(drawing, 1), expected, 0);
}

// Writes to argv[1] a linear and a radius dimension rendered by ezdxf in the
// layout Layout1, and a leader and a multiline in model space. Prints the
// dimensions' leaves and the lines of the leader and the multiline.
constexpr char kAnnotationScript[] = R"py(
doc = ezdxf.new("R2010", setup=True)
paper = doc.layout("Layout1")
paper.add_linear_dim(base=(3, 5), p1=(0, 0), p2=(10, 0), angle=0).render()
paper.add_radius_dim(center=(30, 0), radius=4, angle=60).render()
msp = doc.modelspace()
leader = msp.add_leader([(0, 0), (5, 5), (10, 5)])
mline = msp.add_mline([(20, 0), (30, 0), (30, 10)])
doc.saveas(sys.argv[1])
dimensions = [e for e in paper if e.dxftype() == "DIMENSION"]
json.dump({"dimensions": all_leaves(dimensions),
           "lines": [leaf for leaf in all_leaves([leader, mline]) if leaf["kind"] == "line"]}, sys.stdout)
)py";

TEST_F(ImportBlocks, ExplodesDimensionsLeadersAndMultilinesOnTheirLayoutsPage) {
  const fs::path drawing = temp_.path() / "annotations.dxf";
  const Json::Value expected = runScript("annotations.py", kAnnotationScript, {drawing.string()});
  ASSERT_FALSE(expected["lines"].empty());
  const Json::Value all = importRecords(drawing, 0);
  expectWrittenFor(all, expected["dimensions"], 1);
  // The arrowheads are the host's to draw; the lines are the leader and
  // the multiline themselves.
  expectWrittenFor(all, expected["lines"], 0, Others::kAllowed);
}

// Writes to argv[1] a block "conndef" (lower case, holding a line) and one
// reference to it per order of its TYPE, WIDTH and DEPTH attributes, then
// references whose TYPE names the other shapes in other letter cases, and
// one whose TYPE names no shape; the TYPE attribute is centred (it stands
// at its alignment point), the WIDTH one fitted (at its insertion point).
// A reference to a block "Duct" of two lines follows, and in the layout
// Layout1 a reference to a block "SnapPoint" without attributes. Prints
// the nodes the import must write (each with the attribute order that made
// it), the layout of the snap point and the Duct reference's leaves.
constexpr char kConnectorScript[] = R"py(
import itertools
doc = ezdxf.new("R2010")
doc.blocks.new("conndef").add_line((0, 0), (1, 0))
duct = doc.blocks.new("Duct")
duct.add_line((0, 0), (4, 0))
duct.add_line((0, 1), (4, 1))
doc.blocks.new("SnapPoint")
msp = doc.modelspace()

def unit(v):
    return listed(Vec3(v).normalize())

def attach(reference, tag, text, x, y):
    if tag == "TYPE":
        reference.add_attrib(tag, text, (x - 5, y), dxfattribs={"halign": 1, "align_point": (x, y)})
    elif tag == "WIDTH":
        reference.add_attrib(tag, text, (x, y), dxfattribs={"halign": 5, "align_point": (x + 9, y + 9)})
    else:
        reference.add_attrib(tag, text, (x, y))

orders = [(order, "round") for order in itertools.permutations(("TYPE", "WIDTH", "DEPTH"))]
orders += [(("WIDTH", "TYPE", "DEPTH"), "Rectangular duct"), (("DEPTH", "WIDTH", "TYPE"), "oval"),
           (("TYPE", "WIDTH", "DEPTH"), "square")]
shapes = {"round": 2, "Rectangular duct": 1, "oval": 3}
nodes = []
for i, (order, kind) in enumerate(orders):
    base = Vec3(100 * i, 50, 0)
    places = {"TYPE": base + (3, 4, 0), "WIDTH": base + (-2, 1, 0), "DEPTH": base}
    texts = {"TYPE": kind, "WIDTH": "100", "DEPTH": "50 mm"}
    reference = msp.add_blockref("conndef", base)
    for tag in order:
        attach(reference, tag, texts[tag], places[tag].x, places[tag].y)
    if kind in shapes:
        first = unit(places["TYPE"] - base)
        second = unit(places["WIDTH"] - base)
        nodes.append({"order": " ".join(order) + " " + kind, "origin": listed(base), "dir1": first, "dir2": second,
                      "normal": unit(Vec3(first).cross(Vec3(second))), "width": 100, "depth": 50,
                      "shape": shapes[kind], "page": 0})
pieces = all_leaves([msp.add_blockref("Duct", (0, -20), dxfattribs={"rotation": 90})])
doc.layout("Layout1").add_blockref("SnapPoint", (7, 8, 9))
nodes.append({"order": "snap point", "origin": [7, 8, 9], "dir1": [0, 0, 0], "dir2": [0, 0, 0],
              "normal": [0, 0, 0], "width": 0, "depth": 0, "shape": -1, "page": 1})
doc.saveas(sys.argv[1])
json.dump({"nodes": nodes, "pieces": pieces}, sys.stdout)
)py";

TEST_F(ImportBlocks, TurnsConnectorBlocksIntoNodesAndExplodesOtherBlocks) {
  const fs::path drawing = temp_.path() / "connectors.dxf";
  const Json::Value expected = runScript("connectors.py", kConnectorScript, {drawing.string()});
  const Json::Value all = importRecords(drawing, 0);

  const std::vector<Json::Value> nodes = ofType(all, "CadNode");
  const Json::Value& want = expected["nodes"];
  ASSERT_EQ(nodes.size(), want.size());
  for (Json::ArrayIndex i = 0; i < want.size(); ++i) {
    const std::string what = want[i]["order"].asString();
    for (const char* vector : {"origin", "dir1", "dir2", "normal"})
      expectPoint(nodes[i][vector], want[i][vector], what + " " + vector);
    EXPECT_DOUBLE_EQ(nodes[i]["width"].asDouble(), want[i]["width"].asDouble()) << what;
    EXPECT_DOUBLE_EQ(nodes[i]["depth"].asDouble(), want[i]["depth"].asDouble()) << what;
    EXPECT_EQ(nodes[i]["shape"].asInt(), want[i]["shape"].asInt()) << what;
    EXPECT_EQ(nodes[i]["header"]["pageIndex"].asInt(), want[i]["page"].asInt()) << what;
  }

  // The connector blocks' own line is never written; Duct's lines are.
  Json::Value drawn(Json::arrayValue);
  for (const Json::Value& record : all)
    if (record["type"].asString() != "CadNode") drawn.append(record);
  expectWrittenFor(drawn, expected["pieces"], 0);
  expectWrittenFor(drawn, Json::Value(Json::arrayValue), 1);
}

}  // namespace
